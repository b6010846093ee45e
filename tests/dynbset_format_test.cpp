// SPDX-License-Identifier: MIT
// Printing and hashing of bitsets: hand-checked texts, a round trip that
// parses the text back, and hashes that follow == across windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "support/random_bitsets.h"
#include "zelutils/dynbset.h"

namespace zel {
namespace {

constexpr std::int32_t kMax = TDynamicBitset::MaxPosition;

std::string Printed(const TDynamicBitset& set) {
  std::ostringstream out;
  out << set;
  return out.str();
}

struct PrintCase {
  const char* name;
  TDynamicBitset set;
  const char* text;
};

TDynamicBitset Complement(TDynamicBitset set) { return set.flip(); }

// The run [start, start + cnt), in a window that begins at start.
TDynamicBitset RunOf(std::int32_t start, std::int32_t cnt) {
  TDynamicBitset set{start};
  set.set(start, cnt, true);
  return set;
}

TEST(DynamicBitsetPrinting, HandCheckedTexts) {
  TDynamicBitset mixed{3, 5};
  mixed.set(10, 11, true).set(100, kMax, true);
  const PrintCase cases[] = {
      {"empty", TDynamicBitset(), "{}"},
      {"one position", TDynamicBitset{7}, "{7}"},
      {"two neighbours stay apart", TDynamicBitset{1, 2}, "{1, 2}"},
      {"three make a run", TDynamicBitset{1, 2, 3}, "{1-3}"},
      {"runs and an unbounded tail", mixed, "{3, 5, 10-20, 100-}"},
      {"everything", Complement(TDynamicBitset()), "{0-}"},
      {"all but one", Complement(TDynamicBitset{5}), "{0-4, 6-}"},
      {"the largest position alone", TDynamicBitset{kMax}, "{2147483647}"},
      {"the two largest positions", TDynamicBitset{kMax - 1, kMax}, "{2147483646-}"},
      {"a run that stops below the largest", RunOf(kMax - 40, 40).set(kMax, false),
       "{2147483607-2147483646}"},
      {"a run across chunks", RunOf(30, 40), "{30-69}"},
  };
  for (const PrintCase& c : cases) EXPECT_EQ(Printed(c.set), c.text) << c.name;
}

// One entry of a printed set: first to last, both included.
struct PrintedRun {
  std::int32_t first;
  std::int32_t last;
  bool isRange;  // written as first-last or first-
};

// The entries of a printed set; fails the test on text that is not one.
std::vector<PrintedRun> ParseEntries(std::string_view text) {
  std::vector<PrintedRun> entries;
  EXPECT_TRUE(text.starts_with('{') && text.ends_with('}')) << text;
  text = text.substr(1, text.size() - 2);
  auto number = [&](std::int32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(error, std::errc()) << text;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  };
  while (!text.empty()) {
    PrintedRun entry{};
    number(entry.first);
    entry.last = entry.first;
    if (text.starts_with('-')) {
      text.remove_prefix(1);
      entry.isRange = true;
      entry.last = kMax;
      if (!text.empty() && text[0] != ',') number(entry.last);
    }
    entries.push_back(entry);
    if (!text.empty()) {
      EXPECT_TRUE(text.starts_with(", ")) << text;
      text.remove_prefix(2);
    }
  }
  return entries;
}

// Whether the entries are the set's maximal runs, each in its shortest
// form, checked position by position at the runs' edges.
::testing::AssertionResult AreTheRunsOf(const std::vector<PrintedRun>& entries,
                                        const TDynamicBitset& set) {
  std::int64_t previousLast = -1;
  for (std::size_t i = 0; i < entries.size();) {
    // Two single entries that touch form one run of two.
    std::size_t j = i + 1;
    if (!entries[i].isRange && j < entries.size() && !entries[j].isRange &&
        entries[j].first == entries[i].first + 1)
      ++j;
    const std::int32_t first = entries[i].first;
    const std::int32_t last = entries[j - 1].last;
    const std::int64_t length = std::int64_t{last} - first + 1;
    if (entries[i].isRange && length < (last == kMax ? 2 : 3))
      return ::testing::AssertionFailure() << "the run " << first << "-" << last << " is short";
    // Set from first to last, clear just before and just after.
    if (set.nextbitset(first) != first || set.prevbitset(first - 1) != previousLast ||
        set.count(first, static_cast<std::int32_t>(std::min<std::int64_t>(length, kMax - first))) !=
            std::min<std::int64_t>(length, kMax - first) ||
        set.test(last) != true || (last < kMax && set.test(last + 1)) ||
        (previousLast != -1 && previousLast + 1 >= first))
      return ::testing::AssertionFailure() << "the run " << first << "-" << last;
    previousLast = last;
    i = j;
  }
  if (previousLast < kMax && set.nextbitset(static_cast<std::int32_t>(previousLast + 1)) != -1)
    return ::testing::AssertionFailure() << "positions after " << previousLast << " are missing";
  return ::testing::AssertionSuccess();
}

TEST(DynamicBitsetPrinting, TheTextListsExactlyTheSetsRuns) {
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    const TDynamicBitset set = testing::RandomBitset(seed);
    const std::string text = Printed(set);
    EXPECT_TRUE(AreTheRunsOf(ParseEntries(text), set)) << "seed " << seed << ": " << text;
  }
}

TEST(DynamicBitsetHashing, EqualSetsHashEqualWhateverTheirWindows) {
  const std::hash<TDynamicBitset> hash;
  // Each set beside the same content held in a wider window (outer
  // regions moved into stored chunks) and in the narrowest one.
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    const TDynamicBitset set = testing::RandomBitset(seed);
    TDynamicBitset wider = set;
    const std::int64_t below = std::int64_t{set.lowerlimit()} * 32 - 5000;
    const auto end =
        std::int64_t{set.lowerlimit()} + static_cast<std::int64_t>(set.chunks().size());
    const std::int64_t above = end * 32 + 5000;
    for (const std::int64_t p : {below, above})
      if (p >= 0 && p <= kMax)
        wider.flip(static_cast<std::int32_t>(p)).flip(static_cast<std::int32_t>(p));
    TDynamicBitset normalized = set;
    normalized.Normalize();
    ASSERT_TRUE(wider == set && normalized == set) << "seed " << seed;
    EXPECT_EQ(hash(wider), hash(set)) << "seed " << seed;
    EXPECT_EQ(hash(normalized), hash(set)) << "seed " << seed;
  }
}

TEST(DynamicBitsetHashing, OuterValuesThatDescribeNoPositionDoNotCount) {
  const std::hash<TDynamicBitset> hash;
  TDynamicBitset emptied;
  emptied.set(0, 64, true);
  for (std::int32_t p = 0; p < 64; ++p) emptied.set(p, false);
  TDynamicBitset full;
  full.flip(0);
  full.set(1, kMax - 1, true);
  // A window from chunk 0 with lower value 1, and one that reaches the top
  // with upper value 1: the values stand for no position.
  TDynamicBitset lowerOne{10};
  lowerOne.lowervalue(true);
  TDynamicBitset upperOne{kMax - 40};
  upperOne.set(kMax - 5, true).set(kMax - 5, false).uppervalue(true);
  // No window at all, the boundary between the two outer values at the top.
  TDynamicBitset boundaryAtTop;
  boundaryAtTop.lowerbits(kMax);
  boundaryAtTop.lowervalue(true);
  TDynamicBitset boundaryInWindow{kMax};
  boundaryInWindow.set(kMax, false);
  boundaryInWindow.lowervalue(true);
  const std::pair<TDynamicBitset, TDynamicBitset> pairs[] = {
      {emptied, TDynamicBitset()},       {full, Complement(TDynamicBitset())},
      {lowerOne, TDynamicBitset{10}},    {upperOne, TDynamicBitset{kMax - 40}},
      {boundaryAtTop, boundaryInWindow},
  };
  for (const auto& [a, b] : pairs) {
    ASSERT_TRUE(a == b) << Printed(a) << " against " << Printed(b);
    EXPECT_EQ(hash(a), hash(b)) << Printed(a);
  }
}

TEST(DynamicBitsetHashing, DifferentSetsSpreadOut) {
  // Every one-position and one-run set of the first few thousand
  // positions, and their complements: no two different sets hash alike.
  const std::hash<TDynamicBitset> hash;
  std::unordered_set<std::size_t> hashes;
  std::unordered_set<std::string> texts;
  for (std::int32_t p = 0; p < 2000; ++p) {
    for (const TDynamicBitset& set : {TDynamicBitset{p}, RunOf(p, kMax)}) {
      for (const TDynamicBitset& each : {set, Complement(set)}) {
        hashes.insert(hash(each));
        texts.insert(Printed(each));
      }
    }
  }
  EXPECT_EQ(hashes.size(), texts.size());
}

TEST(DynamicBitsetHashing, WorksAsTheKeyOfAnUnorderedSet) {
  std::unordered_set<TDynamicBitset> sets;
  sets.insert(TDynamicBitset{1, 2, 3});
  TDynamicBitset same{3};
  same.set(1).set(2).set(500).set(500, false);
  EXPECT_FALSE(sets.insert(same).second);
  EXPECT_TRUE(sets.insert(TDynamicBitset{1, 2}).second);
}

}  // namespace
}  // namespace zel
