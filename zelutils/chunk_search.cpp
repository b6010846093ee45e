// SPDX-License-Identifier: MIT
// The nearest set bit of an array of chunks. Chunks are read in pairs as
// 64-bit words (unaligned loads, the lower chunk in the low half), and
// empty stretches are passed over a block of 32 chunks at a time: the
// block's vectors are OR-ed together, and in the block that holds a set bit
// a compare mask names its first (or last) nonzero chunk, so that finding
// it takes no loop whose exit the processor would mispredict.
#include "zelutils/chunk_search.h"

#include <bit>
#include <cstring>

#include "zelutils/chunk_blocks.h"

namespace zel::detail {
namespace {

using Chunk = std::uint32_t;

// Chunks c[0] and c[1] as one word, c[0] in the low half.
inline std::uint64_t PairAt(const Chunk* c) {
  std::uint64_t word;
  std::memcpy(&word, c, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = word << 32 | word >> 32;
  return word;
}

std::int64_t FindUp(const Chunk* chunks, std::size_t n, std::uint64_t from) {
  std::size_t i = from / 32;
  // The word that holds `from`, from its bit on.
  const std::uint64_t first = (i + 1 < n ? PairAt(chunks + i) : chunks[i]) >> (from % 32);
  if (first != 0) return static_cast<std::int64_t>(from) + std::countr_zero(first);
  i += 2;
  for (; i + kBlockChunks <= n; i += kBlockChunks) {
    if (BlockHasSetBit(chunks + i)) {
      const std::size_t hit =
          i + static_cast<std::size_t>(std::countr_zero(NonzeroChunks(chunks + i)));
      return static_cast<std::int64_t>(32 * hit) + std::countr_zero(chunks[hit]);
    }
  }
  for (; i + 2 <= n; i += 2)
    if (const std::uint64_t word = PairAt(chunks + i); word != 0)
      return static_cast<std::int64_t>(32 * i) + std::countr_zero(word);
  if (i < n && chunks[i] != 0)
    return static_cast<std::int64_t>(32 * i) + std::countr_zero(chunks[i]);
  return -1;
}

std::int64_t FindDown(const Chunk* chunks, std::uint64_t from) {
  // `end` counts the chunks still to be read, below the word that holds
  // `from`; that word is chunk from / 32 with the one under it.
  const std::size_t i = from / 32;
  const int shift = 31 - static_cast<int>(from % 32);
  const std::uint64_t first = (std::uint64_t{chunks[i]} << 32 | (i > 0 ? chunks[i - 1] : 0))
                              << shift;
  if (first != 0) return static_cast<std::int64_t>(from) - std::countl_zero(first);
  std::size_t end = i > 0 ? i - 1 : 0;
  for (; end >= kBlockChunks; end -= kBlockChunks) {
    const Chunk* block = chunks + end - kBlockChunks;
    if (BlockHasSetBit(block)) {
      const std::size_t hit =
          end - 1 - static_cast<std::size_t>(std::countl_zero(NonzeroChunks(block)));
      return static_cast<std::int64_t>(32 * hit) + 31 - std::countl_zero(chunks[hit]);
    }
  }
  for (; end >= 2; end -= 2)
    if (const std::uint64_t word = PairAt(chunks + end - 2); word != 0)
      return static_cast<std::int64_t>(32 * end) - 1 - std::countl_zero(word);
  if (end == 1 && chunks[0] != 0) return 31 - std::countl_zero(chunks[0]);
  return -1;
}

}  // namespace

std::int64_t FindSetBit(const Chunk* chunks, std::size_t n, std::uint64_t from,
                        SearchDirection direction) noexcept {
  return direction == SearchDirection::Up ? FindUp(chunks, n, from) : FindDown(chunks, from);
}

}  // namespace zel::detail
