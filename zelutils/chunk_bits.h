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

// The same for the chunks chunks[first] to chunks[end - 1] (first even; the
// offsets still counted from bit 0 of chunks[0]), faster when most 64-bit
// words are empty (about one position in 64 set, or fewer): only the words
// that hold set bits are read twice.
std::size_t ListOnesSparse(const std::uint32_t* chunks, std::size_t first, std::size_t end,
                           std::uint32_t* out);

}  // namespace zel::detail

#endif  // ZELUTILS_CHUNK_BITS_H
