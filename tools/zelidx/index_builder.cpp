// SPDX-License-Identifier: MIT
// The in-memory postings.
#include "zelidx/index_builder.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "zelidx/parallel_for.h"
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

void IndexBuilder::ThrowTooManyPositions() const {
  throw std::length_error("the collection holds more than " + std::to_string(maxPositions_) +
                          " words, the most whose positions an index can hold: index fewer "
                          "documents in each index");
}

void IndexBuilder::AddWord(std::string_view word) {
  const auto document = static_cast<std::int32_t>(documents_.size() - 1);
  WordPostings& postings = words_[WordNumber(word)];
  if (positions_) {
    if (nextPosition_ == maxPositions_) ThrowTooManyPositions();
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

void IndexBuilder::Merge(IndexBuilder&& part) {
  if (DocumentCount() + part.DocumentCount() > kMaxCount)
    throw std::length_error("the collection holds more than 2147483647 documents");
  if (postings_ + part.postings_ > kMaxCount)
    throw std::length_error("the collection holds more than 2147483647 postings");
  if (nextPosition_ + part.nextPosition_ > maxPositions_) ThrowTooManyPositions();
  const auto fileOffset = static_cast<std::int32_t>(files_.size());
  const auto documentOffset = static_cast<std::int32_t>(documents_.size());
  const auto positionOffset = static_cast<std::int32_t>(nextPosition_);
  for (std::string& file : part.files_) files_.push_back(std::move(file));
  stamps_.insert(stamps_.end(), part.stamps_.begin(), part.stamps_.end());
  for (const DocumentSource& document : part.documents_)
    documents_.push_back({document.file + fileOffset, document.line, document.words});
  // A new word takes the part's lists as they are.
  const auto append = [](std::vector<std::int32_t>& to, std::vector<std::int32_t>& from,
                         std::int32_t offset) {
    if (to.empty()) {
      to = std::move(from);
      for (std::int32_t& value : to) value += offset;
    } else {
      for (std::int32_t value : from) to.push_back(value + offset);
    }
  };
  for (WordPostings& word : part.words_) {
    WordPostings& postings = words_[WordNumber(word.word, &word.word)];
    append(postings.documents, word.documents, documentOffset);
    append(postings.positions, word.positions, positionOffset);
  }
  postings_ += part.postings_;
  nextPosition_ += part.nextPosition_;
}

void IndexBuilder::RollBack(const Mark& mark) {
  files_.resize(mark.files);
  stamps_.resize(std::min(stamps_.size(), mark.files));
  documents_.resize(mark.documents);
  words_.resize(mark.words);  // the words that are new since the mark
  const auto documents = static_cast<std::int32_t>(mark.documents);
  const auto positions = static_cast<std::int32_t>(mark.positions);
  for (WordPostings& word : words_) {
    while (!word.documents.empty() && word.documents.back() >= documents) word.documents.pop_back();
    while (!word.positions.empty() && word.positions.back() >= positions) word.positions.pop_back();
  }
  postings_ = mark.postings;
  nextPosition_ = mark.positions;
  slots_.resize(slots_.size() / 2);
  GrowSlots();  // back to the size it had, with the words left
}

std::size_t IndexBuilder::WordNumber(std::string_view word, std::string* owned) {
  const std::uint64_t hash = std::hash<std::string_view>{}(word);
  const std::uint64_t tag = hash >> 32 << 32;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) {
      if (static_cast<std::int64_t>(words_.size()) == kMaxCount)
        throw std::length_error("the collection holds more than 2147483647 words");
      words_.push_back({owned != nullptr ? std::move(*owned) : std::string(word), {}, {}});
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

Collection IndexBuilder::Finish(unsigned jobs) {
  // Words that collate alike go in byte order, so that the order is total
  // and the result the same for any number of jobs.
  const auto before = [](const WordPostings& a, const WordPostings& b) {
    const int order = zel::CharConvert::StrLexCmp(a.word.c_str(), b.word.c_str());
    return order != 0 ? order < 0 : a.word < b.word;
  };
  // Sorted in parts side by side, then merged.
  const std::size_t parts =
      std::max<std::size_t>(1, std::min<std::size_t>(jobs, words_.size() / 4096));
  const auto bound = [&](std::size_t part) {
    return words_.begin() + static_cast<std::ptrdiff_t>(words_.size() * part / parts);
  };
  ParallelFor(parts, jobs,
              [&](std::size_t part) { std::sort(bound(part), bound(part + 1), before); });
  for (std::size_t part = 1; part < parts; ++part)
    std::inplace_merge(words_.begin(), bound(part), bound(part + 1), before);
  Collection collection{std::move(files_), std::move(stamps_), std::move(documents_),
                        std::move(words_), postings_,          positions_};
  *this = IndexBuilder(positions_, maxPositions_);
  return collection;
}

}  // namespace zelidx
