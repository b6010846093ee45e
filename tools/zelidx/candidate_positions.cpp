// SPDX-License-Identifier: MIT
// Moving a word's positions from its pieces into the candidates' numbering:
// a walk over the word's documents beside the candidates, piece by piece.
#include "zelidx/candidate_positions.h"

#include <algorithm>

namespace zelidx {
namespace {

std::vector<std::int32_t> Members(const zel::TDynamicBitset& set) {
  std::vector<std::int32_t> members;
  for (std::int32_t d = set.nextbitset(0); d != -1; d = set.nextbitset(d + 1)) members.push_back(d);
  return members;
}

std::int32_t Length(const DocumentStarts& starts, std::int32_t document) {
  return starts.End(document) - starts.Start(document);
}

// Reads the pieces of word, whose documents are documents, for which
// wanted(first, last) holds, first and last delimiting the piece's
// documents, and calls onPosition(j, offset) for each of its positions: in
// the word's j-th document, offset words after its start. Every document
// of a piece must hold a position of it.
template <class Wanted, class OnPosition>
void WalkPieces(PositionReader& reader, std::int32_t word,
                const std::vector<std::int32_t>& documents, Wanted wanted, OnPosition onPosition) {
  const DocumentStarts& collection = reader.Starts();
  const auto perPiece = static_cast<std::size_t>(reader.DocumentsPerPiece());
  std::int32_t piece = 0;
  for (std::size_t first = 0; first < documents.size(); first += perPiece, ++piece) {
    const std::size_t last = std::min(documents.size(), first + perPiece);
    if (!wanted(first, last)) continue;
    std::int64_t words = 0;
    for (std::size_t j = first; j < last; ++j) words += Length(collection, documents[j]);
    // The positions lie below words, so the walk never passes the last document.
    const std::vector<std::int32_t>& positions = reader.Piece(word, piece, words);
    std::size_t j = first;
    std::int64_t start = 0;
    std::int64_t end = Length(collection, documents[first]);
    bool held = false;
    for (const std::int32_t position : positions) {
      for (; position >= end; held = false) {
        if (!held) reader.Damaged(word);
        ++j;
        start = end;
        end += Length(collection, documents[j]);
      }
      held = true;
      onPosition(j, static_cast<std::int32_t>(position - start));
    }
    if (!held || j + 1 != last) reader.Damaged(word);
  }
}

}  // namespace

CandidateNumbering::CandidateNumbering(const zel::TDynamicBitset& candidates,
                                       const DocumentStarts& collection)
    : documents_(Members(candidates)) {
  std::vector<std::int32_t> starts;
  starts.reserve(documents_.size());
  std::int32_t next = 0;
  for (const std::int32_t document : documents_) {
    starts.push_back(next);
    next += Length(collection, document);
  }
  starts_ = DocumentStarts(std::move(starts), next);
}

zel::TDynamicBitset CandidateNumbering::Documents(const zel::TDynamicBitset& found) const {
  zel::TDynamicBitset documents;
  for (std::int32_t i = found.nextbitset(0);
       i != -1 && static_cast<std::size_t>(i) < documents_.size(); i = found.nextbitset(i + 1))
    documents.set(documents_[static_cast<std::size_t>(i)], true);
  return documents;
}

std::vector<std::int32_t> CandidatePositions(PositionReader& positions, std::int32_t word,
                                             const zel::TDynamicBitset& documents,
                                             const CandidateNumbering& candidates) {
  const std::vector<std::int32_t> own = Members(documents);
  // Where each of the word's documents starts in the candidates'
  // numbering, or -1 for one that is no candidate.
  const std::vector<std::int32_t>& wanted = candidates.Documents();
  std::vector<std::int32_t> startOf(own.size(), -1);
  auto next = wanted.begin();
  for (std::size_t j = 0; j < own.size(); ++j) {
    next = std::lower_bound(next, wanted.end(), own[j]);
    if (next != wanted.end() && *next == own[j])
      startOf[j] = candidates.Starts().Start(static_cast<std::int32_t>(next - wanted.begin()));
  }
  std::vector<std::int32_t> moved;
  WalkPieces(
      positions, word, own,
      [&](std::size_t first, std::size_t last) {
        return std::any_of(startOf.begin() + static_cast<std::ptrdiff_t>(first),
                           startOf.begin() + static_cast<std::ptrdiff_t>(last),
                           [](std::int32_t start) { return start >= 0; });
      },
      [&](std::size_t j, std::int32_t offset) {
        if (startOf[j] >= 0) moved.push_back(startOf[j] + offset);
      });
  return moved;
}

std::int64_t CountPositions(PositionReader& positions, std::int32_t word,
                            const zel::TDynamicBitset& documents) {
  std::int64_t count = 0;
  WalkPieces(
      positions, word, Members(documents), [](std::size_t, std::size_t) { return true; },
      [&](std::size_t, std::int32_t) { ++count; });
  return count;
}

}  // namespace zelidx
