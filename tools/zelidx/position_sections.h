// SPDX-License-Identifier: MIT
// The word positions of an index: how build --positions stores them and how
// a query reads them.
//
// A word's positions are kept in pieces. Piece k of a word holds its
// occurrences in its documents k * P to k * P + P - 1 (its documents as its
// set lists them, P the documents per piece; a word of n documents has
// ceil(n / P) pieces), each numbered in the piece's own numbering: the
// words of those documents one after the other, the first word of the
// first of them 0. A piece is the set of those numbers in the stored form
// of TDynamicBitset, as TDynsetCodec::CompressPositions writes it. Numbered
// so, two occurrences in different documents lie about a document apart,
// not the length of the collection, which suits the form's gap code; and a
// query reads only the pieces of the documents it looks at.
//
// The pieces of all words follow each other in vocabulary order, in frames
// of about PieceLayout::frameBytes, each compressed on its own; a piece goes into the
// frame of the piece before it unless it would end past that frame's end,
// and then it begins the next frame. Numbers are as in index_format.h.
//
//   document words   per document, the number of its words (a varint); then
//                    the CRC-32
//   piece directory  the documents per piece P and the number of frames;
//                    per vocabulary block the size of its piece records;
//                    per frame its size as stored and as expanded (all
//                    varints); then the CRC-32
//   piece records    per vocabulary block: the frame and the offset in its
//                    expanded bytes at which the block's first piece
//                    begins, then per word of the block, per piece of the
//                    word, the piece's size in bytes (varints); then the
//                    block's CRC-32
//   piece frames     per frame, its pieces, compressed when that makes them
//                    smaller (as stored and as expanded, the sizes are equal
//                    exactly when it does not); then the CRC-32 of the
//                    stored bytes
//
// A collection with positions holds at most 2147483647 words.
//
//     zelidx::PositionReader positions(index);
//     if (positions.Present()) {
//       positions.Starts();                   // the first word of each document
//       positions.ForEachOccurrence(word, 0, firstDocuments, wanted, add);  // its first piece
//     }
#ifndef ZELIDX_POSITION_SECTIONS_H
#define ZELIDX_POSITION_SECTIONS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelidx/index_builder.h"
#include "zelidx/index_format.h"
#include "zelidx/index_reader.h"
#include "zelidx/kept_slots.h"
#include "zelidx/memory_buffer.h"
#include "zelidx/word_positions.h"
#include "zelutils/binstream.h"
#include "zelutils/stored_positions.h"

namespace zelidx {

// How the writer cuts the positions into pieces and frames. Readers take
// any sizes; the defaults let a query read little beyond the documents it
// looks at, in frames large enough to compress well.
struct PieceLayout {
  std::int32_t documentsPerPiece = 1024;
  std::size_t frameBytes = 32768;  // a frame's expanded size, unless one piece is larger
};

// The four sections of the word positions of collection, which keeps them,
// for vocabulary blocks of wordsPerBlock words, made on jobs threads.
std::vector<SectionBytes> PositionSections(const Collection& collection,
                                           std::uint32_t wordsPerBlock, const PieceLayout& layout,
                                           unsigned jobs);

// The word positions of an index, read as they are needed.
class PositionReader {
 public:
  // Throws IndexError when the index has some of the sections of positions
  // but not all, or positions in an earlier layout.
  explicit PositionReader(IndexReader& index);

  // Whether the index holds word positions.
  bool Present() const { return present_; }

  // The first position of each document, in the numbering of the whole
  // collection; throws IndexError.
  const DocumentStarts& Starts();

  // The documents per piece; throws IndexError.
  std::int32_t DocumentsPerPiece();

  // The most occurrences that the pieces of the word with the given
  // vocabulary index may hold, by their size (a position takes a bit at
  // least); throws IndexError.
  std::uint64_t MostOccurrences(std::int32_t word);

  // Passes the occurrences (word_positions.h) of piece `piece` of the word
  // with the given vocabulary index, whose documents are documents
  // (ascending), in those of its documents that wanted (ascending) holds,
  // to add(occurrence), ascending. Returns false when it stops early: when
  // add returns false, or when no document of wanted is left. Throws
  // IndexError when the positions it walks are damaged, lie outside the
  // documents, or leave one of them without an occurrence (what add was
  // given before stands).
  template <class Add>
  bool ForEachOccurrence(std::int32_t word, std::int32_t piece,
                         std::span<const std::int32_t> documents,
                         std::span<const std::int32_t> wanted, Add&& add);
  // Throws the IndexError that says the positions of word are damaged.
  [[noreturn]] void Damaged(std::int32_t word);

 private:
  struct FramePlace {
    std::uint64_t offset;  // in the file
    std::uint32_t stored, expanded;
  };
  struct PiecePlace {
    std::uint32_t frame, offset, size;
  };

  // The places of the pieces of word, read with their block's records.
  std::span<const PiecePlace> PiecesOf(std::int32_t word);
  // The stored form of piece `piece` of word.
  std::string_view PieceForm(std::int32_t word, std::int32_t piece);
  void ReadDirectory();
  struct BlockRecords;
  // The piece records of vocabulary block `block`, read and checked when
  // they are not kept.
  const BlockRecords& ReadRecords(std::int32_t block);
  const std::string& Frame(std::uint32_t number);
  std::string_view Payload(const std::string& bytes, const std::string& what) const;

  IndexReader& index_;
  bool present_ = false;
  std::optional<DocumentStarts> starts_;
  // Read with the directory.
  std::int32_t perPiece_ = 0;
  std::vector<FramePlace> frames_;
  std::vector<std::uint64_t> recordOffsets_;  // of each block's records, and one past the last
  // The piece records of the vocabulary blocks read last: a query reads the
  // records of each of its words' blocks once, however often it turns from
  // one word to another.
  struct BlockRecords {
    std::vector<PiecePlace> pieces;
    std::vector<std::size_t> firstPieces;  // per word of the block, and one past the last
  };
  KeptSlots<BlockRecords> keptRecords_{8};
  // The frames last read, expanded, as many as the reader's options say.
  KeptSlots<std::string> keptFrames_;
  std::string stored_;  // the last frame as stored, with its checksum
};

template <class Add>
bool PositionReader::ForEachOccurrence(std::int32_t word, std::int32_t piece,
                                       std::span<const std::int32_t> documents,
                                       std::span<const std::int32_t> wanted, Add&& add) {
  if (documents.empty()) Damaged(word);
  const std::string_view form = PieceForm(word, piece);
  const DocumentStarts& starts = Starts();
  std::int64_t words = 0;
  for (const std::int32_t document : documents) words += starts.Length(document);
  MemoryBuffer buffer(form);
  zel::TBinaryInStream in(&buffer);
  bool inside = true;
  {
    zel::TStoredPositions stored(in);
    inside = !stored.lowervalue() && !stored.uppervalue() &&
             std::int64_t{stored.lowerlimit()} + stored.windowsize() <= (words + 31) / 32;
    // The positions are numbered from the first word of the first document
    // on, one document after the other; each document holds one at least.
    auto it = stored.begin();
    auto nextWanted = wanted.begin();
    std::int32_t end = 0;  // one past the last position of the document
    for (std::size_t j = 0; inside && j < documents.size(); ++j) {
      const std::int32_t document = documents[j];
      const std::int32_t start = end;
      end += starts.Length(document);
      if (it == stored.end() || *it >= end) {
        inside = false;
        break;
      }
      while (nextWanted != wanted.end() && *nextWanted < document) ++nextWanted;
      if (nextWanted == wanted.end()) return false;
      if (*nextWanted == document) {
        // The occurrence of position p is base + p (modulo 2^64: p >= start).
        const Occurrence base = OccurrenceOf(document, 0) - static_cast<std::uint32_t>(start);
        std::int32_t position = *it;
        do {
          if (!add(base + static_cast<std::uint32_t>(position))) return false;
          ++it;
        } while (it != stored.end() && (position = *it) < end);
      } else {
        do ++it;
        while (it != stored.end() && *it < end);
      }
    }
    // No position may lie past the last document.
    inside = inside && it == stored.end();
  }
  if (!inside || in.fail() || buffer.Consumed() != form.size()) Damaged(word);
  return true;
}

}  // namespace zelidx

#endif  // ZELIDX_POSITION_SECTIONS_H
