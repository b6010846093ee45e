// SPDX-License-Identifier: MIT
// The nearest set bit of an array of chunks, and the groups of words that
// hold set bits. A group of 64 words (4096 bits) is first tested as a whole,
// all its vectors OR-ed together, and only a group that holds a set bit is
// looked at word by word: saturating packs narrow each word to a byte that
// is 0 exactly when the word is, and one compare and movemask per 16 or 32
// words name the nonzero words in a mask, without a branch per word that
// the processor would mispredict (chunk_lanes.h).
//
// The group functions have a version for processors with 32-byte vectors,
// chosen once, as the library is loaded; the baseline x86-64 instruction
// set has 16-byte vectors.
#include "zelutils/chunk_search.h"

#include <bit>

#include "zelutils/chunk_lanes.h"

namespace zel::detail {

#ifdef ZELUTILS_CHUNK_SEARCH_DISPATCH
const bool kHasWideVectors = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

namespace {

#ifdef ZELUTILS_CHUNK_SEARCH_DISPATCH
[[gnu::target("avx2")]] WordGroup FindWordsUpWide(const Chunk* chunks, std::size_t words,
                                                  std::size_t from) {
  return FindWordsUpLoop<Vector32Lanes>(chunks, words, from);
}
[[gnu::target("avx2")]] WordGroup FindWordsDownWide(const Chunk* chunks, std::size_t end) {
  return FindWordsDownLoop<Vector32Lanes>(chunks, end);
}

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
