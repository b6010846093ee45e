// SPDX-License-Identifier: MIT
// Finding the nearest set bit of an array of chunks, upward or downward:
// the one search on which every search of the bitset is built.
//
// Internal to the library; not installed.
#ifndef ZELUTILS_CHUNK_SEARCH_H
#define ZELUTILS_CHUNK_SEARCH_H

#include <cstddef>
#include <cstdint>

namespace zel::detail {

enum class SearchDirection { Up, Down };

// The offset of the nearest set bit at or beyond offset `from` among the n
// chunks from chunks[0] (bit b of chunks[i] has offset 32 * i + b): the
// lowest one >= from when searching Up, the highest one <= from when
// searching Down. -1 when there is none. from must be below 32 * n.
//
// The search reads 64 bits at a time with the processor's count-zeros
// instructions and passes over empty stretches 1024 bits per step.
std::int64_t FindSetBit(const std::uint32_t* chunks, std::size_t n, std::uint64_t from,
                        SearchDirection direction) noexcept;

}  // namespace zel::detail

#endif  // ZELUTILS_CHUNK_SEARCH_H
