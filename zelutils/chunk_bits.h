// SPDX-License-Identifier: MIT
// Counting and listing the set bits of an array of chunks, with the
// processor's population count and bit scan instructions where it has them.
//
// Internal to the library; not installed.
#ifndef ZELUTILS_CHUNK_BITS_H
#define ZELUTILS_CHUNK_BITS_H

#include <cstddef>
#include <cstdint>

namespace zel::detail {

// The number of set bits in the n chunks from chunks[0].
std::uint64_t CountOnes(const std::uint32_t* chunks, std::size_t n);

// Room that ListOnes may write beyond the offsets it lists.
inline constexpr std::size_t kListOnesSlack = 2;

// Writes the offsets of the set bits of the n chunks from chunks[0] (bit b
// of chunks[i] has offset 32 * i + b, which must fit 32 bits) in increasing
// order to out, and returns how many there are. out must have room for that
// many plus kListOnesSlack; whatever lies in the slack afterwards is
// meaningless.
std::size_t ListOnes(const std::uint32_t* chunks, std::size_t n, std::uint32_t* out);

// How much ListOnesWithin did: the offsets it wrote, the chunks it read.
struct ListedOnes {
  std::size_t offsets;
  std::size_t chunks;
};

// Lists the offsets of the set bits of the n chunks from chunks[0], as
// ListOnes does, either upward from chunks[0] or downward from
// chunks[n - 1] (the offsets then decrease), and stops before the first
// pair of chunks whose bits would not fit in room entries of out together
// with the slack. room must be at least 64 + kListOnesSlack, so that the
// first pair always fits.
ListedOnes ListOnesWithin(const std::uint32_t* chunks, std::size_t n, std::uint32_t* out,
                          std::size_t room, bool upward);
// The same, faster when most 64-bit words are empty (about one position in
// 64 to 1024 set): the empty words of each run of 128 chunks are noted in a
// mask, without a branch, and only the others listed.
std::size_t ListOnesOfSparseWords(const std::uint32_t* chunks, std::size_t n, std::uint32_t* out);

// The same, faster when most runs of 512 positions are empty: each run of
// 16 chunks is tested as a whole and listed only when some bit is set.
std::size_t ListOnesSparse(const std::uint32_t* chunks, std::size_t n, std::uint32_t* out);

// ListOnesWithin upward for stretches where most blocks of 32 chunks are
// empty or hold one set bit: those cost no branch that depends on the data.
// It reads whole blocks only (the chunks read are a multiple of 32), and
// stops before a block whose nonzero chunks, at 32 bits each, might not fit
// in room entries of out together with the slack.
ListedOnes ListSparseOnesWithin(const std::uint32_t* chunks, std::size_t n, std::uint32_t* out,
                                std::size_t room);

}  // namespace zel::detail

#endif  // ZELUTILS_CHUNK_BITS_H
