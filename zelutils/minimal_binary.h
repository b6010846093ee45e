// SPDX-License-Identifier: MIT
// The minimal (truncated) binary code's view of its range, shared by the
// generic codes of setcodec.cpp and the word-at-a-time codes of
// packed_bits.h.
//
// Internal to the library; not installed.
#ifndef ZELUTILS_MINIMAL_BINARY_H
#define ZELUTILS_MINIMAL_BINARY_H

#include <bit>
#include <cstdint>

namespace zel::detail {

// What the minimal binary code needs to know of its range b (0 standing for
// 2^32): the width k = ceil(log2 b) and the number t = 2^k - b of short
// (k - 1 bit) codewords.
struct MinimalBinaryRange {
  explicit MinimalBinaryRange(std::uint32_t b)
      : range(b),
        width(static_cast<int>(std::bit_width(b - 1))),
        shortCodewords(static_cast<std::uint32_t>((std::uint64_t{1} << width) - b)) {}

  std::uint32_t range;
  int width;
  std::uint32_t shortCodewords;
};

}  // namespace zel::detail

#endif  // ZELUTILS_MINIMAL_BINARY_H
