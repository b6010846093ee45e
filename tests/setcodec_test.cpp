// SPDX-License-Identifier: MIT
// The integer bit codes: hand-checked codewords, the exact calls made on the
// sink and the source, a round trip over the whole family, damaged input.
#include "zelutils/setcodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/bit_recorder.h"

namespace {

using zel::testing::BitRecorder;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// One code of the family, seen through a uniform signature. Codes without a
// parameter ignore b.
struct Code {
  // Shown only in failure traces, so that a broken case names its code.
  const char* name;
  // Plain function pointers are enough because the lambdas below capture nothing and so convert to
  // them.
  void (*encode)(zel::TBitEncoder&, u32 n, u32 b);
  // The counting overload adds the bits written to count instead of setting it, so a caller starts
  // from zero to get one codeword's length.
  void (*encodeCounting)(zel::TBitEncoder&, u32 n, u32 b, u32& count);
  u32 (*decode)(zel::TBitDecoder&, u32 b);
  u32 (*decodeCounting)(zel::TBitDecoder&, u32 b, u32& count);
  u32 (*length)(u32 n, u32 b);
  // EveryCodeEveryParameter reads this to choose between the list from Parameters() and the single
  // dummy parameter 0.
  bool parameterised;
};

// Each wrapper drops the unnamed parameter argument, so whatever b a test passes has no effect on
// this code.
const Code kUnary{"Unary",
                  [](zel::TBitEncoder& s, u32 n, u32) { zel::UnaryEncode(s, n); },
                  [](zel::TBitEncoder& s, u32 n, u32, u32& c) { zel::UnaryEncode(s, n, c); },
                  [](zel::TBitDecoder& s, u32) { return zel::UnaryDecode(s); },
                  [](zel::TBitDecoder& s, u32, u32& c) { return zel::UnaryDecode(s, c); },
                  [](u32 n, u32) { return zel::UnaryLength(n); },
                  false};
// Here b is the size of the range, and n runs from 1 to b. That bound on n is why this code has a
// round-trip test of its own instead of sharing the values used for the others.
const Code kBinary{"Binary",
                   [](zel::TBitEncoder& s, u32 n, u32 b) { zel::BinaryEncode(s, n, b); },
                   [](zel::TBitEncoder& s, u32 n, u32 b, u32& c) { zel::BinaryEncode(s, n, b, c); },
                   [](zel::TBitDecoder& s, u32 b) { return zel::BinaryDecode(s, b); },
                   [](zel::TBitDecoder& s, u32 b, u32& c) { return zel::BinaryDecode(s, b, c); },
                   [](u32 n, u32 b) { return zel::BinaryLength(n, b); },
                   true};
const Code kGamma{"Gamma",
                  [](zel::TBitEncoder& s, u32 n, u32) { zel::GammaEncode(s, n); },
                  [](zel::TBitEncoder& s, u32 n, u32, u32& c) { zel::GammaEncode(s, n, c); },
                  [](zel::TBitDecoder& s, u32) { return zel::GammaDecode(s); },
                  [](zel::TBitDecoder& s, u32, u32& c) { return zel::GammaDecode(s, c); },
                  [](u32 n, u32) { return zel::GammaLength(n); },
                  false};
const Code kDelta{"Delta",
                  [](zel::TBitEncoder& s, u32 n, u32) { zel::DeltaEncode(s, n); },
                  [](zel::TBitEncoder& s, u32 n, u32, u32& c) { zel::DeltaEncode(s, n, c); },
                  [](zel::TBitDecoder& s, u32) { return zel::DeltaDecode(s); },
                  [](zel::TBitDecoder& s, u32, u32& c) { return zel::DeltaDecode(s, c); },
                  [](u32 n, u32) { return zel::DeltaLength(n); },
                  false};
const Code kGolomb{"Golomb",
                   [](zel::TBitEncoder& s, u32 n, u32 b) { zel::GolombEncode(s, n, b); },
                   [](zel::TBitEncoder& s, u32 n, u32 b, u32& c) { zel::GolombEncode(s, n, b, c); },
                   [](zel::TBitDecoder& s, u32 b) { return zel::GolombDecode(s, b); },
                   [](zel::TBitDecoder& s, u32 b, u32& c) { return zel::GolombDecode(s, b, c); },
                   [](u32 n, u32 b) { return zel::GolombLength(n, b); },
                   true};
// The parameter is the size of the first bucket, and each later bucket is twice as large: b = 2
// gives buckets of 2, 4 and 8 values, which start at 1, 3 and 7.
const Code kSkewed{
    "SkewedGolomb",
    [](zel::TBitEncoder& s, u32 n, u32 b) { zel::SkewedGolombEncode(s, n, b); },
    [](zel::TBitEncoder& s, u32 n, u32 b, u32& c) { zel::SkewedGolombEncode(s, n, b, c); },
    [](zel::TBitDecoder& s, u32 b) { return zel::SkewedGolombDecode(s, b); },
    [](zel::TBitDecoder& s, u32 b, u32& c) { return zel::SkewedGolombDecode(s, b, c); },
    [](u32 n, u32 b) { return zel::SkewedGolombLength(n, b); },
    true};

// Uses a fresh sink per call, so the string holds exactly one codeword and its size can be
// compared with the length function.
std::string Encoded(const Code& code, u32 n, u32 b) {
  BitRecorder sink;
  code.encode(sink, n, b);
  return sink.bits;
}

// ---------------------------------------------------------------------------
// Logarithms

TEST(LogTest, CeilAndFloorAtTheEdges) {
  struct Case {
    u32 n;
    int ceil;
    int floor;
  };
  // Zero has no logarithm, and the expected results for it are 32 and -1. Around 2^31 the two
  // functions part: 2147483648 is an exact power and gives 31 twice, while one more gives a
  // ceiling of 32 and a floor of 31.
  const Case cases[] = {{0, 32, -1},
                        {1, 0, 0},
                        {2, 1, 1},
                        {3, 2, 1},
                        {4, 2, 2},
                        {5, 3, 2},
                        {7, 3, 2},
                        {8, 3, 3},
                        {2147483648u, 31, 31},
                        {2147483649u, 32, 31},
                        {4294967295u, 32, 31}};
  for (const Case& c : cases) {
    EXPECT_EQ(zel::CeilLog2(c.n), c.ceil) << c.n;
    EXPECT_EQ(zel::FloorLog2(c.n), c.floor) << c.n;
  }
}

// ---------------------------------------------------------------------------
// Hand-checked codewords: each is written bit by bit, read back with one
// DecodeBit per fixed-width field, and its length agrees.

struct Codeword {
  // Points at one of the constants above, which outlive the table.
  const Code* code;
  // Written as 0 for the codes that ignore it.
  u32 b;
  u32 n;
  const char* bits;
  std::vector<int> decodeWidths;  // the DecodeBit calls the decoder must make
};

// Golomb with b = 3 and n = 5 shows how a row is derived: one full bucket of 3 is skipped, so the
// unary part is 2, "01"; the value is second in its bucket, and 2 in a range of 3 is "10", giving
// "0110". The widths show how minimal binary is read: the short width first, then one more bit if
// the value needs it. A range of 2 therefore gives a call of width 0 and one of width 1, while a
// range of 1 makes no call.
std::vector<Codeword> WorkedCodewords() {
  return {
      // Unary
      {&kUnary, 0, 1, "1", {1}},
      {&kUnary, 0, 4, "0001", {1, 1, 1, 1}},
      // Gamma: the prefix bit by bit, then one call for the rest
      {&kGamma, 0, 1, "1", {1, 0}},
      {&kGamma, 0, 2, "010", {1, 1, 1}},
      {&kGamma, 0, 3, "011", {1, 1, 1}},
      {&kGamma, 0, 4, "00100", {1, 1, 1, 2}},
      {&kGamma, 0, 5, "00101", {1, 1, 1, 2}},
      {&kGamma, 0, 7, "00111", {1, 1, 1, 2}},
      {&kGamma, 0, 8, "0001000", {1, 1, 1, 1, 3}},
      {&kGamma, 0, 9, "0001001", {1, 1, 1, 1, 3}},
      {&kGamma, 0, 16, "000010000", {1, 1, 1, 1, 1, 4}},
      {&kGamma, 0, 33, "00000100001", {1, 1, 1, 1, 1, 1, 5}},
      // Delta: gamma of the length, then the rest in minimal binary
      {&kDelta, 0, 1, "1", {1, 0}},
      {&kDelta, 0, 2, "0100", {1, 1, 1, 0, 1}},
      {&kDelta, 0, 3, "0101", {1, 1, 1, 0, 1}},
      {&kDelta, 0, 4, "01100", {1, 1, 1, 1, 1}},
      {&kDelta, 0, 5, "01101", {1, 1, 1, 1, 1}},
      {&kDelta, 0, 7, "01111", {1, 1, 1, 1, 1}},
      {&kDelta, 0, 8, "00100000", {1, 1, 1, 2, 2, 1}},
      {&kDelta, 0, 9, "00100001", {1, 1, 1, 2, 2, 1}},
      {&kDelta, 0, 16, "001010000", {1, 1, 1, 2, 3, 1}},
      {&kDelta, 0, 33, "0011000001", {1, 1, 1, 2, 4, 1}},
      // Minimal binary
      {&kBinary, 1, 1, "", {}},
      {&kBinary, 2, 1, "0", {0, 1}},
      {&kBinary, 2, 2, "1", {0, 1}},
      {&kBinary, 3, 1, "0", {1}},
      {&kBinary, 3, 2, "10", {1, 1}},
      {&kBinary, 3, 3, "11", {1, 1}},
      {&kBinary, 5, 1, "00", {2}},
      {&kBinary, 5, 2, "01", {2}},
      {&kBinary, 5, 3, "10", {2}},
      {&kBinary, 5, 4, "110", {2, 1}},
      {&kBinary, 5, 5, "111", {2, 1}},
      {&kBinary, 6, 1, "00", {2}},
      {&kBinary, 6, 2, "01", {2}},
      {&kBinary, 6, 3, "100", {2, 1}},
      {&kBinary, 6, 4, "101", {2, 1}},
      {&kBinary, 6, 5, "110", {2, 1}},
      {&kBinary, 6, 6, "111", {2, 1}},
      {&kBinary, 8, 1, "000", {2, 1}},
      {&kBinary, 8, 4, "011", {2, 1}},
      {&kBinary, 8, 8, "111", {2, 1}},
      // Golomb b = 2, 3, 4
      {&kGolomb, 2, 1, "10", {1, 0, 1}},
      {&kGolomb, 2, 2, "11", {1, 0, 1}},
      {&kGolomb, 2, 3, "010", {1, 1, 0, 1}},
      {&kGolomb, 2, 4, "011", {1, 1, 0, 1}},
      {&kGolomb, 2, 5, "0010", {1, 1, 1, 0, 1}},
      {&kGolomb, 2, 6, "0011", {1, 1, 1, 0, 1}},
      {&kGolomb, 2, 7, "00010", {1, 1, 1, 1, 0, 1}},
      {&kGolomb, 2, 9, "000010", {1, 1, 1, 1, 1, 0, 1}},
      {&kGolomb, 2, 10, "000011", {1, 1, 1, 1, 1, 0, 1}},
      {&kGolomb, 3, 1, "10", {1, 1}},
      {&kGolomb, 3, 2, "110", {1, 1, 1}},
      {&kGolomb, 3, 3, "111", {1, 1, 1}},
      {&kGolomb, 3, 4, "010", {1, 1, 1}},
      {&kGolomb, 3, 5, "0110", {1, 1, 1, 1}},
      {&kGolomb, 3, 6, "0111", {1, 1, 1, 1}},
      {&kGolomb, 3, 7, "0010", {1, 1, 1, 1}},
      {&kGolomb, 3, 9, "00111", {1, 1, 1, 1, 1}},
      {&kGolomb, 3, 10, "00010", {1, 1, 1, 1, 1}},
      {&kGolomb, 4, 1, "100", {1, 1, 1}},
      {&kGolomb, 4, 2, "101", {1, 1, 1}},
      {&kGolomb, 4, 3, "110", {1, 1, 1}},
      {&kGolomb, 4, 4, "111", {1, 1, 1}},
      {&kGolomb, 4, 5, "0100", {1, 1, 1, 1}},
      {&kGolomb, 4, 6, "0101", {1, 1, 1, 1}},
      {&kGolomb, 4, 7, "0110", {1, 1, 1, 1}},
      {&kGolomb, 4, 9, "00100", {1, 1, 1, 1, 1}},
      {&kGolomb, 4, 10, "00101", {1, 1, 1, 1, 1}},
      // Skewed Golomb b = 1, 2, 3
      {&kSkewed, 1, 1, "1", {1}},
      {&kSkewed, 1, 2, "010", {1, 1, 0, 1}},
      {&kSkewed, 1, 3, "011", {1, 1, 0, 1}},
      {&kSkewed, 1, 4, "00100", {1, 1, 1, 1, 1}},
      {&kSkewed, 1, 5, "00101", {1, 1, 1, 1, 1}},
      {&kSkewed, 1, 6, "00110", {1, 1, 1, 1, 1}},
      {&kSkewed, 1, 7, "00111", {1, 1, 1, 1, 1}},
      {&kSkewed, 1, 9, "0001001", {1, 1, 1, 1, 2, 1}},
      {&kSkewed, 1, 10, "0001010", {1, 1, 1, 1, 2, 1}},
      {&kSkewed, 2, 1, "10", {1, 0, 1}},
      {&kSkewed, 2, 2, "11", {1, 0, 1}},
      {&kSkewed, 2, 3, "0100", {1, 1, 1, 1}},
      {&kSkewed, 2, 4, "0101", {1, 1, 1, 1}},
      {&kSkewed, 2, 5, "0110", {1, 1, 1, 1}},
      {&kSkewed, 2, 6, "0111", {1, 1, 1, 1}},
      {&kSkewed, 2, 7, "001000", {1, 1, 1, 2, 1}},
      {&kSkewed, 2, 9, "001010", {1, 1, 1, 2, 1}},
      {&kSkewed, 2, 10, "001011", {1, 1, 1, 2, 1}},
      {&kSkewed, 3, 1, "10", {1, 1}},
      {&kSkewed, 3, 2, "110", {1, 1, 1}},
      {&kSkewed, 3, 3, "111", {1, 1, 1}},
      {&kSkewed, 3, 4, "0100", {1, 1, 2}},
      {&kSkewed, 3, 5, "0101", {1, 1, 2}},
      {&kSkewed, 3, 6, "01100", {1, 1, 2, 1}},
      {&kSkewed, 3, 7, "01101", {1, 1, 2, 1}},
      {&kSkewed, 3, 9, "01111", {1, 1, 2, 1}},
      {&kSkewed, 3, 10, "001000", {1, 1, 1, 3}},
  };
}

TEST(CodewordTest, WorkedCodewordsBitForBitAndCallForCall) {
  for (const Codeword& w : WorkedCodewords()) {
    // Names the row in a failure message, since the checks below look the same for each row.
    SCOPED_TRACE(std::string(w.code->name) + " b=" + std::to_string(w.b) +
                 " n=" + std::to_string(w.n));
    EXPECT_EQ(Encoded(*w.code, w.n, w.b), w.bits);
    // The length function works without a sink, so it has to be held against the real codeword
    // separately.
    EXPECT_EQ(w.code->length(w.n, w.b), std::string(w.bits).size());

    // The source is filled from the table and not from the encoder's output, so a mistake shared
    // by encoder and decoder cannot cancel itself out.
    BitRecorder source(w.bits);
    EXPECT_EQ(w.code->decode(source, w.b), w.n);
    // The decoder must stop exactly at the end of its codeword; in a longer stream, a bit left
    // over or taken too many would shift everything after it.
    EXPECT_EQ(source.Unread(), 0u);
    EXPECT_EQ(source.overrun, 0u);
    // Compares the sequence of reads as well as the value, so regrouping the reads fails here even
    // if the decoded number stays right. Calls of width 0 count too: gamma of 1 expects {1, 0}.
    EXPECT_EQ(source.widths, w.decodeWidths);
  }
}

TEST(CodewordTest, UnaryAndFixedWidthEdges) {
  EXPECT_EQ(Encoded(kUnary, 1, 0), "1");
  BitRecorder source("0001");
  EXPECT_EQ(zel::UnaryDecode(source), 4u);

  BitRecorder sink;
  // With width 0 nothing is written, whatever the value holds.
  zel::BitsEncode(sink, 0xFFFFFFFF, 0);
  EXPECT_EQ(sink.bits, "");
  zel::BitsEncode(sink, 31, 3);  // higher bits of the value are dropped
  EXPECT_EQ(sink.bits, "111");
  sink.bits.clear();
  // The full width of 32 must keep both the top and the bottom bit, a case where shifting a 32-bit
  // value by 32 would be undefined.
  zel::BitsEncode(sink, 0x80000001, 32);
  EXPECT_EQ(sink.bits, "1" + std::string(30, '0') + "1");
  // The length is the width alone; the value does not have to fit in it.
  EXPECT_EQ(zel::BitsLength(4294967295u, 3), 3u);

  BitRecorder empty;
  EXPECT_EQ(zel::BitsDecode(empty, 0), 0u);
  // A width of 0 still reaches the source as one call, even though no bit is taken.
  EXPECT_EQ(empty.widths, std::vector<int>{0});
}

TEST(CodewordTest, FixedWidthCountingDecoderReadsOneFieldAndCountsItsWidth) {
  struct Case {
    int width;
    std::string bits;  // what the source holds
    u32 value;
    u32 counted;
  };
  // The first bit read is the most significant: "1011" is 8 + 2 + 1 = 11.
  const Case cases[] = {
      {4, "1011", 11, 4}, {1, "1", 1, 1},  {32, "10000000000000000000000000000001", 0x80000001, 32},
      {0, "1", 0, 0},     {-3, "1", 0, 0},  // reads and counts nothing
  };
  for (const Case& c : cases) {
    BitRecorder source(c.bits);
    u32 count = 100;  // never reset: the width is added to it
    // The value returned for the widths 0 and -3 is 0 although the source holds a 1.
    EXPECT_EQ(zel::BitsDecode(source, c.width, count), c.value) << "width " << c.width;
    EXPECT_EQ(count, 100 + c.counted) << "width " << c.width;
    // The width is handed on unchanged, so even -3 shows up as one recorded call.
    EXPECT_EQ(source.widths, std::vector<int>{c.width}) << "one field, one DecodeBit call";
  }
}

TEST(CodewordTest, LongestCodewords) {
  // The value is 2^32 - 1, which has 32 binary digits: 31 zeros announce them and the 32 ones
  // follow, 63 bits in all.
  EXPECT_EQ(Encoded(kGamma, 4294967295u, 0), std::string(31, '0') + std::string(32, '1'));
  // The length part is gamma of 32, which takes 11 bits, and the remaining 31 digits follow: 11 +
  // 31 = 42.
  EXPECT_EQ(zel::DeltaLength(4294967295u), 42u);
  EXPECT_EQ(Encoded(kDelta, 4294967295u, 0).size(), 42u);
  // Every value of the range 2^31 takes 31 bits.
  EXPECT_EQ(Encoded(kBinary, 1, 2147483648u), std::string(31, '0'));
  // The last value of the range is stored as 2^31 - 1, hence 31 ones.
  EXPECT_EQ(Encoded(kBinary, 2147483648u, 2147483648u), std::string(31, '1'));
  // Skewed b = 1: 32 buckets, the last of 2^31 values.
  const std::string skewed = Encoded(kSkewed, 4294967295u, 1);
  // The bucket number 32 takes 32 bits in unary, and a place among 2^31 values takes 31 more.
  EXPECT_EQ(skewed.size(), 32u + 31u);
  EXPECT_EQ(skewed.substr(0, 32), std::string(31, '0') + "1");
  // With a bucket size of 1 the place within the bucket costs no bits, so only the unary part of
  // 100 bits is left.
  EXPECT_EQ(zel::GolombLength(100, 1), 100u);
}

TEST(CodewordTest, SkewedBucketsDoubleFromTheParameter) {
  // b = 3: the second bucket holds 4 to 9, the third 10 to 21.
  for (u32 n = 4; n <= 9; ++n) EXPECT_EQ(Encoded(kSkewed, n, 3).substr(0, 2), "01") << n;
  // The unary bucket number comes first, so the prefix alone tells the bucket. The third bucket
  // holds 12 values, twice the 6 of the second, and so ends at 21.
  for (u32 n = 10; n <= 21; ++n) EXPECT_EQ(Encoded(kSkewed, n, 3).substr(0, 3), "001") << n;
  // The first value of the fourth bucket, which catches a bucket edge that is off by one.
  EXPECT_EQ(Encoded(kSkewed, 22, 3).substr(0, 4), "0001");
}

TEST(CodewordTest, ParameterOneReducesToSimplerCodes) {
  for (u32 n = 1; n <= 300; ++n) {
    // Each bucket holds one value, so the bucket number is n itself and nothing follows it.
    EXPECT_EQ(Encoded(kGolomb, n, 1), Encoded(kUnary, n, 0)) << n;
    // Buckets of 1, 2, 4 and so on start at the powers of two, which is how gamma groups its
    // values: 5 is "00101" in both.
    EXPECT_EQ(Encoded(kSkewed, n, 1), Encoded(kGamma, n, 0)) << n;
  }
}

TEST(CodewordTest, CountersAccumulateAcrossCodes) {
  BitRecorder sink;
  // Starts above zero to show that the encoders add to the counter and do not overwrite it.
  u32 count = 10;
  zel::UnaryEncode(sink, 3, count);
  EXPECT_EQ(count, 13u);
  // The count grows by the field width of 10, although the value is 0.
  zel::BitsEncode(sink, 0, 10, count);
  EXPECT_EQ(count, 23u);

  count = 0;
  zel::GammaEncode(sink, 5, count);
  zel::DeltaEncode(sink, 5, count);
  // Both codewords of 5 are 5 bits long, "00101" and "01101".
  EXPECT_EQ(count, 10u);
}

// ---------------------------------------------------------------------------
// Round trip over the family: decode(encode(x)) == x, and the bits read, the
// bits written, the length function and both counters all agree.

std::vector<u32> Parameters() {
  // Small sizes, both sides of some powers of two, and the largest power that fits in 32 bits.
  return {1, 2, 3, 4, 5, 6, 7, 8, 31, 32, 33, 1000, 65535, 65536, 2147483647u, 2147483648u};
}

// Values worth trying for parameter b: the small ones, the bucket edges of
// the Golomb codes, and the top of the range.
std::vector<u32> ValuesFor(u32 b) {
  std::vector<u32> values = {1,           2,           3,          4,     5,           7,
                             8,           9,           15,         16,    17,          255,
                             256,         257,         65535,      65536, 2147483647u, 2147483648u,
                             2147483649u, 4294967294u, 4294967295u};
  // Size of the current skewed bucket; it doubles on each pass below.
  u32 bucketSize = b;
  // Last value of the current skewed bucket, kept in 64 bits because the sum passes 2^32 for large
  // b.
  u64 edge = 0;
  for (int i = 0; i < 8; ++i) {  // Golomb edges b, 2b, ... and skewed edges b, 3b, 7b, ...
    // Widened before multiplying: for b = 2^31 and i = 7 the product is 2^34, which would wrap in
    // 32 bits.
    const u64 golombEdge = static_cast<u64>(b) * static_cast<u64>(i + 1);
    edge += bucketSize;
    // An edge is the last value of a bucket and the number after it opens the next, so both are
    // tried; those that do not fit in 32 bits are dropped.
    for (u64 e : {golombEdge, edge})
      for (u64 v : {e, e + 1})
        if (v >= 1 && v <= 4294967295u) values.push_back(static_cast<u32>(v));
    // Doubling 2^31 would wrap to 0, so sizes this large stay as they are, and the later edges are
    // then just more sample values.
    if (bucketSize < 2147483647u) bucketSize *= 2;
  }
  // Values can appear twice, for instance 1 when b is 1, which only repeats a check.
  return values;
}

// A failed ASSERT leaves this function only, so the loops of the calling test go on with the next
// value.
void ExpectRoundTrip(const Code& code, u32 n, u32 b) {
  SCOPED_TRACE(std::string(code.name) + " b=" + std::to_string(b) + " n=" + std::to_string(n));
  BitRecorder plain;
  code.encode(plain, n, b);
  BitRecorder counted;
  u32 written = 0;
  code.encodeCounting(counted, n, b, written);
  // The plain and the counting encoder must write the same bits, which lets either recorder stand
  // for the codeword below.
  ASSERT_EQ(plain.bits, counted.bits);
  ASSERT_EQ(written, plain.bits.size());
  ASSERT_EQ(code.length(n, b), plain.bits.size());

  u32 read = 0;
  // The recorder that was the sink now serves as the source, and reading starts at its first bit.
  ASSERT_EQ(code.decodeCounting(counted, b, read), n);
  ASSERT_EQ(read, plain.bits.size());
  ASSERT_EQ(counted.Unread(), 0u);
  // Reads the other recorder, so the plain decoder also starts from an untouched codeword.
  ASSERT_EQ(code.decode(plain, b), n);
  ASSERT_EQ(plain.Unread(), 0u);
}

// Unary and Golomb codewords of large values are as long as the values are
// large; the round trip keeps them to a few thousand bits.
bool LengthIsPractical(const Code& code, u32 n, u32 b) { return code.length(n, b) <= 5000; }

// Minimal binary is left out because these values go far beyond small ranges; the next test covers
// it.
TEST(RoundTripTest, EveryCodeEveryParameter) {
  for (const Code* code : {&kUnary, &kGamma, &kDelta, &kGolomb, &kSkewed}) {
    // Codes without a parameter run once, with a 0 that their wrappers ignore.
    const std::vector<u32> parameters = code->parameterised ? Parameters() : std::vector<u32>{0};
    // When b is 0, the values are built for 1 instead, whose skewed edges 1, 3, 7 and the numbers
    // after them are where gamma codewords grow. The length is checked before encoding, since
    // Golomb with b = 1 would need 2^31 bits for the value 2^31.
    for (u32 b : parameters)
      for (u32 n : ValuesFor(b == 0 ? 1 : b))
        if (LengthIsPractical(*code, n, b)) ExpectRoundTrip(*code, n, b);
  }
}

TEST(RoundTripTest, MinimalBinaryOverWholeSmallRanges) {
  // Going up to 70 takes in the powers of two through 64 and the ranges on both sides of them,
  // where the mix of short and long codewords changes.
  for (u32 b = 1; b <= 70; ++b)
    for (u32 x = 1; x <= b; ++x) ExpectRoundTrip(kBinary, x, b);
  // The ends and the middle stand in for ranges too large to walk. For b = 1 both b / 2 and b - 1
  // are 0, which is not a value of the range and is skipped.
  for (u32 b : Parameters())
    for (u32 x : {u32{1}, b / 2, b / 2 + 1, b - 1, b})
      if (x >= 1) ExpectRoundTrip(kBinary, x, b);
}

// ---------------------------------------------------------------------------
// Arguments outside the ranges and damaged input end with the documented
// result.

TEST(DamagedInputTest, GammaPrefixOfMoreThan31ZerosGivesZero) {
  BitRecorder source(std::string(40, '0'));
  u32 read = 0;
  EXPECT_EQ(zel::GammaDecode(source, read), 0u);
  // The zeros read before giving up are counted as well.
  EXPECT_EQ(read, 32u);
  // Decoding stops after the 32nd zero and leaves the other 8 bits alone, so a long run of zeros
  // cannot hold the decoder.
  EXPECT_EQ(source.next, 32u);
}

TEST(DamagedInputTest, DeltaWhoseValueDoesNotFitGivesZero) {
  // A length part of 33: the value would need 33 bits.
  BitRecorder tooLong;
  // Only the length part is written through a real encoder; the bits after it are added by hand,
  // because no 32-bit value has this length.
  zel::GammaEncode(tooLong, 33);
  tooLong.bits += std::string(32, '1');
  EXPECT_EQ(zel::DeltaDecode(tooLong), 0u);
  EXPECT_EQ(tooLong.Unread(), 32u);  // the rest is not read

  // Here the length itself fails to decode, and the 0 it yields must end in 0 as well.
  BitRecorder noLength(std::string(64, '0'));
  EXPECT_EQ(zel::DeltaDecode(noLength), 0u);
}

TEST(DamagedInputTest, OutOfRangeArgumentsHaveDefinedResults) {
  // Value 0 writes nothing in the unparameterised codes.
  for (const Code* code : {&kUnary, &kGamma, &kDelta}) {
    EXPECT_EQ(Encoded(*code, 0, 0), "") << code->name;
    EXPECT_EQ(code->length(0, 0), 0u) << code->name;
  }
  // A width above 32 pads with zeros; a negative one writes nothing.
  BitRecorder sink;
  u32 count = 0;
  zel::BitsEncode(sink, 0xFFFFFFFF, 34, count);
  // The two extra positions come first, as leading zeros, so the value keeps its place at the low
  // end.
  EXPECT_EQ(sink.bits, "00" + std::string(32, '1'));
  EXPECT_EQ(count, 34u);
  zel::BitsEncode(sink, 1, -3, count);
  // The count stays at 34: a negative width must not be subtracted from it.
  EXPECT_EQ(count, 34u);
  EXPECT_EQ(zel::BitsLength(1, -3), 0u);

  // A range or parameter of 0 stands for 2^32: 32 bits, and it round trips.
  EXPECT_EQ(Encoded(kBinary, 4294967295u, 0), std::string(31, '1') + "0");
  for (const Code* code : {&kBinary, &kGolomb, &kSkewed})
    for (u32 n : {u32{1}, u32{77}, u32{4294967295u}}) ExpectRoundTrip(*code, n, 0);
  // Ranges above 2^31 still round trip.
  for (u32 b : {2147483649u, 3000000000u, 4294967295u})
    for (u32 n : {u32{1}, b / 3, b - 1, b}) {
      // Such ranges need up to 32 bits, and twice the range no longer fits in 32 bits, so
      // arithmetic on b can wrap here. No n exceeds b, which keeps the Golomb codes in their first
      // bucket and their codewords short.
      ExpectRoundTrip(kBinary, n, b);
      ExpectRoundTrip(kGolomb, n, b);
      ExpectRoundTrip(kSkewed, n, b);
    }
}

// The bucket of 3 * 2^30 values starts at 3 * (2^30 - 1) + 1 = 3221225470, the first value tried.
// Its nominal end lies beyond 2^32, so the largest 32-bit value falls inside it and the bucket is
// never filled.
TEST(DamagedInputTest, SkewedBucketsBeyondTwoToThe31RoundTrip) {
  // With b = 3 the buckets reach 3 * 2^30, more than 2^31 values.
  for (u32 n : {3221225470u, 3221225472u, 4294967295u}) ExpectRoundTrip(kSkewed, n, 3);
}

}  // namespace
