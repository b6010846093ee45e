// SPDX-License-Identifier: MIT
// Counting and listing set bits, two chunks to a 64-bit word at a time.
//
// Each function has a portable body, inlined into a second version built
// for processors with the population count and bit scan instructions; the
// baseline x86-64 instruction set has neither, and the version is chosen
// once, at the first call.
#include "zelutils/chunk_bits.h"

#include <bit>

#include "zelutils/chunk_lanes.h"

namespace zel::detail {
namespace {

[[gnu::always_inline]] inline std::uint64_t Pair(const std::uint32_t* chunks) {
  return std::uint64_t{chunks[0]} | std::uint64_t{chunks[1]} << 32;
}

// Four running sums, so that the counts of neighbouring words do not wait
// for each other's additions.
[[gnu::always_inline]] inline std::uint64_t CountOnesLoop(const std::uint32_t* chunks,
                                                          std::size_t n) {
  std::uint64_t sums[4] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = 0; k < 4; ++k)
      sums[k] += static_cast<std::uint64_t>(std::popcount(Pair(chunks + i + 2 * k)));
  std::uint64_t total = sums[0] + sums[1] + sums[2] + sums[3];
  for (; i + 2 <= n; i += 2) total += static_cast<std::uint64_t>(std::popcount(Pair(chunks + i)));
  if (i < n) total += static_cast<std::uint64_t>(std::popcount(chunks[i]));
  return total;
}

// Hides what the compiler knows of value, so that it cannot branch on it.
[[gnu::always_inline]] inline void Opaque(std::uint64_t& value) {
#if defined(__GNUC__) || defined(__clang__)
  asm("" : "+r"(value));
#else
  (void)value;
#endif
}

// Lists the offsets of the set bits of word, from base upward. The first
// kUnrolled are written without a branch on how many there are, and only
// the rare word with more loops: at the densities where listing matters
// most, words hold few bits, and a branch per bit or per empty word would
// be mispredicted.
constexpr int kUnrolled = 2;

[[gnu::always_inline]] inline std::uint32_t* ListWord(std::uint64_t word, std::uint32_t base,
                                                      std::uint32_t* next) {
  const int count = std::popcount(word);
  for (int k = 0; k < kUnrolled; ++k) {
    next[k] = base + static_cast<std::uint32_t>(std::countr_zero(word));
    word &= word - 1;
    Opaque(word);
  }
  if (count > kUnrolled) {
    std::uint32_t* rest = next + kUnrolled;
    for (; word != 0; word &= word - 1)
      *rest++ = base + static_cast<std::uint32_t>(std::countr_zero(word));
  }
  return next + count;
}

// Lists the pairs of chunks from chunks[first] to chunks[end - 1].
[[gnu::always_inline]] inline std::uint32_t* ListPairs(const std::uint32_t* chunks,
                                                       std::size_t first, std::size_t end,
                                                       std::uint32_t* next) {
  std::size_t i = first;
  for (; i + 2 <= end; i += 2)
    next = ListWord(Pair(chunks + i), static_cast<std::uint32_t>(32 * i), next);
  if (i < end) next = ListWord(chunks[i], static_cast<std::uint32_t>(32 * i), next);
  return next;
}

[[gnu::always_inline]] inline std::size_t ListOnesLoop(const std::uint32_t* chunks, std::size_t n,
                                                       std::uint32_t* out) {
  return static_cast<std::size_t>(ListPairs(chunks, 0, n, out) - out);
}

// Lists only the words that hold set bits: the word search, inlined with
// the lanes it reads a group with, passes over empty groups of 64 words and
// names the nonzero words of the others in a mask, without a branch per
// word.
template <typename Lanes>
[[gnu::always_inline]] inline std::size_t ListOnesSparseLoop(const std::uint32_t* chunks,
                                                             std::size_t first, std::size_t n,
                                                             std::uint32_t* out) {
  std::uint32_t* next = out;
  const std::size_t words = n / 2;
  for (WordGroup group = FindWordsUpLoop<Lanes>(chunks, words, first / 2); group.nonzero != 0;
       group = FindWordsUpLoop<Lanes>(chunks, words, group.first + kGroupWords)) {
    for (std::uint64_t nonzero = group.nonzero; nonzero != 0; nonzero &= nonzero - 1) {
      const std::size_t at = group.first + static_cast<std::size_t>(std::countr_zero(nonzero));
      next = ListWord(Pair(chunks + 2 * at), static_cast<std::uint32_t>(64 * at), next);
    }
  }
  if (n % 2 != 0) next = ListWord(chunks[n - 1], static_cast<std::uint32_t>(32 * (n - 1)), next);
  return static_cast<std::size_t>(next - out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELUTILS_CHUNK_BITS_DISPATCH 1

[[gnu::target("popcnt,bmi")]] std::uint64_t CountOnesFast(const std::uint32_t* chunks,
                                                          std::size_t n) {
  return CountOnesLoop(chunks, n);
}

[[gnu::target("popcnt,bmi")]] std::size_t ListOnesFast(const std::uint32_t* chunks, std::size_t n,
                                                       std::uint32_t* out) {
  return ListOnesLoop(chunks, n, out);
}

[[gnu::target("popcnt,bmi")]] std::size_t ListOnesSparseFast(const std::uint32_t* chunks,
                                                             std::size_t first, std::size_t end,
                                                             std::uint32_t* out) {
  return ListOnesSparseLoop<BaselineLanes>(chunks, first, end, out);
}

[[gnu::target("avx2,popcnt,bmi")]] std::size_t ListOnesSparseWide(const std::uint32_t* chunks,
                                                                  std::size_t first,
                                                                  std::size_t end,
                                                                  std::uint32_t* out) {
  return ListOnesSparseLoop<Vector32Lanes>(chunks, first, end, out);
}

bool HasFastBitInstructions() {
  static const bool has = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  return has;
}
#endif

}  // namespace

std::uint64_t CountOnes(const std::uint32_t* chunks, std::size_t n) {
#ifdef ZELUTILS_CHUNK_BITS_DISPATCH
  if (HasFastBitInstructions()) return CountOnesFast(chunks, n);
#endif
  return CountOnesLoop(chunks, n);
}

std::size_t ListOnes(const std::uint32_t* chunks, std::size_t n, std::uint32_t* out) {
#ifdef ZELUTILS_CHUNK_BITS_DISPATCH
  if (HasFastBitInstructions()) return ListOnesFast(chunks, n, out);
#endif
  return ListOnesLoop(chunks, n, out);
}

std::size_t ListOnesSparse(const std::uint32_t* chunks, std::size_t first, std::size_t end,
                           std::uint32_t* out) {
#ifdef ZELUTILS_CHUNK_BITS_DISPATCH
  if (HasFastBitInstructions())
    return kHasWideVectors ? ListOnesSparseWide(chunks, first, end, out)
                           : ListOnesSparseFast(chunks, first, end, out);
#endif
  return ListOnesSparseLoop<BaselineLanes>(chunks, first, end, out);
}

}  // namespace zel::detail
