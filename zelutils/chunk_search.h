// SPDX-License-Identifier: MIT
// Finding the set bits of an array of chunks, upward or downward: the one
// search on which every search and every walk of the bitset is built.
//
// The array is read as 64-bit words: word k holds chunks 2k and 2k + 1, the
// lower chunk in the low half. Empty stretches are passed over a group of
// kGroupWords words at a time, with vector instructions where the processor
// has them (chosen at run time).
//
// Internal to the library; not installed.
#ifndef ZELUTILS_CHUNK_SEARCH_H
#define ZELUTILS_CHUNK_SEARCH_H

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zel::detail {

// Words in a group: one bit each in WordGroup::nonzero.
inline constexpr std::size_t kGroupWords = 64;

// A group of words, [first, first + kGroupWords) or shorter at an end of
// the array, and which of them hold a set bit.
struct WordGroup {
  std::size_t first = 0;
  // Bit k is set when word first + k is not 0; 0 when no group was found.
  std::uint64_t nonzero = 0;
};

// The first group at or above word from that holds a set bit, among the
// words [0, words) of chunks: the groups begin at from, from + 64, ... and
// the last one ends at words.
WordGroup FindWordsUp(const std::uint32_t* chunks, std::size_t words, std::size_t from) noexcept;
// The first group below word end that holds a set bit, downward: the
// groups end at end, end - 64, ... and the last one begins at word 0.
WordGroup FindWordsDown(const std::uint32_t* chunks, std::size_t end) noexcept;

// The offset of the nearest set bit at or beyond offset `from` among the n
// chunks from chunks[0] (bit b of chunks[i] has offset 32 * i + b): the
// lowest one >= from when searching Up, the highest one <= from when
// searching Down. -1 when there is none. from must be below 32 * n.
std::int64_t FindSetBitUp(const std::uint32_t* chunks, std::size_t n, std::uint64_t from) noexcept;
std::int64_t FindSetBitDown(const std::uint32_t* chunks, std::uint64_t from) noexcept;

// FindSetBitUp from the first bit of chunk start (below n): the first
// kNearChunks chunks are looked at here, with one compare per vector and
// no branch per chunk, and the rest by FindSetBitBeyond.
inline constexpr std::size_t kNearChunks = 16;
std::int64_t FindSetBitBeyond(const std::uint32_t* chunks, std::size_t n,
                              std::size_t start) noexcept;

// Bit k set where chunk c[k] of the kNearChunks chunks from c is not 0.
inline std::uint32_t NonzeroNearChunks(const std::uint32_t* c) noexcept {
#if defined(__SSE2__)
  // Each compare gives four 32-bit masks; two packs narrow the sixteen to
  // bytes, so that one movemask collects them.
  const __m128i zero = _mm_setzero_si128();
  auto isZero = [&](std::size_t k) {
    return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 4 * k)), zero);
  };
  const __m128i zeros =
      _mm_packs_epi16(_mm_packs_epi32(isZero(0), isZero(1)), _mm_packs_epi32(isZero(2), isZero(3)));
  return ~static_cast<std::uint32_t>(_mm_movemask_epi8(zeros)) & 0xFFFFu;
#else
  std::uint32_t nonzero = 0;
  for (std::size_t k = 0; k < kNearChunks; ++k) nonzero |= std::uint32_t{c[k] != 0} << k;
  return nonzero;
#endif
}

inline std::int64_t FindSetBitFromChunk(const std::uint32_t* chunks, std::size_t n,
                                        std::size_t start) noexcept {
  if (start + kNearChunks <= n) {
    if (const std::uint32_t near = NonzeroNearChunks(chunks + start)) {
      const std::size_t hit = start + static_cast<std::size_t>(std::countr_zero(near));
      return static_cast<std::int64_t>(32 * hit) + std::countr_zero(chunks[hit]);
    }
    start += kNearChunks;
  }
  return start < n ? FindSetBitBeyond(chunks, n, start) : -1;
}

}  // namespace zel::detail

#endif  // ZELUTILS_CHUNK_SEARCH_H
