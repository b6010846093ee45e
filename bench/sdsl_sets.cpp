// SPDX-License-Identifier: MIT
// sdsl-lite's Elias-Fano bit vector (sd_vector) on the same Bernoulli sets
// as the stored bitsets beside it: its serialized size, and the time per
// set position to build it from the sorted positions and serialize it, and
// to load it and list every position with select, as its users do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <sdsl/sd_vector.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bernoulli_sets.h"

namespace {

using bench::BernoulliPositions;
using bench::Densities;
using bench::kPositions;
using bench::Report;

// Built as its users build it from sorted positions, over the same universe
// of 2^24 positions as the bitsets.
sdsl::sd_vector<> EliasFanoOf(const std::vector<std::int32_t>& positions) {
  sdsl::sd_vector_builder builder(kPositions, positions.size());
  for (std::int32_t p : positions) builder.set(static_cast<std::uint64_t>(p));
  return sdsl::sd_vector<>(builder);
}

std::string Serialized(const sdsl::sd_vector<>& vector) {
  std::ostringstream out;
  vector.serialize(out);
  return std::move(out).str();
}

void BM_SdslBuildSerialize(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) bytes = Serialized(EliasFanoOf(positions)).size();
  Report(state, positions, static_cast<double>(bytes));
}

void BM_SdslLoadSelectAll(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  const std::string bytes = Serialized(EliasFanoOf(positions));
  for (auto _ : state) {
    std::istringstream in(bytes);
    sdsl::sd_vector<> vector;
    vector.load(in);
    const sdsl::sd_vector<>::select_1_type select(&vector);
    const std::size_t count = sdsl::sd_vector<>::rank_1_type(&vector)(vector.size());
    std::int64_t sum = 0;
    for (std::size_t i = 1; i <= count; ++i) sum += static_cast<std::int64_t>(select(i));
    benchmark::DoNotOptimize(sum);
  }
  Report(state, positions, static_cast<double>(bytes.size()));
}

BENCHMARK(BM_SdslBuildSerialize)->Apply(Densities);
BENCHMARK(BM_SdslLoadSelectAll)->Apply(Densities);

}  // namespace
