// SPDX-License-Identifier: MIT
// The word-at-a-time writer and reader against the generic bit-by-bit codes:
// same bytes, never a byte fetched ahead, bounded on damaged input.
#include "zelutils/packed_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zelutils/setcodec.h"

namespace {

using zel::detail::GolombParameter;
using zel::detail::MemoryBytes;
using zel::detail::MinimalBinaryRange;
using zel::detail::PackedBitReader;
using zel::detail::PackedBitWriter;

// Packs single bits from the least significant bit of each byte, as the
// codec's bit buffer does.
class LsbFirstBytes final : public zel::TBitEncoder {
 public:
  void EncodeBit(int bit) override {
    if (count_ % 8 == 0) bytes.push_back(0);
    if (bit != 0) bytes.back() = static_cast<std::uint8_t>(bytes.back() | (1u << (count_ % 8)));
    ++count_;
  }
  std::vector<std::uint8_t> bytes;

 private:
  std::size_t count_ = 0;
};

// Serves bytes from a vector and counts how many were asked for.
class CountingSource {
 public:
  static constexpr bool kMayReadAhead = false;

  explicit CountingSource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  bool Fetch(std::uint8_t& byte) {
    if (fetched >= bytes_.size()) return false;
    byte = bytes_[fetched++];
    return true;
  }
  std::size_t fetched = 0;

 private:
  const std::vector<std::uint8_t>& bytes_;
};

std::vector<std::uint8_t> AsVector(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

enum class Kind { kGamma, kDelta, kBinary, kGolomb };

struct Codeword {
  Kind kind;
  std::uint32_t value;
  std::uint32_t parameter;  // range or Golomb parameter
};

// Values spread over every bit length, parameters small and large.
std::vector<Codeword> RandomCodewords(std::uint32_t seed, std::size_t n) {
  std::mt19937 random(seed);
  auto anyLength = [&] {
    const int bits = static_cast<int>(random() % 32) + 1;
    const std::uint32_t top = std::uint32_t{1} << (bits - 1);
    return top | (static_cast<std::uint32_t>(random()) & (top - 1));
  };
  std::vector<Codeword> words;
  for (std::size_t i = 0; i < n; ++i) {
    switch (random() % 4) {
      case 0:
        words.push_back({Kind::kGamma, anyLength(), 0});
        break;
      case 1:
        words.push_back({Kind::kDelta, anyLength(), 0});
        break;
      case 2: {
        const std::uint32_t range = std::min<std::uint32_t>(anyLength(), 2147483648u);
        words.push_back({Kind::kBinary, static_cast<std::uint32_t>(random() % range) + 1, range});
        break;
      }
      default: {
        const std::uint32_t b =
            (random() % 3 == 0) ? anyLength() : static_cast<std::uint32_t>(random() % 300 + 1);
        const std::uint32_t value = static_cast<std::uint32_t>(random() % (40ull * b)) + 1;
        words.push_back({Kind::kGolomb, value, b});
      }
    }
  }
  return words;
}

void EncodeGeneric(LsbFirstBytes& sink, const Codeword& w) {
  switch (w.kind) {
    case Kind::kGamma:
      zel::GammaEncode(sink, w.value);
      break;
    case Kind::kDelta:
      zel::DeltaEncode(sink, w.value);
      break;
    case Kind::kBinary:
      zel::BinaryEncode(sink, w.value, w.parameter);
      break;
    case Kind::kGolomb:
      zel::GolombEncode(sink, w.value, w.parameter);
      break;
  }
}

std::uint32_t GenericLength(const Codeword& w) {
  switch (w.kind) {
    case Kind::kGamma:
      return zel::GammaLength(w.value);
    case Kind::kDelta:
      return zel::DeltaLength(w.value);
    case Kind::kBinary:
      return zel::BinaryLength(w.value, w.parameter);
    case Kind::kGolomb:
      return zel::GolombLength(w.value, w.parameter);
  }
  return 0;
}

void EncodePacked(PackedBitWriter& writer, const Codeword& w) {
  switch (w.kind) {
    case Kind::kGamma:
      writer.Gamma(w.value);
      break;
    case Kind::kDelta:
      writer.Delta(w.value);
      break;
    case Kind::kBinary:
      writer.Binary(w.value, MinimalBinaryRange(w.parameter));
      break;
    case Kind::kGolomb:
      writer.Golomb(w.value, GolombParameter(w.parameter));
      break;
  }
}

template <typename Source>
bool DecodePacked(PackedBitReader<Source>& reader, const Codeword& w, std::uint32_t& value) {
  switch (w.kind) {
    case Kind::kGamma:
      return reader.Gamma(value);
    case Kind::kDelta:
      return reader.Delta(value);
    case Kind::kBinary:
      return reader.Binary(MinimalBinaryRange(w.parameter), value);
    case Kind::kGolomb:
      return reader.Golomb(GolombParameter(w.parameter), 4294967295u, value);
  }
  return false;
}

TEST(PackedBitsTest, ReverseBits) {
  EXPECT_EQ(zel::detail::ReverseBits(0b1101, 4), 0b1011u);
  EXPECT_EQ(zel::detail::ReverseBits(1, 32), 0x80000000u);
  EXPECT_EQ(zel::detail::ReverseBits(0xFFFFFFFF, 0), 0u);
  EXPECT_EQ(zel::detail::ReverseBits(0xF0, 4), 0u);  // only the low bits count
}

TEST(PackedBitsTest, SameBytesAsTheGenericCodesAndReadsBackWithoutReadingAhead) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<Codeword> words = RandomCodewords(seed, 400);
    LsbFirstBytes generic;
    PackedBitWriter writer;
    std::vector<std::size_t> endBits;
    std::size_t bits = 0;
    for (const Codeword& w : words) {
      EncodeGeneric(generic, w);
      EncodePacked(writer, w);
      bits += GenericLength(w);
      ASSERT_EQ(writer.BitCount(), bits);
      ASSERT_EQ(writer.CompletedBytes(), bits / 8);
      endBits.push_back(bits);
    }
    const std::vector<std::uint8_t> packed = AsVector(writer.Finish());
    ASSERT_EQ(packed, generic.bytes);

    CountingSource source(packed);
    PackedBitReader<CountingSource> reader(source);
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::uint32_t value = 0;
      ASSERT_TRUE(DecodePacked(reader, words[i], value)) << i;
      ASSERT_EQ(value, words[i].value) << i;
      ASSERT_EQ(source.fetched, (endBits[i] + 7) / 8) << "fetched ahead after codeword " << i;
    }

    // From memory, where the reader takes bytes ahead and decodes Golomb
    // codewords by its faster path.
    MemoryBytes memory(packed.data(), packed.size());
    PackedBitReader<MemoryBytes> fast(memory);
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::uint32_t value = 0;
      ASSERT_TRUE(DecodePacked(fast, words[i], value)) << i;
      ASSERT_EQ(value, words[i].value) << i;
    }
  }
}

// count values of the Golomb code with the parameter b, each coded into
// generic: mostly of short buckets, one in farOneIn of a bucket from
// farBucket to farBucket + farSpread - 1 (or the largest value).
std::vector<std::uint32_t> RandomGolombValues(std::uint32_t b, int count, std::uint32_t farBucket,
                                              std::uint32_t farSpread, std::mt19937& random,
                                              LsbFirstBytes& generic, std::uint32_t farOneIn = 50) {
  std::geometric_distribution<std::uint32_t> buckets(0.4);
  std::vector<std::uint32_t> values;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t bucket = random() % farOneIn == 0
                                     ? static_cast<std::uint32_t>(farBucket + random() % farSpread)
                                     : buckets(random);
    values.push_back(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{bucket} * b + random() % b + 1, 4294967295u)));
    zel::GolombEncode(generic, values.back(), b);
  }
  return values;
}

// Runs of Golomb codewords through the one-lookup table, with the codewords
// it leaves (long buckets, refused values, the last bytes) read one by one:
// the values of the generic code, and the reader where the generic code
// ends each codeword.
TEST(PackedBitsTest, GolombRunOfShortCodewordsReadsTheGenericCodewords) {
  using zel::detail::GolombCodewordTable;
  for (const std::uint32_t b : {1u, 2u, 3u, 5u, 11u, 64u, 177u, 700u, 1000u}) {
    const MinimalBinaryRange range(b);
    if (!GolombCodewordTable::Serves(range)) continue;
    SCOPED_TRACE("b " + std::to_string(b));
    const GolombCodewordTable table(range);
    const GolombParameter parameter(b);
    std::mt19937 random(b);
    // Mostly short buckets, some far past the table's reach; 1 too, which
    // the run refuses.
    LsbFirstBytes generic;
    const std::vector<std::uint32_t> values = RandomGolombValues(b, 3000, 20, 20, random, generic);
    MemoryBytes memory(generic.bytes.data(), generic.bytes.size());
    PackedBitReader<MemoryBytes> reader(memory);
    std::vector<std::uint32_t> read;
    std::size_t byRun = 0;
    while (read.size() < values.size()) {
      const auto wanted = static_cast<std::uint32_t>(values.size() - read.size());
      const std::uint32_t taken =
          reader.GolombRunOfShortCodewords(table, wanted, [&](std::uint32_t value) {
            if (value < 2) return false;
            read.push_back(value);
            return true;
          });
      byRun += taken;
      if (taken == 0 && read.size() < values.size()) {
        std::uint32_t value = 0;
        ASSERT_TRUE(reader.Golomb(parameter, 4294967295u, value)) << read.size();
        read.push_back(value);
      }
    }
    EXPECT_EQ(read, values);
    // The run did the bulk of the work, and the reader ends where the
    // generic code does: nothing left but the last byte's unused bits.
    EXPECT_GT(byRun, values.size() / 2);
    std::uint32_t bit = 0;
    EXPECT_FALSE(reader.Take(8, bit));
  }
}

// count Golomb values of the parameter b from reader, by runs of gaps read
// by counting zeros of the lengths runLength() gives, and one codeword by
// Golomb wherever a run stops short: the codewords it refuses (the value 1,
// buckets longer than a run's bits, the last bytes). Fails the test when a
// run hands on a value of 1 or more than was wanted; `byRun` counts the
// values the runs read.
template <typename RunLength>
std::vector<std::uint32_t> ReadByBitScanRuns(PackedBitReader<MemoryBytes>& reader, std::uint32_t b,
                                             std::size_t count, RunLength runLength,
                                             std::size_t& byRun) {
  const MinimalBinaryRange range(b);
  const GolombParameter parameter(b);
  std::vector<std::uint32_t> read;
  std::uint64_t offset = 0;
  // The run refuses the value 1, which is no gap: offsets only grow.
  struct Sink {
    void operator()(std::uint64_t at) {
      read->push_back(static_cast<std::uint32_t>(at - last + 1));
      noGap = noGap || at == last;
      last = at;
    }
    std::vector<std::uint32_t>* read;
    std::uint64_t last;
    bool noGap;
  } sink{&read, 0, false};
  byRun = 0;
  while (read.size() < count) {
    const auto wanted = std::min(static_cast<std::uint32_t>(count - read.size()),
                                 static_cast<std::uint32_t>(runLength()));
    const std::uint32_t taken =
        reader.GolombGapsByBitScan(range, wanted, offset, std::uint64_t{1} << 62, sink);
    EXPECT_LE(taken, wanted);
    byRun += taken;
    if (taken < wanted && read.size() < count) {
      std::uint32_t value = 0;
      EXPECT_TRUE(reader.Golomb(parameter, 4294967295u, value)) << read.size();
      if (value == 0) break;
      read.push_back(value);
      offset += value - 1;
      sink.last = offset;
    }
  }
  EXPECT_FALSE(sink.noGap);
  return read;
}

// Runs of Golomb gaps read by counting zeros, with the codewords they leave
// read one by one: the values of the generic code, and the reader where the
// generic code ends each codeword; also across the pieces of its reversed
// copy, and from a reader that already holds some bits.
TEST(PackedBitsTest, GolombGapsByBitScanReadsTheGenericCodewords) {
  if (!zel::detail::CountsLeadingZerosFast()) GTEST_SKIP() << "the processor counts zeros slowly";
  for (const std::uint32_t b : {2u, 3u, 5u, 11u, 177u, 257u, 700u, 2839u, 65536u, 1000003u}) {
    SCOPED_TRACE("b " + std::to_string(b));
    std::mt19937 random(b);
    LsbFirstBytes generic;
    zel::BitsEncode(generic, 5, 3);  // the run starts inside a byte
    const std::vector<std::uint32_t> values = RandomGolombValues(b, 6000, 40, 30, random, generic);
    MemoryBytes memory(generic.bytes.data(), generic.bytes.size());
    PackedBitReader<MemoryBytes> reader(memory);
    std::uint32_t first = 0;
    ASSERT_TRUE(reader.Take(3, first));
    std::size_t byRun = 0;
    // Runs of every length, most of them short of the end.
    EXPECT_EQ(ReadByBitScanRuns(
                  reader, b, values.size(), [&] { return 4 + random() % 3000; }, byRun),
              values);
    EXPECT_GT(byRun, values.size() / 2);
    std::uint32_t bit = 0;
    EXPECT_FALSE(reader.Take(8, bit));
  }
}

// Short inputs read by one run each, in which groups of codewords outgrow
// the bits of a refill now and then (a bucket of 20 to 39 zeros, which a
// codeword-by-codeword read takes after a refill of its own): the run
// stays inside the input's bytes and reads the generic code's values to
// its end.
TEST(PackedBitsTest, GolombGapsByBitScanReadsLongBucketsToTheEndOfTheInput) {
  if (!zel::detail::CountsLeadingZerosFast()) GTEST_SKIP() << "the processor counts zeros slowly";
  for (const std::uint32_t b : {177u, 700u, 2839u, 65536u}) {
    for (int count = 4; count < 120; ++count) {
      SCOPED_TRACE("b " + std::to_string(b) + ", " + std::to_string(count) + " values");
      std::mt19937 random(b + static_cast<std::uint32_t>(count));
      LsbFirstBytes generic;
      const std::vector<std::uint32_t> values =
          RandomGolombValues(b, count, 20, 20, random, generic, 5);
      MemoryBytes memory(generic.bytes.data(), generic.bytes.size());
      PackedBitReader<MemoryBytes> reader(memory);
      std::size_t byRun = 0;
      ASSERT_EQ(ReadByBitScanRuns(
                    reader, b, values.size(), [] { return 1000u; }, byRun),
                values);
    }
  }
}

// A run by counting zeros stops at the first gap that leaves the window
// (limit), leaving it unread: the next read gets it.
TEST(PackedBitsTest, GolombGapsByBitScanStopsAtTheLimit) {
  if (!zel::detail::CountsLeadingZerosFast()) GTEST_SKIP() << "the processor counts zeros slowly";
  const std::uint32_t b = 300;
  LsbFirstBytes generic;
  for (int i = 0; i < 100; ++i) zel::GolombEncode(generic, 400, b);
  MemoryBytes memory(generic.bytes.data(), generic.bytes.size());
  PackedBitReader<MemoryBytes> reader(memory);
  std::uint64_t offset = 0;
  std::vector<std::uint64_t> offsets;
  struct Sink {
    void operator()(std::uint64_t at) { offsets->push_back(at); }
    std::vector<std::uint64_t>* offsets;
  } sink{&offsets};
  // Offsets 399, 798, ...; the limit admits the tenth, not the eleventh.
  EXPECT_EQ(reader.GolombGapsByBitScan(MinimalBinaryRange(b), 100, offset, 10 * 399 + 1, sink),
            10u);
  EXPECT_EQ(offset, 10u * 399);
  ASSERT_EQ(offsets.size(), 10u);
  std::uint32_t value = 0;
  ASSERT_TRUE(reader.Golomb(GolombParameter(b), 4294967295u, value));
  EXPECT_EQ(value, 400u);
}

// Runs of Golomb codewords written with each kind of table (whole
// codewords by value, offsets' codewords, none) and as gaps between
// ascending values: the bytes of the generic code, also for values past
// the tables' reach, and for runs of either length.
TEST(PackedBitsTest, GolombRunsWriteTheGenericBytes) {
  using zel::detail::GolombCodes;
  using zel::detail::GolombOffsetCodes;
  using zel::detail::GolombValueCodes;
  for (const std::uint32_t b : {1u, 2u, 11u, 177u, 512u, 513u, 2839u, 100000u}) {
    const MinimalBinaryRange range(b);
    std::vector<GolombCodes> kinds(3, GolombCodes(b));
    const GolombValueCodes valueCodes(GolombValueCodes::Serves(b) ? range : MinimalBinaryRange(1));
    const GolombOffsetCodes offsetCodes(GolombOffsetCodes::Serves(range) ? range
                                                                         : MinimalBinaryRange(1));
    if (GolombValueCodes::Serves(b)) kinds[1].values = &valueCodes;
    if (GolombOffsetCodes::Serves(range)) kinds[2].offsets = &offsetCodes;
    for (const std::size_t count : {std::size_t{3}, std::size_t{20000}}) {
      std::mt19937 random(b);
      std::geometric_distribution<std::uint32_t> buckets(0.5);
      std::vector<std::uint32_t> values;
      std::vector<std::uint32_t> ascending{7};
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bucket =
            random() % 100 == 0 ? static_cast<std::uint32_t>(20 + random() % 30) : buckets(random);
        values.push_back(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{bucket} * b + random() % b + 1, 4000000000u)));
        ascending.push_back(ascending.back() + values.back() - 1);
      }
      LsbFirstBytes expected;
      expected.EncodeBit(1);
      expected.EncodeBit(0);
      expected.EncodeBit(1);
      for (std::uint32_t value : values) zel::GolombEncode(expected, value, b);
      for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
        SCOPED_TRACE("b " + std::to_string(b) + ", count " + std::to_string(count) + ", table " +
                     std::to_string(kind));
        PackedBitWriter run;
        run.Append(5, 3);  // a run that starts inside a byte
        run.GolombRun(values.data(), values.size(), kinds[kind]);
        PackedBitWriter gaps;
        gaps.Append(5, 3);
        gaps.GolombGapRun(ascending.data(), ascending.size(), kinds[kind]);
        EXPECT_EQ(AsVector(run.Finish()), expected.bytes);
        EXPECT_EQ(AsVector(gaps.Finish()), expected.bytes);
      }
    }
  }
}

TEST(PackedBitsTest, GolombBucketsWithoutDivision) {
  for (std::uint32_t b : {2u, 3u, 7u, 177u, 2839u, 65537u, 2147483647u, 2147483648u, 4294967295u}) {
    const GolombParameter parameter(b);
    for (std::uint32_t offset :
         {0u, 1u, b - 1, b, b + 1, 2 * b - 1, 4294967295u / b * b - 1, 4294967294u, 4294967295u})
      ASSERT_EQ(parameter.Bucket(offset), offset / b) << b << " " << offset;
  }
  EXPECT_EQ(GolombParameter(1).Bucket(12345), 12345u);
}

TEST(PackedBitsTest, LongUnaryRunsCrossManyBytes) {
  PackedBitWriter writer;
  writer.Golomb(1000, GolombParameter(1));  // 999 zeros and a one
  writer.Golomb(5, GolombParameter(2));
  const std::vector<std::uint8_t> packed = AsVector(writer.Finish());
  CountingSource source(packed);
  PackedBitReader<CountingSource> reader(source);
  std::uint32_t value = 0;
  ASSERT_TRUE(reader.Golomb(GolombParameter(1), 1000, value));
  EXPECT_EQ(value, 1000u);
  ASSERT_TRUE(reader.Golomb(GolombParameter(2), 5, value));
  EXPECT_EQ(value, 5u);
}

TEST(PackedBitsTest, DamagedInputEndsTheRead) {
  const std::vector<std::uint8_t> zeros(100, 0);
  {
    CountingSource source(zeros);
    PackedBitReader<CountingSource> reader(source);
    std::uint32_t value = 0;
    EXPECT_FALSE(reader.Gamma(value));  // a prefix of more than 31 zeros
    EXPECT_LE(source.fetched, 5u);
    EXPECT_TRUE(reader.Failed());
    EXPECT_FALSE(reader.Take(1, value));  // stays failed
  }
  {
    CountingSource source(zeros);
    PackedBitReader<CountingSource> reader(source);
    std::uint32_t value = 0;
    EXPECT_FALSE(reader.Golomb(GolombParameter(4), 40, value));  // at most 9 zeros allowed
    EXPECT_LE(source.fetched, 2u);
  }
  {
    // A delta codeword whose length part announces 33 bits.
    LsbFirstBytes generic;
    zel::GammaEncode(generic, 33);
    CountingSource source(generic.bytes);
    PackedBitReader<CountingSource> reader(source);
    std::uint32_t value = 0;
    EXPECT_FALSE(reader.Delta(value));
  }
  {
    // A Golomb value above the bound, with a short unary part.
    PackedBitWriter writer;
    writer.Golomb(10, GolombParameter(8));
    const std::vector<std::uint8_t> packed = AsVector(writer.Finish());
    CountingSource source(packed);
    PackedBitReader<CountingSource> reader(source);
    std::uint32_t value = 0;
    EXPECT_FALSE(reader.Golomb(GolombParameter(8), 9, value));
  }
  {
    // Input that ends inside a codeword.
    const std::vector<std::uint8_t> none;
    CountingSource source(none);
    PackedBitReader<CountingSource> reader(source);
    std::uint32_t value = 0;
    EXPECT_FALSE(reader.Delta(value));
  }
}

}  // namespace
