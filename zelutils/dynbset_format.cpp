// SPDX-License-Identifier: MIT
// Printing and hashing of bitsets: both look at the positions a set holds,
// never at how its window happens to lie, and neither allocates.
#include <bit>
#include <cstdint>
#include <ostream>
#include <span>

#include "zelutils/bitset_limits.h"
#include "zelutils/dynbset.h"
#include "zelutils/hash_mixing.h"

namespace zel {
namespace {

using Chunk = std::uint32_t;

// Runs shorter than this are listed position by position (one or two).
constexpr std::int64_t kShortestPrintedRun = 3;

Chunk Fill(bool value) { return value ? TDynamicBitset::ALL_ONES : 0; }

// The smallest clear position >= pos, or 2^31 when every position from pos
// up is set; read from the chunks, so that printing copies nothing.
std::int64_t NextClear(const TDynamicBitset& set, std::int64_t pos) {
  constexpr std::int64_t kBits = TDynamicBitset::BitsPerChunk;
  const std::span<const Chunk> window = set.chunks();
  const std::int64_t low = std::int64_t{set.lowerlimit()} * kBits;
  const std::int64_t high = low + static_cast<std::int64_t>(window.size()) * kBits;
  if (pos < low) {
    if (!set.lowervalue()) return pos;
    pos = low;
  }
  for (; pos < high; pos = (pos / kBits + 1) * kBits) {
    const Chunk clear = ~window[static_cast<std::size_t>((pos - low) / kBits)] &
                        (TDynamicBitset::ALL_ONES << (pos % kBits));
    if (clear != 0) return pos / kBits * kBits + std::countr_zero(clear);
  }
  return set.uppervalue() || pos >= detail::kChunkLimit * kBits ? detail::kChunkLimit * kBits : pos;
}

void PrintRun(std::ostream& out, std::int32_t first, std::int32_t last) {
  if (last == TDynamicBitset::MaxPosition && first < last) {
    out << first << '-';
  } else if (std::int64_t{last} - first + 1 >= kShortestPrintedRun) {
    out << first << '-' << last;
  } else {
    out << first;
    if (last != first) out << ", " << last;
  }
}

// A bitset's content seen as what it is, the value of every chunk 0 to
// 2^26 - 1: the chunks below Begin all read Fill(Lower), those from End
// upward all read Fill(Upper), and Mixed lists the chunks Begin to End - 1.
// Begin is as large and End as small as the content allows, so that equal
// sets give equal views.
struct TCanonicalChunks {
  bool Lower = false;
  bool Upper = false;
  std::uint32_t Begin = 0;
  std::uint32_t End = 0;
  std::span<const Chunk> Mixed;
};

TCanonicalChunks CanonicalChunks(const TDynamicBitset& set) {
  const std::span<const Chunk> window = set.chunks();
  const std::uint32_t low = set.lowerlimit();
  const auto high = static_cast<std::uint32_t>(low + window.size());
  const bool hasLowerRegion = low > 0;
  const bool hasUpperRegion = high < detail::kChunkLimit;

  // The outer fills are those of chunk 0 and of the last chunk, whichever
  // region those lie in.
  const Chunk first = hasLowerRegion    ? Fill(set.lowervalue())
                      : !window.empty() ? window.front()
                                        : Fill(set.uppervalue());
  const Chunk last = hasUpperRegion    ? Fill(set.uppervalue())
                     : !window.empty() ? window.back()
                                       : Fill(set.lowervalue());
  TCanonicalChunks view;
  view.Lower = first == TDynamicBitset::ALL_ONES;
  view.Upper = last == TDynamicBitset::ALL_ONES;

  std::size_t from = 0;
  while (from < window.size() && window[from] == Fill(view.Lower)) ++from;
  std::size_t to = window.size();
  while (to > from && window[to - 1] == Fill(view.Upper)) --to;
  // Without mixed chunks the content is uniform (Begin and End stay 0) or
  // changes from one fill to the other at the chunk boundary from.
  if (from < to || view.Lower != view.Upper) {
    view.Begin = low + static_cast<std::uint32_t>(from);
    view.End = low + static_cast<std::uint32_t>(to);
    view.Mixed = window.subspan(from, to - from);
  }
  return view;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const TDynamicBitset& set) {
  out << '{';
  const char* separator = "";
  for (std::int32_t first = set.nextbitset(0); first != -1; separator = ", ") {
    const std::int64_t end = NextClear(set, first);
    out << separator;
    PrintRun(out, first, static_cast<std::int32_t>(end - 1));
    first = end > TDynamicBitset::MaxPosition ? -1 : set.nextbitset(static_cast<std::int32_t>(end));
  }
  return out << '}';
}

}  // namespace zel

std::size_t std::hash<zel::TDynamicBitset>::operator()(
    const zel::TDynamicBitset& set) const noexcept {
  const zel::TCanonicalChunks view = zel::CanonicalChunks(set);
  zel::detail::THashMixer mixer;
  mixer.Add(std::uint64_t{view.Lower} | std::uint64_t{view.Upper} << 1);
  mixer.Add(std::uint64_t{view.Begin} | std::uint64_t{view.End} << 32);
  const std::span<const std::uint32_t> mixed = view.Mixed;
  std::size_t i = 0;
  for (; i + 1 < mixed.size(); i += 2)
    mixer.Add(std::uint64_t{mixed[i]} | std::uint64_t{mixed[i + 1]} << 32);
  if (i < mixed.size()) mixer.Add(mixed[i]);
  return mixer.Value();
}
