// SPDX-License-Identifier: MIT
// Phrases and proximity by filtering anchors: each pass walks the anchors
// beside a word's ascending occurrences, as a merge does, and marks the
// anchors it confirms.
#include "zelidx/word_positions.h"

#include <algorithm>
#include <utility>

namespace zelidx {
namespace {

// Drops the anchors whose mark is 0 (the marks are 0 or 1). Every anchor is
// copied and the marks are added up, without a branch that a mark may
// mislead.
void KeepMarked(std::vector<Occurrence>& anchors, const std::vector<unsigned char>& kept) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    anchors[next] = anchors[i];
    next += kept[i];
  }
  anchors.resize(next);
}

}  // namespace

DocumentStarts::DocumentStarts(std::vector<std::int32_t> starts, std::int32_t positions)
    : starts_(std::move(starts)), positions_(positions) {}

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
  if (occurrences.empty()) return {};
  // Room for as many as the documents from the first to the last, if fewer
  // than the occurrences, and one more: each occurrence's document is
  // written after the last one kept, and kept when it differs, without a
  // branch.
  const auto span =
      static_cast<std::size_t>(DocumentOf(occurrences.back()) - DocumentOf(occurrences.front()));
  std::vector<std::int32_t> documents(std::min(occurrences.size(), span + 1) + 1);
  std::size_t count = 0;
  std::int32_t last = -1;
  for (const Occurrence occurrence : occurrences) {
    const std::int32_t document = DocumentOf(occurrence);
    documents[count] = document;
    count += document != last;
    last = document;
  }
  documents.resize(count);
  return documents;
}

PhraseFilter::PhraseFilter(std::vector<Occurrence>& anchors, std::int32_t shift)
    : anchors_(anchors),
      shift_(static_cast<Occurrence>(std::int64_t{shift})),
      kept_(anchors.size()) {
  Run();
}

void PhraseFilter::Finish() { KeepMarked(anchors_, kept_); }

NearFilter::NearFilter(std::vector<Occurrence>& anchors, std::int32_t reach)
    : anchors_(anchors), reach_(static_cast<Occurrence>(reach)), kept_(anchors.size()) {
  Run();
}

void NearFilter::Run() {
  reached_ = 0;
  passed_.reset();
  // Occurrences lie 2^32 and more above 0, anchors too: no wrap-around.
  awaited_ = anchors_.empty() ? 0 : anchors_.front() - reach_;
}

bool NearFilter::Reach(Occurrence occurrence) {
  // Occurrences ascend, so this one stands after the passed anchor.
  if (passed_ && anchors_[*passed_] + reach_ >= occurrence) kept_[*passed_] = 1;
  passed_.reset();
  const std::size_t count = anchors_.size();
  std::size_t i = reached_;
  while (i < count && anchors_[i] + reach_ < occurrence) ++i;
  for (; i < count && anchors_[i] <= occurrence + reach_; ++i) {
    if (anchors_[i] != occurrence)
      kept_[i] = 1;
    else
      passed_ = i;
  }
  reached_ = i;
  if (passed_) {
    awaited_ = 0;
    return true;
  }
  if (i == count) {
    awaited_ = 0;  // every later occurrence comes back here, to end the run
    return false;
  }
  awaited_ = anchors_[i] - reach_;
  return true;
}

void NearFilter::Finish() { KeepMarked(anchors_, kept_); }

}  // namespace zelidx
