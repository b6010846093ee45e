// SPDX-License-Identifier: MIT
// The vector readers of a group of words against the word-at-a-time one:
// the same mask of nonzero words and the same answer to "any set bit", on
// groups whose chunks are the values that saturating packs might lose.
#include "zelutils/chunk_lanes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

using zel::detail::kGroupWords;
using zel::detail::WordLanes;

// Random groups of kGroupWords words, mostly sparse, drawn from chunk
// values at the edges of the signed 16- and 8-bit ranges.
class RandomGroups {
 public:
  const std::uint32_t* Next() {
    constexpr std::uint32_t kEdges[] = {1,       0x7F,       0x80,       0xFF,
                                        0x100,   0x7FFF,     0x8000,     0xFFFF,
                                        0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const unsigned zeros = random_() % 4;  // 0 to 3 of 4 chunks are 0
    for (std::uint32_t& chunk : chunks_)
      chunk = random_() % 4 < zeros ? 0 : kEdges[random_() % std::size(kEdges)];
    return chunks_;
  }

 private:
  std::mt19937 random_{5};
  std::uint32_t chunks_[2 * kGroupWords] = {};
};

template <typename Lanes>
void ExpectSameAsWordAtATime(const char* name) {
  SCOPED_TRACE(name);
  RandomGroups groups;
  for (int round = 0; round < 20000; ++round) {
    const std::uint32_t* group = groups.Next();
    ASSERT_EQ(Lanes::Nonzero(group), WordLanes::Nonzero(group)) << "round " << round;
    ASSERT_EQ(Lanes::AnySet(group), WordLanes::AnySet(group)) << "round " << round;
  }
}

TEST(ChunkLanes, EveryVectorWidthReadsAGroupAsWordsDo) {
#ifdef ZELUTILS_CHUNK_SEARCH_DISPATCH
  ExpectSameAsWordAtATime<zel::detail::Vector16Lanes>("16-byte vectors");
  if (zel::detail::kHasWideVectors)
    ExpectSameAsWordAtATime<zel::detail::Vector32Lanes>("32-byte vectors");
  else
    GTEST_SKIP() << "no 32-byte vectors on this processor";
#else
  GTEST_SKIP() << "only the word-at-a-time reader on this platform";
#endif
}

}  // namespace
