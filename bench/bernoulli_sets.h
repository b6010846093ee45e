// SPDX-License-Identifier: MIT
// The sets that the stored-set benchmarks share: Bernoulli sets over 2^24
// positions at four densities, and the counters every benchmark reports
// beside its time (ns per set position, bits per position of its stored
// form, and the information bound).
#ifndef BENCH_BERNOULLI_SETS_H
#define BENCH_BERNOULLI_SETS_H

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "zelutils/dynbset.h"

namespace bench {

inline constexpr std::int32_t kPositions = std::int32_t{1} << 24;

// Each position below kPositions present with probability 1/inverseDensity.
inline std::vector<std::int32_t> BernoulliPositions(int inverseDensity) {
  std::mt19937 random(static_cast<unsigned>(inverseDensity));
  std::uniform_int_distribution<int> draw(0, inverseDensity - 1);
  std::vector<std::int32_t> positions;
  for (std::int32_t p = 0; p < kPositions; ++p)
    if (draw(random) == 0) positions.push_back(p);
  return positions;
}

// The bitset of positions, with its window [0, 2^24).
inline zel::TDynamicBitset BitsetOf(const std::vector<std::int32_t>& positions) {
  zel::TDynamicBitset bits;
  bits.set(0, true).set(0, false);
  bits.set(kPositions - 1, true).set(kPositions - 1, false);
  for (std::int32_t p : positions) bits.set(p, true);
  return bits;
}

// log2 C(n, k) / k: the fewest bits per position that any code of k-subsets
// of n positions can use.
inline double InformationBoundPerPosition(double n, double k) {
  return (std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1)) / std::log(2.0) / k;
}

inline void Report(benchmark::State& state, const std::vector<std::int32_t>& positions,
                   double storedBytes) {
  const auto k = static_cast<double>(positions.size());
  state.counters["ns/position"] = benchmark::Counter(
      k, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bits/position"] = storedBytes * 8 / k;
  state.counters["bound"] = InformationBoundPerPosition(kPositions, k);
}

inline void Densities(benchmark::internal::Benchmark* b) {
  for (int inverse : {4, 16, 256, 4096}) b->Arg(inverse);
  b->Unit(benchmark::kMillisecond);
}

}  // namespace bench

#endif  // BENCH_BERNOULLI_SETS_H
