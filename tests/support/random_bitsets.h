// SPDX-License-Identifier: MIT
// Random dynamic bitsets for round-trip tests: windows anywhere in the
// position range, every density, both outer values, built through the
// public operations.
#ifndef TESTS_SUPPORT_RANDOM_BITSETS_H
#define TESTS_SUPPORT_RANDOM_BITSETS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zelutils/dynbset.h"

namespace zel::testing {

// A bitset of the kind seed selects: a window of up to a few thousand
// positions at a random place (near 0, in the middle, near the top of the
// range), filled at a random density, with random outer values.
inline TDynamicBitset RandomBitset(std::uint32_t seed) {
  std::mt19937 random(seed);
  auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  TDynamicBitset bits;
  const std::int32_t places[] = {0, 32, 1000, 1 << 21, TDynamicBitset::MaxPosition - 70000};
  const std::int32_t base = places[below(5)] + static_cast<std::int32_t>(below(64));
  const auto span = static_cast<std::int32_t>(below(4) == 0 ? below(70) : below(60000) + 1);
  // One in 2^k positions set, from every position to almost none.
  const int densityShift = static_cast<int>(below(14));
  // A single position places the window at base; a run on an empty bitset
  // would store every chunk from chunk 0 instead.
  bits.set(base, true);
  bits.set(base, false);
  switch (below(4)) {
    case 0:  // sparse single positions
      for (std::int32_t i = 0; i < span; ++i)
        if (below(1u << densityShift) == 0) bits.set(base + i, true);
      break;
    case 1:  // runs
      for (std::int32_t p = base; p < base + span;) {
        const auto run = static_cast<std::int32_t>(below(200) + 1);
        bits.set(p, run, below(2) == 0);
        p += run;
      }
      break;
    case 2:  // a window of all-ones chunks with holes
      bits.set(base, span, true);
      for (std::int32_t i = 0; i < span; ++i)
        if (below(1u << densityShift) == 0) bits.flip(base + i);
      break;
    default:  // a window with nothing set in it
      bits.set(base + span, true);
      bits.set(base + span, false);
  }
  if (below(3) == 0) bits.set(0, base, true);                                   // lower value 1
  if (below(3) == 0) bits.set(base + span, TDynamicBitset::MaxPosition, true);  // upper value 1
  return bits;
}

// Whether a and b have the same representation: window, chunks and outer
// values.
inline ::testing::AssertionResult SameRepresentation(const TDynamicBitset& a,
                                                     const TDynamicBitset& b) {
  const auto ca = a.chunks();
  const auto cb = b.chunks();
  if (a.lowerlimit() != b.lowerlimit() || ca.size() != cb.size())
    return ::testing::AssertionFailure() << "window " << a.lowerlimit() << "+" << ca.size()
                                         << " against " << b.lowerlimit() << "+" << cb.size();
  if (a.lowervalue() != b.lowervalue() || a.uppervalue() != b.uppervalue())
    return ::testing::AssertionFailure() << "outer values differ";
  for (std::size_t i = 0; i < ca.size(); ++i)
    if (ca[i] != cb[i])
      return ::testing::AssertionFailure()
             << "chunk " << i << ": " << ca[i] << " against " << cb[i];
  return ::testing::AssertionSuccess();
}

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_RANDOM_BITSETS_H
