// SPDX-License-Identifier: MIT
// The positions of words inside the documents that a phrase or NEAR may
// match, in a numbering of those documents alone.
//
// The candidates of a phrase, the documents that hold all of its words,
// are numbered as one run of words: the words of the first candidate, then
// those of the second, and so on. Each word's positions inside the
// candidates are taken from its pieces (position_sections.h) into that
// numbering; a piece that holds no candidate is not read at all.
//
//     zelidx::CandidateNumbering candidates(documentsOfAll, positions.Starts());
//     std::vector<std::int32_t> free =
//         zelidx::CandidatePositions(positions, word, documents, candidates);
//     zelidx::Stretches around(free, 0, 1, candidates.Starts());  // word_positions.h
#ifndef ZELIDX_CANDIDATE_POSITIONS_H
#define ZELIDX_CANDIDATE_POSITIONS_H

#include <cstdint>
#include <vector>

#include "zelidx/position_sections.h"
#include "zelidx/word_positions.h"
#include "zelutils/dynbset.h"

namespace zelidx {

// The candidates, numbered as one run of their words.
class CandidateNumbering {
 public:
  // The documents of candidates, whose first words in the collection's
  // numbering are collection's.
  CandidateNumbering(const zel::TDynamicBitset& candidates, const DocumentStarts& collection);

  // The first position of each candidate in their numbering: candidate i
  // is the i-th document of the set.
  const DocumentStarts& Starts() const { return starts_; }
  // The candidates as the collection numbers them, in increasing order.
  const std::vector<std::int32_t>& Documents() const { return documents_; }
  // The collection's numbers of the candidates in found (numbered 0, 1, ...).
  zel::TDynamicBitset Documents(const zel::TDynamicBitset& found) const;

 private:
  std::vector<std::int32_t> documents_;
  DocumentStarts starts_;
};

// The positions of the word with the given vocabulary index, whose
// documents are documents, inside the candidates and in their numbering,
// ascending; throws IndexError when its pieces are damaged or do not match
// its documents.
std::vector<std::int32_t> CandidatePositions(PositionReader& positions, std::int32_t word,
                                             const zel::TDynamicBitset& documents,
                                             const CandidateNumbering& candidates);

// Checks every piece of the word as CandidatePositions does, and that each
// of its documents holds it, and returns the number of its positions.
std::int64_t CountPositions(PositionReader& positions, std::int32_t word,
                            const zel::TDynamicBitset& documents);

}  // namespace zelidx

#endif  // ZELIDX_CANDIDATE_POSITIONS_H
