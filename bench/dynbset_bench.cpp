// SPDX-License-Identifier: MIT
// The dynamic bitset against boost::dynamic_bitset and CRoaring on the same
// data: set algebra and counting over dense windows of 2^24 positions,
// walking every set position, building a set one position at a time.
#include <benchmark/benchmark.h>
#include <roaring/roaring.h>

#include <boost/dynamic_bitset.hpp>
#include <cstdint>
#include <random>
#include <vector>

#include "zelutils/dynbset.h"

namespace {

constexpr std::int32_t kPositions = std::int32_t{1} << 24;
constexpr double kChunks = kPositions / 32.0;

using Boost = boost::dynamic_bitset<std::uint64_t>;

// The positions below kPositions, each one present with probability
// 1/inverseDensity; the same for every library.
std::vector<std::int32_t> RandomPositions(int inverseDensity, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> draw(0, inverseDensity - 1);
  std::vector<std::int32_t> positions;
  for (std::int32_t p = 0; p < kPositions; ++p)
    if (draw(random) == 0) positions.push_back(p);
  return positions;
}

zel::TDynamicBitset Zel(const std::vector<std::int32_t>& positions) {
  zel::TDynamicBitset b;
  b.set(kPositions - 1, true).set(kPositions - 1, false);  // the window [0, 2^24)
  b.set(0, true).set(0, false);
  for (std::int32_t p : positions) b.set(p, true);
  return b;
}

Boost BoostOf(const std::vector<std::int32_t>& positions) {
  Boost b(kPositions);
  for (std::int32_t p : positions) b.set(static_cast<std::size_t>(p));
  return b;
}

roaring_bitmap_t* RoaringOf(const std::vector<std::int32_t>& positions) {
  roaring_bitmap_t* r = roaring_bitmap_create();
  for (std::int32_t p : positions) roaring_bitmap_add(r, static_cast<std::uint32_t>(p));
  return r;
}

void PerChunk(benchmark::State& state) {
  state.counters["ns/chunk"] = benchmark::Counter(
      kChunks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void PerPosition(benchmark::State& state, double positions) {
  state.counters["ns/position"] = benchmark::Counter(
      positions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Set algebra and count over two dense windows -----------------------------------

enum Op { kAnd, kOr, kXor };

// The set operation that the benchmark's argument names, on any set type
// with the operators of a bitset.
template <typename Set>
void Algebra(benchmark::State& state, Set a, const Set& b) {
  for (auto _ : state) {
    switch (state.range(0)) {
      case kAnd:
        a &= b;
        break;
      case kOr:
        a |= b;
        break;
      default:
        a ^= b;
        break;
    }
    benchmark::ClobberMemory();
  }
  PerChunk(state);
}

void BM_AlgebraZel(benchmark::State& state) {
  Algebra(state, Zel(RandomPositions(2, 1)), Zel(RandomPositions(2, 2)));
}

void BM_AlgebraBoost(benchmark::State& state) {
  Algebra(state, BoostOf(RandomPositions(2, 1)), BoostOf(RandomPositions(2, 2)));
}

void BM_AlgebraRoaring(benchmark::State& state) {
  roaring_bitmap_t* a = RoaringOf(RandomPositions(2, 1));
  roaring_bitmap_t* b = RoaringOf(RandomPositions(2, 2));
  for (auto _ : state) {
    switch (state.range(0)) {
      case kAnd:
        roaring_bitmap_and_inplace(a, b);
        break;
      case kOr:
        roaring_bitmap_or_inplace(a, b);
        break;
      default:
        roaring_bitmap_xor_inplace(a, b);
        break;
    }
    benchmark::ClobberMemory();
  }
  roaring_bitmap_free(a);
  roaring_bitmap_free(b);
  PerChunk(state);
}

void BM_CountZel(benchmark::State& state) {
  const zel::TDynamicBitset a = Zel(RandomPositions(2, 1));
  for (auto _ : state) benchmark::DoNotOptimize(a.count(0, kPositions));
  PerChunk(state);
}

void BM_CountBoost(benchmark::State& state) {
  const Boost a = BoostOf(RandomPositions(2, 1));
  for (auto _ : state) benchmark::DoNotOptimize(a.count());
  PerChunk(state);
}

// Roaring keeps the cardinality of each container, so this reads 256 counts.
void BM_CountRoaring(benchmark::State& state) {
  roaring_bitmap_t* a = RoaringOf(RandomPositions(2, 1));
  for (auto _ : state) benchmark::DoNotOptimize(roaring_bitmap_get_cardinality(a));
  roaring_bitmap_free(a);
  PerChunk(state);
}

// Walking every set position; the argument is the inverse density ---------------

void BM_WalkNextZel(benchmark::State& state) {
  const auto positions = RandomPositions(static_cast<int>(state.range(0)), 3);
  const zel::TDynamicBitset a = Zel(positions);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int32_t p = a.nextbitset(0); p != -1; p = a.nextbitset(p + 1)) sum += p;
    benchmark::DoNotOptimize(sum);
  }
  PerPosition(state, static_cast<double>(positions.size()));
}

void BM_WalkGetZel(benchmark::State& state) {
  const auto positions = RandomPositions(static_cast<int>(state.range(0)), 3);
  const zel::TDynamicBitset a = Zel(positions);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int32_t i = 0, p = a.get(0); p != -1; p = a.get(++i)) sum += p;
    benchmark::DoNotOptimize(sum);
  }
  PerPosition(state, static_cast<double>(positions.size()));
}

void BM_WalkNextBoost(benchmark::State& state) {
  const auto positions = RandomPositions(static_cast<int>(state.range(0)), 3);
  const Boost a = BoostOf(positions);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::size_t p = a.find_first(); p != Boost::npos; p = a.find_next(p))
      sum += static_cast<std::int64_t>(p);
    benchmark::DoNotOptimize(sum);
  }
  PerPosition(state, static_cast<double>(positions.size()));
}

void BM_WalkNextRoaring(benchmark::State& state) {
  const auto positions = RandomPositions(static_cast<int>(state.range(0)), 3);
  roaring_bitmap_t* a = RoaringOf(positions);
  for (auto _ : state) {
    std::int64_t sum = 0;
    roaring_uint32_iterator_t* it = roaring_create_iterator(a);
    for (; it->has_value; roaring_advance_uint32_iterator(it)) sum += it->current_value;
    roaring_free_uint32_iterator(it);
    benchmark::DoNotOptimize(sum);
  }
  roaring_bitmap_free(a);
  PerPosition(state, static_cast<double>(positions.size()));
}

// Building by single-position calls; the argument is the number of positions,
// one every 16 -------------------------------------------------------------------

void BM_BuildAscendingZel(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    zel::TDynamicBitset b;
    for (std::int32_t i = 0; i < n; ++i) b.set(16 * i, true);
    benchmark::DoNotOptimize(b.chunks().data());
  }
  PerPosition(state, static_cast<double>(n));
}

void BM_BuildDescendingZel(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    zel::TDynamicBitset b;
    for (std::int32_t i = n; i-- > 0;) b.set(16 * i, true);
    benchmark::DoNotOptimize(b.chunks().data());
  }
  PerPosition(state, static_cast<double>(n));
}

void BM_BuildAscendingBoost(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    Boost b;
    for (std::size_t i = 0; i < n; ++i) {
      if (16 * i >= b.size()) b.resize(16 * i + 1);
      b.set(16 * i);
    }
    benchmark::DoNotOptimize(b.size());
  }
  PerPosition(state, static_cast<double>(n));
}

void BM_BuildAscendingRoaring(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    roaring_bitmap_t* r = roaring_bitmap_create();
    for (std::uint32_t i = 0; i < n; ++i) roaring_bitmap_add(r, 16 * i);
    benchmark::DoNotOptimize(r);
    roaring_bitmap_free(r);
  }
  PerPosition(state, static_cast<double>(n));
}

void AlgebraArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("and_or_xor")->Arg(kAnd)->Arg(kOr)->Arg(kXor);
}
void DensityArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("inverse_density")->Arg(2)->Arg(16)->Arg(256);
}
void SizeArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("positions")->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 20)->Arg(1 << 22);
}

BENCHMARK(BM_AlgebraZel)->Apply(AlgebraArgs);
BENCHMARK(BM_AlgebraBoost)->Apply(AlgebraArgs);
BENCHMARK(BM_AlgebraRoaring)->Apply(AlgebraArgs);
BENCHMARK(BM_CountZel);
BENCHMARK(BM_CountBoost);
BENCHMARK(BM_CountRoaring);
BENCHMARK(BM_WalkNextZel)->Apply(DensityArgs);
BENCHMARK(BM_WalkGetZel)->Apply(DensityArgs);
BENCHMARK(BM_WalkNextBoost)->Apply(DensityArgs);
BENCHMARK(BM_WalkNextRoaring)->Apply(DensityArgs);
BENCHMARK(BM_BuildAscendingZel)->Apply(SizeArgs);
BENCHMARK(BM_BuildDescendingZel)->Apply(SizeArgs);
BENCHMARK(BM_BuildAscendingBoost)->Apply(SizeArgs);
BENCHMARK(BM_BuildAscendingRoaring)->Apply(SizeArgs);

}  // namespace
