// SPDX-License-Identifier: MIT
// Encoding and decoding of each code through a minimal in-memory sink and
// source, per codeword.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "zelutils/setcodec.h"

namespace {

// Packs bits into 64-bit words, most significant first; reads them back.
class WordBits final : public zel::TBitEncoder, public zel::TBitDecoder {
 public:
  // A new zero word is added whenever the last one is full, so a 0 bit only has to advance the
  // count. Bit number 65 goes to word 1, at shift 63 - 1 = 62.
  void EncodeBit(int bit) override {
    if (written_ % 64 == 0) words_.push_back(0);
    if (bit != 0) words_.back() |= std::uint64_t{1} << (63 - written_ % 64);
    ++written_;
  }

  // The first bit read becomes the most significant: 1, 0, 1 gives 5. With n = 0 the result is 0
  // and nothing is consumed. n may be at most 32, and the bits must have been written before.
  std::uint32_t DecodeBit(int n) override {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++read_)
      value =
          (value << 1) | static_cast<std::uint32_t>((words_[read_ / 64] >> (63 - read_ % 64)) & 1);
    return value;
  }

  void Rewind() { read_ = 0; }
  // Clearing a vector keeps its capacity, so after the first pass the encoders are timed without
  // allocations.
  void Clear() {
    words_.clear();
    written_ = 0;
    read_ = 0;
  }

 private:
  std::vector<std::uint64_t> words_;
  std::size_t written_ = 0;
  std::size_t read_ = 0;
};

// Values that look like the gaps of a set of density 1/16.
std::vector<std::uint32_t> Gaps() {
  std::mt19937 random(42);
  std::geometric_distribution<std::uint32_t> gap(1.0 / 16);
  std::vector<std::uint32_t> values(4096);
  // The distribution starts at 0 with mean 15. Adding 1 gives gaps of at least 1 with mean 16, as
  // codes such as gamma have no codeword for 0.
  for (auto& v : values) v = gap(random) + 1;
  return values;
}

template <typename Encode>
void EncodeBench(benchmark::State& state, Encode encode) {
  const std::vector<std::uint32_t> values = Gaps();
  WordBits bits;
  for (auto _ : state) {
    bits.Clear();
    for (std::uint32_t v : values) encode(bits, v);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
  state.counters["ns/codeword"] = benchmark::Counter(
      static_cast<double>(values.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename Encode, typename Decode>
void DecodeBench(benchmark::State& state, Encode encode, Decode decode) {
  const std::vector<std::uint32_t> values = Gaps();
  WordBits bits;
  // Encoded once, outside the timing; each pass rewinds and reads the same bits.
  for (std::uint32_t v : values) encode(bits, v);
  for (auto _ : state) {
    bits.Rewind();
    std::uint32_t sum = 0;
    // The bits carry no end mark, so exactly as many values are decoded as were encoded.
    for (std::size_t i = 0; i < values.size(); ++i) sum += decode(bits);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
  state.counters["ns/codeword"] = benchmark::Counter(
      static_cast<double>(values.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The call arguments are pasted into lambdas, so they must name the stream s and the value v. The
// last BENCHMARK has no semicolon; the line using the macro supplies it.
#define ZEL_CODE_BENCHMARKS(name, encodeCall, decodeCall)                         \
  void BM_##name##Encode(benchmark::State& state) {                               \
    EncodeBench(state, [](zel::TBitEncoder& s, std::uint32_t v) { encodeCall; }); \
  }                                                                               \
  void BM_##name##Decode(benchmark::State& state) {                               \
    DecodeBench(                                                                  \
        state, [](zel::TBitEncoder& s, std::uint32_t v) { encodeCall; },          \
        [](zel::TBitDecoder& s) { return decodeCall; });                          \
  }                                                                               \
  BENCHMARK(BM_##name##Encode);                                                   \
  BENCHMARK(BM_##name##Decode)

ZEL_CODE_BENCHMARKS(Unary, zel::UnaryEncode(s, v), zel::UnaryDecode(s));
ZEL_CODE_BENCHMARKS(Bits, zel::BitsEncode(s, v, 12), zel::BitsDecode(s, 12));
// Maps the values into 1 to 1000, the range given to the code: 1000 becomes 1 and 999 becomes
// 1000.
ZEL_CODE_BENCHMARKS(Binary, zel::BinaryEncode(s, v % 1000 + 1, 1000), zel::BinaryDecode(s, 1000));
ZEL_CODE_BENCHMARKS(Gamma, zel::GammaEncode(s, v), zel::GammaDecode(s));
ZEL_CODE_BENCHMARKS(Delta, zel::DeltaEncode(s, v), zel::DeltaDecode(s));
// Both sides need the same parameter. 11 is close to ln 2 times the mean gap, 0.693 * 16 = 11.09.
ZEL_CODE_BENCHMARKS(Golomb, zel::GolombEncode(s, v, 11), zel::GolombDecode(s, 11));
ZEL_CODE_BENCHMARKS(SkewedGolomb, zel::SkewedGolombEncode(s, v, 11),
                    zel::SkewedGolombDecode(s, 11));

}  // namespace
