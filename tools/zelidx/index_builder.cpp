// SPDX-License-Identifier: MIT
// The in-memory postings.
#include "zelidx/index_builder.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "zelutils/charconv.h"

namespace zelidx {

std::int32_t IndexBuilder::AddFile(std::string name, FileStamp stamp) {
  files_.push_back(std::move(name));
  stamps_.push_back(stamp);
  return static_cast<std::int32_t>(files_.size() - 1);
}

void IndexBuilder::StartDocument(std::int32_t file, std::int32_t line) {
  if (DocumentCount() == kMaxCount)
    throw std::length_error("the collection holds more than 2147483647 documents");
  documents_.push_back({file, line});
}

void IndexBuilder::AddWord(std::string_view word) {
  const auto document = static_cast<std::int32_t>(documents_.size() - 1);
  WordPostings& postings = words_[WordNumber(word)];
  if (positions_) {
    if (nextPosition_ == maxPositions_)
      throw std::length_error("the collection holds more than " + std::to_string(maxPositions_) +
                              " words, the most whose positions an index can hold: index fewer "
                              "documents in each index");
    postings.positions.push_back(static_cast<std::int32_t>(nextPosition_++));
    ++documents_.back().words;
  }
  std::vector<std::int32_t>& documents = postings.documents;
  if (!documents.empty() && documents.back() == document) return;
  if (postings_ == kMaxCount)
    throw std::length_error("the collection holds more than 2147483647 postings");
  documents.push_back(document);
  ++postings_;
}

std::size_t IndexBuilder::WordNumber(std::string_view word) {
  const std::uint64_t hash = std::hash<std::string_view>{}(word);
  const std::uint64_t tag = hash >> 32 << 32;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) {
      if (static_cast<std::int64_t>(words_.size()) == kMaxCount)
        throw std::length_error("the collection holds more than 2147483647 words");
      words_.push_back({std::string(word), {}, {}});
      slots_[i] = tag | words_.size();
      if (words_.size() * 2 > slots_.size()) GrowSlots();
      return words_.size() - 1;
    }
    const std::size_t number = (slot & 0xFFFFFFFF) - 1;
    if ((slot & ~std::uint64_t{0xFFFFFFFF}) == tag && words_[number].word == word) return number;
  }
}

void IndexBuilder::GrowSlots() {
  slots_.assign(slots_.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t number = 0; number < words_.size(); ++number) {
    const std::uint64_t hash = std::hash<std::string_view>{}(words_[number].word);
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = (hash >> 32 << 32) | (number + 1);
  }
}

Collection IndexBuilder::Finish() {
  std::sort(words_.begin(), words_.end(), [](const WordPostings& a, const WordPostings& b) {
    return zel::CharConvert::StrLexCmp(a.word.c_str(), b.word.c_str()) < 0;
  });
  Collection collection{std::move(files_), std::move(stamps_), std::move(documents_),
                        std::move(words_), postings_,          positions_};
  *this = IndexBuilder(positions_, maxPositions_);
  return collection;
}

}  // namespace zelidx
