// SPDX-License-Identifier: MIT
// Blocks of 32 chunks tested at once with vector instructions: whether a
// block holds a set bit, and which of its chunks do. The search and the
// listing of sparse stretches pass over a window a block at a time.
//
// Internal to the library; not installed.
#ifndef ZELUTILS_CHUNK_BLOCKS_H
#define ZELUTILS_CHUNK_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zel::detail {

inline constexpr std::size_t kBlockChunks = 32;

// 16-byte vectors, OR-ed into four independent sums so that the loads do
// not wait for each other.
using ChunkVector = std::uint64_t __attribute__((vector_size(16)));
inline constexpr std::size_t kChunksPerVector = sizeof(ChunkVector) / sizeof(std::uint32_t);

// Whether any of the kBlockChunks chunks from c[0] has a set bit.
inline bool BlockHasSetBit(const std::uint32_t* c) {
  ChunkVector sums[4] = {};
  for (std::size_t k = 0; k < kBlockChunks / kChunksPerVector; ++k) {
    ChunkVector v;
    std::memcpy(&v, c + k * kChunksPerVector, sizeof v);
    sums[k % 4] |= v;
  }
  const ChunkVector any = (sums[0] | sums[1]) | (sums[2] | sums[3]);
  return (any[0] | any[1]) != 0;
}

// Bit k set where chunk c[k] is not 0, for the kBlockChunks chunks from c[0].
inline std::uint32_t NonzeroChunks(const std::uint32_t* c) {
  std::uint32_t nonzero = 0;
#if defined(__SSE2__)
  // Each compare gives four 32-bit masks; two packs narrow sixteen of them
  // to bytes, so that one movemask collects them.
  const __m128i zero = _mm_setzero_si128();
  auto isZero = [&](std::size_t k) {
    return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 4 * k)), zero);
  };
  for (std::size_t half = 0; half < 2; ++half) {
    const std::size_t k = 4 * half;
    const __m128i words = _mm_packs_epi32(isZero(k), isZero(k + 1));
    const __m128i more = _mm_packs_epi32(isZero(k + 2), isZero(k + 3));
    const auto zeros = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(words, more)));
    nonzero |= (~zeros & 0xFFFFu) << (16 * half);
  }
#else
  for (std::size_t k = 0; k < kBlockChunks; ++k)
    nonzero |= static_cast<std::uint32_t>(c[k] != 0) << k;
#endif
  return nonzero;
}

}  // namespace zel::detail

#endif  // ZELUTILS_CHUNK_BLOCKS_H
