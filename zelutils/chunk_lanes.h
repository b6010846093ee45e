// SPDX-License-Identifier: MIT
// How the word search reads a group of kGroupWords words (chunk_search.h):
// whether the group holds a set bit, and which of its words do, a word at
// a time or with 16- or 32-byte vectors; and the loops over the groups
// built on them. Here so that a search can be compiled whole, inlined, for
// each vector width (the 32-byte one in functions for processors with
// AVX2, chosen at run time by kHasWideVectors).
//
// Internal to the library; not installed.
#ifndef ZELUTILS_CHUNK_LANES_H
#define ZELUTILS_CHUNK_LANES_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zelutils/chunk_search.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZELUTILS_CHUNK_SEARCH_DISPATCH 1
#endif

namespace zel::detail {

using Chunk = std::uint32_t;

// Chunks c[0] and c[1] as one word, c[0] in the low half.
inline std::uint64_t WordAt(const Chunk* c) {
  std::uint64_t word;
  std::memcpy(&word, c, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = word << 32 | word >> 32;
  return word;
}

// Bit k set where word k of the count words from c is not 0.
[[gnu::always_inline]] inline std::uint64_t NonzeroWordsOf(const Chunk* c, std::size_t count) {
  std::uint64_t nonzero = 0;
  for (std::size_t k = 0; k < count; ++k) nonzero |= std::uint64_t{WordAt(c + 2 * k) != 0} << k;
  return nonzero;
}

// How a whole group of kGroupWords words is read: whether it holds a set
// bit, and which of its words do. Portable, a word at a time.
struct WordLanes {
  static bool AnySet(const Chunk* c) {
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < 2 * kGroupWords; k += 2) any |= WordAt(c + k);
    return any != 0;
  }
  static std::uint64_t Nonzero(const Chunk* c) { return NonzeroWordsOf(c, kGroupWords); }
};

#ifdef ZELUTILS_CHUNK_SEARCH_DISPATCH
// 16-byte vectors, two words each.
struct Vector16Lanes {
  static __m128i Load(const Chunk* c) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
  }
  static bool AnySet(const Chunk* c) {
    // Four running ORs, so that the loads do not wait for each other.
    __m128i sums[4];
    for (std::size_t j = 0; j < 4; ++j) sums[j] = Load(c + 4 * j);
    for (std::size_t k = 16; k < 2 * kGroupWords; k += 16)
      for (std::size_t j = 0; j < 4; ++j) sums[j] = _mm_or_si128(sums[j], Load(c + k + 4 * j));
    const __m128i any =
        _mm_or_si128(_mm_or_si128(sums[0], sums[1]), _mm_or_si128(sums[2], sums[3]));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF;
  }
  // The 8 chunks from c narrowed to 16 bits each.
  static __m128i Pack(const Chunk* c) { return _mm_packs_epi32(Load(c), Load(c + 4)); }
  static std::uint64_t Nonzero(const Chunk* c) {
    std::uint64_t nonzero = 0;
    for (std::size_t k = 0; k < kGroupWords / 16; ++k)
      nonzero |= std::uint64_t{NonzeroOf16(c + 32 * k)} << (16 * k);
    return nonzero;
  }
  // Bit k set where word k of the 16 words from c is not 0. Packing with
  // signed saturation keeps a value 0 exactly when it was 0, so three packs
  // narrow each word to one byte, in order, that is 0 exactly when the
  // word is.
  static std::uint32_t NonzeroOf16(const Chunk* c) {
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi16(Pack(c), Pack(c + 8)),
                                          _mm_packs_epi16(Pack(c + 16), Pack(c + 24)));
    return ~static_cast<std::uint32_t>(
               _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()))) &
           0xFFFFu;
  }
};

// 32-byte vectors, four words each.
struct Vector32Lanes {
  [[gnu::target("avx2")]] static __m256i Load(const Chunk* c) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
  }
  [[gnu::target("avx2")]] static bool AnySet(const Chunk* c) {
    __m256i sums[4];
    for (std::size_t j = 0; j < 4; ++j) sums[j] = Load(c + 8 * j);
    for (std::size_t k = 32; k < 2 * kGroupWords; k += 32)
      for (std::size_t j = 0; j < 4; ++j) sums[j] = _mm256_or_si256(sums[j], Load(c + k + 8 * j));
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(sums[0], sums[1]), _mm256_or_si256(sums[2], sums[3]));
    return !_mm256_testz_si256(any, any);
  }
  // The 16 chunks from c narrowed to 16 bits each.
  [[gnu::target("avx2")]] static __m256i Pack(const Chunk* c) {
    return _mm256_packs_epi32(Load(c), Load(c + 8));
  }
  [[gnu::target("avx2")]] static std::uint64_t Nonzero(const Chunk* c) {
    return std::uint64_t{NonzeroOf32(c)} | std::uint64_t{NonzeroOf32(c + 64)} << 32;
  }
  // The three packs of the 16-byte version, on 32 words; each pack works
  // within the two 16-byte halves, so the bytes come out in the order
  // 0 1 4 5 8 9 12 13 16 17 ... 29 | 2 3 6 7 ... 31 and one permute of the
  // four quarters and one shuffle in each half put them back in order.
  [[gnu::target("avx2")]] static std::uint32_t NonzeroOf32(const Chunk* c) {
    const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi16(Pack(c), Pack(c + 16)),
                                              _mm256_packs_epi16(Pack(c + 32), Pack(c + 48)));
    const __m256i inOrder = _mm256_shuffle_epi8(
        _mm256_permute4x64_epi64(packed, 0xD8),
        _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                         0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    return ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(inOrder, _mm256_setzero_si256())));
  }
};
#endif

template <typename Lanes>
[[gnu::always_inline]] inline WordGroup FindWordsUpLoop(const Chunk* chunks, std::size_t words,
                                                        std::size_t from) {
  std::size_t first = from;
  // The first group is looked at word by word at once: where a walk asks
  // for the group after one that held set bits, this one likely holds some.
  if (first + kGroupWords <= words) {
    if (const std::uint64_t nonzero = Lanes::Nonzero(chunks + 2 * first)) return {first, nonzero};
    first += kGroupWords;
  }
  for (; first + kGroupWords <= words; first += kGroupWords) {
    const Chunk* group = chunks + 2 * first;
    if (Lanes::AnySet(group)) return {first, Lanes::Nonzero(group)};
  }
  if (first < words)
    if (const std::uint64_t nonzero = NonzeroWordsOf(chunks + 2 * first, words - first))
      return {first, nonzero};
  return {words, 0};
}

template <typename Lanes>
[[gnu::always_inline]] inline WordGroup FindWordsDownLoop(const Chunk* chunks, std::size_t end) {
  if (end >= kGroupWords) {
    if (const std::uint64_t nonzero = Lanes::Nonzero(chunks + 2 * (end - kGroupWords)))
      return {end - kGroupWords, nonzero};
    end -= kGroupWords;
  }
  for (; end >= kGroupWords; end -= kGroupWords) {
    const std::size_t first = end - kGroupWords;
    const Chunk* group = chunks + 2 * first;
    if (Lanes::AnySet(group)) return {first, Lanes::Nonzero(group)};
  }
  if (end > 0)
    if (const std::uint64_t nonzero = NonzeroWordsOf(chunks, end)) return {0, nonzero};
  return {0, 0};
}

#ifdef ZELUTILS_CHUNK_SEARCH_DISPATCH
// Whether the processor has 32-byte vectors (AVX2). Set as the library is
// loaded; a search during the static initialisation of other units before
// that takes the baseline version, which gives the same results.
extern const bool kHasWideVectors;
using BaselineLanes = Vector16Lanes;
#else
using BaselineLanes = WordLanes;
#endif

}  // namespace zel::detail

#endif  // ZELUTILS_CHUNK_LANES_H
