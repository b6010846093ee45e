// SPDX-License-Identifier: MIT
// Compression of bitsets into the codec's form and expansion from its
// buffer or a stream: the golden forms byte for byte, round trips, and
// damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/dynbset_check.h"
#include "support/golden_forms.h"
#include "support/random_bitsets.h"
#include "support/stream_testing.h"
#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"
#include "zelutils/setcodec.h"

namespace {

using zel::TBinaryInStream;
using zel::TDynamicBitset;
using zel::TDynsetCodec;
using zel::testing::GoldenForm;
using zel::testing::IsConsistent;
using zel::testing::RandomBitset;
using zel::testing::SameRepresentation;

std::string BytesOf(const TDynsetCodec& codec) {
  const auto bytes = codec.Bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TDynamicBitset Positions(std::initializer_list<std::int32_t> positions) {
  TDynamicBitset bits;
  for (std::int32_t p : positions) bits.set(p, true);
  return bits;
}

// {0, 31} in the window of chunk 0, with the lower value 1.
TDynamicBitset LowerOneWithEnds() {
  TDynamicBitset bits;
  bits.set(0, 32, true);
  bits.set(1, 30, false);
  return bits;
}

// Expands form (whose first byte is nonzero) from a stream into bits.
bool LoadForm(const std::string& form, TDynamicBitset& bits) {
  std::stringbuf buffer(form);
  TBinaryInStream in(&buffer);
  TDynsetCodec codec;
  codec.LoadFrom(in, bits);
  return !in.fail();
}

TEST(CompressTest, WorkedExamplesByteForByte) {
  struct Case {
    const char* file;
    TDynamicBitset bits;
    std::uint32_t bufferSize;  // trimmed to the byte after the last whole one
  };
  const Case cases[] = {
      {"compressed_3_5_10_20.bin", Positions({3, 5, 10, 20}), 6},  // 40 bits
      {"compressed_lower1_0_31.bin", LowerOneWithEnds(), 5},       // 34 bits
      {"compressed_empty.bin", TDynamicBitset(), 1},               // 4 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TDynsetCodec codec;
    ASSERT_TRUE(codec.Compress(c.bits));
    const std::string golden = GoldenForm(c.file);
    EXPECT_EQ(BytesOf(codec), golden);
    EXPECT_EQ(codec.binaryStoreSize(), golden.size());
    EXPECT_EQ(codec.BufferSize(), c.bufferSize);

    TDynamicBitset back;
    codec.Uncompress(back);
    EXPECT_TRUE(SameRepresentation(back, c.bits));
    EXPECT_TRUE(IsConsistent(back));
  }
}

// A form written bit by bit with the generic codes, through EncodeBit, with
// the Golomb parameter computed here: the reference for Compress.
struct GenericForm {
  std::string bytes;
  std::size_t bits = 0;  // its length
  std::uint32_t golombParameter = 0;
  // Whether, after some gap, the completed bytes passed the packed size of
  // the stored chunks: the point at which Compress gives up.
  bool abandoned = false;
};

// The bytes that chunks take packed as runs: 9, then 5 for each run of 2
// to 127 equal chunks, and the chunks between runs in groups of at most
// 127, each group 1 byte plus 4 per chunk.
std::uint32_t PackedSize(std::span<const std::uint32_t> chunks) {
  std::uint32_t total = 9;
  std::uint32_t single = 0;
  auto addSingles = [&] {
    for (; single > 0; single -= std::min(single, 127u)) total += 1 + 4 * std::min(single, 127u);
  };
  for (std::size_t i = 0; i < chunks.size();) {
    std::size_t run = 1;
    while (run < 127 && i + run < chunks.size() && chunks[i + run] == chunks[i]) ++run;
    if (run == 1) {
      ++single;
    } else {
      addSingles();
      total += 5;
    }
    i += run;
  }
  addSingles();
  return total;
}

GenericForm EncodeGenerically(const TDynamicBitset& bits) {
  const std::int64_t first = std::int64_t{bits.lowerlimit()} * 32;
  const std::int64_t size = static_cast<std::int64_t>(bits.chunks().size()) * 32;
  std::vector<std::int64_t> positions;
  for (std::int64_t p = first; p < first + size; ++p)
    if (bits.test(static_cast<std::int32_t>(p))) positions.push_back(p);

  GenericForm form;
  TDynsetCodec sink;
  std::uint32_t count = 0;
  const bool lower = bits.lowervalue();
  const bool upper = bits.uppervalue();
  zel::BitsEncode(sink, lower || upper ? (lower ? 2u : 0u) | (upper ? 1u : 0u) : 1u,
                  lower || upper ? 3 : 1, count);
  zel::DeltaEncode(sink, static_cast<std::uint32_t>(first + 1), count);
  zel::DeltaEncode(sink, static_cast<std::uint32_t>(size + 1), count);
  zel::DeltaEncode(sink, static_cast<std::uint32_t>(positions.size() + 1), count);
  if (!positions.empty())
    zel::DeltaEncode(sink, static_cast<std::uint32_t>(positions[0] + 1), count);
  if (positions.size() >= 2) {
    const double mean = static_cast<double>(positions.back() - positions.front()) *
                        0.6931471805599453 / static_cast<double>(positions.size());
    form.golombParameter = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(mean));
    zel::DeltaEncode(sink, form.golombParameter, count);
    const std::uint32_t sizeLimit = PackedSize(bits.chunks());
    for (std::size_t i = 1; i < positions.size(); ++i) {
      zel::GolombEncode(sink, static_cast<std::uint32_t>(positions[i] - positions[i - 1] + 1),
                        form.golombParameter, count);
      if (count / 8 > sizeLimit) form.abandoned = true;
    }
  }
  form.bytes = BytesOf(sink);
  form.bits = count;
  return form;
}

// The Golomb parameter in the header of a form with two positions or more.
std::uint32_t GolombParameterOf(const std::string& form) {
  // Read the header back with the generic decoders to learn b.
  TDynsetCodec source;
  for (const char c : form) {
    const auto byte = static_cast<unsigned char>(c);
    for (int i = 0; i < 8; ++i) source.EncodeBit((byte >> i) & 1);
  }
  source.Rewind();
  if (source.DecodeBit(1) == 0) source.DecodeBit(2);
  for (int i = 0; i < 3; ++i) zel::DeltaDecode(source);
  zel::DeltaDecode(source);
  return zel::DeltaDecode(source);
}

// Windows of up to 2^20 positions with one position in 1000 to 5000 set,
// some at the window's first and last position: the density at which
// compression lists the set bits in one pass over the window.
TDynamicBitset SparseBitset(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto positions = static_cast<std::int32_t>(32 * (random() % 32768 + 1));
  const auto inverseDensity = static_cast<std::uint32_t>(random() % 4000 + 1000);
  TDynamicBitset bits;
  const std::int32_t base = 32 * static_cast<std::int32_t>(random() % 1000);
  bits.set(base, positions, true).set(base, positions, false);
  if (seed % 3 == 0) bits.set(base, true).set(base + positions - 1, true);
  for (std::int32_t p = 0; p < positions; ++p)
    if (random() % inverseDensity == 0) bits.set(base + p, true);
  return bits;
}

TEST(CompressTest, SameBytesAndSameDecisionAsTheGenericCodes) {
  int gaveUp = 0;
  for (std::uint32_t seed = 1; seed <= 460; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TDynamicBitset bits = seed <= 400 ? RandomBitset(seed) : SparseBitset(seed);
    const GenericForm generic = EncodeGenerically(bits);
    const bool pays = !generic.abandoned;
    TDynsetCodec codec;
    ASSERT_EQ(codec.Compress(bits), pays);
    if (!pays) {
      ++gaveUp;
      continue;
    }
    EXPECT_EQ(BytesOf(codec), generic.bytes);
  }
  EXPECT_GT(gaveUp, 20);
}

TEST(CompressTest, PackedSizeKnownAnswers) {
  const std::uint32_t a = 1, b = 2, c = 3;
  EXPECT_EQ(PackedSize({}), 9u);
  EXPECT_EQ(PackedSize(std::vector<std::uint32_t>{a, a, a, b, c}), 23u);
  EXPECT_EQ(PackedSize(std::vector<std::uint32_t>(200, a)), 19u);
  std::vector<std::uint32_t> alternating(130);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 == 0 ? a : b;
  EXPECT_EQ(PackedSize(alternating), 531u);
}

TEST(CompressTest, SmallForms) {
  // One position: the form ends after the first position.
  TDynsetCodec one;
  ASSERT_TRUE(one.Compress(Positions({7})));
  // 1, delta(1) = 1, delta(33), delta(2), delta(8): 1 + 1 + 10 + 4 + 8 bits.
  EXPECT_EQ(one.binaryStoreSize(), 3u);

  // Two neighbours: b = 1, and the single gap 2 is the codeword 01.
  TDynsetCodec two;
  ASSERT_TRUE(two.Compress(Positions({9, 10})));
  EXPECT_EQ(GolombParameterOf(BytesOf(two)), 1u);

  // A chunk set throughout: b = 1, two bits a gap. (The run stores chunks
  // 0 to 2, and the two clear ones keep the plain size above the form's.)
  TDynamicBitset full;
  full.set(64, 32, true);
  TDynsetCodec fullCodec;
  ASSERT_TRUE(fullCodec.Compress(full));
  EXPECT_EQ(GolombParameterOf(BytesOf(fullCodec)), 1u);
}

TEST(CompressTest, GivesUpWhenTheFormDoesNotPay) {
  TDynamicBitset dense;
  for (std::int32_t p = 0; p < 32 * 400; p += 2) dense.set(p, true);
  TDynsetCodec codec;
  EXPECT_FALSE(codec.Compress(dense));
}

TEST(CompressTest, RoundTripRestoresTheRepresentation) {
  int compressed = 0;
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TDynamicBitset bits = RandomBitset(seed);
    TDynsetCodec codec;
    if (!codec.Compress(bits)) continue;
    ++compressed;
    TDynamicBitset back;
    back.set(5, true);  // whatever it held is replaced
    codec.Uncompress(back);
    ASSERT_TRUE(SameRepresentation(back, bits));
    ASSERT_TRUE(IsConsistent(back, true));
    // Expanding again gives the same: the form stays in the buffer.
    TDynamicBitset again;
    codec.Uncompress(again);
    ASSERT_TRUE(SameRepresentation(again, bits));
    // And from a stream.
    TDynamicBitset loaded;
    ASSERT_TRUE(LoadForm(BytesOf(codec), loaded));
    ASSERT_TRUE(SameRepresentation(loaded, bits));
  }
  EXPECT_GT(compressed, 500);
}

TEST(LoadFromTest, ReadsNothingBeyondTheForm) {
  const std::string form = GoldenForm("compressed_3_5_10_20.bin");
  zel::testing::ForEachSource<TBinaryInStream>(form + "after", [&](TBinaryInStream& in) {
    TDynamicBitset bits;
    TDynsetCodec codec;
    codec.LoadFrom(in, bits);
    EXPECT_FALSE(in.fail());
    EXPECT_TRUE(SameRepresentation(bits, Positions({3, 5, 10, 20})));
    char next = 0;
    in >> next;
    EXPECT_EQ(next, 'a');
  });
}

TEST(LoadFromTest, DamagedFormsFailAndLeaveTheBitsetEmpty) {
  const char* const damaged[] = {
      "compressed_3_5_10_20_truncated.bin", "compressed_lower1_0_31_truncated.bin",
      "compressed_count_beyond_region.bin", "compressed_position_beyond_region.bin",
      "compressed_gap_beyond_region.bin",   "compressed_endless_zeros.bin",
      "compressed_window_beyond_range.bin",
  };
  for (const char* file : damaged) {
    SCOPED_TRACE(file);
    TDynamicBitset bits = Positions({1, 2, 3});
    EXPECT_FALSE(LoadForm(GoldenForm(file), bits));
    EXPECT_TRUE(SameRepresentation(bits, TDynamicBitset()));
    EXPECT_TRUE(IsConsistent(bits));
  }
}

TEST(LoadFromTest, TruncatedFormsFail) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    TDynsetCodec codec;
    if (!codec.Compress(RandomBitset(seed))) continue;
    const std::string form = BytesOf(codec);
    // Every cut within the header and the first gaps, then a spread of them.
    for (std::size_t length = 1; length < form.size();
         length += length < 24 ? 1 : form.size() / 16 + 1) {
      TDynamicBitset bits;
      ASSERT_FALSE(LoadForm(form.substr(0, length), bits)) << seed << " " << length;
      ASSERT_TRUE(SameRepresentation(bits, TDynamicBitset()));
    }
  }
}

TEST(LoadFromTest, FirstByteZeroIsNoForm) {
  TDynamicBitset bits = Positions({4});
  EXPECT_FALSE(LoadForm(std::string(1, '\0') + "\x0F", bits));
  EXPECT_TRUE(SameRepresentation(bits, TDynamicBitset()));
}

TEST(LoadFromTest, ZeroReadAheadIsACallerBug) {
  std::stringbuf buffer;
  TBinaryInStream in(&buffer);
  TDynamicBitset bits;
  TDynsetCodec codec;
  const std::string report = zel::testing::ReportOf([&] { codec.LoadFrom(in, 0, bits); });
  EXPECT_EQ(report.rfind("Assertion failed: readAhead!=0, file zelutils\\setcodec, line ", 0), 0u)
      << report;
}

}  // namespace
