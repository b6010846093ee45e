// SPDX-License-Identifier: MIT
// The dynamic bitset against boost::dynamic_bitset and CRoaring on the same
// data: set algebra, predicates and counting over dense windows of 2^24
// positions, walking every set position, building a set one position at a
// time; beside them the plain loops over an array of words that bound what
// a walk or a count can reach.
#include <benchmark/benchmark.h>
#include <roaring/roaring.h>

#include <algorithm>
#include <bit>
#include <boost/dynamic_bitset.hpp>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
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

// The chunks of the bitset of the given positions as 64-bit words: what a
// plain array of bits holds.
std::vector<std::uint64_t> PlainWindowOf(const std::vector<std::int32_t>& positions) {
  const zel::TDynamicBitset b = Zel(positions);
  std::vector<std::uint64_t> words((b.chunks().size() + 1) / 2);
  std::memcpy(words.data(), b.chunks().data(), b.chunks().size() * 4);
  return words;
}

// One popcount pass over the words with four running sums, built for the
// processor's popcount instruction: the limit of any count over a window.
[[gnu::target("popcnt")]] std::uint64_t PopcountPass(const std::vector<std::uint64_t>& words) {
  std::uint64_t sums[4] = {};
  std::size_t i = 0;
  for (; i + 4 <= words.size(); i += 4)
    for (std::size_t k = 0; k < 4; ++k)
      sums[k] += static_cast<std::uint64_t>(std::popcount(words[i + k]));
  for (; i < words.size(); ++i) sums[0] += static_cast<std::uint64_t>(std::popcount(words[i]));
  return sums[0] + sums[1] + sums[2] + sums[3];
}

void BM_CountPopcountLoop(benchmark::State& state) {
  const auto words = PlainWindowOf(RandomPositions(2, 1));
  for (auto _ : state) benchmark::DoNotOptimize(PopcountPass(words));
  PerChunk(state);
}

void BM_CountZel(benchmark::State& state) {
  const zel::TDynamicBitset a = Zel(RandomPositions(2, 1));
  for (auto _ : state) benchmark::DoNotOptimize(a.count(0, kPositions));
  PerChunk(state);
}

void BM_CountWholeZel(benchmark::State& state) {
  const zel::TDynamicBitset a = Zel(RandomPositions(2, 1));
  for (auto _ : state) benchmark::DoNotOptimize(a.count());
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

// Times walk(set), which sums the set positions of a set that make builds
// from the random positions at the density that the argument names.
template <typename Make, typename Walk>
void WalkEveryPosition(benchmark::State& state, Make make, Walk walk) {
  const auto positions = RandomPositions(static_cast<int>(state.range(0)), 3);
  const auto set = make(positions);
  for (auto _ : state) benchmark::DoNotOptimize(walk(set));
  PerPosition(state, static_cast<double>(positions.size()));
}

using RoaringPtr = std::unique_ptr<roaring_bitmap_t, decltype(&roaring_bitmap_free)>;
RoaringPtr RoaringPtrOf(const std::vector<std::int32_t>& positions) {
  return {RoaringOf(positions), &roaring_bitmap_free};
}

void BM_WalkNextZel(benchmark::State& state) {
  WalkEveryPosition(state, Zel, [](const zel::TDynamicBitset& a) {
    std::int64_t sum = 0;
    for (std::int32_t p = a.nextbitset(0); p != -1; p = a.nextbitset(p + 1)) sum += p;
    return sum;
  });
}

void BM_WalkGetZel(benchmark::State& state) {
  WalkEveryPosition(state, Zel, [](const zel::TDynamicBitset& a) {
    std::int64_t sum = 0;
    for (std::int32_t i = 0, p = a.get(0); p != -1; p = a.get(++i)) sum += p;
    return sum;
  });
}

void BM_WalkNextBoost(benchmark::State& state) {
  WalkEveryPosition(state, BoostOf, [](const Boost& a) {
    std::int64_t sum = 0;
    for (std::size_t p = a.find_first(); p != Boost::npos; p = a.find_next(p))
      sum += static_cast<std::int64_t>(p);
    return sum;
  });
}

void BM_WalkNextRoaring(benchmark::State& state) {
  WalkEveryPosition(state, RoaringPtrOf, [](const RoaringPtr& a) {
    std::int64_t sum = 0;
    roaring_uint32_iterator_t* it = roaring_create_iterator(a.get());
    for (; it->has_value; roaring_advance_uint32_iterator(it)) sum += it->current_value;
    roaring_free_uint32_iterator(it);
    return sum;
  });
}

// nextbitset's walk on CRoaring: each step seeks the smallest position
// >= p + 1 knowing nothing but p, as nextbitset does, where the iterator
// above keeps its place between steps.
void BM_SeekNextRoaring(benchmark::State& state) {
  WalkEveryPosition(state, RoaringPtrOf, [](const RoaringPtr& a) {
    std::int64_t sum = 0;
    roaring_uint32_iterator_t* it = roaring_create_iterator(a.get());
    while (it->has_value) {
      const std::uint32_t p = it->current_value;
      sum += p;
      if (!roaring_move_uint32_iterator_equalorlarger(it, p + 1)) break;
    }
    roaring_free_uint32_iterator(it);
    return sum;
  });
}

// nextbitset's question asked of the plain window, inline, with no call:
// the word that holds p + 1 from its bit on, then count-zeros over the
// words after it up to the first that is not 0.
void BM_SeekNextWordLoop(benchmark::State& state) {
  WalkEveryPosition(
      state, PlainWindowOf,
      [](const std::vector<std::uint64_t>& words) {
        std::int64_t sum = 0;
        auto next = [&](std::size_t from) -> std::int64_t {
          std::size_t i = from / 64;
          if (i >= words.size()) return -1;
          if (const std::uint64_t rest = words[i] >> (from % 64))
            return static_cast<std::int64_t>(from) + std::countr_zero(rest);
          while (++i < words.size())
            if (words[i] != 0) return static_cast<std::int64_t>(64 * i) + std::countr_zero(words[i]);
          return -1;
        };
        for (std::int64_t p = next(0); p != -1; p = next(static_cast<std::size_t>(p) + 1)) sum += p;
        return sum;
      });
}

// Range-for over every set position; the argument is the inverse density.
void BM_IterateZel(benchmark::State& state) {
  WalkEveryPosition(state, Zel, [](const zel::TDynamicBitset& a) {
    std::int64_t sum = 0;
    for (std::int32_t p : a) sum += p;
    return sum;
  });
}

void BM_IterateDownZel(benchmark::State& state) {
  WalkEveryPosition(state, Zel, [](const zel::TDynamicBitset& a) {
    std::int64_t sum = 0;
    for (auto it = a.rbegin(); it != a.rend(); ++it) sum += *it;
    return sum;
  });
}

// The plain loop over an array of words: count-zeros, clear the lowest bit.
void BM_IterateWordLoop(benchmark::State& state) {
  WalkEveryPosition(
      state, PlainWindowOf,
      [](const std::vector<std::uint64_t>& words) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < words.size(); ++i)
          for (std::uint64_t w = words[i]; w != 0; w &= w - 1)
            sum += static_cast<std::int64_t>(64 * i) + std::countr_zero(w);
        return sum;
      });
}

// One popcount pass over the same window, per set position: at low
// densities the limit of any walk over a plain window.
void BM_IteratePopcountPass(benchmark::State& state) {
  WalkEveryPosition(
      state, PlainWindowOf, PopcountPass);
}

// Predicates; the argument says where the answer lies: 0 at the end of the
// window (every chunk read), 1 in its first chunks --------------------------------

using PositionPair = std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>>;

// Two sets at density 1/16 that share no position (0) or many (1).
PositionPair IntersectOperands(std::int64_t where) {
  auto a = RandomPositions(16, 4);
  auto b = RandomPositions(16, 5);
  if (where == 0) {
    for (auto& p : a) p &= ~1;  // a even, b odd
    for (auto& p : b) p |= 1;
  }
  return {a, b};
}

// A set at density 1/16 and one that holds it (0), or one that misses its
// first position (1).
PositionPair SubsetOperands(std::int64_t where) {
  const auto a = RandomPositions(16, 6);
  const auto more = RandomPositions(16, 7);
  std::vector<std::int32_t> b;
  std::set_union(a.begin(), a.end(), more.begin(), more.end(), std::back_inserter(b));
  if (where == 1) b.erase(std::find(b.begin(), b.end(), a.front()));
  return {a, b};
}

// Times question(a, b) on the two sets that make builds from the operands.
template <typename Make, typename Question>
void AskOfPair(benchmark::State& state, const PositionPair& operands, Make make,
               Question question) {
  const auto a = make(operands.first);
  const auto b = make(operands.second);
  for (auto _ : state) benchmark::DoNotOptimize(question(a, b));
  PerChunk(state);
}

void BM_IntersectsZel(benchmark::State& state) {
  AskOfPair(state, IntersectOperands(state.range(0)), Zel,
            [](const auto& a, const auto& b) { return a.intersects(b); });
}

// What a caller writes without intersects: the temporary is built in the
// timed loop, as it would be in use.
void BM_IntersectsByAndAny(benchmark::State& state) {
  AskOfPair(state, IntersectOperands(state.range(0)), Zel,
            [](const auto& a, const auto& b) { return (a & b).any(); });
}

void BM_IntersectsBoost(benchmark::State& state) {
  AskOfPair(state, IntersectOperands(state.range(0)), BoostOf,
            [](const auto& a, const auto& b) { return a.intersects(b); });
}

void BM_IntersectsRoaring(benchmark::State& state) {
  AskOfPair(
      state, IntersectOperands(state.range(0)), RoaringPtrOf,
      [](const auto& a, const auto& b) { return roaring_bitmap_intersect(a.get(), b.get()); });
}

void BM_IsSubsetOfZel(benchmark::State& state) {
  AskOfPair(state, SubsetOperands(state.range(0)), Zel,
            [](const auto& a, const auto& b) { return a.is_subset_of(b); });
}

void BM_IsSubsetOfByAndnotNone(benchmark::State& state) {
  AskOfPair(state, SubsetOperands(state.range(0)), Zel,
            [](const auto& a, const auto& b) { return zel::TDynamicBitset(a).andnot(b).none(); });
}

void BM_IsSubsetOfBoost(benchmark::State& state) {
  AskOfPair(state, SubsetOperands(state.range(0)), BoostOf,
            [](const auto& a, const auto& b) { return a.is_subset_of(b); });
}

void BM_IsSubsetOfRoaring(benchmark::State& state) {
  AskOfPair(state, SubsetOperands(state.range(0)), RoaringPtrOf, [](const auto& a, const auto& b) {
    return roaring_bitmap_is_subset(a.get(), b.get());
  });
}

// The bare loop that bounds a whole pass of intersects: a[i] & b[i] OR-ed
// into one sum over two arrays of words as large as the windows, with no
// early stop. Built three ways: without vector instructions, as the
// compiler vectorises it for the baseline processor (SSE2), and for AVX2.
enum WordLoop { kScalar, kBaseline, kAvx2 };

#if defined(__clang__)
#define ZEL_BENCH_NO_VECTORS
#define ZEL_BENCH_NO_VECTORS_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#else
#define ZEL_BENCH_NO_VECTORS [[gnu::optimize("no-tree-vectorize")]]
#define ZEL_BENCH_NO_VECTORS_LOOP
#endif

ZEL_BENCH_NO_VECTORS bool AnyBothScalar(const std::uint64_t* a, const std::uint64_t* b,
                                        std::size_t n) {
  std::uint64_t sum = 0;
  ZEL_BENCH_NO_VECTORS_LOOP
  for (std::size_t i = 0; i < n; ++i) sum |= a[i] & b[i];
  return sum != 0;
}

bool AnyBothBaseline(const std::uint64_t* a, const std::uint64_t* b, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum |= a[i] & b[i];
  return sum != 0;
}

[[gnu::target("avx2")]] bool AnyBothAvx2(const std::uint64_t* a, const std::uint64_t* b,
                                         std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum |= a[i] & b[i];
  return sum != 0;
}

void BM_IntersectsWordLoop(benchmark::State& state) {
  const auto [a, b] = IntersectOperands(0);
  const auto x = PlainWindowOf(a);
  const auto y = PlainWindowOf(b);
  const auto loop = state.range(0) == kScalar     ? AnyBothScalar
                    : state.range(0) == kBaseline ? AnyBothBaseline
                                                  : AnyBothAvx2;
  if (state.range(0) == kAvx2 && !__builtin_cpu_supports("avx2"))
    return state.SkipWithError("the processor has no AVX2");
  for (auto _ : state) benchmark::DoNotOptimize(loop(x.data(), y.data(), x.size()));
  PerChunk(state);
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
  b->ArgName("inverse_density")->Arg(2)->Arg(16)->Arg(256)->Arg(4096);
}
void AnswerArgs(benchmark::internal::Benchmark* b) { b->ArgName("answer_early")->Arg(0)->Arg(1); }
void SizeArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("positions")->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 20)->Arg(1 << 22);
}

BENCHMARK(BM_AlgebraZel)->Apply(AlgebraArgs);
BENCHMARK(BM_AlgebraBoost)->Apply(AlgebraArgs);
BENCHMARK(BM_AlgebraRoaring)->Apply(AlgebraArgs);
BENCHMARK(BM_CountPopcountLoop);
BENCHMARK(BM_CountZel);
BENCHMARK(BM_CountWholeZel);
BENCHMARK(BM_CountBoost);
BENCHMARK(BM_CountRoaring);
BENCHMARK(BM_WalkNextZel)->Apply(DensityArgs);
BENCHMARK(BM_WalkGetZel)->Apply(DensityArgs);
BENCHMARK(BM_WalkNextBoost)->Apply(DensityArgs);
BENCHMARK(BM_WalkNextRoaring)->Apply(DensityArgs);
BENCHMARK(BM_SeekNextRoaring)->Apply(DensityArgs);
BENCHMARK(BM_SeekNextWordLoop)->Apply(DensityArgs);
BENCHMARK(BM_IterateZel)->Apply(DensityArgs);
BENCHMARK(BM_IterateDownZel)->Apply(DensityArgs);
BENCHMARK(BM_IterateWordLoop)->Apply(DensityArgs);
BENCHMARK(BM_IteratePopcountPass)->Apply(DensityArgs);
BENCHMARK(BM_IntersectsZel)->Apply(AnswerArgs);
BENCHMARK(BM_IntersectsByAndAny)->Apply(AnswerArgs);
BENCHMARK(BM_IntersectsBoost)->Apply(AnswerArgs);
BENCHMARK(BM_IntersectsRoaring)->Apply(AnswerArgs);
BENCHMARK(BM_IntersectsWordLoop)
    ->ArgName("scalar_sse2_avx2")
    ->Arg(kScalar)
    ->Arg(kBaseline)
    ->Arg(kAvx2);
BENCHMARK(BM_IsSubsetOfZel)->Apply(AnswerArgs);
BENCHMARK(BM_IsSubsetOfByAndnotNone)->Apply(AnswerArgs);
BENCHMARK(BM_IsSubsetOfBoost)->Apply(AnswerArgs);
BENCHMARK(BM_IsSubsetOfRoaring)->Apply(AnswerArgs);
BENCHMARK(BM_BuildAscendingZel)->Apply(SizeArgs);
BENCHMARK(BM_BuildDescendingZel)->Apply(SizeArgs);
BENCHMARK(BM_BuildAscendingBoost)->Apply(SizeArgs);
BENCHMARK(BM_BuildAscendingRoaring)->Apply(SizeArgs);

}  // namespace
