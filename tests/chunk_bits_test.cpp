// SPDX-License-Identifier: MIT
// Counting and listing the set bits of chunks against a bit-by-bit
// reference, at densities from empty to full, over stretches that begin and
// end anywhere a listing may be asked for.
#include "zelutils/chunk_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using zel::detail::CountOnes;
using zel::detail::kListOnesSlack;
using zel::detail::ListOnes;
using zel::detail::ListOnesSparse;

// The offsets of the set bits of chunks[first] to chunks[end - 1], bit by
// bit.
std::vector<std::uint32_t> Reference(const std::vector<std::uint32_t>& chunks, std::size_t first,
                                     std::size_t end) {
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = first; i < end; ++i)
    for (std::uint32_t bit = 0; bit < 32; ++bit)
      if ((chunks[i] >> bit & 1) != 0) offsets.push_back(static_cast<std::uint32_t>(32 * i) + bit);
  return offsets;
}

// Chunks whose bits are set with probability 1/inverseDensity (0: none),
// in stretches of empty groups and of full ones now and then.
std::vector<std::uint32_t> RandomChunks(std::size_t n, std::uint32_t inverseDensity,
                                        std::mt19937& random) {
  std::vector<std::uint32_t> chunks(n, 0);
  if (inverseDensity == 0) return chunks;
  for (std::size_t i = 0; i < n; ++i) {
    if (random() % 64 == 0) {
      chunks[i] = 0xFFFFFFFFu;
      continue;
    }
    for (std::uint32_t bit = 0; bit < 32; ++bit)
      if (random() % inverseDensity == 0) chunks[i] |= std::uint32_t{1} << bit;
  }
  return chunks;
}

TEST(ChunkBitsTest, CountAndListWhatTheBitsHold) {
  std::mt19937 random(7);
  for (const std::uint32_t inverseDensity : {0u, 1u, 3u, 64u, 1000u, 100000u}) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{130},
                                std::size_t{257}, std::size_t{5000}}) {
      SCOPED_TRACE("1/" + std::to_string(inverseDensity) + ", " + std::to_string(n) + " chunks");
      const std::vector<std::uint32_t> chunks = RandomChunks(n, inverseDensity, random);
      const std::vector<std::uint32_t> all = Reference(chunks, 0, n);
      EXPECT_EQ(CountOnes(chunks.data(), n), all.size());
      std::vector<std::uint32_t> listed(32 * n + kListOnesSlack);
      listed.resize(ListOnes(chunks.data(), n, listed.data()));
      EXPECT_EQ(listed, all);
      // The sparse listing from every kind of even start: the first chunk,
      // inside the first group of 128 chunks, at a group's start, past it.
      for (const std::size_t first :
           {std::size_t{0}, std::size_t{2}, std::size_t{128}, std::size_t{130}, n / 2 * 2}) {
        if (first > n) continue;
        std::vector<std::uint32_t> sparse(32 * n + kListOnesSlack);
        sparse.resize(ListOnesSparse(chunks.data(), first, n, sparse.data()));
        EXPECT_EQ(sparse, Reference(chunks, first, n)) << "from " << first;
      }
    }
  }
}

}  // namespace
