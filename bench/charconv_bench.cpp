// SPDX-License-Identifier: MIT
// The table-driven string comparisons beside the C library's, on 1 KiB
// strings that are equal up to their last byte, so that every call walks the
// whole string.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstring>
#include <random>
#include <string>

#include "zelutils/charconv.h"

namespace {

constexpr std::size_t kLength = 1024;

struct Pair {
  std::string a;
  std::string b;
};

// Random letters, digits and spaces; b differs from a in the last byte only.
Pair MakePair() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
  std::mt19937 random(1);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  Pair pair{std::string(kLength, ' '), {}};
  for (char& c : pair.a) c = kAlphabet[pick(random)];
  pair.a.back() = 'a';
  pair.b = pair.a;
  pair.b.back() = 'b';
  return pair;
}

template <typename Compare>
void CompareBench(benchmark::State& state, Compare compare) {
  const Pair pair = MakePair();
  for (auto _ : state) {
    const char* a = pair.a.c_str();
    const char* b = pair.b.c_str();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(compare(a, b));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLength));
}

void BM_StriCmp(benchmark::State& state) {
  CompareBench(state, [](const char* a, const char* b) { return zel::CharConvert::StriCmp(a, b); });
}
void BM_strcasecmp(benchmark::State& state) {
  CompareBench(state, [](const char* a, const char* b) { return strcasecmp(a, b); });
}
void BM_StrLexCmp(benchmark::State& state) {
  CompareBench(state,
               [](const char* a, const char* b) { return zel::CharConvert::StrLexCmp(a, b); });
}
void BM_strcmp(benchmark::State& state) {
  CompareBench(state, [](const char* a, const char* b) { return std::strcmp(a, b); });
}

BENCHMARK(BM_StriCmp);
BENCHMARK(BM_strcasecmp);
BENCHMARK(BM_StrLexCmp);
BENCHMARK(BM_strcmp);

}  // namespace
