// SPDX-License-Identifier: MIT
// The optional sections of an index (index_format.h has the rest of the
// layout): the stamps of the files, and the word positions that
// build --positions adds. Numbers are as in index_format.h.
//
//   file stamps       per file, in file order, its size in bytes and its
//                     modification time in nanoseconds since the epoch as
//                     the build saw them (8 bytes each); then the CRC-32
//   document words    per document, the number of its words (a varint); the
//                     first word of document d has the position that is the
//                     sum of the counts before it; then the CRC-32
//   position          one entry per vocabulary block: the size in bytes of
//   directory         its position block and of its position sets
//                     (varints); then the CRC-32 of the entries
//   position blocks   per vocabulary block, per word of it: the number of
//                     its occurrences and the size of its position set in
//                     bytes (varints) and the set's CRC-32 (4 bytes); then
//                     the block's CRC-32
//   position sets     for each word in vocabulary order, the set of its
//                     positions in the stored form of TDynamicBitset (see
//                     TDynsetCodec::CompressPositions)
//
// A collection with positions holds at most 2147483647 words, so that every
// position is a position of a TDynamicBitset.
//
//     zelidx::PositionReader positions(index);
//     if (positions.Present()) {
//       zel::TDynamicBitset set;
//       positions.Load(word, set);  // the positions of the word
//       positions.Starts();         // the first position of each document
//     }
#ifndef ZELIDX_OPTIONAL_SECTIONS_H
#define ZELIDX_OPTIONAL_SECTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zelidx/file_stamp.h"
#include "zelidx/index_builder.h"
#include "zelidx/index_format.h"
#include "zelidx/index_reader.h"
#include "zelidx/word_positions.h"
#include "zelutils/dynbset.h"

namespace zelidx {

// The optional sections of collection, for vocabulary blocks of
// wordsPerBlock words: the file stamps, and the four sections of the word
// positions when the collection kept them.
std::vector<SectionBytes> OptionalSections(const Collection& collection,
                                           std::uint32_t wordsPerBlock);

// The stamps of the files of index, or nothing when it has none; throws
// IndexError when they are damaged.
std::optional<std::vector<FileStamp>> ReadFileStamps(IndexReader& index);

// The word positions of an index, read as they are needed.
class PositionReader {
 public:
  // Throws IndexError when the index has some of the sections of positions
  // but not all.
  explicit PositionReader(IndexReader& index);

  // Whether the index holds word positions.
  bool Present() const { return present_; }

  // The first position of each document; throws IndexError.
  const DocumentStarts& Starts();

  // Replaces set with the positions of the word with the given vocabulary
  // index, and returns the number of bytes of its stored form; throws
  // IndexError when they are damaged.
  std::uint32_t Load(std::int32_t word, zel::TDynamicBitset& set);

  // Checks the positions of the word with the given vocabulary index as
  // Load does, walking them without building a set, and returns how many
  // there are; throws IndexError when they are damaged.
  std::int64_t Check(std::int32_t word);

 private:
  // One word's entry of a position block.
  struct Entry {
    std::uint32_t occurrences, size, checksum;
    std::uint64_t offset;  // of its set in the file
  };
  struct BlockPlace {
    std::uint64_t offset;  // of the block in the file
    std::uint32_t size;
    std::uint64_t setsOffset;  // of the block's sets in the file
    std::uint32_t setsSize;
  };

  // The stored form of a word's positions, read and checked against its
  // checksum, with its entry; what names the word in errors.
  struct Form {
    Entry entry;
    std::string bytes;
    std::string what;
  };
  Form ReadForm(std::int32_t word);
  void ReadDirectory();
  const std::vector<Entry>& Block(std::int32_t number);
  std::string_view Payload(const std::string& bytes, const std::string& what) const;

  IndexReader& index_;
  bool present_ = false;
  std::optional<DocumentStarts> starts_;
  std::vector<BlockPlace> blocks_;  // read with the directory
  std::int32_t blockNumber_ = -1;   // of the block in entries_
  std::vector<Entry> entries_;
};

}  // namespace zelidx

#endif  // ZELIDX_OPTIONAL_SECTIONS_H
