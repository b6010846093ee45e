// SPDX-License-Identifier: MIT
// The rectangle's operations as tables of known answers and against a
// rasterised model, the range and its stream forms on the binary streams and
// files, the integer square root against an exact one and the
// multiply-divide against 64-bit arithmetic.
#include "zelutils/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rwstream/bstream.h"
#include "rwstream/rwfile.h"
#include "support/scratch_folder.h"
#include "zelutils/binstream.h"

namespace {

using zel::TGRect;
using zel::TRange;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

constexpr i16 kMax16 = std::numeric_limits<i16>::max();
constexpr i16 kMin16 = std::numeric_limits<i16>::min();
constexpr i32 kMax32 = std::numeric_limits<i32>::max();
constexpr i32 kMin32 = std::numeric_limits<i32>::min();

// ---------------------------------------------------------------------------
// TGRect

TEST(TGRectTest, KnownAnswers) {
  const TGRect null;
  // The operators and methods change the object they are called on, so the cases below work on
  // copies of these two constants. The null rectangle has 0 in all four fields.
  const TGRect square(0, 0, 10, 10);
  struct Case {
    const char* what;
    TGRect actual;
    TGRect expected;
  };
  // Coordinates wrap at 16 bits instead of stopping at the limit: inflating square by kMin16 takes
  // Left to 0 + 32768, which becomes -32768, and Right to 10 - 32768 = -32758. Disjoint rectangles
  // intersect to the larger Left and Top with the smaller Right and Bottom, so the result is
  // inverted, not null. A rectangle without width, such as {0, 0, 0, 5}, still extends a union.
  const Case cases[] = {
      {"Normalize", TGRect(10, 20, 0, 5).Normalize(), {0, 5, 10, 20}},
      {"Normalize keeps a normalised one", TGRect(1, 2, 3, 4).Normalize(), {1, 2, 3, 4}},
      {"Offset", TGRect(square).Offset(3, -2), {3, -2, 13, 8}},
      {"Inflate", TGRect(square).Inflate(2, 3), {-2, -3, 12, 13}},
      {"Inflate shrinks", TGRect(square).Inflate(-5, -5), {5, 5, 5, 5}},
      {"Offset wraps up", TGRect(0, 0, kMax16, 1).Offset(1, 0), {1, 0, kMin16, 1}},
      {"Offset wraps down",
       TGRect(kMin16, -1, 0, 0).Offset(-1, kMin16),
       {kMax16, kMax16, -1, kMin16}},
      {"Inflate wraps", TGRect(square).Inflate(kMin16, 0), {kMin16, 0, -32758, 10}},
      {"&= overlapping", TGRect(square) &= TGRect(5, 5, 20, 20), {5, 5, 10, 10}},
      {"&= disjoint", TGRect(square) &= TGRect(20, 20, 30, 30), {20, 20, 10, 10}},
      {"null &= r", TGRect(null) &= square, null},
      {"r &= null", TGRect(square) &= null, null},
      {"|= overlapping", TGRect(square) |= TGRect(5, 5, 20, 20), {0, 0, 20, 20}},
      {"null |= r", TGRect(null) |= square, square},
      {"r |= null", TGRect(square) |= null, square},
      {"edge-only is not null", TGRect(0, 0, 0, 5) |= TGRect(10, 10, 20, 20), {0, 0, 20, 20}},
      {"negative coordinates",
       TGRect(-10, -10, -5, -5) |= TGRect(-20, -3, -15, 7),
       {-20, -10, -5, 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(TGRectTest, OperationsReturnTheRectangleForChaining) {
  TGRect r(10, 20, 0, 5);
  EXPECT_EQ(&r.Normalize(), &r);
  EXPECT_EQ(&r.Offset(1, 1), &r);
  EXPECT_EQ(&r.Inflate(1, 1), &r);
  EXPECT_EQ(&(r &= TGRect(0, 0, 100, 100)), &r);
  EXPECT_EQ(&(r |= TGRect(0, 0, 1, 1)), &r);
  // The calls above build on each other: {0, 5, 10, 20} after Normalize, {1, 6, 11, 21} after
  // Offset, {0, 5, 12, 22} after Inflate and still so after &=, then |= pulls Top up to 0.
  EXPECT_EQ(r, TGRect(0, 0, 12, 22));
}

TEST(TGRectTest, SubtractKnownAnswers) {
  const TGRect a(0, 0, 10, 10);
  struct Case {
    const char* what;
    TGRect b;
    std::vector<TGRect> expected;
  };
  // The order of the pieces is part of the expectation: the strips above and below b in the full
  // width of a, then the parts left and right of b between them. A piece without area is left out,
  // so b over the top left corner gives only the lower strip {0, 6, 10, 10} and the right part {4,
  // 0, 10, 6}. Edges are half-open, so a b that starts at x = 10 takes nothing from a.
  const Case cases[] = {
      {"hole", {2, 3, 5, 7}, {{0, 0, 10, 3}, {0, 7, 10, 10}, {0, 3, 2, 7}, {5, 3, 10, 7}}},
      {"shared edge", {10, 0, 20, 10}, {{0, 0, 10, 10}}},
      {"apart", {20, 20, 30, 30}, {{0, 0, 10, 10}}},
      {"right part", {5, -5, 15, 15}, {{0, 0, 5, 10}}},
      {"covered", {-1, -1, 11, 11}, {}},
      {"itself", {0, 0, 10, 10}, {}},
      {"top left corner", {-5, -5, 4, 6}, {{0, 6, 10, 10}, {4, 0, 10, 6}}},
  };
  for (const Case& c : cases) {
    TGRect out[4];
    const int count = TGRect::Subtract(a, c.b, out);
    // Entries of out from count on are not part of the result, so the comparison stops there.
    EXPECT_EQ(std::vector<TGRect>(out, out + count), c.expected) << c.what;
  }
}

// Which cells of a small grid a half-open rectangle covers.
constexpr int kGridMin = -6;
constexpr int kGridMax = 6;

// Cells on the right and bottom edges are outside, and an inverted or flat rectangle covers
// nothing: {0, 0, 1, 1} covers just the cell 0, 0.
bool Covers(const TGRect& r, int x, int y) {
  return r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom;
}

TEST(TGRectTest, SubtractCoversExactlyTheDifferenceOfNormalisedRectangles) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> coordinate(kGridMin, kGridMax);
  // Corners drawn at random may be inverted, and Covers would see such a rectangle as empty, so
  // each is normalised first. The small grid makes shared edges, empty rectangles and containment
  // frequent.
  const auto randomRect = [&] {
    return TGRect(static_cast<i16>(coordinate(random)), static_cast<i16>(coordinate(random)),
                  static_cast<i16>(coordinate(random)), static_cast<i16>(coordinate(random)))
        .Normalize();
  };
  for (int round = 0; round < 5000; ++round) {
    const TGRect a = randomRect();
    const TGRect b = randomRect();
    TGRect out[4];
    const int count = TGRect::Subtract(a, b, out);
    // The count is checked before it is used as an index into the four entries of out.
    ASSERT_GE(count, 0);
    ASSERT_LE(count, 4);
    for (int y = kGridMin; y <= kGridMax; ++y) {
      for (int x = kGridMin; x <= kGridMax; ++x) {
        // Counting the pieces over a cell, instead of noting that one covers it, also catches
        // overlaps: a cell in two pieces gives 2 where 1 is expected, a gap gives 0.
        int pieces = 0;
        for (int i = 0; i < count; ++i) pieces += Covers(out[i], x, y) ? 1 : 0;
        const int expected = Covers(a, x, y) && !Covers(b, x, y) ? 1 : 0;
        ASSERT_EQ(pieces, expected) << "round " << round << " cell " << x << ", " << y;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// TRange

// Constant initialisation happens before any dynamic initialiser of any
// translation unit runs, so this copy proves that no static initialiser can
// see Null before it has its value.
constinit TRange nullAtStartUp = TRange::Null;
// This compiles only while Null is usable in a constant expression. Null has First above Last,
// which tells it apart from the default range (0, 0).
static_assert(TRange::Null.First == 1 && TRange::Null.Last == 0);

TEST(TRangeTest, NullAndConstruction) {
  EXPECT_EQ(nullAtStartUp.First, 1);
  EXPECT_EQ(nullAtStartUp.Last, 0);
  EXPECT_EQ(TRange(), TRange(0, 0));
  const TRange raised(-5, 7);
  EXPECT_EQ(raised.First, 0);
  EXPECT_EQ(raised.Last, 7);
  // Each bound is raised to 0 on its own and the two are not put in order, so First may stay above
  // Last.
  EXPECT_EQ(TRange(kMax32, kMin32), TRange(kMax32, 0));
  EXPECT_NE(TRange::Null, TRange(1, 1));
  EXPECT_EQ(TRange::Null.binaryStoreSize(), 8u);
}

// A range with any bounds, which the constructor would raise to 0.
TRange Bounds(i32 first, i32 last) {
  TRange r;
  r.First = first;
  r.Last = last;
  return r;
}

TEST(TRangeTest, StreamFormIsTwoLittleEndianLongs) {
  std::stringbuf bytes;
  zel::TBinaryOutStream out(&bytes);
  const TRange written(0x01020304, 7);
  EXPECT_EQ(&(out << written), &out);
  EXPECT_EQ(out.rdstate(), 0);
  // The length is given because the literal contains NULs; without it the string would end after
  // the byte 7, five bytes in.
  EXPECT_EQ(bytes.str(), std::string("\x04\x03\x02\x01\x07\0\0\0", 8));
}

TEST(TRangeTest, RoundTripsThroughTheBinaryStreams) {
  // The ranges include negative and inverted bounds, since the stream form has to carry any pair
  // of 32-bit values, not just those the constructor lets through.
  const TRange ranges[] = {TRange::Null,           TRange(),           TRange(0x01020304, 7),
                           TRange(kMax32, kMax32), Bounds(-1, kMin32), Bounds(kMin32, kMax32)};
  std::stringbuf bytes;
  zel::TBinaryOutStream out(&bytes);
  long size = 0;
  for (const TRange& r : ranges) {
    out << r;
    size += r.binaryStoreSize();
    // The position after each write must match the sum of the announced sizes: 8, 16 and so on.
    EXPECT_EQ(out.tellp(), size);
  }
  EXPECT_EQ(out.rdstate(), 0);

  // A stringbuf keeps separate read and write positions, so this stream starts at the first byte
  // although the other one has written to the end.
  zel::TBinaryInStream in(&bytes);
  for (const TRange& r : ranges) {
    // (3, 4) is not among the ranges, so a read that stores nothing cannot pass.
    TRange read(3, 4);
    EXPECT_EQ(&(in >> read), &in);
    EXPECT_EQ(read, r);
  }
  EXPECT_EQ(in.rdstate(), 0);
  EXPECT_EQ(in.get(), -1);  // nothing more was written
}

TEST(TRangeTest, FailedReadLeavesTheRangeUnchanged) {
  const TRange before(11, 22);
  // With 4 to 7 bytes the first bound arrives whole and only the second fails, so the read may not
  // store First before it has both.
  for (std::size_t available = 0; available < 8; ++available) {
    std::stringbuf bytes(std::string("\x01\0\0\0\x02\0\0\0", available));
    zel::TBinaryInStream in(&bytes);
    TRange read = before;
    in >> read;
    EXPECT_TRUE(in.fail()) << available << " bytes";
    EXPECT_EQ(read, before) << available << " bytes";
  }
}

// One file per test, removed before and after.
class TRangeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path = zel::testing::ScratchFolder() / test;
    // Removing a file that does not exist is no error, so this also works when nothing was left
    // behind.
    std::filesystem::remove(path);
  }
  void TearDown() override { std::filesystem::remove(path); }

  std::filesystem::path path;
};

TEST_F(TRangeFileTest, RoundTripsInEightBytes) {
  const TRange ranges[] = {TRange(0x01020304, 7), TRange::Null, Bounds(-1, kMin32)};
  rw::RWFile file(path, rw::RWFile::Mode::create);
  ASSERT_TRUE(file.is_open());
  for (const TRange& r : ranges) EXPECT_EQ(&(file << r), &file);
  // The size below is asked of the file system, which does not count bytes still held in a buffer,
  // so the flush has to come first.
  EXPECT_TRUE(file.flush());
  EXPECT_EQ(std::filesystem::file_size(path), 3 * TRange().binaryStoreSize());
  EXPECT_EQ(file.rdstate(), 0);

  // Writing left the position at the end; the same object now reads from the start.
  ASSERT_TRUE(file.seek(0));
  for (const TRange& r : ranges) {
    TRange read(3, 4);
    EXPECT_EQ(&(file >> read), &file);
    EXPECT_EQ(read, r);
  }
  EXPECT_EQ(file.rdstate(), 0);
}

TEST_F(TRangeFileTest, FailedReadLeavesTheRangeUnchanged) {
  const TRange before(11, 22);
  for (long available = 0; available < 8; ++available) {
    {
      // The inner scope ends the life of the writing object before the file is cut, so that it
      // cannot write anything after the cut.
      rw::RWFile file(path, rw::RWFile::Mode::create);
      file << TRange(1, 2);
    }
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(available));
    rw::RWFile file(path);
    TRange read = before;
    file >> read;
    EXPECT_TRUE(file.fail()) << available << " bytes";
    EXPECT_EQ(read, before) << available << " bytes";
  }
}

// The buffer of ScriptedLongs, a base so that it exists before the stream.
struct EmptyBuffer {
  std::stringbuf empty;
};

// A stream whose longs come from a list, as a caller's own stream might
// deliver them: wider than 32 bits, or failing at a chosen read.
class ScriptedLongs : private EmptyBuffer, public rw::RWbistream {
 public:
  ScriptedLongs(std::vector<long> longs, std::size_t failAt)
      : rw::RWbistream(&empty), longs_(std::move(longs)), failAt_(failAt) {}

  // The read numbered failAt_, counted from 0, sets the fail bit and leaves v alone, as does each
  // read after it while the bit is set. Calls that fail are counted too. A read that succeeds
  // needs an entry in longs_ at its number, so the list must be as long as the reads expected.
  rw::RWvistream& operator>>(long& v) override {
    if (reads_ == failAt_)
      clear(rdstate() | rw::kFailBit);
    else if (!fail())
      v = longs_[reads_];
    ++reads_;
    return *this;
  }
  using rw::RWbistream::operator>>;

  std::size_t reads() const { return reads_; }

 private:
  std::vector<long> longs_;
  std::size_t failAt_;
  std::size_t reads_ = 0;
};

TEST(TRangeTest, ReadTakesTwoLongsAndRejectsBoundsBeyond32Bits) {
  // This and the value below kMin32 need a long of more than 32 bits; with a narrower one the sum
  // would overflow and not compile.
  constexpr long kTooLarge = long{kMax32} + 1;
  // A range takes the reads 0 and 1, so read 2 is not reached.
  constexpr std::size_t kNever = 2;
  const TRange before(5, 6);
  struct Case {
    const char* what;
    std::vector<long> longs;
    std::size_t failAt;
    TRange expected;
  };
  const Case cases[] = {
      {"two longs", {-3, kMax32}, kNever, Bounds(-3, kMax32)},
      {"first too large", {kTooLarge, 1}, kNever, before},
      {"last too small", {1, long{kMin32} - 1}, kNever, before},
      {"first read fails", {1, 2}, 0, before},
      {"last read fails", {1, 2}, 1, before},
  };
  for (const Case& c : cases) {
    ScriptedLongs in(c.longs, c.failAt);
    TRange read = before;
    EXPECT_EQ(&(in >> read), &in) << c.what;
    // Both longs are taken even when the first is out of range or fails.
    EXPECT_EQ(in.reads(), 2u) << c.what;
    // An expected value equal to before marks a case that must fail, so no case that succeeds may
    // expect (5, 6).
    EXPECT_EQ(in.fail() != 0, c.expected == before) << c.what;
    EXPECT_EQ(read, c.expected) << c.what;
  }
}

// ---------------------------------------------------------------------------
// IntSqrt

TEST(IntSqrtTest, KnownAnswers) {
  // The root is rounded down, is 0 for negative values and stops at 32767. That is exact up to
  // 1073741823; from 1073741824, which is 32768 squared, the cap applies.
  const std::pair<i32, int> cases[] = {
      {0, 0},
      {-5, 0},
      {kMin32, 0},
      {1, 1},
      {2, 1},
      {3, 1},
      {4, 2},
      {8, 2},
      {24, 4},
      {25, 5},
      {1000000, 1000},
      {1073676288, 32766},
      {1073676289, 32767},
      {1073741824, 32767},
      {kMax32, 32767},
  };
  for (const auto& [n, root] : cases) EXPECT_EQ(zel::IntSqrt(n), root) << "n = " << n;
}

i64 ExactSqrt(i64 n) {
  // The root from floating point may be off by a little, so the loops step it down or up until r *
  // r <= n < (r + 1) * (r + 1). The squares are taken in 64 bits and do not overflow for 32-bit n.
  auto r = static_cast<i64>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

int ExpectedIntSqrt(i64 n) {
  return n <= 0 ? 0 : static_cast<int>(std::min<i64>(ExactSqrt(n), 32767));
}

// Both loops count in 64 bits, so n can step past kMax32 and end the loop without overflow. For r
// = 3 the first one tries 8, 9 and 10, with the roots 2, 3 and 3.
TEST(IntSqrtTest, AgreesWithAnExactRootOverThe32BitRange) {
  // Around every perfect square the root can reach, where it changes.
  for (i64 r = 1; r * r - 1 <= kMax32; ++r)
    for (i64 n = r * r - 1; n <= std::min<i64>(r * r + 1, kMax32); ++n)
      ASSERT_EQ(zel::IntSqrt(static_cast<i32>(n)), ExpectedIntSqrt(n)) << "n = " << n;
  // And a stride over the whole range, negative values included.
  for (i64 n = kMin32; n <= kMax32; n += 65521)
    ASSERT_EQ(zel::IntSqrt(static_cast<i32>(n)), ExpectedIntSqrt(n)) << "n = " << n;
}

// ---------------------------------------------------------------------------
// ZelMultDiv

TEST(ZelMultDivTest, KnownAnswers) {
  struct Case {
    i16 m;
    i32 v;
    i32 d;
    i32 expected;
  };
  // Half the divisor is added to the product and the quotient is then truncated towards 0: 3 * 10
  // / 4 gives (30 + 2) / 4 = 8, but -3 * 10 / 4 gives (-30 + 2) / 4 = -7. A divisor of 0 gives the
  // limit with the sign of the product, where a product of 0 counts as positive.
  const Case cases[] = {
      {3, 10, 4, 8},
      {-3, 10, 4, -7},
      {3, 10, -4, -7},
      {7, 3, 2, 11},
      {-7, 3, 2, -10},
      {1, -2, 3, 0},
      {1, -5, 4, 0},
      {1, 7, 4, 2},
      {100, 1000, 0, kMax32},
      {-100, 1000, 0, kMin32},
      {0, 5, 0, kMax32},
      {1000, 123456, 1000, 123456},
      {2, 1073741824, 4, 536870912},  // two halvings: v = 268435456, d = 1
      {3, 1073741824, 3, kMax32},     // the halvings bring d to 0
      // The rounding sum exceeds 32 bits: 2147385345 + 1073741823.
      {32767, 65535, kMax32, 1},
      {-32767, 65535, kMax32, 0},
      // Rounding the negative v down lets the reduced product reach 2^31:
      // v = -2^21, m = -1024, d = 1.
      {-32767, -kMax32, 32768, kMax32},
      // The magnitudes without a 16-bit or 32-bit form count 16 and 32
      // bits: 17 halvings leave m = -1024, v = -2^19, d = 8.
      {kMin16, kMin32, 1 << 20, 67108864},
      {1, kMin32, 4, -536870912},  // two halvings of v and d
      {-1, kMin32, 4, 536870912},
      // A divisor of -2^31 is negated exactly.
      {1, 1000, kMin32, 0},
      {1, kMin32, kMin32, 1},            // 2^29 / 2^29 after two halvings
      {kMin16, kMin32, kMin32, -32767},  // (-2^29 + 2^13) / 2^14, truncated
  };
  for (const Case& c : cases)
    EXPECT_EQ(zel::ZelMultDiv(c.m, c.v, c.d), c.expected)
        << "ZelMultDiv(" << c.m << ", " << c.v << ", " << c.d << ")";
}

// Without a reduction the result is the rounded quotient in plain 64-bit
// arithmetic.
i32 ReferenceMultDiv(i64 m, i64 v, i64 d) {
  // The sign moves to v so that d / 2 is added, not subtracted, whatever the sign of d: for 3, 10,
  // -4 this computes (-30 + 2) / 4 = -7.
  if (d < 0) {
    d = -d;
    v = -v;
  }
  const i64 p = m * v;
  if (d == 0) return p >= 0 ? kMax32 : kMin32;
  return static_cast<i32>((p + d / 2) / d);
}

TEST(ZelMultDivTest, AgreesWith64BitArithmeticWhenNoReductionIsNeeded) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> multiplierBits(0, 15);
  // kMin32 is left out here because its negation has no 32-bit form; the table above covers it.
  std::uniform_int_distribution<i64> anything(kMin32 + 1, kMax32);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int round = 0; round < 200000; ++round) {
    const int mBits = multiplierBits(random);
    // The two widths add up to at most 31 bits, so the product stays below 2^31 in magnitude. With
    // 10 bits for m, v gets at most 21: 1023 * 2097151 still fits.
    const int vBits = std::uniform_int_distribution<int>(0, 31 - mBits)(random);
    const auto below = [&](int bits) {
      const i64 limit = (i64{1} << bits) - 1;
      return std::uniform_int_distribution<i64>(-limit, limit)(random);
    };
    const auto m = static_cast<i16>(below(mBits));
    const auto v = static_cast<i32>(below(vBits));
    // A range this wide would almost never yield 0, so about two rounds in a hundred ask for it.
    const auto d = static_cast<i32>(percent(random) < 2 ? 0 : anything(random));
    ASSERT_EQ(zel::ZelMultDiv(m, v, d), ReferenceMultDiv(m, v, d))
        << "ZelMultDiv(" << m << ", " << v << ", " << d << ")";
  }
}

// ---------------------------------------------------------------------------
// Printing and hashing

template <class T>
std::string Printed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

TEST(ValuePrinting, CoordinatesAndBoundsInOrder) {
  // Four different values show any swap of two fields.
  EXPECT_EQ(Printed(TGRect(-2, 3, kMax16, kMin16)), "(-2, 3, 32767, -32768)");
  EXPECT_EQ(Printed(TGRect()), "(0, 0, 0, 0)");
  EXPECT_EQ(Printed(TRange(3, 7)), "(3, 7)");
  EXPECT_EQ(Printed(TRange::Null), "(1, 0)");
}

TEST(ValueHashing, EqualValuesHashEqualAndNeighboursApart) {
  std::unordered_set<std::size_t> rectHashes;
  std::unordered_set<std::size_t> rangeHashes;
  // Every small rectangle and range once: each field and each order of
  // the fields gives a hash of its own.
  const i16 values[] = {-1, 0, 1, 2, kMax16, kMin16};
  for (const i16 a : values)
    for (const i16 b : values)
      for (const i16 c : values)
        for (const i16 d : values) {
          EXPECT_EQ(std::hash<TGRect>{}(TGRect(a, b, c, d)),
                    std::hash<TGRect>{}(TGRect(a, b, c, d)));
          rectHashes.insert(std::hash<TGRect>{}(TGRect(a, b, c, d)));
        }
  for (i32 first = 0; first < 100; ++first)
    for (i32 last = 0; last < 100; ++last)
      rangeHashes.insert(std::hash<TRange>{}(TRange(first, last)));
  // A set drops repeats, so it reaches 1296 only if no two rectangles share a hash. This asks more
  // than std::hash promises: a new hash function can be valid and still fail here.
  EXPECT_EQ(rectHashes.size(), std::size_t{6 * 6 * 6 * 6});
  EXPECT_EQ(rangeHashes.size(), std::size_t{100 * 100});
  std::unordered_set<TRange> ranges{TRange(1, 2), TRange::Null};
  // Null is found through an equal range built separately, which needs equality and hash to agree.
  EXPECT_EQ(ranges.count(TRange(1, 0)), 1u);
}

}  // namespace
