// SPDX-License-Identifier: MIT
// The codec's bit buffer: packing, growth, reading, copying.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rwstream/bstream.h"
#include "support/dynbset_check.h"
#include "zelutils/setcodec.h"

namespace {

using zel::TDynsetCodec;
using Bytes = std::vector<unsigned char>;

// Copies the bytes out, the partly filled last one included, so the result keeps its value when
// the codec is written to or resized afterwards.
Bytes Stored(const TDynsetCodec& codec) { return {codec.Bytes().begin(), codec.Bytes().end()}; }

void Write(TDynsetCodec& codec, const std::string& bits) {
  for (char bit : bits) codec.EncodeBit(bit == '1' ? 1 : 0);
}

// A codec whose buffer starts with the given bytes, positioned at its first bit.
TDynsetCodec Holding(const Bytes& bytes) {
  TDynsetCodec codec;
  // Feeding each byte from its low bit up reproduces it in the buffer, because the codec fills
  // bytes in that same order.
  for (unsigned char byte : bytes)
    for (int bit = 0; bit < 8; ++bit) codec.EncodeBit((byte >> bit) & 1);
  codec.Rewind();
  return codec;
}

TEST(DynsetCodecBuffer, PacksFromTheLeastSignificantBit) {
  TDynsetCodec codec;
  // Bits 0, 1, 4 and 5 are set: 1 + 2 + 16 + 32 = 0x33. The ninth bit, written next, opens byte 1
  // at its lowest bit.
  Write(codec, "11001100");
  EXPECT_EQ(Stored(codec), Bytes{0x33});
  Write(codec, "1");
  EXPECT_EQ(Stored(codec), (Bytes{0x33, 0x01}));
}

TEST(DynsetCodecBuffer, GrowsWhenTheFirstBitOfANewByteIsDue) {
  TDynsetCodec codec;
  EXPECT_EQ(codec.BufferSize(), 1u);
  Write(codec, "1010101");
  EXPECT_EQ(codec.BufferSize(), 1u);
  Write(codec, "0");  // the 8th bit completes byte 0
  // Completing a byte makes room for the next one at once, here 1 + 1024 bytes. The stored size
  // still counts only bytes that hold written bits, so it stays at 1.
  EXPECT_EQ(codec.BufferSize(), 1025u);
  EXPECT_EQ(codec.binaryStoreSize(), 1u);
  Write(codec, "1");
  EXPECT_EQ(codec.binaryStoreSize(), 2u);
  Write(codec, std::string(31, '0'));
  EXPECT_EQ(codec.binaryStoreSize(), 5u);  // 40 bits
}

TEST(DynsetCodecBuffer, LargeFormsGrowGeometrically) {
  TDynsetCodec codec;
  std::mt19937 random(7);
  std::vector<int> bits(8 * 300000 + 3);
  int growths = 0;
  std::uint32_t size = codec.BufferSize();
  for (int& bit : bits) {
    bit = static_cast<int>(random() & 1);
    codec.EncodeBit(bit);
    if (codec.BufferSize() != size) ++growths;
    size = codec.BufferSize();
  }
  // Growing by a fixed 1024 bytes would take over 290 steps for these 300001 bytes, so the bound
  // holds only if the step grows with the buffer.
  EXPECT_LT(growths, 30);
  ASSERT_EQ(codec.binaryStoreSize(), 300001u);
  const auto stored = codec.Bytes();
  for (std::size_t i = 0; i < bits.size(); ++i)
    ASSERT_EQ((stored[i / 8] >> (i % 8)) & 1, bits[i]) << i;
  codec.Rewind();
  for (std::size_t i = 0; i < bits.size(); ++i)
    ASSERT_EQ(codec.DecodeBit(1), static_cast<std::uint32_t>(bits[i])) << i;
}

TEST(DynsetCodecBuffer, DecodesFirstBitAsMostSignificant) {
  TDynsetCodec five = Holding({0x05});
  EXPECT_EQ(five.DecodeBit(3), 5u);
  // The set bit comes first in the stream, so in a reading of 8 it has the weight 2^7 = 128. The 5
  // above is 101 in either direction and could not show the order.
  TDynsetCodec one = Holding({0x01});
  EXPECT_EQ(one.DecodeBit(8), 128u);
  TDynsetCodec across = Holding({0xF0, 0x0F});
  EXPECT_EQ(across.DecodeBit(4), 0u);
  EXPECT_EQ(across.DecodeBit(8), 0xFFu);  // four high bits, four low bits of the next byte
  EXPECT_EQ(across.DecodeBit(0), 0u);
  EXPECT_EQ(across.DecodeBit(-3), 0u);
  EXPECT_EQ(across.DecodeBit(4), 0u);
}

TEST(DynsetCodecBuffer, ReadingMoreThan32BitsKeepsTheLast32) {
  // 40 bits: eight zeros, then 0x80000001 most significant bit first; the
  // reading goes on into the next field.
  TDynsetCodec codec;
  Write(codec, std::string(8, '0') + "1" + std::string(30, '0') + "1" + "101");
  codec.Rewind();
  EXPECT_EQ(codec.DecodeBit(40), 0x80000001u);
  EXPECT_EQ(codec.DecodeBit(3), 5u);

  // 33 bits of which the first is 1: it is shifted out.
  TDynsetCodec ones;
  // The 32 bits that remain are 30 zeros and then 10, which is 2.
  Write(ones, "1" + std::string(30, '0') + "10");
  ones.Rewind();
  EXPECT_EQ(ones.DecodeBit(33), 2u);
}

TEST(DynsetCodecBuffer, AnyNonzeroValueWritesAOne) {
  TDynsetCodec codec;
  // 0x100 has a zero low byte and INT32_MIN only its top bit set, so a test of the lowest bit or
  // byte alone would write 0 for them.
  for (const int bit : {2, 0, -1, 0, 255, 0x100, INT32_MIN, 0}) codec.EncodeBit(bit);
  // Bits 0 to 7 in order: 1 0 1 0 1 1 1 0.
  EXPECT_EQ(Stored(codec), Bytes{0x75});
}

TEST(DynsetCodecBuffer, CodesRoundTripThroughTheBuffer) {
  std::mt19937 random(11);
  std::vector<std::uint32_t> values(5000);
  for (auto& v : values) v = static_cast<std::uint32_t>(random() >> (random() % 32)) + 1;
  TDynsetCodec codec;
  for (std::uint32_t v : values) {
    // The two codes alternate, so a decoder that stops one bit early or late also spoils the
    // codeword after it.
    zel::DeltaEncode(codec, v);
    zel::GolombEncode(codec, v % 1000 + 1, 37);
  }
  // Copied with the position still at the end of the writing; each codec is then rewound and read
  // on its own.
  TDynsetCodec copy = codec;
  for (TDynsetCodec* c : {&codec, &copy}) {
    c->Rewind();
    for (std::uint32_t v : values) {
      ASSERT_EQ(zel::DeltaDecode(*c), v);
      ASSERT_EQ(zel::GolombDecode(*c, 37), v % 1000 + 1);
    }
  }
}

TEST(DynsetCodecBuffer, ReadingPastTheEndYieldsOnes) {
  TDynsetCodec codec = Holding({0x00});
  // Completing byte 0 has grown the buffer to 1025 bytes. Cut to 1, it ends right after the data,
  // and the second reading starts past its end.
  codec.SetBufsize(1);
  EXPECT_EQ(codec.DecodeBit(8), 0u);
  EXPECT_EQ(codec.DecodeBit(16), 0xFFFFu);
  EXPECT_EQ(codec.binaryStoreSize(), 1u);
  // A unary part ends at once: bucket 0, offset 3.
  EXPECT_EQ(zel::GolombDecode(codec, 4), 4u);
}

TEST(DynsetCodecBuffer, CopiesAreIndependent) {
  TDynsetCodec codec;
  Write(codec, "10110");
  TDynsetCodec copy = codec;
  // The copy takes over the write position too: 10110 is 0x0D, and the three ones land in bits 5
  // to 7, adding 0xE0.
  Write(copy, "111");
  EXPECT_EQ(Stored(codec), Bytes{0x0D});
  EXPECT_EQ(Stored(copy), Bytes{0xED});
  const TDynsetCodec& self = codec;
  codec = self;  // assigning a codec to itself changes nothing
  EXPECT_EQ(Stored(codec), Bytes{0x0D});
  codec = copy;
  EXPECT_EQ(Stored(codec), Bytes{0xED});
}

TEST(DynsetCodecBuffer, SetBufsizeKeepsThePrefix) {
  TDynsetCodec codec;
  Write(codec, "1100110011110000101");
  codec.SetBufsize(5000);
  EXPECT_EQ(codec.BufferSize(), 5000u);
  EXPECT_EQ(Stored(codec), (Bytes{0x33, 0x0F, 0x05}));
  // The 19 bits leave the write position in byte 2, so 3 is the smallest size accepted. The
  // refused call with 2 leaves the size at 3.
  codec.SetBufsize(3);
  EXPECT_EQ(Stored(codec), (Bytes{0x33, 0x0F, 0x05}));
  const std::string report = zel::testing::ReportOf([&] { codec.SetBufsize(2); });
  // rfind from position 0 matches only at the start, so this is a prefix test that leaves the line
  // number open.
  EXPECT_EQ(report.rfind("Assertion failed: newSize>BytePos, file zelutils\\setcodec, line ", 0),
            0u)
      << report;
  EXPECT_EQ(codec.BufferSize(), 3u);
}

TEST(DynsetCodecStoredForm, IsTheBitStreamItself) {
  TDynsetCodec codec;
  Write(codec, "1100110000010110101");  // 19 bits: three bytes, the last one partly used
  std::stringbuf bytes;
  rw::RWbostream out(&bytes);
  EXPECT_EQ(&codec.SaveOn(out), &out);
  // The second byte holds 00010110, that is bits 3, 5 and 6: 8 + 32 + 64 = 0x68.
  EXPECT_EQ(bytes.str(), std::string("\x33\x68\x05", 3));
  codec.SaveOn(out);  // the form stays in the buffer
  EXPECT_EQ(bytes.str().size(), 6u);
}

TEST(DynsetCodecStoredForm, AFirstByteOfZeroIsACallerBug) {
  TDynsetCodec codec;
  Write(codec, "00000000");
  std::stringbuf bytes;
  rw::RWbostream out(&bytes);
  const std::string report = zel::testing::ReportOf([&] { codec.SaveOn(out); });
  EXPECT_EQ(report.rfind("Assertion failed: Buffer[0]!=0, file zelutils\\setcodec, line ", 0), 0u)
      << report;
  // The check comes before any output, so a refused form leaves the stream untouched.
  EXPECT_EQ(bytes.str(), "");
}

}  // namespace
