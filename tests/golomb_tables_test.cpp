// SPDX-License-Identifier: MIT
// The shared Golomb decoding and coding tables: the table a fresh build
// gives, the same one for every reader, writer and thread, and one of
// their own once the room for shared ones is taken.
#include "zelutils/golomb_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace {

using zel::detail::GolombCodewordTable;
using zel::detail::GolombDecodingTable;
using zel::detail::GolombEncoding;
using zel::detail::GolombOffsetCodes;
using zel::detail::GolombOffsetTable;
using zel::detail::GolombValueCodes;
using zel::detail::MinimalBinaryRange;

// Runs of these many codewords get whole codewords, of those many offsets.
constexpr std::uint32_t kLongRun = 5000;
constexpr std::uint32_t kShortRun = 300;

bool SameEntries(const GolombCodewordTable& table, std::uint32_t b) {
  const GolombCodewordTable fresh{MinimalBinaryRange(b)};
  for (std::uint64_t bits = 0; bits < (1u << GolombCodewordTable::kBits); ++bits)
    if (table.Entry(bits) != fresh.Entry(bits)) return false;
  return true;
}

bool SameEntries(const GolombOffsetTable& table, std::uint32_t b) {
  const GolombOffsetTable fresh{MinimalBinaryRange(b)};
  if (table.width != fresh.width || table.mask != fresh.mask) return false;
  for (std::uint64_t bits = 0; bits <= fresh.mask; ++bits)
    if (table.Entry(bits) != fresh.Entry(bits)) return false;
  return true;
}

bool SameEntries(const GolombValueCodes& table, std::uint32_t b) {
  const GolombValueCodes fresh{MinimalBinaryRange(b)};
  return table.Limit() == fresh.Limit() &&
         std::equal(table.Entries(), table.Entries() + table.Limit(), fresh.Entries());
}

bool SameEntries(const GolombOffsetCodes& table, std::uint32_t b) {
  const GolombOffsetCodes fresh{MinimalBinaryRange(b)};
  if (table.EntryBytes() != fresh.EntryBytes()) return false;
  for (std::uint32_t v = 0; v < b; ++v)
    if (table.Entry(v) != fresh.Entry(v)) return false;
  return true;
}

// Whether a writer's codes are right for b: its parameter, and the entries
// of a fresh build in the table it got.
bool RightCodes(const GolombEncoding& encoding, std::uint32_t b) {
  if (encoding.codes.parameter.range.range != b) return false;
  if (encoding.codes.values != nullptr) return SameEntries(*encoding.codes.values, b);
  return encoding.codes.offsets == nullptr || SameEntries(*encoding.codes.offsets, b);
}

// Which table readers of each parameter got, and whether it held the
// entries of a fresh build.
struct Seen {
  const void* table = nullptr;
  bool right = false;
};

// The tables of the parameters 1 to lastB for runs of count codewords, in
// an order of seed's.
std::vector<Seen> TablesOf(std::uint32_t lastB, std::uint32_t count, unsigned seed) {
  std::vector<std::uint32_t> order(lastB);
  std::iota(order.begin(), order.end(), 1u);
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  std::vector<Seen> seen(lastB + 1);
  for (const std::uint32_t b : order) {
    const GolombDecodingTable table(MinimalBinaryRange(b), count);
    if (table.codewords != nullptr)
      seen[b] = {table.codewords, SameEntries(*table.codewords, b)};
    else if (table.offsets != nullptr)
      seen[b] = {table.offsets, SameEntries(*table.offsets, b)};
  }
  return seen;
}

// Long runs read whole codewords, shorter ones offsets, and every reader of
// a parameter gets the same table, built once, whichever thread built it.
TEST(GolombTablesTest, EveryThreadGetsTheOneTableOfAParameter) {
  struct Case {
    std::uint32_t lastB;
    std::uint32_t count;
    bool codewords;
  };
  for (const Case c : {Case{64, kLongRun, true}, Case{700, kShortRun, false}}) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    constexpr unsigned kThreads = 8;
    std::vector<std::vector<Seen>> seen(kThreads);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] { seen[t] = TablesOf(c.lastB, c.count, t); });
    for (std::thread& thread : threads) thread.join();
    const std::vector<Seen> again = TablesOf(c.lastB, c.count, 99);
    for (std::uint32_t b = 1; b <= c.lastB; ++b) {
      ASSERT_NE(again[b].table, nullptr) << b;
      EXPECT_TRUE(again[b].right) << b;
      for (unsigned t = 0; t < kThreads; ++t) ASSERT_EQ(seen[t][b].table, again[b].table) << b;
      const GolombDecodingTable table(MinimalBinaryRange(b), c.count);
      EXPECT_EQ(table.codewords != nullptr, c.codewords) << b;
    }
  }
}

// Runs too short for a table of their parameter's size get none, unless it
// is there already; a parameter no table serves gets none.
TEST(GolombTablesTest, FewCodewordsBuildNoTable) {
  const MinimalBinaryRange wide(4000);  // 4096 offsets
  EXPECT_EQ(GolombDecodingTable(wide, 10).offsets, nullptr);
  const GolombOffsetTable* built = GolombDecodingTable(wide, kShortRun).offsets;
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(GolombDecodingTable(wide, 10).offsets, built);
  const GolombDecodingTable none(MinimalBinaryRange(5000), kLongRun);
  EXPECT_EQ(none.codewords, nullptr);
  EXPECT_EQ(none.offsets, nullptr);
}

// The coding tables of the given parameters for runs of count codewords,
// in an order of seed's, by parameter.
std::vector<Seen> CodesOf(std::vector<std::uint32_t> parameters, std::size_t count, unsigned seed) {
  std::shuffle(parameters.begin(), parameters.end(), std::mt19937(seed));
  std::vector<Seen> seen(*std::max_element(parameters.begin(), parameters.end()) + 1);
  for (const std::uint32_t b : parameters) {
    const GolombEncoding encoding(b, count);
    const void* table = encoding.codes.values != nullptr
                            ? static_cast<const void*>(encoding.codes.values)
                            : static_cast<const void*>(encoding.codes.offsets);
    seen[b] = {table, RightCodes(encoding, b)};
  }
  return seen;
}

// A few codewords build no coding table, but take one that is there
// already.
TEST(GolombTablesTest, FewCodewordsBuildNoCodingTable) {
  EXPECT_EQ(GolombEncoding(3000, 2).codes.offsets, nullptr);
  const GolombEncoding many(3000, 1000);
  ASSERT_NE(many.codes.offsets, nullptr);
  EXPECT_EQ(GolombEncoding(3000, 2).codes.offsets, many.codes.offsets);
  EXPECT_EQ(GolombEncoding(450, 2).codes.values, nullptr);
  const GolombEncoding manyValues(450, 1000);
  ASSERT_NE(manyValues.codes.values, nullptr);
  EXPECT_EQ(GolombEncoding(450, 2).codes.values, manyValues.codes.values);
}

// Writers of parameters up to 1024 get whole codewords, up to 4096 the
// offsets' codewords, past that none; every writer of a parameter gets the
// same table, built once, whichever thread built it.
TEST(GolombTablesTest, EveryWriterGetsTheOneCodingTableOfAParameter) {
  std::vector<std::uint32_t> parameters(200);
  std::iota(parameters.begin(), parameters.end(), 1u);
  for (std::uint32_t b = 1500; b <= 1600; ++b) parameters.push_back(b);
  constexpr std::size_t kCount = 2000;
  constexpr unsigned kThreads = 8;
  std::vector<std::vector<Seen>> seen(kThreads);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { seen[t] = CodesOf(parameters, kCount, t); });
  for (std::thread& thread : threads) thread.join();
  const std::vector<Seen> again = CodesOf(parameters, kCount, 99);
  for (const std::uint32_t b : parameters) {
    ASSERT_NE(again[b].table, nullptr) << b;
    EXPECT_TRUE(again[b].right) << b;
    for (unsigned t = 0; t < kThreads; ++t) ASSERT_EQ(seen[t][b].table, again[b].table) << b;
    const GolombEncoding encoding(b, kCount);
    EXPECT_EQ(encoding.codes.values != nullptr, b <= 1024) << b;
  }
  const GolombEncoding none(5000, kCount);
  EXPECT_TRUE(RightCodes(none, 5000));
  EXPECT_EQ(none.codes.values, nullptr);
  EXPECT_EQ(none.codes.offsets, nullptr);
}

// Tables for more parameters than the room holds, each asked for twice:
// whether all were right and those that fit the room were shared.
bool TablesPastTheRoomAreRight() {
  // Each table of the widest offsets takes 8 KiB.
  constexpr std::uint32_t kFit = zel::detail::kSharedTableBytes / 8192;
  constexpr std::uint32_t kParameters = kFit + 40;
  constexpr std::uint32_t kCount = 600;
  // All kept, so that no table of a reader's own is freed and its place
  // taken by the next.
  std::vector<GolombDecodingTable> first;
  first.reserve(kParameters);
  bool right = true;
  for (std::uint32_t b = 2049; b < 2049 + kParameters; ++b) {
    const GolombDecodingTable& table = first.emplace_back(MinimalBinaryRange(b), kCount);
    right = right && table.offsets != nullptr && SameEntries(*table.offsets, b);
  }
  std::uint32_t shared = 0;
  for (std::uint32_t b = 2049; b < 2049 + kParameters; ++b) {
    const GolombDecodingTable again(MinimalBinaryRange(b), kCount);
    right = right && again.offsets != nullptr && SameEntries(*again.offsets, b);
    if (again.offsets == first[b - 2049].offsets) ++shared;
  }
  return right && shared == kFit;
}

// Coding tables for every parameter of the offsets' codewords, more than
// their room holds, each asked for twice: whether all were right and
// exactly those that fit the room, in the order asked for, were shared.
bool CodesPastTheRoomAreRight() {
  constexpr std::uint32_t kFirst = 1025;
  constexpr std::uint32_t kLast = 4096;
  constexpr std::size_t kCount = 5000;
  std::vector<GolombEncoding> first;
  first.reserve(kLast - kFirst + 1);
  std::vector<bool> fits;
  std::size_t room = zel::detail::kSharedCodeBytes;
  bool right = true;
  for (std::uint32_t b = kFirst; b <= kLast; ++b) {
    const GolombEncoding& encoding = first.emplace_back(b, kCount);
    right = right && encoding.codes.offsets != nullptr && RightCodes(encoding, b);
    const std::size_t bytes = 4 * std::size_t{b};
    fits.push_back(bytes <= room);
    if (fits.back()) room -= bytes;
  }
  for (std::uint32_t b = kFirst; b <= kLast; ++b) {
    const GolombEncoding again(b, kCount);
    right = right && again.codes.offsets != nullptr && RightCodes(again, b);
    const bool shared = again.codes.offsets == first[b - kFirst].codes.offsets;
    right = right && shared == fits[b - kFirst];
  }
  return right && !fits.back();
}

// Once the shared tables fill their room, readers still get right tables,
// their own, where a table pays for itself; the ones kept stay shared.
// Run in a process of its own, whose room is still empty at the start.
TEST(GolombTablesTest, PastTheRoomReadersBuildTheirOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(TablesPastTheRoomAreRight() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// The same for writers: past the room, right tables of their own.
TEST(GolombTablesTest, PastTheRoomWritersBuildTheirOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(CodesPastTheRoomAreRight() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
