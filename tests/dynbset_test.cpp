// The dynamic bitset: the window and its growth, single positions and runs,
// set algebra, search, selection and shifts; hand-checked layouts, word
// boundaries, caller bugs, and a differential test against a plain model.
#include "zelutils/dynbset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/dynbset_check.h"
#include "support/dynbset_model.h"

namespace {

using zel::TDynamicBitset;
using zel::testing::BitsetModel;
using zel::testing::IsConsistent;
using zel::testing::ReportOf;
using Chunks = std::vector<std::uint32_t>;

constexpr std::int32_t kMax = TDynamicBitset::MaxPosition;
constexpr std::uint32_t kOnes = TDynamicBitset::ALL_ONES;

Chunks StoredChunks(const TDynamicBitset& b) { return {b.chunks().begin(), b.chunks().end()}; }

// A bitset whose window starts at chunk lowerLimit and holds exactly the
// given chunks, with the given outer values.
TDynamicBitset Make(std::uint32_t lowerLimit, const Chunks& chunks, bool lower, bool upper) {
  TDynamicBitset b;
  const auto base = static_cast<std::int32_t>(lowerLimit * 32);
  const auto last = base + static_cast<std::int32_t>(32 * (chunks.size() - 1));
  b.set(base, true).set(last, true);
  for (std::size_t k = 0; k < chunks.size(); ++k)
    for (int bit = 0; bit < 32; ++bit)
      b.set(base + static_cast<std::int32_t>(32 * k) + bit, ((chunks[k] >> bit) & 1) != 0);
  b.lowervalue(lower);
  b.uppervalue(upper);
  return b;
}

void ExpectLayout(const TDynamicBitset& b, std::uint32_t lowerLimit, const Chunks& chunks,
                  bool lower, bool upper) {
  EXPECT_EQ(b.lowerlimit(), lowerLimit);
  EXPECT_EQ(StoredChunks(b), chunks);
  EXPECT_EQ(b.lowervalue(), lower);
  EXPECT_EQ(b.uppervalue(), upper);
  EXPECT_TRUE(IsConsistent(b));
}

// Whole-set operations and Normalize ------------------------------------------

TEST(DynbsetWholeSet, NewSetAndFlip) {
  TDynamicBitset b;
  for (std::int32_t p : {0, 1, 1000, kMax}) EXPECT_FALSE(b.test(p));
  b.set();
  ExpectLayout(b, 0, {}, true, true);
  for (std::int32_t p : {0, 1, 1000, kMax}) EXPECT_TRUE(b.test(p));
  b.flip();
  ExpectLayout(b, 0, {}, false, false);
}

TEST(DynbsetWholeSet, FlipKeepsTheWindowAndInvertsTheOuterRegions) {
  TDynamicBitset b = Make(3, {0x0000FFFF, 0x80000001}, false, true);
  b.flip();
  ExpectLayout(b, 3, {0xFFFF0000, 0x7FFFFFFE}, true, false);
  EXPECT_TRUE(b.test(0));
  EXPECT_FALSE(b.test(96));
  EXPECT_TRUE(b.test(112));
  EXPECT_FALSE(b.test(5000));
}

TEST(DynbsetWholeSet, SetAndResetReleaseTheStorage) {
  TDynamicBitset b = Make(2, {1, 2, 3}, false, false);
  b.set();
  EXPECT_EQ(b.capacity(), 0u);
  b = Make(2, {1, 2, 3}, true, true);
  b.reset();
  ExpectLayout(b, 0, {}, false, false);
  EXPECT_EQ(b.capacity(), 0u);
}

struct NormalizeCase {
  const char* name;
  std::uint32_t lowerLimit;
  Chunks chunks;
  bool lower, upper;
  std::uint32_t expectedLowerLimit;
  Chunks expected;
};

TEST(DynbsetNormalize, TrimsWhatTheOuterValuesDescribe) {
  const std::uint32_t x = 0x00F0000F, y = 0x12345678;
  const NormalizeCase cases[] = {
      {"inner chunks stay", 5, {0, x, y, 0}, false, false, 6, {x, y}},
      {"from 160 upward", 2, {0, 0, 0}, false, true, 4, {0}},
      {"all ones below a set top", 2, {kOnes, kOnes}, false, true, 2, {kOnes}},
      {"lower fills then upper fills", 2, {0, 0, kOnes, kOnes}, false, true, 4, {kOnes}},
      {"all ones", 2, {kOnes, kOnes}, true, true, 0, {}},
      {"nothing to trim", 1, {x, y}, false, false, 1, {x, y}},
      {"complement of a finite set", 7, {kOnes, y, kOnes}, true, true, 8, {y}},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDynamicBitset b = Make(c.lowerLimit, c.chunks, c.lower, c.upper);
    const TDynamicBitset before = b;
    b.Normalize();
    ExpectLayout(b, c.expectedLowerLimit, c.expected, c.lower, c.upper);
    EXPECT_EQ(b.capacity(), c.expected.size());
    for (std::int32_t p = 0; p < 640; ++p) ASSERT_EQ(b.test(p), before.test(p)) << p;
  }
}

TEST(DynbsetNormalize, KeepsTheBoundaryOfAWindowlessSetWithDifferentOuterValues) {
  TDynamicBitset b;
  b.lowerbits(160);
  b.uppervalue(true);  // positions from 160 upward, but no stored chunk
  b.Normalize();
  ExpectLayout(b, 5, {kOnes}, false, true);
  EXPECT_FALSE(b.test(159));
  EXPECT_TRUE(b.test(160));
}

TEST(DynbsetRepresentation, LowerbitsMovesTheWindow) {
  TDynamicBitset b;
  b.lowerbits(100);
  EXPECT_EQ(b.lowerlimit(), 3u);
  b.lowerbits(31);
  EXPECT_EQ(b.lowerlimit(), 0u);
  b.set(5, true);
  b.lowerbits(64);
  EXPECT_TRUE(b.test(69));
  EXPECT_FALSE(b.test(5));
}

TEST(DynbsetRepresentation, CopiesAreDeepAndExact) {
  TDynamicBitset a;
  for (std::int32_t p = 0; p < 5000; p += 3) a.set(p, true);  // spare room from growth
  TDynamicBitset b = a;
  EXPECT_EQ(b.capacity(), b.chunks().size());
  b.set(3, false);
  EXPECT_TRUE(a.test(3));
  const TDynamicBitset& self = a;
  a = self;  // assigning a bitset to itself changes nothing
  EXPECT_TRUE(a.test(3));
  EXPECT_EQ(a.count(0, kMax), 1667);
  TDynamicBitset c = std::move(a);
  EXPECT_EQ(c.count(0, kMax), 1667);
  ExpectLayout(a, 0, {}, false, false);  // NOLINT: a moved-from bitset is the empty set
}

// Growth ----------------------------------------------------------------------

TEST(DynbsetGrowth, SinglePositionBuildingReallocatesGeometrically) {
  for (bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "ascending" : "descending");
    TDynamicBitset b;
    int capacityChanges = 0;
    std::uint32_t capacity = 0;
    constexpr std::int32_t kChunks = 100000;
    for (std::int32_t i = 0; i < kChunks; ++i) {
      const std::int32_t chunk = ascending ? i : kChunks - 1 - i;
      b.set(chunk * 32 + 7, true);
      if (b.capacity() != capacity) ++capacityChanges;
      capacity = b.capacity();
    }
    EXPECT_LT(capacityChanges, 40);
    EXPECT_EQ(b.chunks().size(), static_cast<std::size_t>(kChunks));
    EXPECT_EQ(b.lowerlimit(), 0u);
    EXPECT_EQ(b.count(0, kMax), kChunks);
    EXPECT_TRUE(IsConsistent(b));
    b.Normalize();
    EXPECT_EQ(b.capacity(), b.chunks().size());
  }
}

TEST(DynbsetGrowth, GrowingUpwardWithASetTopAddsFullChunks) {
  TDynamicBitset b;
  b.set(100, kMax, true);
  b.set(300, false);  // stores chunks 4 to 9 as the upper value
  ExpectLayout(b, 0, {0, 0, 0, 0xFFFFFFF0, kOnes, kOnes, kOnes, kOnes, kOnes, 0xFFFFEFFF}, false,
               true);
}

// Single positions and runs ---------------------------------------------------

TEST(DynbsetPositions, SingleSetAndFlipLayouts) {
  TDynamicBitset b;
  b.set(1000, true);
  ExpectLayout(b, 31, {0x00000100}, false, false);

  TDynamicBitset unchanged;
  unchanged.set(1000, false);
  ExpectLayout(unchanged, 0, {}, false, false);

  TDynamicBitset flipped;
  flipped.flip(1000);
  EXPECT_EQ(flipped.lowerlimit(), 0u);
  ASSERT_EQ(flipped.chunks().size(), 32u);
  EXPECT_EQ(flipped.chunks()[31], 0x00000100u);

  TDynamicBitset five;
  five.set(5, true);
  ExpectLayout(five, 0, {0x00000020}, false, false);
  EXPECT_EQ(five.count(5, 1), 1);
  EXPECT_EQ(five.count(4, 1), 0);
}

struct RunCase {
  const char* name;
  std::function<TDynamicBitset()> before;
  std::function<void(TDynamicBitset&)> run;
  std::uint32_t lowerLimit;
  Chunks chunks;
  bool lower, upper;
};

TEST(DynbsetRuns, Layouts) {
  const auto fresh = [] { return TDynamicBitset(); };
  const RunCase cases[] = {
      {"two chunks from 0",
       fresh,
       [](TDynamicBitset& b) { b.set(0, 64, true); },
       0,
       {kOnes, kOnes},
       true,
       false},
      {"everything from 100",
       fresh,
       [](TDynamicBitset& b) { b.set(100, kMax - 100, true); },
       0,
       {0, 0, 0, 0xFFFFFFF0},
       false,
       true},
      {"an overlong count is unbounded",
       fresh,
       [](TDynamicBitset& b) { b.set(100, kMax, true); },
       0,
       {0, 0, 0, 0xFFFFFFF0},
       false,
       true},
      {"everything",
       [] {
         return Make(4, {1, 2}, false, false);
       },
       [](TDynamicBitset& b) { b.set(0, kMax, true); },
       4,
       {kOnes, kOnes},
       true,
       true},
      {"clearing from 0 under a set lower region",
       [] { return Make(10, {0x0000FFFF}, true, false); },
       [](TDynamicBitset& b) { b.set(0, 64, false); },
       2,
       {kOnes, kOnes, kOnes, kOnes, kOnes, kOnes, kOnes, kOnes, 0x0000FFFF},
       false,
       false},
      {"clearing inside the window",
       [] {
         return Make(10, {kOnes, kOnes, kOnes, kOnes, kOnes}, false, false);
       },
       [](TDynamicBitset& b) { b.set(330, 20, false); },
       10,
       {0xC00003FF, kOnes, kOnes, kOnes, kOnes},
       false,
       false},
      {"clearing from below the window stops at it",
       [] {
         return Make(10, {kOnes, kOnes, kOnes, kOnes, kOnes}, false, false);
       },
       [](TDynamicBitset& b) { b.set(300, 40, false); },
       10,
       {0xFFF00000, kOnes, kOnes, kOnes, kOnes},
       false,
       false},
      {"setting above the window that the top already holds",
       [] { return Make(1, {1}, false, true); },
       [](TDynamicBitset& b) { b.set(40, 100, true); },
       1,
       {0xFFFFFF01},
       false,
       true},
      {"a run that starts and ends inside one chunk",
       [] { return Make(1, {0}, false, false); },
       [](TDynamicBitset& b) { b.flip(35, 3); },
       1,
       {0x38},
       false,
       false},
      {"flipping an unbounded run above the window",
       [] { return Make(1, {1}, false, false); },
       [](TDynamicBitset& b) { b.flip(100, kMax); },
       1,
       {1, 0, 0xFFFFFFF0},
       false,
       true},
      {"flipping from 0 into the window",
       [] { return Make(2, {0xF0}, true, false); },
       [](TDynamicBitset& b) { b.flip(0, 70); },
       2,
       {0xCF},
       false,
       false},
      {"a zero length changes nothing",
       fresh,
       [](TDynamicBitset& b) { b.set(10, 0, true).flip(10, -4); },
       0,
       {},
       false,
       false},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDynamicBitset b = c.before();
    c.run(b);
    ExpectLayout(b, c.lowerLimit, c.chunks, c.lower, c.upper);
  }
}

TEST(DynbsetRuns, ClearingFromZeroKeepsTheRestOfTheLowerRegion) {
  TDynamicBitset b = Make(10, {0}, true, false);
  b.set(0, 64, false);
  for (std::int32_t p = 0; p < 64; ++p) ASSERT_FALSE(b.test(p));
  for (std::int32_t p = 64; p < 320; ++p) ASSERT_TRUE(b.test(p));
}

TEST(DynbsetRuns, FlippingTwiceRestoresTheContent) {
  TDynamicBitset b = Make(1, {0x12345678, 0x9ABCDEF0}, true, false);
  const TDynamicBitset before = b;
  b.flip(0, 64).flip(0, 64);
  for (std::int32_t p = 0; p < 200; ++p) ASSERT_EQ(b.test(p), before.test(p)) << p;
  EXPECT_EQ(b.lowervalue(), before.lowervalue());
}

TEST(DynbsetCount, OuterRegionsCountThroughTheirValues) {
  TDynamicBitset all;
  all.set();
  EXPECT_EQ(all.count(0, kMax), kMax);
  EXPECT_EQ(all.count(10, 0), 0);
  EXPECT_EQ(all.count(kMax, 1), 0);  // the last position is never counted

  TDynamicBitset below = Make(3, {0}, true, false);
  EXPECT_EQ(below.count(0, 96), 96);
  EXPECT_EQ(below.count(0, 100), 96);
  EXPECT_EQ(below.count(50, kMax), 46);

  const TDynamicBitset top = Make(1, {0x80000001}, false, true);
  EXPECT_EQ(top.count(32, 32), 2);
  EXPECT_EQ(top.count(33, 30), 0);
  EXPECT_EQ(top.count(60, 10), 7);
  EXPECT_EQ(top.count(0, kMax), 2 + (kMax - 64));
}

struct SizeCase {
  const char* name;
  Chunks chunks;
  std::uint32_t expected;
};

TEST(DynbsetCount, UncompressedSize) {
  const std::uint32_t a = 7, b = 8, c = 9;
  Chunks equal200(200, a);
  Chunks alternating(130);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 == 0 ? a : b;
  const SizeCase cases[] = {
      {"runs of 3, then two singles", {a, a, a, b, c}, 23},
      {"200 equal chunks: runs of 127 and 73", equal200, 19},
      {"130 singles: groups of 127 and 3", alternating, 531},
      {"a single chunk", {a}, 14},
  };
  EXPECT_EQ(TDynamicBitset().uncompressedsize(), 9u);
  for (const SizeCase& s : cases) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(Make(2, s.chunks, false, false).uncompressedsize(), s.expected);
  }
}

// Word boundaries ---------------------------------------------------------------

class DynbsetWordBoundary : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(DynbsetWordBoundary, SinglePositions) {
  const std::int32_t p = GetParam();
  TDynamicBitset b;
  b.set(p, true);
  EXPECT_TRUE(IsConsistent(b));
  EXPECT_EQ(b.chunks().size(), 1u);
  EXPECT_EQ(b.lowerlimit(), static_cast<std::uint32_t>(p / 32));
  EXPECT_TRUE(b.test(p));
  EXPECT_TRUE(p == 0 || !b.test(p - 1));
  EXPECT_TRUE(p == kMax || !b.test(p + 1));
  EXPECT_EQ(b.count(0, kMax), p < kMax ? 1 : 0);
  EXPECT_EQ(b.count(p, 1), p < kMax ? 1 : 0);
  b.flip(p);
  EXPECT_FALSE(b.test(p));
  EXPECT_EQ(b.count(0, kMax), 0);

  TDynamicBitset complement;
  complement.set().set(p, false);
  EXPECT_TRUE(IsConsistent(complement));
  EXPECT_FALSE(complement.test(p));
  EXPECT_EQ(complement.count(0, kMax), p < kMax ? kMax - 1 : kMax);
}

TEST_P(DynbsetWordBoundary, RunsStartingAndEndingThere) {
  const std::int32_t p = GetParam();
  TDynamicBitset b;
  b.set(p, true).set(p, false);  // anchor the window at p's chunk
  b.set(p, kMax, true);          // everything from p
  EXPECT_TRUE(IsConsistent(b));
  EXPECT_TRUE(b.test(p));
  EXPECT_TRUE(p == 0 || !b.test(p - 1));
  EXPECT_TRUE(b.test(kMax));
  EXPECT_EQ(b.count(0, kMax), kMax - p);

  TDynamicBitset run;
  run.set(p, true).set(p, false);
  const std::int32_t length = std::min(40, kMax - p);
  run.flip(p, length);
  EXPECT_TRUE(IsConsistent(run));
  EXPECT_EQ(run.count(0, kMax), length);
  EXPECT_TRUE(run.test(p + length - 1) || length == 0);

  TDynamicBitset fromZero;
  if (p < 5000) {  // a run from 0 stores every chunk up to its end
    fromZero.set(0, p, true);
    EXPECT_TRUE(IsConsistent(fromZero));
    EXPECT_EQ(fromZero.count(0, kMax), p);
    EXPECT_FALSE(fromZero.test(p));
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, DynbsetWordBoundary,
                         ::testing::Values(0, 1, 31, 32, 33, 63, 64, 65, 2097151, 2097152, 2097153,
                                           2147483615, 2147483616, 2147483646, 2147483647));

// Caller bugs ---------------------------------------------------------------------

TEST(DynbsetCallerBugs, GoToTheAssertionReportAndLeaveTheBitsetAlone) {
  struct BugCase {
    const char* expression;
    std::function<void(TDynamicBitset&)> call;
  };
  const BugCase cases[] = {
      {"pos>=0", [](TDynamicBitset& b) { b.set(-1, true); }},
      {"pos>=0", [](TDynamicBitset& b) { b.flip(-32); }},
      {"pos>=0", [](TDynamicBitset& b) { (void)b.test(-1); }},
      {"pos>=0", [](TDynamicBitset& b) { b.lowerbits(-100); }},
      {"start>=0", [](TDynamicBitset& b) { b.set(-5, 10, true); }},
      {"start>=0", [](TDynamicBitset& b) { b.flip(-5, 10); }},
      {"start>=0", [](TDynamicBitset& b) { (void)b.count(-5, 10); }},
      {"cnt>=0", [](TDynamicBitset& b) { (void)b.count(5, -10); }},
      {"pos/BitsPerChunk+Size<=ChunkLimit", [](TDynamicBitset& b) { b.lowerbits(kMax); }},
  };
  for (const BugCase& c : cases) {
    SCOPED_TRACE(c.expression);
    TDynamicBitset b = Make(3, {0x1234, 0x5678}, false, false);
    const std::string report = ReportOf([&] { c.call(b); });
    EXPECT_EQ(report.rfind(std::string("Assertion failed: ") + c.expression +
                               ", file zelutils\\dynbset, line ",
                           0),
              0u)
        << report;
    ExpectLayout(b, 3, {0x1234, 0x5678}, false, false);
  }
}

// Bitsets without stored chunks whose outer values differ ---------------------

// Only the representation setters make one; every operation still reads it
// and changes it by its contract, and leaves a consistent bitset.
TEST(DynbsetSetterMade, OperationsKeepTheirContract) {
  struct Case {
    const char* name;
    std::function<void(TDynamicBitset&)> onBitset;
    std::function<void(BitsetModel&)> onModel;
  };
  const Case cases[] = {
      {"set below", [](TDynamicBitset& b) { b.set(5, true); },
       [](BitsetModel& m) { m.Set(5, true); }},
      {"clear above", [](TDynamicBitset& b) { b.set(400, false); },
       [](BitsetModel& m) { m.Set(400, false); }},
      {"flip", [](TDynamicBitset& b) { b.flip(100); }, [](BitsetModel& m) { m.Flip(100); }},
      {"run from 0", [](TDynamicBitset& b) { b.set(0, 64, true); },
       [](BitsetModel& m) { m.SetRun(0, 64, true); }},
      {"unbounded run", [](TDynamicBitset& b) { b.set(100, kMax, false); },
       [](BitsetModel& m) { m.SetRun(100, kMax, false); }},
      {"flip from 0", [](TDynamicBitset& b) { b.flip(0, 500); },
       [](BitsetModel& m) { m.FlipRun(0, 500); }},
      {"flip all", [](TDynamicBitset& b) { b.flip(); }, [](BitsetModel& m) { m.FlipAll(); }},
      {"normalize", [](TDynamicBitset& b) { b.Normalize(); }, [](BitsetModel&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDynamicBitset b;
    b.lowerbits(320);
    b.uppervalue(true);
    EXPECT_TRUE(IsConsistent(b, /*allowUnequalOuter=*/true));
    BitsetModel m;
    m.SetRun(320, kMax, true);
    EXPECT_EQ(b.count(0, 1000), m.Count(0, 1000));
    c.onBitset(b);
    c.onModel(m);
    EXPECT_TRUE(IsConsistent(b));
    for (std::int64_t p = 0; p < 1000; ++p)
      ASSERT_EQ(b.test(static_cast<std::int32_t>(p)), m.Test(p)) << p;
    EXPECT_EQ(b.test(kMax), m.Tail());
  }
}

}  // namespace
