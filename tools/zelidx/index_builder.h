// Collecting the postings of a collection in memory.
//
// Documents are numbered 0, 1, 2, ... in the order they are started; every
// word added belongs to the document started last. Finish sorts the
// vocabulary in the collating order of CharConvert::StrLexCmp and hands
// over each word with the numbers of the documents that hold it.
//
//     zelidx::IndexBuilder builder;
//     const std::int32_t file = builder.AddFile("notes.txt");
//     builder.StartDocument(file, 0);   // the whole file is one document
//     builder.AddWord("CAFE");
//     zelidx::Collection collection = builder.Finish();
#ifndef ZELIDX_INDEX_BUILDER_H
#define ZELIDX_INDEX_BUILDER_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zelidx/tokenizer.h"

namespace zelidx {

// Where a document comes from: a file, and a line of it or the whole file.
struct DocumentSource {
  std::int32_t file;  // index into Collection::files
  std::int32_t line;  // from 1, or 0 when the document is the whole file
};

struct WordPostings {
  std::string word;                     // folded
  std::vector<std::int32_t> documents;  // increasing
};

struct Collection {
  std::vector<std::string> files;
  std::vector<DocumentSource> documents;
  std::vector<WordPostings> words;  // in StrLexCmp order
  std::int64_t postings = 0;        // the sum of the document counts
};

class IndexBuilder final : public WordSink {
 public:
  // The number of documents, words or postings an index may hold.
  static constexpr std::int64_t kMaxCount = 2147483647;

  // Adds a file name and returns its index.
  std::int32_t AddFile(std::string name);

  // Starts the next document; throws std::length_error when the collection
  // already holds kMaxCount documents.
  void StartDocument(std::int32_t file, std::int32_t line);

  // Records that the current document holds word; throws std::length_error
  // when that would exceed kMaxCount words or postings.
  void AddWord(std::string_view word) override;

  std::int64_t DocumentCount() const { return static_cast<std::int64_t>(documents_.size()); }

  // The collection, sorted; leaves the builder empty.
  Collection Finish();

 private:
  struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  std::vector<std::string> files_;
  std::vector<DocumentSource> documents_;
  std::vector<WordPostings> words_;
  std::unordered_map<std::string, std::size_t, TransparentHash, std::equal_to<>> wordIndex_;
  std::int64_t postings_ = 0;
};

}  // namespace zelidx

#endif  // ZELIDX_INDEX_BUILDER_H
