// The in-memory postings.
#include "zelidx/index_builder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "zelutils/charconv.h"

namespace zelidx {

std::int32_t IndexBuilder::AddFile(std::string name) {
  files_.push_back(std::move(name));
  return static_cast<std::int32_t>(files_.size() - 1);
}

void IndexBuilder::StartDocument(std::int32_t file, std::int32_t line) {
  if (DocumentCount() == kMaxCount)
    throw std::length_error("the collection holds more than 2147483647 documents");
  documents_.push_back({file, line});
}

void IndexBuilder::AddWord(std::string_view word) {
  const auto document = static_cast<std::int32_t>(documents_.size() - 1);
  auto found = wordIndex_.find(word);
  if (found == wordIndex_.end()) {
    if (static_cast<std::int64_t>(words_.size()) == kMaxCount)
      throw std::length_error("the collection holds more than 2147483647 words");
    found = wordIndex_.emplace(std::string(word), words_.size()).first;
    words_.push_back({std::string(word), {}});
  }
  std::vector<std::int32_t>& documents = words_[found->second].documents;
  if (!documents.empty() && documents.back() == document) return;
  if (postings_ == kMaxCount)
    throw std::length_error("the collection holds more than 2147483647 postings");
  documents.push_back(document);
  ++postings_;
}

Collection IndexBuilder::Finish() {
  wordIndex_.clear();
  std::sort(words_.begin(), words_.end(), [](const WordPostings& a, const WordPostings& b) {
    return zel::CharConvert::StrLexCmp(a.word.c_str(), b.word.c_str()) < 0;
  });
  Collection collection{std::move(files_), std::move(documents_), std::move(words_), postings_};
  *this = IndexBuilder();
  return collection;
}

}  // namespace zelidx
