// SPDX-License-Identifier: MIT
// The nearest set bit of an array of chunks, and the groups of words that
// hold set bits. A group of 64 words (4096 bits) is first tested as a whole,
// all its vectors OR-ed together, and only a group that holds a set bit is
// looked at word by word: one compare per vector names its nonzero words in
// a mask, without a branch per word that the processor would mispredict.
//
// The group functions have a version for processors with 32-byte vectors,
// chosen once, at the first call; the baseline x86-64 instruction set has
// 16-byte vectors.
#include "zelutils/chunk_search.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZELUTILS_CHUNK_SEARCH_DISPATCH 1
#endif

namespace zel::detail {
namespace {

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
[[gnu::target("avx2")]] WordGroup FindWordsUpWide(const Chunk* chunks, std::size_t words,
                                                  std::size_t from) {
  return FindWordsUpLoop<Vector32Lanes>(chunks, words, from);
}
[[gnu::target("avx2")]] WordGroup FindWordsDownWide(const Chunk* chunks, std::size_t end) {
  return FindWordsDownLoop<Vector32Lanes>(chunks, end);
}

// Asked once, as the library is loaded; a search during the static
// initialisation of other units before that takes the baseline version.
const bool kHasWideVectors = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
using BaselineLanes = Vector16Lanes;
#else
using BaselineLanes = WordLanes;
#endif

// Out of line, so that the dispatch below saves no registers for them.
[[gnu::noinline]] WordGroup FindWordsUpBaseline(const Chunk* chunks, std::size_t words,
                                                std::size_t from) {
  return FindWordsUpLoop<BaselineLanes>(chunks, words, from);
}
[[gnu::noinline]] WordGroup FindWordsDownBaseline(const Chunk* chunks, std::size_t end) {
  return FindWordsDownLoop<BaselineLanes>(chunks, end);
}

}  // namespace

// The whole words from chunk start on, and an odd chunk at the end, alone.
std::int64_t FindSetBitBeyond(const Chunk* chunks, std::size_t n, std::size_t start) noexcept {
  const Chunk* rest = chunks + start;
  const WordGroup group = FindWordsUp(rest, (n - start) / 2, 0);
  if (group.nonzero != 0) {
    const std::size_t word =
        group.first + static_cast<std::size_t>(std::countr_zero(group.nonzero));
    return static_cast<std::int64_t>(32 * (start + 2 * word)) +
           std::countr_zero(WordAt(rest + 2 * word));
  }
  if ((n - start) % 2 != 0 && chunks[n - 1] != 0)
    return static_cast<std::int64_t>(32 * (n - 1)) + std::countr_zero(chunks[n - 1]);
  return -1;
}

// The word that holds `from`, from its bit on; then the chunks after it.
std::int64_t FindSetBitUp(const Chunk* chunks, std::size_t n, std::uint64_t from) noexcept {
  const std::size_t i = from / 32;
  const std::uint64_t first = (i + 1 < n ? WordAt(chunks + i) : chunks[i]) >> (from % 32);
  if (first != 0) return static_cast<std::int64_t>(from) + std::countr_zero(first);
  return i + 2 < n ? FindSetBitFromChunk(chunks, n, i + 2) : -1;
}

// The word of chunk from / 32 with the one under it; then the whole words
// below, which end at that word; an odd chunk 0 is alone.
std::int64_t FindSetBitDown(const Chunk* chunks, std::uint64_t from) noexcept {
  const std::size_t i = from / 32;
  const int shift = 31 - static_cast<int>(from % 32);
  const std::uint64_t first = (std::uint64_t{chunks[i]} << 32 | (i > 0 ? chunks[i - 1] : 0))
                              << shift;
  if (first != 0) return static_cast<std::int64_t>(from) - std::countl_zero(first);
  const std::size_t below = i > 0 ? i - 1 : 0;  // chunks [0, below) remain
  const std::size_t odd = below % 2;
  const Chunk* rest = chunks + odd;
  const WordGroup group = FindWordsDown(rest, below / 2);
  if (group.nonzero != 0) {
    const std::size_t word =
        group.first + 63 - static_cast<std::size_t>(std::countl_zero(group.nonzero));
    return static_cast<std::int64_t>(32 * (odd + 2 * word)) + 63 -
           std::countl_zero(WordAt(rest + 2 * word));
  }
  if (odd != 0 && chunks[0] != 0) return 31 - std::countl_zero(chunks[0]);
  return -1;
}

WordGroup FindWordsUp(const Chunk* chunks, std::size_t words, std::size_t from) noexcept {
#ifdef ZELUTILS_CHUNK_SEARCH_DISPATCH
  if (kHasWideVectors) return FindWordsUpWide(chunks, words, from);
#endif
  return FindWordsUpBaseline(chunks, words, from);
}

WordGroup FindWordsDown(const Chunk* chunks, std::size_t end) noexcept {
#ifdef ZELUTILS_CHUNK_SEARCH_DISPATCH
  if (kHasWideVectors) return FindWordsDownWide(chunks, end);
#endif
  return FindWordsDownBaseline(chunks, end);
}

}  // namespace zel::detail
