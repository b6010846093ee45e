// SPDX-License-Identifier: MIT
// Counting and listing set bits, two chunks to a 64-bit word at a time.
//
// Each function has a portable body, inlined into a second version built
// for processors with the population count and bit scan instructions; the
// baseline x86-64 instruction set has neither, and the version is chosen
// once, at the first call.
#include "zelutils/chunk_bits.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Lines of chunks that a sparse listing tests as a whole: 512 positions.
constexpr std::size_t kLineChunks = 16;
// Words of 64 positions whose emptiness a listing of sparse words notes in
// one mask before it lists the others.
constexpr std::size_t kMaskedWords = 64;

// How a listing passes over empty stretches.
enum class Skipping { kNone, kEmptyWords, kEmptyLines };

#if defined(__SSE2__)
// Bit k set where word k of the 16 words from chunks[0] is 0. The chunks of
// four words are split into their low and high halves, which are OR-ed and
// compared with 0, and two packs narrow sixteen answers to bytes, so that
// one movemask collects them.
[[gnu::always_inline]] inline std::uint32_t EmptyWordsOf16(const std::uint32_t* chunks) {
  const __m128i zero = _mm_setzero_si128();
  auto fourEmpty = [&](std::size_t k) {
    const __m128 low =
        _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chunks + 8 * k)));
    const __m128 high =
        _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chunks + 8 * k + 4)));
    const __m128i evens = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odds = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_cmpeq_epi32(_mm_or_si128(evens, odds), zero);
  };
  const __m128i first8 = _mm_packs_epi32(fourEmpty(0), fourEmpty(1));
  const __m128i last8 = _mm_packs_epi32(fourEmpty(2), fourEmpty(3));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(first8, last8)));
}
#endif

// Lists the words of chunks [first, first + 2 * kMaskedWords) that are not
// empty: a mask of them is made without a branch, then its bits are walked.
[[gnu::always_inline]] inline std::uint32_t* ListNonemptyWords(const std::uint32_t* chunks,
                                                               std::size_t first,
                                                               std::uint32_t* next) {
  std::uint64_t nonempty = 0;
#if defined(__SSE2__)
  std::uint64_t empty = 0;
  for (std::size_t k = 0; k < kMaskedWords; k += 16)
    empty |= std::uint64_t{EmptyWordsOf16(chunks + first + 2 * k)} << k;
  nonempty = ~empty;
#else
  for (std::size_t k = 0; k < kMaskedWords; ++k)
    nonempty |= std::uint64_t{Pair(chunks + first + 2 * k) != 0} << k;
#endif
  // Most of these words hold one set bit: it is written without a branch,
  // and only a word with more loops.
  for (; nonempty != 0; nonempty &= nonempty - 1) {
    const std::size_t chunk = first + 2 * static_cast<std::size_t>(std::countr_zero(nonempty));
    std::uint64_t word = Pair(chunks + chunk);
    const auto base = static_cast<std::uint32_t>(32 * chunk);
    *next++ = base + static_cast<std::uint32_t>(std::countr_zero(word));
    word &= word - 1;
    if (word != 0) [[unlikely]]
      next = ListWord(word, base, next);
  }
  return next;
}

template <Skipping kSkipping>
[[gnu::always_inline]] inline std::size_t ListOnesLoop(const std::uint32_t* chunks, std::size_t n,
                                                       std::uint32_t* out) {
  std::uint32_t* next = out;
  std::size_t i = 0;
  if constexpr (kSkipping == Skipping::kEmptyLines) {
    for (; i + kLineChunks <= n; i += kLineChunks) {
      // Whole 64-bit words: the bits' order does not matter to the test.
      std::uint64_t any = 0;
      for (std::size_t k = 0; k < kLineChunks; k += 2) {
        std::uint64_t word = 0;
        std::memcpy(&word, chunks + i + k, sizeof word);
        any |= word;
      }
      if (any != 0) next = ListPairs(chunks, i, i + kLineChunks, next);
    }
  } else if constexpr (kSkipping == Skipping::kEmptyWords) {
    for (; i + 2 * kMaskedWords <= n; i += 2 * kMaskedWords)
      next = ListNonemptyWords(chunks, i, next);
  }
  next = ListPairs(chunks, i, n, next);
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
  return ListOnesLoop<Skipping::kNone>(chunks, n, out);
}

[[gnu::target("popcnt,bmi")]] std::size_t ListOnesOfSparseWordsFast(const std::uint32_t* chunks,
                                                                    std::size_t n,
                                                                    std::uint32_t* out) {
  return ListOnesLoop<Skipping::kEmptyWords>(chunks, n, out);
}

[[gnu::target("popcnt,bmi")]] std::size_t ListOnesSparseFast(const std::uint32_t* chunks,
                                                             std::size_t n, std::uint32_t* out) {
  return ListOnesLoop<Skipping::kEmptyLines>(chunks, n, out);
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
  return ListOnesLoop<Skipping::kNone>(chunks, n, out);
}

std::size_t ListOnesOfSparseWords(const std::uint32_t* chunks, std::size_t n, std::uint32_t* out) {
#ifdef ZELUTILS_CHUNK_BITS_DISPATCH
  if (HasFastBitInstructions()) return ListOnesOfSparseWordsFast(chunks, n, out);
#endif
  return ListOnesLoop<Skipping::kEmptyWords>(chunks, n, out);
}

std::size_t ListOnesSparse(const std::uint32_t* chunks, std::size_t n, std::uint32_t* out) {
#ifdef ZELUTILS_CHUNK_BITS_DISPATCH
  if (HasFastBitInstructions()) return ListOnesSparseFast(chunks, n, out);
#endif
  return ListOnesLoop<Skipping::kEmptyLines>(chunks, n, out);
}

}  // namespace zel::detail
