// SPDX-License-Identifier: MIT
// Phrases and proximity by filtering anchors: each pass walks the anchors
// beside a word's ascending occurrences, as a merge does, and marks the
// anchors it confirms.
#include "zelidx/word_positions.h"

#include <algorithm>
#include <utility>

namespace zelidx {
namespace {

// Drops the anchors whose mark is 0.
void KeepMarked(std::vector<Occurrence>& anchors, const std::vector<unsigned char>& kept) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < anchors.size(); ++i)
    if (kept[i] != 0) anchors[next++] = anchors[i];
  anchors.resize(next);
}

}  // namespace

DocumentStarts::DocumentStarts(std::vector<std::int32_t> starts, std::int32_t positions)
    : starts_(std::move(starts)), positions_(positions) {}

std::int32_t DocumentStarts::End(std::int32_t document) const {
  const auto next = static_cast<std::size_t>(document) + 1;
  return next < starts_.size() ? starts_[next] : positions_;
}

zel::TDynamicBitset DocumentsOf(const std::vector<Occurrence>& occurrences) {
  const std::vector<std::int32_t> documents = DistinctDocuments(occurrences);
  zel::TDynamicBitset set;
  if (documents.empty()) return set;
  // The window, from the first chunk to the last, is made once.
  set.set(documents.back(), true).set(documents.front(), true);
  set.add_sorted(documents);
  return set;
}

std::vector<std::int32_t> DistinctDocuments(const std::vector<Occurrence>& occurrences) {
  std::vector<std::int32_t> documents;
  for (const Occurrence occurrence : occurrences)
    if (documents.empty() || documents.back() != DocumentOf(occurrence))
      documents.push_back(DocumentOf(occurrence));
  return documents;
}

PhraseFilter::PhraseFilter(std::vector<Occurrence>& anchors, std::int32_t shift)
    : anchors_(anchors),
      shift_(static_cast<Occurrence>(std::int64_t{shift})),
      kept_(anchors.size()) {}

bool PhraseFilter::Add(std::span<const Occurrence> occurrences) {
  const Occurrence* const anchors = anchors_.data();
  unsigned char* const kept = kept_.data();
  const std::size_t count = anchors_.size();
  const Occurrence shift = shift_;
  std::size_t next = next_;
  for (const Occurrence occurrence : occurrences) {
    const Occurrence wanted = occurrence - shift;
    while (next < count && anchors[next] < wanted) ++next;
    if (next == count) break;
    if (anchors[next] == wanted) kept[next] = 1;
  }
  next_ = next;
  return next < count;
}

void PhraseFilter::Finish() { KeepMarked(anchors_, kept_); }

NearFilter::NearFilter(std::vector<Occurrence>& anchors, std::int32_t reach)
    : anchors_(anchors), reach_(static_cast<Occurrence>(reach)), kept_(anchors.size()) {}

void NearFilter::Run() {
  first_ = 0;
  marked_ = 0;
  hasPassed_ = false;
}

bool NearFilter::Add(std::span<const Occurrence> occurrences) {
  // The state in locals, which the marks cannot alias.
  const Occurrence* const anchors = anchors_.data();
  unsigned char* const kept = kept_.data();
  const std::size_t count = anchors_.size();
  const Occurrence reach = reach_;
  std::size_t first = first_;
  std::size_t marked = marked_;
  std::size_t passed = passed_;
  bool hasPassed = hasPassed_;
  bool more = true;
  for (const Occurrence occurrence : occurrences) {
    while (first < count && anchors[first] + reach < occurrence) ++first;
    if (first == count) {
      more = false;
      break;
    }
    // The anchor that an earlier occurrence stood on is kept by this one
    // when it is still within reach.
    if (hasPassed && passed >= first && anchors[passed] != occurrence) {
      kept[passed] = 1;
      hasPassed = false;
    }
    // Each other anchor is marked by the first occurrence that reaches it.
    std::size_t i = std::max(first, marked);
    for (; i < count && anchors[i] <= occurrence + reach; ++i) {
      if (anchors[i] != occurrence) {
        kept[i] = 1;
      } else {
        passed = i;
        hasPassed = true;
      }
    }
    marked = i;
  }
  first_ = first;
  marked_ = marked;
  passed_ = passed;
  hasPassed_ = hasPassed;
  return more;
}

void NearFilter::Finish() { KeepMarked(anchors_, kept_); }

}  // namespace zelidx
