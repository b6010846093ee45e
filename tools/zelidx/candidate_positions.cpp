// SPDX-License-Identifier: MIT
// The occurrences of a word inside the candidates of a query, and the count
// of all of them for stats.
#include "zelidx/candidate_positions.h"

namespace zelidx {

std::vector<std::int32_t> Members(const zel::TDynamicBitset& set) {
  std::vector<std::int32_t> members;
  members.reserve(static_cast<std::size_t>(set.count()));
  for (const std::int32_t member : set) members.push_back(member);
  return members;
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
  ForEachOccurrence(positions, word, documents, wanted, [&](Occurrence occurrence) {
    found.push_back(occurrence);
    return true;
  });
  return found;
}

std::int64_t CountPositions(PositionReader& positions, std::int32_t word,
                            const zel::TDynamicBitset& documents) {
  std::int64_t count = 0;
  const std::vector<std::int32_t> all = Members(documents);
  ForEachOccurrence(positions, word, all, all, [&](Occurrence) {
    ++count;
    return true;
  });
  return count;
}

}  // namespace zelidx
