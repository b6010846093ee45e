// SPDX-License-Identifier: MIT
// The dynamic bitset's searches: nextbitset and prevbitset past their
// inline fast path, and the walks of the position iterators. All of them
// read the window through the word search of chunk_search.h.
#include <algorithm>
#include <bit>

#include "zelutils/chunk_lanes.h"
#include "zelutils/chunk_search.h"
#include "zelutils/dynbset.h"

namespace zel {
namespace {

constexpr std::int64_t kBits = TDynamicBitset::BitsPerChunk;
constexpr std::int64_t kWordBits = 64;
constexpr std::int64_t kMaxPosition = TDynamicBitset::MaxPosition;
// One past the largest position: 2^31, a multiple of 64.
constexpr std::int64_t kPositionEnd = kMaxPosition + 1;

// The bits [0, count) of a word; count is 1 to 64.
std::uint64_t LowBits(std::int64_t count) {
  return count >= kWordBits ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// The number of the lowest set bit of word, which is not 0: without the
// test for 0 that std::countr_zero makes where the processor has no
// count-zeros instruction.
int LowestBit(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(word);
#else
  return std::countr_zero(word);
#endif
}

}  // namespace

std::int32_t TDynamicBitset::FindNextSet(std::int32_t pos) const noexcept {
  const std::int64_t low = std::int64_t{LowerLimit} * kBits;
  const std::int64_t top = std::int64_t{End()} * kBits;
  std::int64_t from = std::max(pos, 0);
  if (from < low) {
    if (LowerValue) return static_cast<std::int32_t>(from);
    from = low;
  }
  if (from < top) {
    const std::int64_t hit =
        detail::FindSetBitUp(Chunks, Size, static_cast<std::uint64_t>(from - low));
    if (hit >= 0) return static_cast<std::int32_t>(low + hit);
    from = top;
  }
  return UpperValue && from <= kMaxPosition ? static_cast<std::int32_t>(from) : -1;
}

std::int32_t TDynamicBitset::FindNextSetFrom(std::uint32_t i) const noexcept {
  if (i < Size) {
    const std::int64_t hit = detail::FindSetBitFromChunk(Chunks, Size, i);
    if (hit >= 0) return static_cast<std::int32_t>(std::int64_t{LowerLimit} * kBits + hit);
  }
  const std::int64_t top = std::int64_t{End()} * kBits;
  return UpperValue && top <= kMaxPosition ? static_cast<std::int32_t>(top) : -1;
}

std::int32_t TDynamicBitset::FindPrevSet(std::int32_t pos) const noexcept {
  if (pos < 0) return -1;
  const std::int64_t low = std::int64_t{LowerLimit} * kBits;
  const std::int64_t top = std::int64_t{End()} * kBits;
  if (pos >= top && UpperValue) return pos;
  if (pos >= low && Size > 0) {
    const std::int64_t hit = detail::FindSetBitDown(
        Chunks, static_cast<std::uint64_t>(std::min<std::int64_t>(pos, top - 1) - low));
    if (hit >= 0) return static_cast<std::int32_t>(low + hit);
  }
  if (LowerValue && low > 0) return static_cast<std::int32_t>(std::min<std::int64_t>(pos, low - 1));
  return -1;
}

// Iteration ---------------------------------------------------------------------
//
// A walk is a sequence of groups: the words of the lower region, 64
// positions each (when its value is 1), the window's groups of up to 64
// words that hold set bits, its odd last chunk, the words of the upper
// region. Each of these functions finds the next group from walk.resume
// and places the walk at its first position.

void TDynamicBitset::TWalk::EnterWord(std::uint64_t word, std::int64_t wordBase, std::int64_t next,
                                      bool ascending) noexcept {
  bits = word;
  base = wordBase;
  pending = 0;
  resume = next;
  pos = base + (ascending ? std::countr_zero(bits) : 63 - std::countl_zero(bits));
}

namespace {

// The functions below fill a walk for TDynamicBitset::NextGroup. They take
// the walk's type as a template parameter, since the type is private to the
// bitset, and the bitset's fields as arguments.

// Places walk at the first position of an upward walk through the count
// words from words (position wordsBase), of which nonzero (not 0) names
// those that hold set bits.
template <typename Walk>
void EnterGroup(Walk& walk, const std::uint32_t* words, std::int64_t wordsBase,
                std::uint64_t nonzero, std::size_t count) noexcept {
  const int k = std::countr_zero(nonzero);
  walk.group = words;
  walk.groupBase = wordsBase;
  walk.pending = nonzero & (nonzero - 1);
  walk.bits = detail::WordAt(words + 2 * k);
  walk.base = wordsBase + kWordBits * k;
  walk.pos = walk.base + LowestBit(walk.bits);
  walk.resume = wordsBase + kWordBits * static_cast<std::int64_t>(count);
}

// The next group of an upward walk from position from, at or above the
// window's first position low: among the window's whole words, else the
// odd last chunk, else the upper region.
template <typename Walk>
[[gnu::noinline]] Walk NextGroupFrom(const std::uint32_t* chunks, std::uint32_t size,
                                     std::int64_t low, bool upperValue,
                                     std::int64_t from) noexcept {
  const std::int64_t top = low + kBits * size;
  Walk walk;
  if (from < top) {
    const std::size_t words = size / 2;
    const std::size_t word = static_cast<std::size_t>(from - low) / kWordBits;
    const detail::WordGroup group =
        word < words ? detail::FindWordsUp(chunks, words, word) : detail::WordGroup{};
    if (group.nonzero != 0) {
      EnterGroup(walk, chunks + 2 * group.first,
                 low + kWordBits * static_cast<std::int64_t>(group.first), group.nonzero,
                 std::min(detail::kGroupWords, words - group.first));
      return walk;
    }
    // An odd last chunk is a word alone.
    if (size % 2 != 0 && chunks[size - 1] != 0) {
      walk.EnterWord(chunks[size - 1], top - kBits, top, true);
      return walk;
    }
    from = top;
  }
  if (upperValue && from < kPositionEnd) {
    const std::int64_t end = std::min(kPositionEnd, from + kWordBits);
    walk.EnterWord(LowBits(end - from), from, end, true);
    return walk;
  }
  return walk;
}

// The walk from one whole group of the window to the next, the usual step:
// the group at from, read here with Lanes when it holds a set bit;
// everything else by NextGroupFrom.
template <typename Lanes, typename Walk>
[[gnu::always_inline]] inline Walk NextWholeGroup(const std::uint32_t* chunks, std::uint32_t size,
                                                  std::int64_t low, bool upperValue,
                                                  std::int64_t from) noexcept {
  const std::size_t word = static_cast<std::size_t>(from - low) / kWordBits;
  if (word + detail::kGroupWords <= size / 2) {
    const std::uint32_t* group = chunks + 2 * word;
    if (const std::uint64_t nonzero = Lanes::Nonzero(group)) {
      Walk walk;
      EnterGroup(walk, group, low + kWordBits * static_cast<std::int64_t>(word), nonzero,
                 detail::kGroupWords);
      return walk;
    }
  }
  return NextGroupFrom<Walk>(chunks, size, low, upperValue, from);
}

// One version for each vector width, chosen by NextGroup: the one for
// 32-byte vectors reads the group inline, so that the usual step calls no
// further function.
#ifdef ZELUTILS_CHUNK_SEARCH_DISPATCH
template <typename Walk>
[[gnu::target("avx2")]] Walk NextWholeGroupWide(const std::uint32_t* chunks, std::uint32_t size,
                                                std::int64_t low, bool upperValue,
                                                std::int64_t from) noexcept {
  return NextWholeGroup<detail::Vector32Lanes, Walk>(chunks, size, low, upperValue, from);
}
#endif
template <typename Walk>
Walk NextWholeGroupBaseline(const std::uint32_t* chunks, std::uint32_t size, std::int64_t low,
                            bool upperValue, std::int64_t from) noexcept {
  return NextWholeGroup<detail::BaselineLanes, Walk>(chunks, size, low, upperValue, from);
}

}  // namespace

TDynamicBitset::TWalk TDynamicBitset::NextGroup(std::int64_t resume) const noexcept {
  const std::int64_t low = std::int64_t{LowerLimit} * kBits;
  std::int64_t from = resume;
  if (from < low) {
    if (LowerValue) {
      TWalk walk;
      const std::int64_t end = std::min(low, from + kWordBits);
      walk.EnterWord(LowBits(end - from), from, end, true);
      return walk;
    }
    from = low;
  }
#ifdef ZELUTILS_CHUNK_SEARCH_DISPATCH
  if (detail::kHasWideVectors)
    return NextWholeGroupWide<TWalk>(Chunks, Size, low, UpperValue, from);
#endif
  return NextWholeGroupBaseline<TWalk>(Chunks, Size, low, UpperValue, from);
}

TDynamicBitset::TWalk TDynamicBitset::PreviousGroup(std::int64_t resume) const noexcept {
  const std::int64_t low = std::int64_t{LowerLimit} * kBits;
  const std::int64_t top = std::int64_t{End()} * kBits;
  std::int64_t from = resume;
  TWalk walk;
  if (from >= top) {
    const std::int64_t first = std::max(top, from - (kWordBits - 1));
    if (UpperValue) {
      walk.EnterWord(LowBits(from - first + 1), first, first - 1, false);
      return walk;
    }
    from = top - 1;
  }
  if (from >= low) {
    // An odd last chunk is a word alone; the words below it are whole.
    if (Size % 2 != 0 && from >= top - kBits) {
      if (Chunks[Size - 1] != 0) {
        walk.EnterWord(Chunks[Size - 1], top - kBits, top - kBits - 1, false);
        return walk;
      }
      from = top - kBits - 1;
    }
    const auto end = static_cast<std::size_t>((from - low + 1) / kWordBits);
    const detail::WordGroup group =
        end > 0 ? detail::FindWordsDown(Chunks, end) : detail::WordGroup{};
    if (group.nonzero != 0) {
      const int k = 63 - std::countl_zero(group.nonzero);
      walk.group = Chunks + 2 * group.first;
      walk.groupBase = low + kWordBits * static_cast<std::int64_t>(group.first);
      walk.EnterWord(WordAt(walk.group + 2 * k), walk.groupBase + kWordBits * k, walk.groupBase - 1,
                     false);
      walk.pending = group.nonzero & ~(std::uint64_t{1} << k);
      return walk;
    }
    from = low - 1;
  }
  if (LowerValue && from >= 0) {
    const std::int64_t first = std::max<std::int64_t>(0, from - (kWordBits - 1));
    walk.EnterWord(LowBits(from - first + 1), first, first - 1, false);
    return walk;
  }
  return {};
}

}  // namespace zel
