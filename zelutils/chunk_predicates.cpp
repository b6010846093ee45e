// SPDX-License-Identifier: MIT
// The chunk loops under the bitset's predicates.
#include "zelutils/chunk_predicates.h"

#include <cstddef>
#include <cstring>

namespace zel::detail {
namespace {

// Chunks read 16 bytes at a time as vectors of two words, with the
// compiler's vector extensions, and OR-ed into four independent sums so
// that the loads do not wait for each other.
using ChunkVector = std::uint64_t __attribute__((vector_size(16)));
constexpr std::size_t kChunksPerVector = sizeof(ChunkVector) / sizeof(std::uint32_t);

// Chunks between two tests for the deciding one: 512 bytes of each array,
// long enough that the test costs little beside the loads, short enough
// that an answer near the start is found in a few nanoseconds.
constexpr std::size_t kTestedChunks = 128;
constexpr std::size_t kFirstTestedChunks = 16;

template <typename Word>
Word Load(const std::uint32_t* chunks) {
  Word word;
  std::memcpy(&word, chunks, sizeof word);
  return word;
}

bool IsNonzero(std::uint32_t word) { return word != 0; }
bool IsNonzero(ChunkVector word) { return (word[0] | word[1]) != 0; }

// The combination of a test, for single chunks and for vectors of them.
template <ChunkTest kTest, typename Word>
Word Combine(Word a, Word b) {
  if constexpr (kTest == ChunkTest::Both) return a & b;
  if constexpr (kTest == ChunkTest::OnlyInFirst) return a & ~b;
  if constexpr (kTest == ChunkTest::Differ) return a ^ b;
}

// The chunks to test, as the combination of two arrays at the same index...
template <ChunkTest kTest>
struct ChunkPairs {
  const std::uint32_t* x;
  const std::uint32_t* y;
  template <typename Word>
  Word At(std::size_t i) const {
    return Combine<kTest>(Load<Word>(x + i), Load<Word>(y + i));
  }
};

// ... or as the difference of one array from a fill of zeros or ones.
template <bool kFillIsOnes>
struct ChunksAgainstFill {
  const std::uint32_t* x;
  template <typename Word>
  Word At(std::size_t i) const {
    const Word word = Load<Word>(x + i);
    return kFillIsOnes ? ~word : word;
  }
};

// Whether chunks.At(i) is not 0 for some i in [first, first + kChunks),
// with the vectors OR-ed into four independent sums, so that the loads do
// not wait for each other, and one test at the end.
template <std::size_t kChunks, typename Chunks>
[[gnu::always_inline]] inline bool AnyNonzeroInBlock(const Chunks& chunks, std::size_t first) {
  ChunkVector sum0 = {}, sum1 = {}, sum2 = {}, sum3 = {};
  for (std::size_t k = first; k < first + kChunks; k += 4 * kChunksPerVector) {
    sum0 |= chunks.template At<ChunkVector>(k);
    sum1 |= chunks.template At<ChunkVector>(k + kChunksPerVector);
    sum2 |= chunks.template At<ChunkVector>(k + 2 * kChunksPerVector);
    sum3 |= chunks.template At<ChunkVector>(k + 3 * kChunksPerVector);
  }
  return IsNonzero((sum0 | sum1) | (sum2 | sum3));
}

// Whether chunks.At(i) is not 0 for some i below n: a short first block, so
// that an answer in the first chunks costs little, then blocks of
// kTestedChunks, then what is left.
template <typename Chunks>
[[gnu::always_inline]] inline bool AnyNonzero(const Chunks& chunks, std::size_t n) {
  std::size_t i = 0;
  if (n >= kFirstTestedChunks) {
    if (AnyNonzeroInBlock<kFirstTestedChunks>(chunks, 0)) return true;
    i = kFirstTestedChunks;
  }
  for (; i + kTestedChunks <= n; i += kTestedChunks)
    if (AnyNonzeroInBlock<kTestedChunks>(chunks, i)) return true;
  ChunkVector rest = {};
  for (; i + kChunksPerVector <= n; i += kChunksPerVector)
    rest |= chunks.template At<ChunkVector>(i);
  std::uint32_t last = 0;
  for (; i < n; ++i) last |= chunks.template At<std::uint32_t>(i);
  return IsNonzero(rest) || IsNonzero(last);
}

}  // namespace

bool AnyChunkPasses(ChunkTest test, const std::uint32_t* x, const std::uint32_t* y,
                    std::size_t n) noexcept {
  switch (test) {
    case ChunkTest::Both:
      return AnyNonzero(ChunkPairs<ChunkTest::Both>{x, y}, n);
    case ChunkTest::OnlyInFirst:
      return AnyNonzero(ChunkPairs<ChunkTest::OnlyInFirst>{x, y}, n);
    case ChunkTest::Differ:
      return AnyNonzero(ChunkPairs<ChunkTest::Differ>{x, y}, n);
  }
  return false;
}

bool AnyChunkOtherThan(const std::uint32_t* x, std::size_t n, std::uint32_t fill) noexcept {
  return fill == 0 ? AnyNonzero(ChunksAgainstFill<false>{x}, n)
                   : AnyNonzero(ChunksAgainstFill<true>{x}, n);
}

}  // namespace zel::detail
