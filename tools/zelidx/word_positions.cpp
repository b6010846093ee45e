// SPDX-License-Identifier: MIT
// Phrases and proximity by shifts and set algebra, then a walk over the
// matches that maps them to documents, one search of the table of starts
// per matching document.
#include "zelidx/word_positions.h"

#include <algorithm>
#include <utility>

namespace zelidx {
namespace {

// The positions p for which x holds some position in [p, p + width - 1]:
// x, x >> 1, ..., x >> (width - 1) joined, in about log2(width) steps, each
// doubling the span covered (the last one overlapping the span before).
zel::TDynamicBitset SpreadDown(zel::TDynamicBitset x, std::int32_t width) {
  std::int32_t covered = 1;
  for (; covered <= width / 2; covered *= 2) x |= x >> covered;
  if (covered < width) x |= x >> (width - covered);
  return x;
}

// a AND b, computed in the operand whose window covers the other's when
// one does: the result's window is the union of both, and widening a
// window of megabytes means copying it.
zel::TDynamicBitset Intersection(zel::TDynamicBitset a, zel::TDynamicBitset b) {
  const auto end = [](const zel::TDynamicBitset& x) {
    return std::uint64_t{x.lowerlimit()} + x.chunks().size();
  };
  if (b.lowerlimit() <= a.lowerlimit() && end(b) >= end(a)) return std::move(b &= a);
  return std::move(a &= b);
}

// Whether set holds a position in [low, high].
bool HoldsBetween(const zel::TDynamicBitset& set, std::int32_t low, std::int32_t high) {
  const std::int32_t found = set.nextbitset(low);
  return found != -1 && found <= high;
}

}  // namespace

DocumentStarts::DocumentStarts(std::vector<std::int32_t> starts, std::int32_t positions)
    : starts_(std::move(starts)), positions_(positions) {}

std::int32_t DocumentStarts::End(std::int32_t document) const {
  const auto next = static_cast<std::size_t>(document) + 1;
  return next < starts_.size() ? starts_[next] : positions_;
}

std::int32_t DocumentStarts::DocumentAt(std::int32_t position, std::int32_t from) const {
  const auto after =
      std::upper_bound(starts_.begin() + from, starts_.end(), position);  // the next start
  return static_cast<std::int32_t>(after - starts_.begin()) - 1;
}

Stretches::Stretches(const std::vector<std::int32_t>& anchors, std::int32_t before,
                     std::int32_t after, const DocumentStarts& documents) {
  stretches_.reserve(anchors.size());
  std::int32_t document = 0;
  for (const std::int32_t anchor : anchors) {
    // The anchors ascend, and most documents hold several.
    while (documents.End(document) <= anchor) ++document;
    const auto first = static_cast<std::int32_t>(
        std::max<std::int64_t>(documents.Start(document), std::int64_t{anchor} - before));
    const auto last = static_cast<std::int32_t>(
        std::min<std::int64_t>(documents.End(document) - 1, std::int64_t{anchor} + after));
    if (!stretches_.empty() && stretches_.back().document == document &&
        first <= stretches_.back().last + 1)
      stretches_.back().last = std::max(stretches_.back().last, last);
    else
      stretches_.push_back({first, last, document, 0});
  }
  std::vector<std::int32_t> starts;
  starts.reserve(stretches_.size());
  std::int32_t next = 0;
  for (Stretch& stretch : stretches_) {
    starts.push_back(next);
    stretch.shift = next - stretch.first;
    next += stretch.last - stretch.first + 1;
  }
  starts_ = DocumentStarts(std::move(starts), next);
}

zel::TDynamicBitset Stretches::Positions(const std::vector<std::int32_t>& positions) const {
  std::vector<std::int32_t> inside;
  inside.reserve(positions.size());
  std::size_t j = 0;
  for (const std::int32_t position : positions) {
    while (j < stretches_.size() && stretches_[j].last < position) ++j;
    if (j == stretches_.size()) break;
    if (position >= stretches_[j].first) inside.push_back(position + stretches_[j].shift);
  }
  zel::TDynamicBitset set;
  if (inside.empty()) return set;
  // The window, from the first chunk to the last, is made once; growing it
  // batch by batch would copy it again and again.
  set.set(inside.back(), true).set(inside.front(), true);
  set.add_sorted(inside);
  return set;
}

zel::TDynamicBitset Stretches::Documents(const zel::TDynamicBitset& found) const {
  zel::TDynamicBitset documents;
  for (std::int32_t i = found.nextbitset(0);
       i != -1 && static_cast<std::size_t>(i) < stretches_.size(); i = found.nextbitset(i + 1))
    documents.set(stretches_[static_cast<std::size_t>(i)].document, true);
  return documents;
}

zel::TDynamicBitset PhraseStarts(std::int32_t length,
                                 const std::function<zel::TDynamicBitset(std::int32_t)>& word) {
  zel::TDynamicBitset starts;
  for (std::int32_t i = 0; i < length; ++i) {
    zel::TDynamicBitset term = word(i);
    term >>= i;  // a word at p + i marks the start p
    starts = i == 0 ? std::move(term) : Intersection(std::move(starts), std::move(term));
    if (starts.none()) return {};
  }
  return starts;
}

zel::TDynamicBitset PhraseDocuments(const zel::TDynamicBitset& starts, std::int32_t length,
                                    const DocumentStarts& documents) {
  zel::TDynamicBitset found;
  std::int32_t document = 0;
  for (std::int32_t start = starts.nextbitset(0); start != -1 && start < documents.Positions();) {
    document = documents.DocumentAt(start, document);
    const std::int32_t end = documents.End(document);
    if (std::int64_t{start} + length <= end) {
      found.set(document, true);
      start = starts.nextbitset(end);
    } else {
      start = starts.nextbitset(start + 1);
    }
  }
  return found;
}

zel::TDynamicBitset NearDocuments(const zel::TDynamicBitset& a, const zel::TDynamicBitset& b,
                                  std::int32_t between, const DocumentStarts& documents) {
  const std::int32_t reach = between + 1;  // the largest distance of the two positions
  // The positions of either word with the other one at most reach words
  // after it: every pair, found at its first position.
  zel::TDynamicBitset firsts = Intersection(a, SpreadDown(b, reach) >> 1);
  firsts |= Intersection(b, SpreadDown(a, reach) >> 1);

  zel::TDynamicBitset found;
  std::int32_t document = 0;
  for (std::int32_t first = firsts.nextbitset(0); first != -1 && first < documents.Positions();) {
    document = documents.DocumentAt(first, document);
    const std::int32_t end = documents.End(document);
    // A pair whose reach passes the end of the document may have been found
    // through a word of the next one: look for a partner inside.
    const bool inside = std::int64_t{first} + reach < end ||
                        (a.test(first) && HoldsBetween(b, first + 1, end - 1)) ||
                        (b.test(first) && HoldsBetween(a, first + 1, end - 1));
    if (inside) {
      found.set(document, true);
      first = firsts.nextbitset(end);
    } else {
      first = firsts.nextbitset(first + 1);
    }
  }
  return found;
}

zel::TDynamicBitset PhraseDocumentsAround(const std::vector<std::vector<std::int32_t>>& words,
                                          const DocumentStarts& documents) {
  if (words.empty()) return {};
  const auto rarest = static_cast<std::int32_t>(
      std::min_element(words.begin(), words.end(),
                       [](const auto& a, const auto& b) { return a.size() < b.size(); }) -
      words.begin());
  const auto length = static_cast<std::int32_t>(words.size());
  const Stretches around(words[static_cast<std::size_t>(rarest)], rarest, length - 1 - rarest,
                         documents);
  const zel::TDynamicBitset starts = PhraseStarts(
      length, [&](std::int32_t i) { return around.Positions(words[static_cast<std::size_t>(i)]); });
  return around.Documents(PhraseDocuments(starts, length, around.Starts()));
}

zel::TDynamicBitset NearDocumentsAround(const std::vector<std::int32_t>& a,
                                        const std::vector<std::int32_t>& b, std::int32_t between,
                                        const DocumentStarts& documents) {
  const std::int32_t reach = between + 1;
  const Stretches around(a.size() < b.size() ? a : b, reach, reach, documents);
  return around.Documents(
      NearDocuments(around.Positions(a), around.Positions(b), between, around.Starts()));
}

}  // namespace zelidx
