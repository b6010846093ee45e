// SPDX-License-Identifier: MIT
// The occurrences of a word (word_positions.h), read from its pieces
// (position_sections.h): only the pieces that hold a document a query
// looks at are read, and each is walked beside the word's documents, so
// that every position of the piece becomes the occurrence of its document.
//
//     std::vector<zelidx::Occurrence> anchors =
//         zelidx::OccurrencesIn(positions, rare, rareDocuments, candidates);
//     zelidx::PhraseFilter next(anchors, 1);
//     const std::vector<std::int32_t> wanted = zelidx::DistinctDocuments(anchors);
//     zelidx::ForEachOccurrence(positions, common, commonDocuments, wanted,
//                               [&](zelidx::Occurrence o) { return next.Add(o); });
//     next.Finish();
#ifndef ZELIDX_CANDIDATE_POSITIONS_H
#define ZELIDX_CANDIDATE_POSITIONS_H

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "zelidx/position_sections.h"
#include "zelidx/word_positions.h"
#include "zelutils/dynbset.h"

namespace zelidx {

// The members of set, ascending.
std::vector<std::int32_t> Members(const zel::TDynamicBitset& set);

// Passes the occurrences of the word with the given vocabulary index, whose
// documents are documents (ascending), in those of its documents that
// wanted (ascending) holds, to add(occurrence), ascending, until add
// returns false: only the pieces that hold one of wanted are read. Throws
// IndexError when a piece read is damaged or does not match the documents;
// every document of a piece must hold the word.
template <class Add>
void ForEachOccurrence(PositionReader& reader, std::int32_t word,
                       const std::vector<std::int32_t>& documents,
                       const std::vector<std::int32_t>& wanted, Add&& add) {
  const auto perPiece = static_cast<std::size_t>(reader.DocumentsPerPiece());
  auto nextWanted = wanted.begin();
  std::int32_t piece = 0;
  for (std::size_t first = 0; first < documents.size(); first += perPiece, ++piece) {
    const std::size_t last = std::min(documents.size(), first + perPiece);
    nextWanted = std::lower_bound(nextWanted, wanted.end(), documents[first]);
    if (nextWanted == wanted.end()) return;
    if (*nextWanted > documents[last - 1]) continue;
    const std::span<const std::int32_t> own(documents.data() + first, last - first);
    if (!reader.ForEachOccurrence(word, piece, own,
                                  std::span<const std::int32_t>(nextWanted, wanted.end()), add))
      return;
  }
}

// The occurrences of the word with the given vocabulary index, whose
// documents are documents, inside the documents of candidates, ascending;
// throws IndexError as ForEachOccurrence does.
std::vector<Occurrence> OccurrencesIn(PositionReader& positions, std::int32_t word,
                                      const std::vector<std::int32_t>& documents,
                                      const zel::TDynamicBitset& candidates);

// Checks every piece of the word as ForEachOccurrence does, and returns the
// number of its positions.
std::int64_t CountPositions(PositionReader& positions, std::int32_t word,
                            const zel::TDynamicBitset& documents);

}  // namespace zelidx

#endif  // ZELIDX_CANDIDATE_POSITIONS_H
