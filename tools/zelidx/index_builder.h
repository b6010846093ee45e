// SPDX-License-Identifier: MIT
// Collecting the postings of a collection in memory.
//
// Documents are numbered 0, 1, 2, ... in the order they are started; every
// word added belongs to the document started last. Finish sorts the
// vocabulary in the collating order of CharConvert::StrLexCmp and hands
// over each word with the numbers of the documents that hold it and, when
// the builder keeps positions, the positions of its occurrences: the words
// of the collection are numbered 0, 1, 2, ... in the order they are added,
// across documents.
//
//     zelidx::IndexBuilder builder;
//     const std::int32_t file = builder.AddFile("notes.txt");
//     builder.StartDocument(file, 0);   // the whole file is one document
//     builder.AddWord("CAFE");
//     zelidx::Collection collection = builder.Finish();
#ifndef ZELIDX_INDEX_BUILDER_H
#define ZELIDX_INDEX_BUILDER_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelidx/file_stamp.h"
#include "zelidx/tokenizer.h"
#include "zelidx/word_table.h"
#include "zelutils/dynbset.h"

namespace zelidx {

// Where a document comes from: a file, and a line of it or the whole file.
struct DocumentSource {
  std::int32_t file;       // index into Collection::files
  std::int32_t line;       // from 1, or 0 when the document is the whole file
  std::int32_t words = 0;  // the number of its words, when positions are kept
};

struct WordPostings {
  std::string word;                          // folded
  std::vector<std::int32_t> documents;       // increasing
  std::vector<std::int32_t> positions = {};  // increasing, when positions are kept
};

struct Collection {
  std::vector<std::string> files;
  std::vector<FileStamp> stamps = {};  // one for each file
  std::vector<DocumentSource> documents;
  std::vector<WordPostings> words;  // in StrLexCmp order
  std::int64_t postings = 0;        // the sum of the document counts
  bool positions = false;           // whether the words' positions were kept
};

class IndexBuilder final : public WordSink {
 public:
  // The number of documents, words or postings an index may hold, and the
  // number of words of a collection whose positions it holds: documents and
  // words are positions of the sets.
  static constexpr std::int64_t kMaxCount = zel::TDynamicBitset::MaxPosition;

  // A builder that keeps the positions of the words when positions is true,
  // for at most maxPositions words.
  explicit IndexBuilder(bool positions = false, std::int64_t maxPositions = kMaxCount)
      : positions_(positions), maxPositions_(maxPositions) {}

  // Adds a file name, with its stamp as it was read, and returns its index.
  std::int32_t AddFile(std::string name, FileStamp stamp = {});

  // Starts the next document; throws std::length_error when the collection
  // already holds kMaxCount documents.
  void StartDocument(std::int32_t file, std::int32_t line);

  // Records that the current document holds word; throws std::length_error
  // when that would exceed kMaxCount words or postings, or the most words
  // whose positions the builder keeps.
  void AddWord(const WordKey& word) override {
    // The word's mark is the last document that holds it, or -1.
    const WordTable::Entry entry = words_.Add(word);
    const auto number = static_cast<std::uint32_t>(entry.number);
    if (positions_) {
      if (Positions() == maxPositions_) ThrowTooManyPositions();
      positionWords_.push_back(number);
      ++documents_.back().words;
    }
    const auto document = static_cast<std::int32_t>(documents_.size() - 1);
    if (entry.mark == document) return;
    if (Postings() == kMaxCount) ThrowTooManyPostings();
    entry.mark = document;
    postingWords_.push_back(number);
  }
  void AddWord(std::string_view word) { AddWord(WordKey(word)); }

  // Appends the files, documents and postings of part, whose documents
  // follow those of this builder; throws std::length_error when that would
  // exceed kMaxCount documents, words or postings. Words added after it go
  // to a document started after it.
  void Merge(IndexBuilder&& part);

  // How far the builder has come: what RollBack returns it to.
  struct Mark {
    std::size_t files, documents, words;
    std::int64_t postings, positions;
  };
  Mark Here() const {
    return {files_.size(), documents_.size(), words_.Size(), Postings(), Positions()};
  }
  // Forgets every file, document, word and posting added since mark, as
  // when a file fails halfway through. Costs time in proportion to what it
  // forgets.
  void RollBack(const Mark& mark);

  bool KeepsPositions() const { return positions_; }
  std::int64_t DocumentCount() const { return static_cast<std::int64_t>(documents_.size()); }

  // The collection, sorted on jobs threads; leaves the builder empty.
  Collection Finish(unsigned jobs = 1);

 private:
  std::int64_t Postings() const { return static_cast<std::int64_t>(postingWords_.size()); }
  std::int64_t Positions() const { return static_cast<std::int64_t>(positionWords_.size()); }
  [[noreturn]] void ThrowTooManyPositions() const;
  [[noreturn]] static void ThrowTooManyPostings();
  // The words in StrLexCmp order, as numbers, sorted on jobs threads.
  std::vector<std::uint32_t> SortedWords(unsigned jobs) const;
  // The documents of every word, one word after the other in the order of
  // ranks (each word's rank, by number), each word's in increasing order:
  // those of the word of rank r are documents[starts[r]] up to
  // documents[starts[r + 1]].
  struct DocumentLists {
    std::vector<std::uint32_t> starts;
    std::unique_ptr<std::int32_t[]> documents;
  };
  DocumentLists ListDocuments(const std::vector<std::uint32_t>& ranks, unsigned jobs) const;
  // The most slices of the documents that ListDocuments counts side by
  // side, each with a count for every word.
  static constexpr std::size_t kMostSlices = 8;

  bool positions_;
  std::int64_t maxPositions_;
  std::vector<std::string> files_;
  std::vector<FileStamp> stamps_;
  std::vector<DocumentSource> documents_;
  WordTable words_;  // each word's mark the last document that holds it, or -1
  // The postings, document by document, each the number of its word: those
  // of document d start at postingStarts_[d].
  std::vector<std::uint32_t> postingWords_;
  std::vector<std::uint32_t> postingStarts_;
  // When positions are kept, the number of the word at each position.
  std::vector<std::uint32_t> positionWords_;
};

}  // namespace zelidx

#endif  // ZELIDX_INDEX_BUILDER_H
