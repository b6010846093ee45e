// SPDX-License-Identifier: MIT
// The in-memory postings: a log of word numbers, document by document,
// turned into a list of documents for each word only at the end.
#include "zelidx/index_builder.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "zelidx/parallel_for.h"
#include "zelutils/charconv.h"

namespace zelidx {
namespace {

static_assert(WordTable::kMaxWords == IndexBuilder::kMaxCount);

// A word's first eight characters as collation weights, the first in the
// highest byte: comparing two of them compares the words' starts in
// StrLexCmp order. No character of a word weighs 0, the weight of the
// padding, so a word sorts after the words it begins with.
std::uint64_t CollationPrefix(std::string_view word) {
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i)
    prefix = prefix << 8 |
             (i < word.size() ? zel::CharConvert::Weight[static_cast<unsigned char>(word[i])] : 0);
  return prefix;
}

}  // namespace

std::int32_t IndexBuilder::AddFile(std::string name, FileStamp stamp) {
  files_.push_back(std::move(name));
  stamps_.push_back(stamp);
  return static_cast<std::int32_t>(files_.size() - 1);
}

void IndexBuilder::StartDocument(std::int32_t file, std::int32_t line) {
  if (DocumentCount() == kMaxCount)
    throw std::length_error("the collection holds more than 2147483647 documents");
  documents_.push_back({file, line});
  postingStarts_.push_back(static_cast<std::uint32_t>(postingWords_.size()));
}

void IndexBuilder::ThrowTooManyPostings() {
  throw std::length_error("the collection holds more than 2147483647 postings");
}

void IndexBuilder::ThrowTooManyPositions() const {
  throw std::length_error("the collection holds more than " + std::to_string(maxPositions_) +
                          " words, the most whose positions an index can hold: index fewer "
                          "documents in each index");
}

void IndexBuilder::Merge(IndexBuilder&& part) {
  if (DocumentCount() + part.DocumentCount() > kMaxCount)
    throw std::length_error("the collection holds more than 2147483647 documents");
  if (Postings() + part.Postings() > kMaxCount)
    throw std::length_error("the collection holds more than 2147483647 postings");
  if (Positions() + part.Positions() > maxPositions_) ThrowTooManyPositions();
  const auto fileOffset = static_cast<std::int32_t>(files_.size());
  const auto postingOffset = static_cast<std::uint32_t>(postingWords_.size());
  for (std::string& file : part.files_) files_.push_back(std::move(file));
  stamps_.insert(stamps_.end(), part.stamps_.begin(), part.stamps_.end());
  for (const DocumentSource& document : part.documents_)
    documents_.push_back({document.file + fileOffset, document.line, document.words});
  for (std::uint32_t start : part.postingStarts_) postingStarts_.push_back(start + postingOffset);
  // The part's words by their numbers here.
  std::vector<std::uint32_t> numbers(part.words_.Size());
  // The slots of the words a few ahead are loaded while one is added.
  constexpr std::size_t kPrefetchDistance = 8;
  for (std::size_t word = 0; word < std::min(kPrefetchDistance, numbers.size()); ++word)
    words_.Prefetch(part.words_.Key(word));
  for (std::size_t word = 0; word < numbers.size(); ++word) {
    if (word + kPrefetchDistance < numbers.size())
      words_.Prefetch(part.words_.Key(word + kPrefetchDistance));
    numbers[word] = static_cast<std::uint32_t>(words_.Add(part.words_.Key(word)).number);
  }
  for (std::uint32_t word : part.postingWords_) postingWords_.push_back(numbers[word]);
  for (std::uint32_t word : part.positionWords_) positionWords_.push_back(numbers[word]);
}

void IndexBuilder::RollBack(const Mark& mark) {
  files_.resize(mark.files);
  stamps_.resize(std::min(stamps_.size(), mark.files));
  documents_.resize(mark.documents);
  postingStarts_.resize(mark.documents);
  const auto postings = static_cast<std::size_t>(mark.postings);
  for (std::size_t posting = postings; posting < postingWords_.size(); ++posting)
    words_.Mark(postingWords_[posting]) = -1;
  postingWords_.resize(postings);
  positionWords_.resize(static_cast<std::size_t>(mark.positions));
  words_.Truncate(mark.words);
}

std::vector<std::uint32_t> IndexBuilder::SortedWords(unsigned jobs) const {
  // Sorted by the first eight weights, and by the whole word where those
  // agree. The weights are a permutation of the codes, so StrLexCmp orders
  // distinct words, and the result is the same for any number of jobs.
  struct Key {
    std::uint64_t prefix;
    std::uint32_t number;
  };
  const auto before = [&](const Key& a, const Key& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return zel::CharConvert::StrLexCmp(words_.Word(a.number), words_.Word(b.number)) < 0;
  };
  // Put into buckets by the weights of the first two characters, which are
  // in order: each bucket is then sorted on its own, side by side.
  constexpr int kBucketShift = 48;
  std::vector<std::uint64_t> prefixes(words_.Size());
  for (std::size_t number = 0; number < prefixes.size(); ++number)
    prefixes[number] = CollationPrefix(words_.Word(number));
  std::vector<std::size_t> bucketStarts((std::size_t{1} << (64 - kBucketShift)) + 1);
  for (std::uint64_t prefix : prefixes) ++bucketStarts[(prefix >> kBucketShift) + 1];
  for (std::size_t bucket = 1; bucket < bucketStarts.size(); ++bucket)
    bucketStarts[bucket] += bucketStarts[bucket - 1];
  std::vector<Key> keys(prefixes.size());
  {
    std::vector<std::size_t> next(bucketStarts.begin(), bucketStarts.end() - 1);
    for (std::size_t number = 0; number < prefixes.size(); ++number)
      keys[next[prefixes[number] >> kBucketShift]++] = {prefixes[number],
                                                        static_cast<std::uint32_t>(number)};
  }
  // Runs of whole buckets of about equal size, one piece of work each.
  const std::size_t runs = std::min<std::size_t>(std::size_t{jobs} * 8, keys.size() / 4096 + 1);
  ParallelFor(runs, jobs, [&](std::size_t run) {
    const auto bucketAt = [&](std::size_t key) {
      return static_cast<std::size_t>(
          std::upper_bound(bucketStarts.begin(), bucketStarts.end(), key) - bucketStarts.begin() -
          1);
    };
    const std::size_t first = run == 0 ? 0 : bucketAt(keys.size() * run / runs) + 1;
    const std::size_t last =
        run + 1 == runs ? bucketStarts.size() - 1 : bucketAt(keys.size() * (run + 1) / runs) + 1;
    for (std::size_t bucket = first; bucket < last; ++bucket)
      std::sort(keys.begin() + static_cast<std::ptrdiff_t>(bucketStarts[bucket]),
                keys.begin() + static_cast<std::ptrdiff_t>(bucketStarts[bucket + 1]), before);
  });
  std::vector<std::uint32_t> order(keys.size());
  for (std::size_t rank = 0; rank < keys.size(); ++rank) order[rank] = keys[rank].number;
  return order;
}

IndexBuilder::DocumentLists IndexBuilder::ListDocuments(const std::vector<std::uint32_t>& ranks,
                                                        unsigned jobs) const {
  // A counting sort of the log by rank, in slices of the documents side by
  // side: each slice counts its postings of each word, and then places them
  // after those of the slices before it.
  const std::size_t postings = postingWords_.size();
  const std::size_t slices =
      std::max<std::size_t>(1, std::min<std::size_t>({jobs, kMostSlices, postings / 65536}));
  std::vector<std::size_t> firstDocuments(slices + 1, documents_.size());
  for (std::size_t slice = 0; slice < slices; ++slice)
    firstDocuments[slice] = static_cast<std::size_t>(
        std::lower_bound(postingStarts_.begin(), postingStarts_.end(), postings * slice / slices) -
        postingStarts_.begin());
  const auto forEachPosting = [&](std::size_t slice, auto&& use) {
    for (std::size_t document = firstDocuments[slice]; document < firstDocuments[slice + 1];
         ++document) {
      const std::size_t end =
          document + 1 < documents_.size() ? postingStarts_[document + 1] : postings;
      for (std::size_t posting = postingStarts_[document]; posting < end; ++posting)
        use(ranks[postingWords_[posting]], static_cast<std::int32_t>(document));
    }
  };
  // next[slice][rank]: first the slice's count of the word, then where its
  // next posting of it goes. No list passes 2^31 postings.
  std::vector<std::vector<std::uint32_t>> next(slices, std::vector<std::uint32_t>(ranks.size()));
  ParallelFor(slices, jobs, [&](std::size_t slice) {
    forEachPosting(slice, [&](std::uint32_t rank, std::int32_t) { ++next[slice][rank]; });
  });
  DocumentLists lists{std::vector<std::uint32_t>(ranks.size() + 1),
                      std::make_unique_for_overwrite<std::int32_t[]>(postings)};
  std::uint32_t placed = 0;
  for (std::size_t rank = 0; rank < ranks.size(); ++rank) {
    lists.starts[rank] = placed;
    for (std::vector<std::uint32_t>& slice : next) placed += std::exchange(slice[rank], placed);
  }
  lists.starts.back() = placed;
  ParallelFor(slices, jobs, [&](std::size_t slice) {
    forEachPosting(slice, [&](std::uint32_t rank, std::int32_t document) {
      lists.documents[next[slice][rank]++] = document;
    });
  });
  return lists;
}

Collection IndexBuilder::Finish(unsigned jobs) {
  const std::vector<std::uint32_t> order = SortedWords(jobs);
  std::vector<std::uint32_t> ranks(order.size());
  for (std::size_t rank = 0; rank < order.size(); ++rank)
    ranks[order[rank]] = static_cast<std::uint32_t>(rank);
  const DocumentLists lists = ListDocuments(ranks, jobs);
  std::vector<std::uint32_t>().swap(postingWords_);
  for (std::uint32_t& word : positionWords_) word = ranks[word];
  // Each part of the vocabulary takes its words' lists.
  std::vector<WordPostings> words(order.size());
  const std::size_t parts = std::min<std::size_t>(jobs, words.size() / 4096 + 1);
  ParallelFor(parts, jobs, [&](std::size_t part) {
    const std::size_t first = words.size() * part / parts;
    const std::size_t last = words.size() * (part + 1) / parts;
    for (std::size_t rank = first; rank < last; ++rank) {
      words[rank].word = words_.Word(order[rank]);
      words[rank].documents.assign(lists.documents.get() + lists.starts[rank],
                                   lists.documents.get() + lists.starts[rank + 1]);
    }
    if (!positions_) return;
    // Positions go straight to their words, which needs no copy of them all.
    std::vector<std::uint32_t> counts(last - first);
    for (std::uint32_t rank : positionWords_)
      if (rank - first < counts.size()) ++counts[rank - first];
    for (std::size_t rank = first; rank < last; ++rank)
      words[rank].positions.reserve(counts[rank - first]);
    for (std::size_t position = 0; position < positionWords_.size(); ++position)
      if (positionWords_[position] - first < counts.size())
        words[positionWords_[position]].positions.push_back(static_cast<std::int32_t>(position));
  });
  Collection collection{std::move(files_),
                        std::move(stamps_),
                        std::move(documents_),
                        std::move(words),
                        static_cast<std::int64_t>(lists.starts.back()),
                        positions_};
  *this = IndexBuilder(positions_, maxPositions_);
  return collection;
}

}  // namespace zelidx
