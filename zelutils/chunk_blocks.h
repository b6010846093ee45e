// SPDX-License-Identifier: MIT
// Chunks read 16 bytes at a time as vectors of two words, with the
// compiler's vector extensions: the unit in which the predicates pass over
// a window.
//
// Internal to the library; not installed.
#ifndef ZELUTILS_CHUNK_BLOCKS_H
#define ZELUTILS_CHUNK_BLOCKS_H

#include <cstddef>
#include <cstdint>

namespace zel::detail {

// 16-byte vectors, OR-ed into four independent sums so that the loads do
// not wait for each other.
using ChunkVector = std::uint64_t __attribute__((vector_size(16)));
inline constexpr std::size_t kChunksPerVector = sizeof(ChunkVector) / sizeof(std::uint32_t);

}  // namespace zel::detail

#endif  // ZELUTILS_CHUNK_BLOCKS_H
