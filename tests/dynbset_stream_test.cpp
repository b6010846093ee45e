// SPDX-License-Identifier: MIT
// The bitset's compressed state and its two stream forms: the plain form
// byte for byte, round trips through the binary streams, damaged input.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "support/dynbset_check.h"
#include "support/golden_forms.h"
#include "support/random_bitsets.h"
#include "support/stored_forms.h"
#include "support/stream_testing.h"
#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"
#include "zelutils/setcodec.h"

namespace {

using zel::TBinaryInStream;
using zel::TBinaryOutStream;
using zel::TDynamicBitset;
using zel::testing::GoldenForm;
using zel::testing::IsConsistent;
using zel::testing::RandomBitset;
using zel::testing::SameRepresentation;
using zel::testing::StoredForm;

// Loads bits from bytes; whether the stream is still good.
bool Loaded(const std::string& bytes, TDynamicBitset& bits) {
  std::stringbuf buffer(bytes);
  TBinaryInStream in(&buffer);
  bits.load(in);
  return !in.fail();
}

// The window of chunks 3 and 4 with the lower value 1: {0..96} and
// {127, 144..159} as stored chunks 0x80000001 and 0xFFFF0000.
TDynamicBitset LowerOneWindowAtThree() {
  TDynamicBitset bits;
  bits.set(96, true);
  bits.set(96, 64, false);
  bits.set(0, 97, true);
  bits.set(127, true);
  bits.set(144, 16, true);
  return bits;
}

TEST(SaveTest, UncompressedFormsByteForByte) {
  TDynamicBitset five;
  five.set(5, true);
  EXPECT_EQ(StoredForm(TDynamicBitset(), false), GoldenForm("plain_empty.bin"));
  EXPECT_EQ(StoredForm(five, false), GoldenForm("plain_5.bin"));
  EXPECT_EQ(StoredForm(LowerOneWindowAtThree(), false), GoldenForm("plain_lower1_window3.bin"));
}

TEST(SaveTest, CompressedFormsByteForByte) {
  TDynamicBitset bits;
  for (std::int32_t p : {3, 5, 10, 20}) bits.set(p, true);
  EXPECT_EQ(StoredForm(bits, true), GoldenForm("compressed_3_5_10_20.bin"));
  EXPECT_EQ(StoredForm(TDynamicBitset(), true), GoldenForm("compressed_empty.bin"));
  bits.compress();
  ASSERT_TRUE(bits.iscompressed());
  EXPECT_EQ(StoredForm(bits, false),
            GoldenForm("compressed_3_5_10_20.bin"));  // save keeps the form
}

TEST(LoadTest, GoldenFormsLoadExactly) {
  for (const char* file :
       {"plain_empty.bin", "plain_5.bin", "plain_lower1_window3.bin", "compressed_3_5_10_20.bin",
        "compressed_lower1_0_31.bin", "compressed_empty.bin"}) {
    SCOPED_TRACE(file);
    const std::string form = GoldenForm(file);
    TDynamicBitset bits;
    ASSERT_TRUE(Loaded(form, bits));
    EXPECT_TRUE(IsConsistent(bits));
    EXPECT_EQ(StoredForm(bits, form[0] != 0), form);  // and it saves back the same bytes
  }
}

TEST(LoadTest, DamagedFormsFailAndLeaveTheBitsetEmpty) {
  for (const char* file : {"plain_5_truncated.bin", "plain_empty_truncated.bin",
                           "plain_window_beyond_range.bin", "plain_huge_size_short_input.bin",
                           "plain_outer_value_2.bin", "compressed_3_5_10_20_truncated.bin",
                           "compressed_endless_zeros.bin", "compressed_gap_beyond_region.bin"}) {
    SCOPED_TRACE(file);
    TDynamicBitset bits;
    bits.set(40, true);
    EXPECT_FALSE(Loaded(GoldenForm(file), bits));
    EXPECT_TRUE(SameRepresentation(bits, TDynamicBitset()));
    EXPECT_EQ(bits.capacity(), 0u);  // nothing kept of what the input claimed
    EXPECT_TRUE(IsConsistent(bits));
  }
  TDynamicBitset bits;
  EXPECT_FALSE(Loaded("", bits));  // no marker at all
}

// The compressed form of an empty window over chunks [lowerLimit,
// lowerLimit + size): no set position, so it is only a header.
std::string EmptyCompressedWindow(std::uint32_t lowerLimit, std::uint32_t size) {
  zel::TDynsetCodec codec;
  codec.EncodeBit(1);
  zel::DeltaEncode(codec, lowerLimit * 32 + 1);
  zel::DeltaEncode(codec, size * 32 + 1);
  zel::DeltaEncode(codec, 1);
  const auto bytes = codec.Bytes();
  return {bytes.begin(), bytes.end()};
}

// An uncompressed form with the given window whose chunks are missing.
std::string PlainHeaderOnly(std::uint32_t lowerLimit, std::uint32_t size) {
  std::stringbuf buffer;
  TBinaryOutStream out(&buffer);
  out << static_cast<char>(0) << static_cast<long>(lowerLimit) << static_cast<long>(size) << 0L
      << 0L;
  return buffer.str();
}

// Loads bits from bytes with a position limit; whether the stream is still
// good.
bool LoadedBelow(const std::string& bytes, std::int32_t positionLimit, TDynamicBitset& bits) {
  std::stringbuf buffer(bytes);
  TBinaryInStream in(&buffer);
  bits.load(in, positionLimit);
  return !in.fail();
}

TEST(LoadTest, AWindowPastThePositionLimitIsDamage) {
  constexpr std::uint32_t kWholeRange = 1u << 26;  // chunks
  struct Case {
    const char* name;
    std::string form;
  } cases[] = {
      {"compressed, the whole range", EmptyCompressedWindow(0, kWholeRange)},
      {"compressed, one chunk past", EmptyCompressedWindow(0, 33)},
      {"compressed, beginning past", EmptyCompressedWindow(40, 0)},
      {"plain, the whole range", PlainHeaderOnly(0, kWholeRange)},
      {"plain, one chunk past", PlainHeaderOnly(32, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDynamicBitset bits;
    bits.set(40, true);
    EXPECT_FALSE(LoadedBelow(c.form, 1000, bits));  // 1000 positions: chunks 0 to 31
    EXPECT_TRUE(SameRepresentation(bits, TDynamicBitset()));
    EXPECT_EQ(bits.capacity(), 0u);
  }
}

TEST(LoadTest, AWindowInsideThePositionLimitLoadsAsWithoutIt) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TDynamicBitset bits = RandomBitset(seed);
    const auto windowEnd = static_cast<std::int64_t>(bits.lowerlimit() + bits.chunks().size()) * 32;
    if (bits.chunks().empty() || windowEnd > TDynamicBitset::MaxPosition) continue;
    // Any limit inside the last chunk of the window admits it, one below
    // that chunk does not.
    const auto lastChunkBegins = static_cast<std::int32_t>(windowEnd - 32);
    for (bool compressed : {false, true}) {
      const std::string form = StoredForm(bits, compressed);
      TDynamicBitset loaded;
      ASSERT_TRUE(LoadedBelow(form, lastChunkBegins + 1, loaded));
      EXPECT_TRUE(SameRepresentation(loaded, bits));
      EXPECT_FALSE(LoadedBelow(form, lastChunkBegins, loaded));
    }
  }
  // MaxPosition admits the whole range, as load without a limit does.
  TDynamicBitset top;
  top.set(TDynamicBitset::MaxPosition, true);
  TDynamicBitset loaded;
  EXPECT_TRUE(LoadedBelow(StoredForm(top, true), TDynamicBitset::MaxPosition, loaded));
  EXPECT_TRUE(SameRepresentation(loaded, top));
}

TEST(LoadTest, LeavesWhatFollowsUnread) {
  TDynamicBitset bits = RandomBitset(7);
  for (bool compressed : {false, true}) {
    const std::string form = StoredForm(bits, compressed);
    zel::testing::ForEachSource<TBinaryInStream>(form + "next", [&](TBinaryInStream& in) {
      TDynamicBitset loaded;
      loaded.load(in);
      EXPECT_FALSE(in.fail());
      EXPECT_TRUE(loaded == bits);
      char next = 0;
      in >> next;
      EXPECT_EQ(next, 'n');
    });
  }
}

TEST(RoundTripTest, SaveAndSavecompressedThroughTheBinaryStreams) {
  for (std::uint32_t seed = 1; seed <= 500; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TDynamicBitset bits = RandomBitset(seed);
    TDynamicBitset plain;
    ASSERT_TRUE(Loaded(StoredForm(bits, false), plain));
    ASSERT_TRUE(SameRepresentation(plain, bits));
    TDynamicBitset packed;
    ASSERT_TRUE(Loaded(StoredForm(bits, true), packed));
    ASSERT_TRUE(SameRepresentation(packed, bits));
    ASSERT_FALSE(packed.iscompressed());
  }
}

TEST(CompressedStateTest, ParksAndRestoresTheContent) {
  TDynamicBitset bits;
  for (std::int32_t p = 100; p < 5000; p += 37) bits.set(p, true);
  const TDynamicBitset original = bits;
  bits.compress();
  ASSERT_TRUE(bits.iscompressed());
  EXPECT_TRUE(IsConsistent(bits));
  EXPECT_EQ(bits.count(0, TDynamicBitset::MaxPosition), 0);
  EXPECT_EQ(bits.nextbitset(0), -1);
  EXPECT_EQ(bits.uncompressedsize(), 9u);

  const TDynamicBitset copy = bits;  // a copy owns a codec of its own
  bits.compress();                   // already compressed: nothing
  bits.uncompress();
  EXPECT_FALSE(bits.iscompressed());
  EXPECT_TRUE(SameRepresentation(bits, original));
  bits.uncompress();  // not compressed: nothing
  EXPECT_TRUE(SameRepresentation(bits, original));

  TDynamicBitset fromCopy = copy;
  fromCopy.uncompress();
  EXPECT_TRUE(SameRepresentation(fromCopy, original));
}

TEST(CompressedStateTest, StaysUncompressedWhenCompressionDoesNotPay) {
  // Half the positions, at random: about a bit per position compressed,
  // against a plain chunk for 32 positions.
  std::mt19937 random(3);
  TDynamicBitset dense;
  for (std::int32_t p = 0; p < 32 * 100; ++p)
    if (random() % 2 == 0) dense.set(p, true);
  dense.compress();
  EXPECT_FALSE(dense.iscompressed());
  EXPECT_EQ(StoredForm(dense, true)[0], '\0');  // savecompressed falls back to the plain form
}

TEST(CompressedStateTest, LoadIntoACompressedBitsetReleasesItsCodec) {
  TDynamicBitset bits;
  bits.set(9, true);
  bits.compress();
  ASSERT_TRUE(bits.iscompressed());
  ASSERT_TRUE(Loaded(GoldenForm("plain_5.bin"), bits));
  EXPECT_FALSE(bits.iscompressed());
  EXPECT_TRUE(bits.test(5));
  EXPECT_TRUE(IsConsistent(bits));
}

}  // namespace
