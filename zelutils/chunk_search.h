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

#include <cstddef>
#include <cstdint>

namespace zel::detail {

enum class SearchDirection { Up, Down };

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
std::int64_t FindSetBit(const std::uint32_t* chunks, std::size_t n, std::uint64_t from,
                        SearchDirection direction) noexcept;

}  // namespace zel::detail

#endif  // ZELUTILS_CHUNK_SEARCH_H
