// SPDX-License-Identifier: MIT
// The dynamic bitset: the window and its growth, single positions and runs,
// set algebra, search, selection and shifts; hand-checked layouts, word
// boundaries, caller bugs, and a differential test against a plain model.
#include "zelutils/dynbset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/dynbset_check.h"
#include "support/dynbset_model.h"
#include "support/param_names.h"

namespace {

using zel::TDynamicBitset;
using zel::testing::BitsetModel;
using zel::testing::IsConsistent;
using zel::testing::ReportOf;
using Chunks = std::vector<std::uint32_t>;

// The positions are 0 to 2147483647, 2^31 in all, which is one more than a std::int32_t can count.
// As a run length kMax therefore stands for "to the end", and count(0, kMax) covers 0 to kMax - 1.
constexpr std::int32_t kMax = TDynamicBitset::MaxPosition;
constexpr std::uint32_t kOnes = TDynamicBitset::ALL_ONES;

// A copy in a std::vector, so that the stored chunks can be compared with a written-out list.
Chunks StoredChunks(const TDynamicBitset& b) { return {b.chunks().begin(), b.chunks().end()}; }

// A bitset whose window starts at chunk lowerLimit and holds exactly the
// given chunks, with the given outer values.
TDynamicBitset Make(std::uint32_t lowerLimit, const Chunks& chunks, bool lower, bool upper) {
  // The list must not be empty, because the last chunk's position is derived from chunks.size() -
  // 1.
  TDynamicBitset b;
  const auto base = static_cast<std::int32_t>(lowerLimit * 32);
  const auto last = base + static_cast<std::int32_t>(32 * (chunks.size() - 1));
  // Setting the first position of the first and of the last chunk fixes the window's extent. The
  // anchors are overwritten below, and clearing a position does not shrink the window.
  b.set(base, true).set(last, true);
  // Zeros are written as well as ones, which also clears an anchor whose bit is 0 in the given
  // chunks.
  for (std::size_t k = 0; k < chunks.size(); ++k)
    for (int bit = 0; bit < 32; ++bit)
      b.set(base + static_cast<std::int32_t>(32 * k) + bit, ((chunks[k] >> bit) & 1) != 0);
  // The outer values come last. With an upper value of 1 already in place, the anchors above the
  // window would store nothing, and any growth would fill new chunks with ones.
  b.lowervalue(lower);
  b.uppervalue(upper);
  return b;
}

// Compares the representation, not just the content. Equal sets may have different windows, so
// operator== would not notice a window that is too long or starts at the wrong chunk.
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
  // With no stored chunk the two outer values alone answer test, so set() and flip() can cover all
  // positions up to kMax without storage.
  TDynamicBitset b;
  for (std::int32_t p : {0, 1, 1000, kMax}) EXPECT_FALSE(b.test(p));
  b.set();
  ExpectLayout(b, 0, {}, true, true);
  for (std::int32_t p : {0, 1, 1000, kMax}) EXPECT_TRUE(b.test(p));
  b.flip();
  ExpectLayout(b, 0, {}, false, false);
}

// The window covers 96 to 159. Chunk 3 is 0x0000FFFF, so 96 to 111 are set before the flip and 112
// to 127 after it; 0 lies in the lower region and 5000 in the upper one, and both change through
// their outer values.
TEST(DynbsetWholeSet, FlipKeepsTheWindowAndInvertsTheOuterRegions) {
  TDynamicBitset b = Make(3, {0x0000FFFF, 0x80000001}, false, true);
  b.flip();
  ExpectLayout(b, 3, {0xFFFF0000, 0x7FFFFFFE}, true, false);
  EXPECT_TRUE(b.test(0));
  EXPECT_FALSE(b.test(96));
  EXPECT_TRUE(b.test(112));
  EXPECT_FALSE(b.test(5000));
}

// The second half starts with both outer values 1, so reset() has to clear these as well as drop
// the chunks and their storage.
TEST(DynbsetWholeSet, SetAndResetReleaseTheStorage) {
  TDynamicBitset b = Make(2, {1, 2, 3}, false, false);
  b.set();
  EXPECT_EQ(b.capacity(), 0u);
  b = Make(2, {1, 2, 3}, true, true);
  b.reset();
  ExpectLayout(b, 0, {}, false, false);
  EXPECT_EQ(b.capacity(), 0u);
}

// There is one pair of outer values and no expected pair: Normalize may move and shorten the
// window but must leave both values as they were.
struct NormalizeCase {
  const char* name;
  std::uint32_t lowerLimit;
  Chunks chunks;
  bool lower, upper;
  std::uint32_t expectedLowerLimit;
  Chunks expected;
};

// Chunks equal to the outer value next to them go, from both ends. When the outer values differ,
// one chunk has to stay to mark the boundary: {0, 0, 0} from chunk 2 with upper value 1 becomes
// {0} at chunk 4, whose end is still position 160. With equal outer values and nothing left, the
// window is empty and starts at chunk 0.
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
  // The copy taken before Normalize supplies the expected content. The highest window here ends at
  // chunk 10, position 320, so 640 positions also reach well into each upper region.
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDynamicBitset b = Make(c.lowerLimit, c.chunks, c.lower, c.upper);
    const TDynamicBitset before = b;
    b.Normalize();
    ExpectLayout(b, c.expectedLowerLimit, c.expected, c.lower, c.upper);
    // Normalize also gives back spare room, not just the trimmed chunks.
    EXPECT_EQ(b.capacity(), c.expected.size());
    for (std::int32_t p = 0; p < 640; ++p) ASSERT_EQ(b.test(p), before.test(p)) << p;
  }
}

// Without a stored chunk the lower limit alone separates the zeros below 160 from the ones above.
// Normalize cannot move it to 0 without changing the content, so it stores one chunk, number 5,
// filled with the upper value.
TEST(DynbsetNormalize, KeepsTheBoundaryOfAWindowlessSetWithDifferentOuterValues) {
  TDynamicBitset b;
  b.lowerbits(160);
  b.uppervalue(true);  // positions from 160 upward, but no stored chunk
  b.Normalize();
  ExpectLayout(b, 5, {kOnes}, false, true);
  EXPECT_FALSE(b.test(159));
  EXPECT_TRUE(b.test(160));
}

// The argument is a position and is rounded down to its chunk: 100 gives chunk 3, 31 gives chunk
// 0. Stored chunks move along with the limit, so position 5 in chunk 0 becomes 64 + 5 = 69 once
// the window starts at chunk 2.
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
  // A copy allocates just the chunks in use; the spare room that growth left in the source is not
  // copied.
  EXPECT_EQ(b.capacity(), b.chunks().size());
  b.set(3, false);
  EXPECT_TRUE(a.test(3));
  const TDynamicBitset& self = a;
  a = self;  // assigning a bitset to itself changes nothing
  EXPECT_TRUE(a.test(3));
  // The positions 0, 3, ..., 4998 are 4998 / 3 + 1 = 1667.
  EXPECT_EQ(a.count(0, kMax), 1667);
  TDynamicBitset c = std::move(a);
  EXPECT_EQ(c.count(0, kMax), 1667);
  ExpectLayout(a, 0, {}, false, false);  // NOLINT: a moved-from bitset is the empty set
}

// Growth ----------------------------------------------------------------------

TEST(DynbsetGrowth, SinglePositionBuildingReallocatesGeometrically) {
  // Descending order makes the window grow at its lower end, where existing chunks have to end up
  // behind the new ones. That direction must be as cheap as growing upward.
  for (bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "ascending" : "descending");
    TDynamicBitset b;
    int capacityChanges = 0;
    std::uint32_t capacity = 0;
    constexpr std::int32_t kChunks = 100000;
    for (std::int32_t i = 0; i < kChunks; ++i) {
      const std::int32_t chunk = ascending ? i : kChunks - 1 - i;
      // One position in each chunk, at bit 7, so that the number of chunks and the number of
      // positions are both kChunks at the end.
      b.set(chunk * 32 + 7, true);
      if (b.capacity() != capacity) ++capacityChanges;
      capacity = b.capacity();
    }
    // Doubling from one chunk passes 100000 after 17 steps, while adding one chunk at a time would
    // take 100000. The limit of 40 leaves room for a smaller growth factor but not for linear
    // growth.
    EXPECT_LT(capacityChanges, 40);
    EXPECT_EQ(b.chunks().size(), static_cast<std::size_t>(kChunks));
    EXPECT_EQ(b.lowerlimit(), 0u);
    EXPECT_EQ(b.count(0, kMax), kChunks);
    EXPECT_TRUE(IsConsistent(b));
    b.Normalize();
    EXPECT_EQ(b.capacity(), b.chunks().size());
  }
}

// The run from 100 stores chunks 0 to 3, the last as 0xFFFFFFF0 because 100 is bit 4 of chunk 3.
// Position 300 is bit 12 of chunk 9, so the window grows to chunk 9; chunks filled with zeros here
// would lose the positions 128 to 299.
TEST(DynbsetGrowth, GrowingUpwardWithASetTopAddsFullChunks) {
  TDynamicBitset b;
  b.set(100, kMax, true);
  b.set(300, false);  // stores chunks 4 to 9 as the upper value
  ExpectLayout(b, 0, {0, 0, 0, 0xFFFFFFF0, kOnes, kOnes, kOnes, kOnes, kOnes, 0xFFFFEFFF}, false,
               true);
}

// Single positions and runs ---------------------------------------------------

TEST(DynbsetPositions, SingleSetAndFlipLayouts) {
  // 1000 = 31 * 32 + 8, so one chunk, number 31, holds bit 8 as 0x100. A first set on an empty
  // bitset starts the window at that chunk and not at 0.
  TDynamicBitset b;
  b.set(1000, true);
  ExpectLayout(b, 31, {0x00000100}, false, false);

  // Clearing a position that already reads 0 must not create a window.
  TDynamicBitset unchanged;
  unchanged.set(1000, false);
  ExpectLayout(unchanged, 0, {}, false, false);

  // Unlike set, flip on an empty bitset keeps the lower limit at 0 and stores all 32 chunks up to
  // the one with position 1000.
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

// Positions set one at a time just past the end of the window: the window
// grows by the chunk that holds each one, filled with the upper value, and
// a position that the upper value already gives stores nothing, whether or
// not the storage has room above the window.
TEST(DynbsetPositions, GrowingUpwardAPositionAtATime) {
  // Both upper values are run because they swap the roles of the two set calls: the one that
  // stores nothing always writes the upper value, the one that grows the window writes its
  // opposite.
  for (const bool upper : {false, true}) {
    SCOPED_TRACE(upper ? "upper value 1" : "upper value 0");
    TDynamicBitset b = Make(2, {0x1}, false, upper);
    Chunks expected = {0x1};
    bool hadRoom = false;
    for (std::int32_t k = 3; k < 200; ++k) {
      // Notes whether some step began with spare storage above the window. The check after the
      // loop makes sure that this case was really met.
      hadRoom = hadRoom || b.capacity() > b.chunks().size();
      b.set(32 * k + k % 32, upper);  // stores nothing
      ASSERT_EQ(b.chunks().size(), expected.size()) << "set(" << 32 * k + k % 32 << ")";
      b.set(32 * k + (k + 7) % 32, !upper);
      // The new chunk is the upper value with one bit inverted. For k = 3 that is bit 10:
      // 0x00000400 under upper value 0, 0xFFFFFBFF under upper value 1.
      expected.push_back(upper ? ~(1u << (k + 7) % 32) : 1u << (k + 7) % 32);
    }
    EXPECT_TRUE(hadRoom);
    ExpectLayout(b, 2, expected, false, upper);
  }
}

// The starting bitset comes from a function, so a case can build a window of its own, and the run
// is applied to it afterwards. The remaining fields are the layout expected then.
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
  // A run whose end reaches kMax is unbounded and goes into the upper value: set(100, kMax - 100,
  // true) covers by its count just the positions up to kMax - 1, yet leaves an upper value of 1.
  // Likewise a run that begins at 0 can change the lower value, which is why two chunks from 0 end
  // with lower value 1. A region that already has the wanted value does not extend the window.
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
         // The run fills the two stored chunks and both outer regions. The window stays at chunk 4
         // with its ones in place; trimming it is left to Normalize.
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
         // Chunk 10 covers 320 to 351, so the run 330 to 349 clears bits 10 to 29. The low ten
         // bits and the top two remain: 0xC00003FF.
         return Make(10, {kOnes, kOnes, kOnes, kOnes, kOnes}, false, false);
       },
       [](TDynamicBitset& b) { b.set(330, 20, false); },
       10,
       {0xC00003FF, kOnes, kOnes, kOnes, kOnes},
       false,
       false},
      {"clearing from below the window stops at it",
       [] {
         // The run covers 300 to 339. Positions 300 to 319 lie below the window and read 0
         // already, so no chunk is added there; 320 to 339 are bits 0 to 19 of chunk 10, which
         // leaves 0xFFF00000.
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
  // The layout is compared exactly, so a run that stores more chunks than it needs fails even when
  // its content is right.
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDynamicBitset b = c.before();
    c.run(b);
    ExpectLayout(b, c.lowerLimit, c.chunks, c.lower, c.upper);
  }
}

// Clearing from 0 turns the lower value to 0, which on its own would also clear 64 to 319. Those
// positions have to be stored as chunks of ones before the value changes.
TEST(DynbsetRuns, ClearingFromZeroKeepsTheRestOfTheLowerRegion) {
  TDynamicBitset b = Make(10, {0}, true, false);
  b.set(0, 64, false);
  for (std::int32_t p = 0; p < 64; ++p) ASSERT_FALSE(b.test(p));
  for (std::int32_t p = 64; p < 320; ++p) ASSERT_TRUE(b.test(p));
}

// flip(0, 64) inverts the lower region and chunk 1 but not chunk 2, so it works through the outer
// value and the window at once. The lower value must come back too, and 200 positions reach past
// the window's end at 96.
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
  // The range ends at kMax - 1, so the full set counts kMax and not 2^31.
  EXPECT_EQ(all.count(0, kMax), kMax);
  EXPECT_EQ(all.count(10, 0), 0);
  EXPECT_EQ(all.count(kMax, 1), 0);  // the last position is never counted

  // The lower region is 0 to 95. A range that runs on into the stored zero chunk gains nothing
  // there, and count(50, kMax) gives 50 to 95, 46 positions, although 50 + kMax does not fit in 32
  // bits.
  TDynamicBitset below = Make(3, {0}, true, false);
  EXPECT_EQ(below.count(0, 96), 96);
  EXPECT_EQ(below.count(0, 100), 96);
  EXPECT_EQ(below.count(50, kMax), 46);

  // The chunk 0x80000001 at chunk 1 holds 32 and 63, and everything from 64 is set. count(60, 10)
  // finds 63 and 64 to 69, seven positions; the whole range gives the two stored ones and 64 to
  // kMax - 1.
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

// The expected sizes work out as 9 bytes, plus 1 for each run of equal chunks or group of single
// ones, plus 4 for each chunk written, where a run writes its chunk once. Five chunks as a run of
// 3 and 2 singles: 9 + 5 + 9 = 23. Runs and groups hold at most 127 chunks, so 130 singles take 9
// + 509 + 13 = 531.
TEST(DynbsetCount, UncompressedSize) {
  // The values matter only in being different from each other, so that equal neighbours appear
  // just where a case wants them.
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

// Takes a position through set and flip, and then through the complement, where everything but p
// is set. A wrong bit or chunk number at a word edge shows at the neighbours p - 1 and p + 1.
TEST_P(DynbsetWordBoundary, SinglePositions) {
  const std::int32_t p = GetParam();
  TDynamicBitset b;
  b.set(p, true);
  EXPECT_TRUE(IsConsistent(b));
  EXPECT_EQ(b.chunks().size(), 1u);
  EXPECT_EQ(b.lowerlimit(), static_cast<std::uint32_t>(p / 32));
  EXPECT_TRUE(b.test(p));
  // The guards keep p - 1 from being negative, which test reports as a caller bug, and p + 1 from
  // overflowing at kMax.
  EXPECT_TRUE(p == 0 || !b.test(p - 1));
  EXPECT_TRUE(p == kMax || !b.test(p + 1));
  // kMax itself lies outside count's range, so a set that holds only kMax counts 0 here although
  // test finds it.
  EXPECT_EQ(b.count(0, kMax), p < kMax ? 1 : 0);
  EXPECT_EQ(b.count(p, 1), p < kMax ? 1 : 0);
  b.flip(p);
  EXPECT_FALSE(b.test(p));
  EXPECT_EQ(b.count(0, kMax), 0);

  TDynamicBitset complement;
  complement.set().set(p, false);
  EXPECT_TRUE(IsConsistent(complement));
  EXPECT_FALSE(complement.test(p));
  // For p = kMax the cleared position is not in the counted range, so the count stays kMax.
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
  // An unbounded run includes kMax itself, although the count on the next line cannot show it.
  EXPECT_TRUE(b.test(kMax));
  EXPECT_EQ(b.count(0, kMax), kMax - p);

  TDynamicBitset run;
  run.set(p, true).set(p, false);
  // Cut so that p + length stays within kMax. For p = kMax the length is 0, the flip changes
  // nothing, and the last check below rests on length == 0.
  const std::int32_t length = std::min(40, kMax - p);
  run.flip(p, length);
  EXPECT_TRUE(IsConsistent(run));
  EXPECT_EQ(run.count(0, kMax), length);
  EXPECT_TRUE(run.test(p + length - 1) || length == 0);

  TDynamicBitset fromZero;
  // For p = 2097151 the run would already store 65536 chunks. At p = kMax it would be unbounded
  // and set p too, against the last check.
  if (p < 5000) {  // a run from 0 stores every chunk up to its end
    fromZero.set(0, p, true);
    EXPECT_TRUE(IsConsistent(fromZero));
    EXPECT_EQ(fromZero.count(0, kMax), p);
    EXPECT_FALSE(fromZero.test(p));
  }
}

// The values sit on both sides of chunk edges: near 0, 32 and 64, around 2^21, which is the first
// position of chunk 65536, around 2147483616, the first position of the last chunk, and at the
// very end.
INSTANTIATE_TEST_SUITE_P(Positions, DynbsetWordBoundary,
                         ::testing::Values(0, 1, 31, 32, 33, 63, 64, 65, 2097151, 2097152, 2097153,
                                           2147483615, 2147483616, 2147483646, 2147483647),
                         NamedByValue("Position"));

// Caller bugs ---------------------------------------------------------------------

TEST(DynbsetCallerBugs, GoToTheAssertionReportAndLeaveTheBitsetAlone) {
  // The expression is the text of the failed condition as the assertion report prints it, so a
  // case names which check must fire, not merely that one does.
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
      {"index>=0", [](TDynamicBitset& b) { (void)b.get(-1); }},
      {"pos>=0", [](TDynamicBitset& b) { b.add_sorted(std::vector<int>{-1}); }},
      {"pos<=MaxPosition",
       [](TDynamicBitset& b) { b.add_sorted(std::vector{std::int64_t{1} << 31}); }},
      {"pos>=previous",
       [](TDynamicBitset& b) {
         // 9 is valid and comes before the 8 that breaks the order, and the layout check below
         // still expects an untouched bitset. No position may be stored before the order of the
         // list has been checked.
         b.add_sorted(std::vector{9, 8});
       }},
      {"pos/BitsPerChunk+Size<=ChunkLimit", [](TDynamicBitset& b) { b.lowerbits(kMax); }},
  };
  // The starting bitset has two stored chunks. That matters for lowerbits(kMax): chunk 67108863 is
  // the last of the range, so a window of two chunks beginning there would end past it.
  for (const BugCase& c : cases) {
    SCOPED_TRACE(c.expression);
    TDynamicBitset b = Make(3, {0x1234, 0x5678}, false, false);
    const std::string report = ReportOf([&] { c.call(b); });
    // rfind with start 0 finds the text only at the beginning, so this is a prefix test. It stops
    // before the line number, which would change with edits to the header.
    EXPECT_EQ(report.rfind(std::string("Assertion failed: ") + c.expression +
                               ", file zelutils\\dynbset, line ",
                           0),
              0u)
        << report;
    // A reported call must have changed neither the content nor the window.
    ExpectLayout(b, 3, {0x1234, 0x5678}, false, false);
  }
}

// Bitsets without stored chunks whose outer values differ ---------------------

// Only the representation setters make one; every operation still reads it
// and changes it by its contract, and leaves a consistent bitset.
TEST(DynbsetSetterMade, OperationsKeepTheirContract) {
  // Each case applies the same change to the bitset and to a plain model, then compares position
  // by position. The changes are placed below, above and across the boundary at 320.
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
    // The lower limit is chunk 10 and no chunk is stored, so 320 is the boundary between lower
    // value 0 and upper value 1.
    TDynamicBitset b;
    b.lowerbits(320);
    b.uppervalue(true);
    // The flag permits unequal outer values without a stored chunk. The check after the change
    // does without it: an operation, Normalize included, must leave a state that holds its
    // boundary in the usual way.
    EXPECT_TRUE(IsConsistent(b, /*allowUnequalOuter=*/true));
    BitsetModel m;
    m.SetRun(320, kMax, true);
    EXPECT_EQ(b.count(0, 1000), m.Count(0, 1000));
    c.onBitset(b);
    c.onModel(m);
    EXPECT_TRUE(IsConsistent(b));
    for (std::int64_t p = 0; p < 1000; ++p)
      ASSERT_EQ(b.test(static_cast<std::int32_t>(p)), m.Test(p)) << p;
    // The loop stops at 1000; this compares the upper region, whose single value the model returns
    // from Tail().
    EXPECT_EQ(b.test(kMax), m.Tail());
  }
}

}  // namespace

namespace {

// Set algebra -------------------------------------------------------------------

TDynamicBitset Of(std::initializer_list<std::int32_t> positions) {
  // The order in which the positions come is free, and duplicates do no harm. The window covers
  // the chunks from the lowest to the highest position.
  TDynamicBitset b;
  for (std::int32_t p : positions) b.set(p, true);
  return b;
}

TDynamicBitset From(std::int32_t first) {
  // With kMax as the count the run is unbounded for any first position, so the upper value becomes
  // 1.
  TDynamicBitset b;
  b.set(first, kMax, true);
  return b;
}

// The operators read the right-hand side while they change the left one, and here both are the
// same object. The bitset has a lower value of 1, so ^= and andnot must also clear the outer value
// and not just the chunks.
TEST(DynbsetAlgebra, AnOperandWithItself) {
  const TDynamicBitset x = Make(2, {0x0F0F, 0xF0F0}, true, false);
  TDynamicBitset a = x, o = x, e = x, d = x;
  // Through references, as a caller meets the case.
  const TDynamicBitset &sameA = a, &sameO = o, &sameE = e, &sameD = d;
  a &= sameA;
  o |= sameO;
  e ^= sameE;
  d.andnot(sameD);
  EXPECT_EQ(a, x);
  EXPECT_EQ(o, x);
  EXPECT_TRUE(e.none());
  EXPECT_TRUE(d.none());
  // The empty result has no window left, not a window of zero chunks.
  ExpectLayout(e, 0, {}, false, false);
}

// An operand without chunks contributes only its outer values. With the full set, ^ must give the
// complement and & the other operand, which means that chunks have to appear in a bitset that
// stored none.
TEST(DynbsetAlgebra, OperandsWithoutStoredChunks) {
  const TDynamicBitset y = Of({5, 200, 3000});
  TDynamicBitset full;
  full.set();
  TDynamicBitset x;
  x ^= y;
  EXPECT_EQ(x, y);
  EXPECT_EQ(TDynamicBitset(full) ^= y, ~y);
  EXPECT_EQ(TDynamicBitset(full) &= y, y);
  TDynamicBitset empty;
  empty &= y;
  // Nothing can come out of an & with the empty set, so no window is built for y's chunks.
  ExpectLayout(empty, 0, {}, false, false);
  x = y;
  EXPECT_EQ(x &= full, y);
  EXPECT_TRUE((x &= TDynamicBitset()).none());
  x = y;
  EXPECT_TRUE((x |= full).full());
  x = y;
  EXPECT_EQ(x.andnot(full), TDynamicBitset());
  EXPECT_EQ(TDynamicBitset(full).andnot(y), ~y);
}

// x covers chunks 10 and 11, y covers 20 to 24. The result runs from 10 to 24, fifteen chunks,
// with zeros from the outer values in the gap 12 to 19.
TEST(DynbsetAlgebra, TheResultWindowCoversBothAndTheGap) {
  TDynamicBitset x = Make(10, {1, 2}, false, false);
  const TDynamicBitset y = Make(20, {3, 0, 0, 0, 4}, false, false);
  x |= y;
  ExpectLayout(x, 10, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 4}, false, false);
}

TEST(DynbsetAlgebra, OuterValuesCombineLikeBits) {
  const TDynamicBitset from100 = From(100);
  const TDynamicBitset y = Of({5, 200});
  const TDynamicBitset both = from100 & y;
  EXPECT_EQ(both, Of({200}));
  EXPECT_FALSE(both.uppervalue());
  EXPECT_EQ(from100 | y, Of({5}) |= From(100));
  // Of the positions 0 to 299, 100 to 299 give 200; 5 comes in and 200 drops out.
  EXPECT_EQ((from100 ^ y).count(0, 300), 1 + 200 - 1);
  EXPECT_EQ(TDynamicBitset(from100).andnot(y), TDynamicBitset(from100).set(200, false));
}

TEST(DynbsetAlgebra, ComplementLeavesTheOperand) {
  const TDynamicBitset x = Of({3, 40});
  const TDynamicBitset c = ~x;
  EXPECT_TRUE(x.test(3));
  EXPECT_FALSE(c.test(3));
  EXPECT_TRUE(c.test(4));
  EXPECT_EQ(c.count(0, 100), 98);
}

// Two sets are equal when all positions agree. Chunks that repeat the neighbouring outer value
// make no difference, and an outer value counts only if its region holds a position: below a
// window that starts at chunk 0 there is none, below one at chunk 1 there are 32.
TEST(DynbsetAlgebra, EqualityIgnoresTheWindow) {
  TDynamicBitset once;
  once.set(40, true).set(40, false);
  EXPECT_EQ(TDynamicBitset(), once);
  EXPECT_EQ(Make(0, {7}, true, false), Make(0, {7}, false, false));  // no positions below
  EXPECT_NE(Make(1, {7}, true, false), Make(1, {7}, false, false));
  EXPECT_NE(Make(1, {7}, false, true), Make(1, {7}, false, false));
  EXPECT_EQ(Make(1, {kOnes, 7}, true, false), Make(2, {7}, true, false));
  EXPECT_EQ(Make(1, {7, kOnes}, false, true), Make(1, {7}, false, true));
  EXPECT_NE(Of({2147483647}), TDynamicBitset());
  // The upper value of a window that reaches the last position describes
  // no position.
  TDynamicBitset top = Of({2147483647});
  TDynamicBitset topToo = top;
  topToo.uppervalue(true);
  EXPECT_EQ(top, topToo);
}

// An outer value counts only where it describes some position.
TEST(DynbsetAlgebra, AnyNoneFull) {
  // The run from 0 leaves a lower value of 1. Clearing the positions one at a time changes stored
  // bits only, so that value survives over an empty region, and any, none, count and == all have
  // to ignore it.
  TDynamicBitset cleared;  // a lower value 1 below a window from position 0
  cleared.set(0, 64, true);
  for (std::int32_t p = 0; p < 64; ++p) cleared.set(p, false);
  EXPECT_TRUE(cleared.lowervalue());
  EXPECT_FALSE(cleared.any());
  EXPECT_TRUE(cleared.none());
  EXPECT_EQ(cleared.count(), 0);
  EXPECT_EQ(cleared, TDynamicBitset());

  TDynamicBitset everything;  // a lower value 0 below a window from position 0
  // flip(0) stores chunk 0 first, so the run from 1 grows a window that begins at position 0 and
  // never touches the lower value. The set is full although that value is 0.
  everything.flip(0);
  everything.set(1, kMax - 1, true);
  EXPECT_FALSE(everything.lowervalue());
  EXPECT_TRUE(everything.full());
  EXPECT_EQ(everything, TDynamicBitset().set());
  // count() without arguments includes kMax and returns all 2^31 positions, which needs the 64-bit
  // result.
  EXPECT_EQ(everything.count(), std::int64_t{1} << 31);

  TDynamicBitset top;  // an upper value 1 above a window that reaches MaxPosition
  // The window is the last chunk, now all zeros. Its end is the end of the position range, so the
  // upper value set next describes nothing, and the complement is full even though its upper value
  // is 0.
  top.set(kMax, true).set(kMax, false);
  top.uppervalue(true);
  EXPECT_FALSE(top.any());
  EXPECT_TRUE((~top).full());

  EXPECT_FALSE(TDynamicBitset().any());
  TDynamicBitset full;
  full.set();
  EXPECT_TRUE(full.full());
  full.flip(7);
  EXPECT_FALSE(full.full());
  EXPECT_TRUE(full.any());
}

TEST(DynbsetAlgebra, SubsetsAndIntersectionsAcrossWindows) {
  const TDynamicBitset from100 = From(100);
  const TDynamicBitset few = Of({200, 5000});
  EXPECT_TRUE(few.is_subset_of(from100));
  EXPECT_TRUE(few.is_proper_subset_of(from100));
  EXPECT_FALSE(from100.is_subset_of(few));
  EXPECT_TRUE(few.intersects(from100));
  EXPECT_FALSE(Of({5, 99}).intersects(from100));
  EXPECT_FALSE(Of({5}).is_subset_of(from100));
  EXPECT_TRUE(from100.is_subset_of(From(100)));
  EXPECT_FALSE(from100.is_proper_subset_of(From(100)));
  EXPECT_TRUE(From(100).intersects(From(1 << 21)));  // only the upper regions meet
  EXPECT_FALSE(From(100).is_subset_of(From(101)));
  EXPECT_TRUE(TDynamicBitset().is_subset_of(few));
  EXPECT_FALSE(TDynamicBitset().intersects(TDynamicBitset().set()));
  EXPECT_TRUE(TDynamicBitset().set().is_subset_of(~TDynamicBitset()));
  // The lower regions of two windows that start at different chunks.
  const TDynamicBitset below300 = TDynamicBitset().set(0, 300, true);
  // The left set is 0 to 64, inside 0 to 299. With the window at chunk 20 it is 0 to 640, and the
  // part from 300 up must be noticed although it comes from the lower value and not from a stored
  // chunk.
  EXPECT_TRUE(Make(2, {0x1}, true, false).is_subset_of(below300));
  EXPECT_FALSE(Make(20, {0x1}, true, false).is_subset_of(below300));
  EXPECT_TRUE(Make(20, {0x1}, true, false).intersects(below300));
}

TEST(DynbsetAlgebra, ARhsWithoutChunksButDifferentOuterValues) {
  // The boundary exists only in the lower limit here. Treating an operand without chunks as
  // uniform would make this one all ones or all zeros.
  TDynamicBitset rhs;  // from 320 upward, without a stored chunk
  rhs.lowerbits(320);
  rhs.uppervalue(true);
  TDynamicBitset x = Of({5, 400, 900});
  x &= rhs;
  EXPECT_EQ(x, Of({400, 900}));
  EXPECT_TRUE(IsConsistent(x));
  x = Of({5});
  x |= rhs;
  EXPECT_EQ(x, Of({5}) |= From(320));
}

// Predicates over long windows --------------------------------------------------
//
// The differential test's windows are at most about 100 chunks long. Here
// two sets are built over 760 chunks from a content given position by
// position, each with a window of its own that starts and ends where the
// content allows (so the two are seldom aligned to each other), and the
// predicates are compared with the content. The contents are made so that
// one position, anywhere, decides: a set and one disjoint from it, a subset,
// an equal set, a uniform set, each with one position changed or not.
class DynbsetLongWindowPredicates : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  static constexpr std::int32_t kChunkCount = 760;
  static constexpr std::int32_t kU = 32 * kChunkCount;
  // The values of the positions below kU; every position above reads as
  // the last one.
  struct Content {
    // front() and back() serve as the outer values when a bitset is built: front is what any
    // position below the window must read, back what any position above it must read.
    Content(bool value) : bits(kU, value) {}
    std::vector<bool>::reference operator[](std::int32_t p) {
      return bits[static_cast<std::size_t>(p)];
    }
    bool operator[](std::int32_t p) const { return bits[static_cast<std::size_t>(p)]; }
    bool front() const { return bits.front(); }
    bool back() const { return bits.back(); }
    std::vector<bool> bits;
  };

  // Both bounds are included.
  std::int32_t Uniform(std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random_);
  }

  // Chunks of zeros, of ones or of a few random bits, between a lower and an
  // upper stretch of one value each whose lengths are drawn around the
  // sizes at which a pass over chunks changes its step.
  Content RandomContent() {
    static constexpr std::int32_t kLengths[] = {0,   1,   2,   3,   4,   5,   15,  16,
                                                17,  18,  19,  20,  127, 128, 129, 143,
                                                144, 145, 146, 147, 300, 657, 700};
    // The middle part starts at chunk 40 at most and has at most 700 chunks, so it ends by chunk
    // 740 of 760, and the last 20 chunks always carry the upper stretch.
    const std::int32_t first = Uniform(0, 40);
    const std::int32_t length = kLengths[Uniform(0, std::ssize(kLengths) - 1)];
    // All of it starts with the lower value; the loop below overwrites the part from the middle's
    // end upward.
    Content c(Uniform(0, 1) == 1);
    const bool upper = Uniform(0, 1) == 1;
    for (std::int32_t p = 32 * (first + length); p < kU; ++p) c[p] = upper;
    if (Uniform(0, 2) == 0) return c;  // uniform but for the outer stretches
    for (std::int32_t k = first; k < first + length; ++k) {
      // A quarter of the chunks are all zeros, a quarter all ones, and in the other half each bit
      // is set with probability 1/16, about two per chunk.
      const int kind = Uniform(0, 3);
      for (std::int32_t bit = 0; bit < 32; ++bit)
        c[32 * k + bit] = kind == 0 ? false : kind == 1 ? true : Uniform(0, 15) == 0;
    }
    return c;
  }

  // A set with that content and a window from a random chunk at or below
  // the first that differs from position 0 to a random chunk at or above
  // the last that differs from the end. The window's runs of equal
  // positions are set one run per call.
  TDynamicBitset Build(const Content& c) {
    // low becomes the first position that differs from the front value, high one past the last
    // that differs from the back value. For a uniform content the loops run through: low is kU and
    // high is 0.
    std::int32_t low = 0;
    while (low < kU && c[low] == c.front()) ++low;
    std::int32_t high = kU;
    while (high > 0 && c[high - 1] == c.back()) --high;
    // The start may not lie above low, or a stored difference would be lost to the lower region.
    // Taking the smaller of low and high puts a uniform content's window at chunk 0, where low
    // alone would allow a start past the end.
    const std::int32_t first = 32 * Uniform(0, std::min(low, high) / 32);
    // high is rounded up to a whole chunk, and the window keeps at least one chunk, so the end
    // always lies above the start.
    const std::int32_t end = 32 * Uniform(std::max((high + 31) / 32, first / 32 + 1), kChunkCount);
    TDynamicBitset b;
    // The two anchors give the window its full extent even where the content equals the outer
    // values. The runs below write each position of it again.
    b.set(first, true).set(end - 1, true);
    for (std::int32_t p = first; p < end;) {
      std::int32_t q = p;
      while (q < end && c[q] == c[p]) ++q;
      b.set(p, q - p, c[p]);
      p = q;
    }
    // Set after the runs, because a run that begins at 0 changes the lower value too, and because
    // the anchors need a bitset whose outer values are still 0.
    b.lowervalue(c.front());
    b.uppervalue(c.back());
    return b;
  }

  // A position whose value is `value`, or -1.
  std::int32_t PositionWith(const Content& c, bool value) {
    // All candidates are collected first, so each has the same chance of being drawn.
    std::vector<std::int32_t> found;
    for (std::int32_t p = 0; p < kU; ++p)
      if (c[p] == value) found.push_back(p);
    if (found.empty()) return -1;
    return found[static_cast<std::size_t>(Uniform(0, static_cast<std::int32_t>(found.size()) - 1))];
  }

  // Works out the expected answer directly from two contents. Looking below kU is enough, as both
  // repeat their last value from there on.
  static bool AnyPosition(const Content& a, const Content& b, bool (*both)(bool, bool)) {
    for (std::int32_t p = 0; p < kU; ++p)
      if (both(a[p], b[p])) return true;
    return false;
  }

  std::mt19937 random_{GetParam()};
};

TEST_P(DynbsetLongWindowPredicates, AgreeWithTheContent) {
  const auto both = [](bool u, bool v) { return u && v; };
  const auto onlyInFirst = [](bool u, bool v) { return u && !v; };
  const auto differ = [](bool u, bool v) { return u != v; };
  // A content of ones lets any and full be stated with the same helper: any means a position
  // shared with it, full means that it has no position the set lacks.
  const Content all(true);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // a and a set disjoint from it, sharing one position or none.
    Content a = RandomContent(), disjoint = RandomContent();
    for (std::int32_t p = 0; p < kU; ++p) disjoint[p] = disjoint[p] && !a[p];
    if (Uniform(0, 1) == 1) {
      const std::int32_t p = Uniform(0, kU - 1);
      // In half of the rounds the two sets meet in this one position, unless that is all ones
      // already in a; a single skipped chunk would then turn the answer.
      a[p] = disjoint[p] = true;
    }
    const TDynamicBitset x = Build(a), d = Build(disjoint);
    // Asked in both directions, since each bitset has a window of its own and either may begin
    // first.
    EXPECT_EQ(x.intersects(d), AnyPosition(a, disjoint, both));
    EXPECT_EQ(d.intersects(x), AnyPosition(a, disjoint, both));
    // a and a superset of it that misses one of its positions or none.
    Content superset = RandomContent();
    for (std::int32_t p = 0; p < kU; ++p) superset[p] = superset[p] || a[p];
    // PositionWith returns -1 when a is empty; there is then no position to remove and the
    // superset stays one.
    if (const std::int32_t p = PositionWith(a, true); p >= 0 && Uniform(0, 1) == 1)
      superset[p] = false;
    const TDynamicBitset s = Build(superset);
    EXPECT_EQ(x.is_subset_of(s), !AnyPosition(a, superset, onlyInFirst));
    EXPECT_EQ(s.is_subset_of(x), !AnyPosition(superset, a, onlyInFirst));
    // A proper subset needs both halves: nothing of a is missing in the superset, and the superset
    // has something more.
    EXPECT_EQ(x.is_proper_subset_of(s),
              !AnyPosition(a, superset, onlyInFirst) && AnyPosition(superset, a, onlyInFirst));
    // a and a copy of it with one position changed or none, in a window of
    // its own; uniform contents make any and full look at every chunk.
    Content changed = a;
    if (Uniform(0, 1) == 1) {
      const std::int32_t p = Uniform(0, kU - 1);
      changed[p] = !changed[p];
    }
    const TDynamicBitset c = Build(changed);
    EXPECT_EQ(x == c, !AnyPosition(a, changed, differ));
    EXPECT_EQ(c == x, !AnyPosition(a, changed, differ));
    EXPECT_EQ(c.any(), AnyPosition(changed, all, both));
    EXPECT_EQ(c.full(), !AnyPosition(all, changed, onlyInFirst));
    // The EXPECT checks do not end the test, so later rounds are cut off here and the trace names
    // the first round that failed.
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DynbsetLongWindowPredicates, ::testing::Values(1u, 2u, 3u),
                         NamedByValue("Seed"));

// Search and selection ----------------------------------------------------------

TEST(DynbsetSearch, NextAndPrev) {
  const TDynamicBitset empty;
  // The searches accept a start outside the range. A negative start means 0 for nextbitset and
  // finds nothing for prevbitset.
  EXPECT_EQ(empty.nextbitset(-5), -1);
  EXPECT_EQ(empty.prevbitset(100), -1);
  const TDynamicBitset from100 = From(100);
  EXPECT_EQ(from100.nextbitset(-5), 100);
  EXPECT_EQ(from100.nextbitset(0), 100);
  EXPECT_EQ(from100.nextbitset(5000), 5000);
  EXPECT_EQ(from100.nextbitset(kMax), kMax);
  EXPECT_EQ(from100.prevbitset(99), -1);
  EXPECT_EQ(from100.prevbitset(5000), 5000);
  EXPECT_EQ(from100.prevbitset(-1), -1);

  // The set is 0 to 319 through the lower value and 352, bit 0 of chunk 11. From 351 the search
  // down passes the rest of the window without a hit and must go on into the lower region, to its
  // last position 319.
  const TDynamicBitset b = Make(10, {0, 1}, true, false);
  EXPECT_EQ(b.prevbitset(351), 319);
  EXPECT_EQ(b.prevbitset(350), 319);
  EXPECT_EQ(b.prevbitset(400), 352);
  EXPECT_EQ(b.prevbitset(5), 5);
  EXPECT_EQ(b.nextbitset(330), 352);
  EXPECT_EQ(b.nextbitset(353), -1);
  EXPECT_EQ(b.nextbitset(7), 7);

  const TDynamicBitset top = Of({2147483647});
  EXPECT_EQ(top.nextbitset(0), kMax);
  EXPECT_EQ(top.prevbitset(kMax), kMax);
  EXPECT_EQ(top.prevbitset(kMax - 1), -1);
  TDynamicBitset topUpper = top;
  topUpper.uppervalue(true);
  // Clearing kMax leaves a last chunk of zeros under an upper value of 1. A search that moved on
  // to the upper region would return a position past the range.
  topUpper.set(kMax, false);
  EXPECT_EQ(topUpper.nextbitset(0), -1);  // nothing lies above the last position
}

TEST(DynbsetSelection, GetWithAndWithoutTheCache) {
  const TDynamicBitset small = Of({3, 40, 77});
  EXPECT_EQ(small.get(0), 3);
  EXPECT_EQ(small.get(2), 77);
  // The index after the last gives -1. It is asked before and after a valid one, so a failed
  // lookup must not disturb the next answer.
  EXPECT_EQ(small.get(3), -1);
  EXPECT_EQ(small.get(1), 40);
  EXPECT_EQ(small.get(3), -1);

  const TDynamicBitset from100 = From(100);
  EXPECT_EQ(from100.get(0), 100);
  // The window holds 100 to 127, 28 positions, so index 27 is the last stored one and index 28 the
  // first that comes from the upper value. At the far end index kMax - 100 is kMax, and one more
  // gives -1.
  EXPECT_EQ(from100.get(27), 127);
  EXPECT_EQ(from100.get(28), 128);
  EXPECT_EQ(from100.get(1000), 1100);
  EXPECT_EQ(from100.get(kMax - 100), kMax);
  EXPECT_EQ(from100.get(kMax - 99), -1);

  // In a lower region of ones, index and position are the same.
  EXPECT_EQ(Make(3, {0}, true, false).get(50), 50);
}

TEST(DynbsetSelection, AChangeEmptiesTheCache) {
  TDynamicBitset b;
  for (std::int32_t p = 100; p < 10000; p += 7) b.set(p, true);
  // Index i is position 100 + 7 * i here. Adding 7 below them moves all indexes up by one, so
  // index 12 is then 177; after 0 to 9 are set, ten positions lie below 100 and index 12 is 114.
  // An answer kept from before a change would be off.
  EXPECT_EQ(b.get(10), 170);
  EXPECT_EQ(b.get(11), 177);
  EXPECT_EQ(b.get(12), 184);
  b.set(7, true);
  EXPECT_EQ(b.get(12), 177);
  EXPECT_EQ(b.get(11), 170);
  b.set(0, 10, true);
  EXPECT_EQ(b.get(12), 114);
}

TEST(DynbsetSelection, WalkingThroughALargeSetByIndex) {
  TDynamicBitset b;
  std::vector<std::int32_t> positions;
  // The steps vary from 1 to 13, so the number of positions differs from chunk to chunk and no
  // index can be computed from a fixed spacing.
  for (std::int32_t p = 3; p < 200000; p += 1 + p % 13) {
    b.set(p, true);
    positions.push_back(p);
  }
  for (std::size_t i = 0; i < positions.size(); ++i)
    ASSERT_EQ(b.get(static_cast<std::int32_t>(i)), positions[i]) << i;
  for (std::size_t i = positions.size(); i-- > 0;)
    ASSERT_EQ(b.get(static_cast<std::int32_t>(i)), positions[i]) << i;
  EXPECT_EQ(b.get(static_cast<std::int32_t>(positions.size())), -1);
}

// Shifts ----------------------------------------------------------------------------

TEST(DynbsetShift, Upward) {
  // 3 and 31 move to 43 and 71: bit 11 of chunk 1 and bit 7 of chunk 2. One stored chunk becomes
  // two, since the shift is not a multiple of 32, and the window starts at chunk 1 with no zero
  // chunk in front.
  TDynamicBitset b = Of({3, 31});
  b <<= 40;
  ExpectLayout(b, 1, {0x00000800, 0x00000080}, false, false);
  EXPECT_EQ(b, Of({43, 71}));

  TDynamicBitset from100 = From(100);
  from100 <<= 10;
  ExpectLayout(from100, 0, {0, 0, 0, 0xFFFFC000}, false, true);
  EXPECT_EQ(from100, From(110));

  TDynamicBitset same = Of({3});
  same <<= 0;
  // A shift by zero or by a negative amount does nothing; it does not turn into a shift the other
  // way.
  same <<= -5;
  EXPECT_EQ(same, Of({3}));
}

TEST(DynbsetShift, UpwardWithASetLowerRegion) {
  // Everything below 96 and the position 100, shifted by 10: the vacated
  // positions read 0, whatever the representation held there.
  TDynamicBitset b = Make(3, {0x10}, true, false);
  // 0 to 95 become 10 to 105 and 100 becomes 110, still 97 positions. The lower region read 1
  // before and must read 0 below 10 afterwards, so its ones have to be stored.
  b <<= 10;
  EXPECT_TRUE(IsConsistent(b));
  for (std::int32_t p = 0; p < 10; ++p) ASSERT_FALSE(b.test(p)) << p;
  for (std::int32_t p = 10; p < 106; ++p) ASSERT_TRUE(b.test(p)) << p;
  EXPECT_FALSE(b.test(106));
  EXPECT_TRUE(b.test(110));
  EXPECT_EQ(b.count(0, kMax), 97);

  TDynamicBitset full;
  full.set() <<= 33;
  EXPECT_EQ(full, From(33));
  TDynamicBitset fromZero;  // a lower value that describes no position
  fromZero.set(0, 64, true);
  // The result is 5 to 68. The lower value left behind by the run from 0 must not be shifted in as
  // if there were ones below position 0.
  EXPECT_EQ(fromZero <<= 5, Of({}) |= TDynamicBitset().set(5, 64, true));
}

TEST(DynbsetShift, Downward) {
  EXPECT_EQ(Of({43, 71}) >> 40, Of({3, 31}));
  // 3 would become -37 and drops out; the others are not affected.
  EXPECT_EQ(Of({3, 43, 71}) >> 40, Of({3, 31}));
  EXPECT_EQ(From(110) >> 10, From(100));
  // The whole boundary region falls below 0, and what remains is the upper value everywhere.
  EXPECT_EQ(From(110) >> 1000, TDynamicBitset().set());
  EXPECT_EQ(Of({5, 7000}) >> 7000, Of({0}));
  // The region below the window keeps the lower value.
  const TDynamicBitset below = Make(3, {0x10}, true, false) >> 10;
  EXPECT_TRUE(IsConsistent(below));
  EXPECT_EQ(below.count(0, kMax), 87);
  EXPECT_TRUE(below.test(85));
  EXPECT_FALSE(below.test(86));
  EXPECT_TRUE(below.test(90));
  // A stored chunk whose low bits differ from the lower value keeps them.
  const TDynamicBitset low = Make(4, {0x2}, true, true) >> 1;
  EXPECT_TRUE(IsConsistent(low));
  EXPECT_EQ(low.lowerlimit(), 3u);
  for (std::int32_t p = 0; p < 300; ++p) {
    const bool expected = p < 127 || p == 128 || p >= 159;
    ASSERT_EQ(low.test(p), expected) << p;
  }
}

TEST(DynbsetShift, PastThePositionRangeIsACallerBug) {
  TDynamicBitset b = Of({2147483640});
  const std::string report = ReportOf([&] { b <<= 10; });
  EXPECT_EQ(report.rfind("Assertion failed: LowerLimit+Size+n/BitsPerChunk<=ChunkLimit", 0), 0u)
      << report;
  // The shift is refused as a whole: no position is dropped and none wraps around.
  EXPECT_EQ(b, Of({2147483640}));
  b <<= 7;  // stays within the last chunk
  EXPECT_EQ(b, Of({2147483647}));
  // The empty set has no position that could pass the end, so even the largest shift is allowed.
  TDynamicBitset empty;
  empty <<= kMax;
  EXPECT_TRUE(IsConsistent(empty));
  EXPECT_TRUE(empty.none());
}

// Differential test -----------------------------------------------------------------

// A pool of bitsets kept in step with plain models; after every random
// operation each bitset is checked for consistency and compared with its
// model over the whole universe, the far upper region, and by searches,
// counts and selection.
class DynbsetDifferential : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  static constexpr int kPool = 4;
  static constexpr std::int64_t kU = BitsetModel::kUniverse;

  std::int32_t Position() {
    // Clustered around a few anchors, so that windows differ and meet.
    static constexpr std::int32_t kAnchors[] = {0, 300, 1500, 2600};
    const std::int32_t anchor = kAnchors[Uniform(0, 3)];
    // 2600 + 700 is cut to 3200. With the bounded runs of at most 400 positions below, the changes
    // end by 3600, which is also the limit for the upward shift.
    return std::min<std::int32_t>(anchor + Uniform(0, 700), 3200);
  }
  std::int32_t Uniform(std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random_);
  }

  // Applies one random operation to bitset i and its model; returns its text.
  std::string Step(int i) {
    TDynamicBitset& b = bitsets_[i];
    BitsetModel& m = models_[i];
    // The other bitset may be i itself, so operations with the same object on both sides are drawn
    // as well.
    const int other = Uniform(0, kPool - 1);
    std::ostringstream op;
    // The numbers 2 and 3 share the run, which is thus drawn twice as often; 15 has no label and
    // goes to the default branch.
    switch (Uniform(0, 17)) {
      case 0: {
        const std::int32_t p = Position();
        const bool v = Uniform(0, 1) == 1;
        op << "set(" << p << ", " << v << ")";
        b.set(p, v);
        m.Set(p, v);
        break;
      }
      case 1: {
        const std::int32_t p = Position();
        op << "flip(" << p << ")";
        b.flip(p);
        m.Flip(p);
        break;
      }
      case 2:
      case 3: {
        const std::int32_t start = Uniform(0, 3) == 0 ? 0 : Position();
        // One run in five is unbounded. The bounded ones start at a length of -2, so zero and
        // negative counts, which change nothing, come up too.
        const std::int32_t cnt = Uniform(0, 4) == 0 ? kMax : Uniform(-2, 400);
        const bool v = Uniform(0, 1) == 1;
        op << "set(" << start << ", " << cnt << ", " << v << ")";
        b.set(start, cnt, v);
        m.SetRun(start, cnt, v);
        break;
      }
      case 4: {
        const std::int32_t start = Uniform(0, 3) == 0 ? 0 : Position();
        // Here the long run ends at kMax by its exact count, the other way of writing an unbounded
        // run.
        const std::int32_t cnt = Uniform(0, 4) == 0 ? kMax - start : Uniform(-2, 400);
        op << "flip(" << start << ", " << cnt << ")";
        b.flip(start, cnt);
        m.FlipRun(start, cnt);
        break;
      }
      case 5:
        op << "&= #" << other;
        b &= bitsets_[other];
        m.Combine(models_[other], [](bool x, bool y) { return x && y; });
        break;
      case 6:
        op << "|= #" << other;
        b |= bitsets_[other];
        m.Combine(models_[other], [](bool x, bool y) { return x || y; });
        break;
      case 7:
        op << "^= #" << other;
        b ^= bitsets_[other];
        m.Combine(models_[other], [](bool x, bool y) { return x != y; });
        break;
      case 8:
        op << "andnot #" << other;
        b.andnot(bitsets_[other]);
        m.Combine(models_[other], [](bool x, bool y) { return x && !y; });
        break;
      case 9: {
        const std::int32_t n = Uniform(-1, 100);
        // A shift that would carry the highest position that matters to 3600 or beyond is left
        // out, for the bitset and the model alike, so the content does not drift upward over the
        // many steps.
        if (m.HighestNonTail() + n >= 3600) return "skipped shift";
        op << "<<= " << n;
        b <<= n;
        // The bitset itself must ignore an amount of 0 or -1; the model is simply not called for
        // these.
        if (n > 0) m.ShiftUp(n);
        break;
      }
      case 10: {
        const std::int32_t n = Uniform(-1, 200);
        op << ">>= " << n;
        b >>= n;
        if (n > 0) m.ShiftDown(n);
        break;
      }
      case 11:
        op << "Normalize()";
        // The model has no counterpart, since Normalize may not change the content.
        b.Normalize();
        break;
      case 12:
        op << "flip()";
        b.flip();
        m.FlipAll();
        break;
      case 13: {
        // set() is drawn only one time in eight, reset() otherwise.
        const bool v = Uniform(0, 7) == 0;
        op << (v ? "set()" : "reset()");
        v ? b.set() : b.reset();
        m.SetAll(v);
        break;
      }
      case 14: {
        const bool complement = Uniform(0, 1) == 1;
        op << "= " << (complement ? "~#" : "#") << other;
        // Copied before anything is assigned, which keeps the expected content right when other is
        // i.
        const BitsetModel source = models_[other];
        b = complement ? ~bitsets_[other] : TDynamicBitset(bitsets_[other]);
        m = source;
        if (complement) m.FlipAll();
        break;
      }
      case 16: {
        // Unsorted and with possible duplicates. The constructed bitset replaces the old content,
        // so the model is emptied first.
        std::vector<std::int32_t> list(static_cast<std::size_t>(Uniform(0, 40)));
        for (std::int32_t& p : list) p = Position();
        op << "= {" << list.size() << " positions}";
        b = TDynamicBitset(list);
        m.SetAll(false);
        for (std::int32_t p : list) m.Set(p, true);
        break;
      }
      case 17: {
        std::vector<std::int32_t> list(static_cast<std::size_t>(Uniform(0, 600)));
        for (std::int32_t& p : list) p = Position();
        // add_sorted requires that no position is smaller than the one before; equal neighbours
        // are allowed and remain in the list.
        std::sort(list.begin(), list.end());
        op << "add_sorted(" << list.size() << " positions)";
        b.add_sorted(list);
        for (std::int32_t p : list) m.Set(p, true);
        break;
      }
      default: {
        op << "= #" << other << " op #" << i;
        const TDynamicBitset& x = bitsets_[other];
        // The bitset being assigned is also the right-hand operand. The model combines into a copy
        // of the other one, so that m is still the old content when it is read.
        BitsetModel mx = models_[other];
        switch (Uniform(0, 2)) {
          case 0:
            b = x & b;
            mx.Combine(m, [](bool a, bool c) { return a && c; });
            break;
          case 1:
            b = x | b;
            mx.Combine(m, [](bool a, bool c) { return a || c; });
            break;
          default:
            b = x ^ b;
            mx.Combine(m, [](bool a, bool c) { return a != c; });
            break;
        }
        m = mx;
        break;
      }
    }
    return op.str();
  }

  // Compares bitset i with its model.
  void Compare(int i) {
    const TDynamicBitset& b = bitsets_[i];
    const BitsetModel& m = models_[i];
    ASSERT_TRUE(IsConsistent(b));
    for (std::int64_t p = 0; p < kU; ++p)
      ASSERT_EQ(b.test(static_cast<std::int32_t>(p)), m.Test(p)) << "test(" << p << ")";
    // Positions at and above the universe are all given by the upper value; a few samples up to
    // kMax stand for them.
    for (std::int32_t p : {std::int32_t{kU}, 100000, kMax - 1, kMax})
      ASSERT_EQ(b.test(p), m.Test(p)) << "test(" << p << ")";
    ASSERT_EQ(b.count(0, kMax), m.Count(0, kMax));
    // The probes lie on both sides of the window's two ends, where a search or count passes from
    // an outer value to stored chunks.
    const std::int32_t edge = static_cast<std::int32_t>(b.lowerlimit() * 32);
    const std::int32_t top = edge + static_cast<std::int32_t>(b.chunks().size() * 32);
    std::vector<std::int32_t> probes = {
        -5,  0,       1,    edge - 1,         edge,  edge + 1, top - 1,
        top, top + 1, 3999, std::int32_t{kU}, 50000, kMax - 1, kMax};
    for (int k = 0; k < 8; ++k) probes.push_back(Uniform(0, kU + 100));
    for (std::int32_t p : probes) {
      ASSERT_EQ(b.nextbitset(p), m.Next(p)) << "nextbitset(" << p << ")";
      ASSERT_EQ(b.prevbitset(p), m.Prev(p)) << "prevbitset(" << p << ")";
      // The searches accept a negative start, but count reports one as a caller bug. edge - 1 is
      // -1 when the window begins at chunk 0.
      if (p >= 0) {
        const std::int32_t cnt = Uniform(0, 3) == 0 ? kMax : Uniform(0, 500);
        ASSERT_EQ(b.count(p, cnt), m.Count(p, cnt)) << "count(" << p << ", " << cnt << ")";
      }
    }
    // Selection around a cached index, so that a stale cache would show.
    for (std::int32_t index :
         {lastIndex_[i] - 1, lastIndex_[i], lastIndex_[i] + 2, Uniform(0, 2000)})
      if (index >= 0) {
        ASSERT_EQ(b.get(index), m.Get(index)) << "get(" << index << ")";
      }
    // This index is asked last. The next comparison of this bitset, after further changes, begins
    // with the indexes around it.
    lastIndex_[i] = Uniform(0, 1500);
    (void)b.get(lastIndex_[i]);
    // The model builds a bitset of its own, whose window need not match, so this also tests
    // equality across representations.
    ASSERT_TRUE(b == m.Build()) << "==";
    ComparePredicates(i);
    CompareWalks(i);
  }

  void ComparePredicates(int i) {
    const TDynamicBitset& b = bitsets_[i];
    const BitsetModel& m = models_[i];
    const std::int64_t count = m.CountAll();
    ASSERT_EQ(b.count(), count);
    ASSERT_EQ(b.any(), count > 0);
    ASSERT_EQ(b.none(), count == 0);
    // The full set has kMax + 1 = 2^31 positions, hence the 64-bit arithmetic.
    ASSERT_EQ(b.full(), count == std::int64_t{kMax} + 1);
    const int other = Uniform(0, kPool - 1);
    const TDynamicBitset& o = bitsets_[other];
    const BitsetModel& mo = models_[other];
    ASSERT_EQ(b.intersects(o), m.Intersects(mo)) << "intersects #" << other;
    ASSERT_EQ(b.is_subset_of(o), m.IsSubsetOf(mo)) << "is_subset_of #" << other;
    ASSERT_EQ(b == o, m == mo) << "== #" << other;
    // Random sets are seldom subsets of each other: one more position, or
    // one fewer, makes one.
    const std::int32_t p = Uniform(0, kU - 1);
    const bool value = Uniform(0, 1) == 1;
    // One position is forced to a value. If it was 0 and becomes 1, b is a proper subset of the
    // copy; in the opposite case the copy is one of b; otherwise the two are equal.
    TDynamicBitset changed = b;
    changed.set(p, value);
    BitsetModel mc = m;
    mc.Set(p, value);
    const bool subset = m.IsSubsetOf(mc);
    ASSERT_EQ(b.is_subset_of(changed), subset) << "set(" << p << ", " << value << ")";
    ASSERT_EQ(changed.is_subset_of(b), mc.IsSubsetOf(m)) << "set(" << p << ", " << value << ")";
    ASSERT_EQ(b.is_proper_subset_of(changed), subset && !(m == mc));
    ASSERT_EQ(b.intersects(TDynamicBitset{p}), m.Test(p)) << "intersects {" << p << "}";
  }

  // The walks in both directions: complete over the set without its upper
  // region, and the first steps of the set itself.
  void CompareWalks(int i) {
    const TDynamicBitset& b = bitsets_[i];
    const BitsetModel& m = models_[i];
    const std::vector<std::int32_t> expected = m.Positions();
    // With an upper value of 1 a complete walk would list about two billion positions. Clearing
    // everything from kU on leaves exactly the positions that the model lists.
    TDynamicBitset finite = b;
    finite.set(kU, kMax, false);
    ASSERT_EQ(std::vector<std::int32_t>(finite.begin(), finite.end()), expected);
    ASSERT_EQ(std::vector<std::int32_t>(finite.rbegin(), finite.rend()),
              std::vector<std::int32_t>(expected.rbegin(), expected.rend()));
    if (!m.Tail()) {
      ASSERT_EQ(std::vector<std::int32_t>(b.begin(), b.end()), expected);
      return;
    }
    // The set has its upper region, so both walks stop early: upward after 40 positions past the
    // universe, downward after the first 40 from kMax.
    auto up = b.begin();
    for (std::int32_t p : expected) ASSERT_EQ(*up++, p);
    for (std::int32_t p = kU; p < kU + 40; ++p) ASSERT_EQ(*up++, p);
    auto down = b.rbegin();
    for (std::int32_t p = kMax; p > kMax - 40; --p) ASSERT_EQ(*down++, p);
  }

  std::mt19937 random_{GetParam()};
  // Bitsets and models all start as the empty set and change only through Step, which keeps the
  // pairs in line.
  TDynamicBitset bitsets_[kPool];
  BitsetModel models_[kPool];
  std::int32_t lastIndex_[kPool] = {};
};

TEST_P(DynbsetDifferential, RandomOperationsAgreeWithTheModel) {
  for (int step = 0; step < 1500; ++step) {
    const int i = Uniform(0, kPool - 1);
    const std::string op = Step(i);
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + ", step " + std::to_string(step) + ": #" +
                 std::to_string(i) + " " + op);
    Compare(i);
    // A failed ASSERT inside Compare returns from that helper only. Without this check the loop
    // would go on with a bitset that no longer agrees with its model.
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DynbsetDifferential, ::testing::Values(1u, 2u, 3u, 4u, 5u),
                         NamedByValue("Seed"));

// Iteration -------------------------------------------------------------------------

static_assert(std::ranges::forward_range<TDynamicBitset>);
// Walking a const bitset must work as well, since iteration does not change the set.
static_assert(std::ranges::forward_range<const TDynamicBitset>);

// Meant for sets whose upper value describes nothing; otherwise the vector would receive each
// position up to kMax.
std::vector<std::int32_t> Walked(const TDynamicBitset& b) { return {b.begin(), b.end()}; }
std::vector<std::int32_t> WalkedDown(const TDynamicBitset& b) { return {b.rbegin(), b.rend()}; }

TEST(DynbsetIteration, RangeForListsTheSetPositions) {
  // 63 and 64 are neighbours on either side of a 64-bit word edge, and 40 lies in the upper half
  // of the first word.
  const TDynamicBitset s = Of({3, 40, 63, 64, 77});
  std::vector<std::int32_t> seen;
  for (std::int32_t p : s) seen.push_back(p);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{3, 40, 63, 64, 77}));
  EXPECT_EQ(WalkedDown(s), (std::vector<std::int32_t>{77, 64, 63, 40, 3}));
  EXPECT_EQ(std::ranges::distance(s), 5);
  EXPECT_EQ(*std::ranges::find_if(s, [](std::int32_t p) { return p > 50; }), 63);

  const TDynamicBitset empty;
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(empty.rbegin(), empty.rend());
  TDynamicBitset compressed = Of({3, 100000});
  compressed.compress();
  ASSERT_TRUE(compressed.iscompressed());
  EXPECT_EQ(compressed.begin(), compressed.end());  // reads as the empty set
}

TEST(DynbsetIteration, OuterRegionsAreListedToo) {
  const TDynamicBitset from100 = From(100);
  // The first 28 positions come from chunk 3 and the following ones from the upper value, so there
  // is no last stored chunk at which the walk could end.
  auto up = from100.begin();
  EXPECT_EQ(*up++, 100);
  EXPECT_EQ(*up++, 101);
  EXPECT_EQ(*up, 102);
  auto down = from100.rbegin();
  EXPECT_EQ(*down++, kMax);
  EXPECT_EQ(*down, kMax - 1);

  std::vector<std::int32_t> belowAndOne(97);  // the lower region 0 to 95, and 96
  for (std::int32_t p = 0; p < 97; ++p) belowAndOne[static_cast<std::size_t>(p)] = p;
  const TDynamicBitset lower = Make(3, {0x1}, true, false);
  EXPECT_EQ(Walked(lower), belowAndOne);
  EXPECT_EQ(WalkedDown(lower), std::vector<std::int32_t>(belowAndOne.rbegin(), belowAndOne.rend()));

  // The walk must end after kMax, where the next position would not fit in a std::int32_t.
  EXPECT_EQ(Walked(Of({kMax})), std::vector<std::int32_t>{kMax});
  EXPECT_EQ(WalkedDown(Of({kMax})), std::vector<std::int32_t>{kMax});
  TDynamicBitset nearTop = Of({kMax - 2});  // the window at the top chunk
  // The count goes far past the end, and start + count overflows 32 bits; the run still covers
  // just the last three positions.
  nearTop.set(kMax - 2, kMax, true);
  EXPECT_EQ(Walked(nearTop), (std::vector<std::int32_t>{kMax - 2, kMax - 1, kMax}));
}

// Pairs of positions in windows of 40 and 131 chunks, one in each of two
// places, in both directions: hits in the first word, the next one, after
// a block of empty words, across the end of a group of 64 words, and in the
// odd last chunk.
TEST(DynbsetIteration, EveryWordEdgeOfAWindow) {
  constexpr std::int32_t kBase = 32 * 7;
  for (const std::int32_t chunks : {40, 131}) {
    const std::int32_t window = 32 * chunks;
    // The steps 5 and 7 have no factor in common with 32, so the first position reaches each bit
    // number of a chunk in turn.
    for (std::int32_t first = 0; first < window; first += chunks == 40 ? 5 : 7) {
      // The gap of a whole window always puts the second position outside, which gives the case
      // with a single hit.
      for (std::int32_t gap : {1, 31, 32, 63, 64, 65, 600, 4096, window}) {
        const std::int32_t second = first + gap;
        TDynamicBitset b;
        // Setting and clearing both ends fixes the window at its full length, so the walk has to
        // pass the empty chunks before, between and after the hits.
        b.set(kBase, true)
            .set(kBase + window - 1, true)
            .set(kBase, false)
            .set(kBase + window - 1, false);
        std::vector<std::int32_t> expected = {kBase + first};
        b.set(kBase + first, true);
        if (second < window) {
          b.set(kBase + second, true);
          expected.push_back(kBase + second);
        }
        ASSERT_EQ(b.chunks().size(), static_cast<std::size_t>(chunks));
        ASSERT_EQ(Walked(b), expected) << first << " " << gap;
        ASSERT_EQ(WalkedDown(b), std::vector<std::int32_t>(expected.rbegin(), expected.rend()))
            << first << " " << gap;
        ASSERT_EQ(b.nextbitset(kBase + first + 1), expected.size() > 1 ? expected[1] : -1);
        // With two positions the search starts just below the second and finds the first; with one
        // it starts just below that and finds nothing.
        ASSERT_EQ(b.prevbitset(expected.back() - 1), expected.size() > 1 ? expected[0] : -1);
      }
    }
  }
}

// Large windows, sparse and clustered: long gaps between hits, blocks that
// hold one position or several, lists that fill up. The walks in both
// directions agree with the positions set.
TEST(DynbsetIteration, LargeWindowsAtManyDensities) {
  std::mt19937 random(11);
  // Over 524288 positions these give from about 26 hits at one in 20000 to about 175000 at one in
  // 3.
  for (std::uint32_t inverseDensity : {20000u, 4096u, 700u, 64u, 3u}) {
    for (bool clustered : {false, true}) {
      SCOPED_TRACE(std::to_string(inverseDensity) + (clustered ? " clustered" : ""));
      // The 7 moves the positions off the chunk edge, so the blocks drawn below do not line up
      // with the stored words.
      constexpr std::int32_t kBase = 32 * 1000 + 7;
      constexpr std::int32_t kSpan = 1 << 19;
      std::vector<std::int32_t> positions;
      for (std::int32_t p = 0; p < kSpan; ++p) {
        // One block of 4096 positions in five is filled to a third; the four between them keep the
        // sparse density.
        const bool inCluster = clustered && (p / 4096) % 5 == 0;
        if (random() % (inCluster ? 3 : inverseDensity) == 0) positions.push_back(kBase + p);
      }
      const TDynamicBitset b(positions);
      ASSERT_EQ(Walked(b), positions);
      ASSERT_EQ(WalkedDown(b), std::vector<std::int32_t>(positions.rbegin(), positions.rend()));
    }
  }
}

// Construction and bulk change ----------------------------------------------------

// The numbers of a text stream, as a range that can be read once.
struct NumbersIn {
  std::istream& in;
  // Constructing the iterator takes a number from the stream, so a second call of begin would lose
  // one. The range works just for code that goes through it a single time.
  std::istream_iterator<int> begin() const { return std::istream_iterator<int>(in); }
  std::istream_iterator<int> end() const { return {}; }
};

TEST(DynbsetConstruction, FromAListOrARangeOfPositions) {
  // Out of order and with 5 twice: the constructor has to find the lowest and highest position
  // itself. 1000 is in chunk 31, hence the 32 chunks expected below.
  const TDynamicBitset list{1000, 5, 3, 5};
  EXPECT_EQ(list, Of({3, 5, 1000}));
  EXPECT_EQ(list.lowerlimit(), 0u);
  EXPECT_EQ(list.capacity(), 32u);  // the window allocated once, at its size
  EXPECT_TRUE(IsConsistent(list));
  EXPECT_EQ(TDynamicBitset(std::vector<std::uint64_t>{7, 9}), Of({7, 9}));
  // A std::list has no random access, so the constructor may not rely on indexing or on
  // subtracting iterators.
  EXPECT_EQ(TDynamicBitset(std::list<short>{300, 200, 100}), Of({100, 200, 300}));
  std::istringstream text("4 8 15");
  EXPECT_EQ(TDynamicBitset(NumbersIn{text}), Of({4, 8, 15}));  // read once
  EXPECT_TRUE(TDynamicBitset{kMax}.contains(kMax));
  EXPECT_TRUE(TDynamicBitset{}.none());

  // A bitset is a range of positions too, but copying one keeps copying.
  TDynamicBitset compressed = Of({3, 100000});
  compressed.compress();
  // If the range constructor were chosen here, the copy would be empty, because a compressed
  // bitset is walked as the empty set.
  TDynamicBitset copy(compressed);
  EXPECT_TRUE(copy.iscompressed());

  const std::string report = ReportOf([] { (void)TDynamicBitset{4, -1}; });
  EXPECT_EQ(report.rfind("Assertion failed: pos>=0, file zelutils\\dynbset", 0), 0u) << report;
}

TEST(DynbsetConstruction, AddSortedAndSetWithoutAValue) {
  TDynamicBitset b = From(1000);
  // 2000 and 5000000 are in the set already through the upper value. Storing a chunk for 5000000
  // would need a window of more than 156000 chunks.
  b.add_sorted(std::vector{5, 6, 6, 2000, 5000000});
  EXPECT_EQ(b, From(1000) |= Of({5, 6}));
  EXPECT_LE(b.chunks().size(), 32u);  // positions that the upper value holds store nothing
  EXPECT_TRUE(IsConsistent(b));

  std::vector<std::int32_t> ascending;
  for (std::int32_t p = 1; p < 300000; p += 3) ascending.push_back(p);
  TDynamicBitset many;
  many.add_sorted(ascending);
  EXPECT_EQ(many.count(), 100000);
  EXPECT_EQ(many.nextbitset(0), 1);
  EXPECT_EQ(many.prevbitset(kMax), 299998);
  // The highest position is 1 + 3 * 99999 = 299998, which lies in chunk 9374, so the window has
  // 9375 chunks.
  EXPECT_EQ(many.chunks().size(), 9375u);

  TDynamicBitset single;
  single.set(9);
  EXPECT_TRUE(single.test(9));
  EXPECT_EQ(single.count(), 1);
}

// The compressed state --------------------------------------------------------------

TDynamicBitset Compressed() {
  // Three positions spread over 3126 chunks, nearly all of them zero, so that compressing pays.
  // The check in this helper shows at once if a test would otherwise run on an uncompressed
  // bitset.
  TDynamicBitset b = Of({3, 5000, 100000});
  b.compress();
  EXPECT_TRUE(b.iscompressed());
  return b;
}

TEST(DynbsetCompressed, ChangingItIsACallerBug) {
  const std::function<void(TDynamicBitset&)> changes[] = {
      [](TDynamicBitset& b) { b.set(5, true); },
      [](TDynamicBitset& b) { b.flip(5); },
      [](TDynamicBitset& b) { b.set(0, 10, true); },
      [](TDynamicBitset& b) { b.flip(20, 10); },
      [](TDynamicBitset& b) { b.flip(); },
      [](TDynamicBitset& b) { b <<= 3; },
      [](TDynamicBitset& b) { b >>= 3; },
      [](TDynamicBitset& b) { b &= Of({3}); },
      [](TDynamicBitset& b) { b.andnot(Of({3})); },
      [](TDynamicBitset& b) { b.uppervalue(true); },
      [](TDynamicBitset& b) { b.lowervalue(true); },
      [](TDynamicBitset& b) { b.lowerbits(64); },
      [](TDynamicBitset& b) {
        b.add_sorted(std::vector{1, 2});
      },
  };
  // The trace carries the index of the change in the list above, since the report has the same
  // beginning for all of them.
  for (std::size_t k = 0; k < std::size(changes); ++k) {
    SCOPED_TRACE(k);
    TDynamicBitset b = Compressed();
    const std::string report = ReportOf([&] { changes[k](b); });
    EXPECT_EQ(report.rfind("Assertion failed: !Compressed, file zelutils\\dynbset", 0), 0u)
        << report;
    EXPECT_TRUE(b.iscompressed());
    // After the refused change the parked content must come back complete.
    b.uncompress();
    EXPECT_EQ(b, Of({3, 5000, 100000}));
  }
}

// Read as it stands, a compressed operand would count as the empty set and &= would silently clear
// b. The report must come before b changes, whichever operator is used.
TEST(DynbsetCompressed, ACompressedRhsIsACallerBug) {
  const TDynamicBitset rhs = Compressed();
  const std::function<void(TDynamicBitset&)> combinations[] = {
      [&](TDynamicBitset& b) { b &= rhs; },
      [&](TDynamicBitset& b) { b |= rhs; },
      [&](TDynamicBitset& b) { b ^= rhs; },
      [&](TDynamicBitset& b) { b.andnot(rhs); },
  };
  for (const auto& combine : combinations) {
    TDynamicBitset b = Of({1, 2});
    const std::string report = ReportOf([&] { combine(b); });
    EXPECT_EQ(report.rfind("Assertion failed: !rhs.Compressed, file zelutils\\dynbset", 0), 0u)
        << report;
    EXPECT_EQ(b, Of({1, 2}));
  }
}

TEST(DynbsetCompressed, ReplacingTheWholeContentDropsTheCodec) {
  TDynamicBitset b = Compressed();
  // set(), reset() and assignment are allowed on a compressed bitset because they need nothing of
  // the old content; the codec goes with it.
  b.set();
  EXPECT_FALSE(b.iscompressed());
  EXPECT_TRUE(b.full());
  b = Compressed();
  b.reset();
  EXPECT_FALSE(b.iscompressed());
  EXPECT_TRUE(b.none());
  b = Compressed();
  const TDynamicBitset seven = Of({7});
  // Assignment from a named bitset copies, the one from Of({8}) below can move; both have to
  // release the codec that b holds.
  b = seven;
  EXPECT_FALSE(b.iscompressed());
  EXPECT_EQ(b, seven);
  b = Compressed();
  b = Of({8});
  EXPECT_FALSE(b.iscompressed());
  EXPECT_EQ(b, Of({8}));
  EXPECT_TRUE(IsConsistent(b));
}

}  // namespace
