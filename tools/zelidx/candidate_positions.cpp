// SPDX-License-Identifier: MIT
// The occurrences of a word inside the candidates of a query, and the count
// of all of them for stats.
#include "zelidx/candidate_positions.h"

#include <algorithm>

namespace zelidx {

std::vector<std::int32_t> Members(const zel::TDynamicBitset& set) {
  std::vector<std::int32_t> members;
  members.reserve(static_cast<std::size_t>(set.count()));
  for (const std::int32_t member : set) members.push_back(member);
  return members;
}

void ForEachOccurrence(PositionReader& reader, std::int32_t word,
                       const std::vector<std::int32_t>& documents,
                       const std::vector<std::int32_t>* wanted,
                       const PositionReader::OccurrencesTaker& add) {
  const auto perPiece = static_cast<std::size_t>(reader.DocumentsPerPiece());
  auto nextWanted =
      wanted != nullptr ? wanted->begin() : std::vector<std::int32_t>::const_iterator();
  std::int32_t piece = 0;
  for (std::size_t first = 0; first < documents.size(); first += perPiece, ++piece) {
    const std::size_t last = std::min(documents.size(), first + perPiece);
    if (wanted != nullptr) {
      nextWanted = std::lower_bound(nextWanted, wanted->end(), documents[first]);
      if (nextWanted == wanted->end()) return;
      if (*nextWanted > documents[last - 1]) continue;
    }
    const std::span<const std::int32_t> own(documents.data() + first, last - first);
    if (!reader.ForEachOccurrence(word, piece, own, add)) return;
  }
}

std::vector<Occurrence> OccurrencesIn(PositionReader& positions, std::int32_t word,
                                      const std::vector<std::int32_t>& documents,
                                      const zel::TDynamicBitset& candidates) {
  const std::vector<std::int32_t> wanted = Members(candidates);
  // Room for as many as there may be, so that the list is never copied as
  // it grows; the pages beyond what it holds are never touched.
  std::uint64_t words = 0;
  for (const std::int32_t document : wanted)
    words += static_cast<std::uint64_t>(positions.Starts().Length(document));
  std::vector<Occurrence> found;
  found.reserve(static_cast<std::size_t>(std::min(words, positions.MostOccurrences(word))));
  std::int32_t document = -1;
  bool candidate = false;
  ForEachOccurrence(positions, word, documents, &wanted, [&](std::span<const Occurrence> piece) {
    for (const Occurrence occurrence : piece) {
      if (DocumentOf(occurrence) != document) {
        document = DocumentOf(occurrence);
        candidate = candidates.test(document);
      }
      if (candidate) found.push_back(occurrence);
    }
    return true;
  });
  return found;
}

std::int64_t CountPositions(PositionReader& positions, std::int32_t word,
                            const zel::TDynamicBitset& documents) {
  std::int64_t count = 0;
  ForEachOccurrence(positions, word, Members(documents), nullptr,
                    [&](std::span<const Occurrence> piece) {
                      count += static_cast<std::int64_t>(piece.size());
                      return true;
                    });
  return count;
}

}  // namespace zelidx
