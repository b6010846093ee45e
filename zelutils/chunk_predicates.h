// SPDX-License-Identifier: MIT
// The chunk loops under the bitset's predicates (intersects, is_subset_of,
// ==, any, full): whether some chunk index decides the question. They read
// whole vectors of chunks and test for the deciding chunk once per block of
// 512 bytes, so that a pass that finds nothing runs at the speed at which
// the chunks can be read, and a pass that finds the answer stops within
// the block that holds it.
//
// Internal to the library; not installed.
#ifndef ZELUTILS_CHUNK_PREDICATES_H
#define ZELUTILS_CHUNK_PREDICATES_H

#include <cstddef>
#include <cstdint>

namespace zel::detail {

// What a predicate asks of the chunks of two sets at the same index: that
// this bitwise combination of them is not 0.
enum class ChunkTest {
  Both,         // a & b: a position in both (intersects, any)
  OnlyInFirst,  // a & ~b: a position in the first only (is_subset_of, full)
  Differ,       // a ^ b: a position in one only (==)
};

// The combination that test names.
constexpr std::uint32_t Combined(ChunkTest test, std::uint32_t a, std::uint32_t b) noexcept {
  switch (test) {
    case ChunkTest::Both:
      return a & b;
    case ChunkTest::OnlyInFirst:
      return a & ~b;
    case ChunkTest::Differ:
      return a ^ b;
  }
  return 0;
}

// Whether Combined(test, x[i], y[i]) is not 0 for some i below n. The two
// arrays may lie anywhere relative to each other (only 4-byte aligned).
bool AnyChunkPasses(ChunkTest test, const std::uint32_t* x, const std::uint32_t* y,
                    std::size_t n) noexcept;

// Whether x[i] differs from fill for some i below n; fill is 0 or all ones.
bool AnyChunkOtherThan(const std::uint32_t* x, std::size_t n, std::uint32_t fill) noexcept;

}  // namespace zel::detail

#endif  // ZELUTILS_CHUNK_PREDICATES_H
