// SPDX-License-Identifier: MIT
// Phrase and proximity matching over the occurrences of words.
//
// An occurrence names a document and a word of it: one more than the
// document in its upper 32 bits, the word's offset from the document's
// first word in its lower 32 bits. Ordered as numbers, occurrences go
// document by document and word by word, and two occurrences in different
// documents lie at least 2^31 apart, as a document holds fewer words; so a
// step of a few words from an occurrence never reaches another document's
// words, nor below 0.
//
// A phrase "a b c" is matched from the occurrences of one of its words, its
// anchor (the rarest one): an occurrence of b at p is a match when a stands
// at p - 1 and c at p + 1. Each other word filters the anchors in one pass
// over its occurrences beside them, so that the work follows the words'
// occurrences and the anchors shrink with every word. NEAR keeps the
// anchors with an occurrence of the other word close by, in either order.
//
//     std::vector<zelidx::Occurrence> anchors = ...;  // of "b", ascending
//     zelidx::PhraseFilter before(anchors, -1);       // "a", a word before
//     for (zelidx::Occurrence a : occurrencesOfA) before.Add(a);  // ascending
//     before.Finish();                                // anchors keeps the matches
#ifndef ZELIDX_WORD_POSITIONS_H
#define ZELIDX_WORD_POSITIONS_H

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "zelutils/dynbset.h"

namespace zelidx {

// The first position of every document and the number of positions of the
// whole collection; document d holds the positions [Start(d), End(d)).
class DocumentStarts {
 public:
  // No documents, no positions.
  DocumentStarts() = default;
  // starts must begin at 0 (unless empty), never decrease and stay at or
  // below positions; an empty document starts where the next one does.
  DocumentStarts(std::vector<std::int32_t> starts, std::int32_t positions);

  std::int32_t Documents() const { return static_cast<std::int32_t>(starts_.size()); }
  std::int32_t Positions() const { return positions_; }
  std::int32_t Start(std::int32_t document) const {
    return starts_[static_cast<std::size_t>(document)];
  }
  // One past the last position of document.
  std::int32_t End(std::int32_t document) const {
    const auto next = static_cast<std::size_t>(document) + 1;
    return next < starts_.size() ? starts_[next] : positions_;
  }
  // The number of words of document.
  std::int32_t Length(std::int32_t document) const { return End(document) - Start(document); }

 private:
  std::vector<std::int32_t> starts_;
  std::int32_t positions_ = 0;
};

// A word of a document (see above).
using Occurrence = std::uint64_t;

constexpr Occurrence OccurrenceOf(std::int32_t document, std::int32_t offset) {
  return (Occurrence{static_cast<std::uint32_t>(document)} + 1) << 32 |
         static_cast<std::uint32_t>(offset);
}
constexpr std::int32_t DocumentOf(Occurrence occurrence) {
  return static_cast<std::int32_t>((occurrence >> 32) - 1);
}

// The documents of occurrences (ascending).
zel::TDynamicBitset DocumentsOf(const std::vector<Occurrence>& occurrences);

// The documents of occurrences (ascending), each once, ascending.
std::vector<std::int32_t> DistinctDocuments(const std::vector<Occurrence>& occurrences);

// Keeps those of a phrase's anchors at which another word of the phrase
// stands `shift` words after the anchor's word (before it when negative).
// The word's occurrences are added in runs: one run per word of the
// vocabulary that a term stands for (a prefix stands for several), each
// begun by Run and added one by one, ascending. Finish drops the anchors
// that no occurrence confirmed.
class PhraseFilter {
 public:
  // anchors ascending; it must outlive the filter. |shift| < 2^31.
  PhraseFilter(std::vector<Occurrence>& anchors, std::int32_t shift);

  // Begins a run of occurrences.
  void Run() { Wait(0); }
  // Adds the next occurrence of the run; returns false when no later one
  // of the run can confirm an anchor.
  bool Add(Occurrence occurrence) {
    // Most occurrences stand far from every anchor: one comparison.
    if (occurrence < awaited_) return true;
    const Occurrence wanted = occurrence - shift_;
    const std::size_t count = anchors_.size();
    std::size_t next = next_;
    while (next < count && anchors_[next] < wanted) ++next;
    if (next < count && anchors_[next] == wanted) kept_[next++] = 1;
    return Wait(next);
  }
  void Finish();

 private:
  // Waits for the occurrence that may confirm anchor next, if any is left.
  bool Wait(std::size_t next) {
    next_ = next;
    if (next == anchors_.size()) {
      awaited_ = 0;  // every later occurrence comes back here, to end the run
      return false;
    }
    awaited_ = anchors_[next] + shift_;
    return true;
  }

  std::vector<Occurrence>& anchors_;
  const Occurrence shift_;  // as a number modulo 2^64
  std::vector<unsigned char> kept_;
  std::size_t next_ = 0;    // the first anchor that a later occurrence may confirm
  Occurrence awaited_ = 0;  // the occurrence that would confirm it
};

// Keeps those of anchors that have an occurrence of another word within
// reach words of them in either order, and not at the same word (reach is
// one more than the most words between them), in runs as PhraseFilter
// takes them.
class NearFilter {
 public:
  // anchors ascending; it must outlive the filter. 1 <= reach < 2^31.
  NearFilter(std::vector<Occurrence>& anchors, std::int32_t reach);

  void Run();
  bool Add(Occurrence occurrence) {
    // Most occurrences reach no anchor that is left: one comparison.
    if (occurrence < awaited_) return true;
    return Reach(occurrence);
  }
  void Finish();

 private:
  // Keeps the anchors that occurrence reaches; false when no later
  // occurrence of the run can keep one.
  bool Reach(Occurrence occurrence);

  std::vector<Occurrence>& anchors_;
  const Occurrence reach_;
  std::vector<unsigned char> kept_;
  // The anchors before it were reached by an earlier occurrence, or lie
  // beyond the reach of every later one.
  std::size_t reached_ = 0;
  // The anchor that the last occurrence stood on, when it reached it first:
  // the next occurrence keeps it if it lies within reach.
  std::optional<std::size_t> passed_;
  // The least occurrence that may keep an anchor: one that reaches anchor
  // reached_, or any when an anchor was passed.
  Occurrence awaited_ = 0;
};

}  // namespace zelidx

#endif  // ZELIDX_WORD_POSITIONS_H
