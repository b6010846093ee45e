// SPDX-License-Identifier: MIT
// Figures of the dynamic bitset's window that its operations and its stored
// forms share.
//
// Internal to the library; not installed.
#ifndef ZELUTILS_BITSET_LIMITS_H
#define ZELUTILS_BITSET_LIMITS_H

#include <cstdint>

namespace zel::detail {

// One past the last chunk index of a window: chunk 2^26 - 1 holds position
// 2147483647.
inline constexpr std::uint32_t kChunkLimit = std::uint32_t{1} << 26;

// What TDynamicBitset::uncompressedsize() counts before the first chunk: the
// whole figure for a bitset without stored chunks.
inline constexpr std::uint32_t kUncompressedSizeBase = 9;

}  // namespace zel::detail

#endif  // ZELUTILS_BITSET_LIMITS_H
