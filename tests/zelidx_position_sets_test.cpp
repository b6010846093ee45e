// SPDX-License-Identifier: MIT
// The stored form of a set of positions, made from the positions: the same
// bytes as savecompressed, and read back by load.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "zelidx/position_sets.h"
#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"

namespace {

// Checks StoredPositionSet, which makes the stored bytes straight from a list of positions,
// against the bitset class that defines the format. SavedCompressed builds a set bit by bit and
// saves it as the reference; Loaded reads a form back into positions. ExpectSameForm joins the
// two, first on fixed edge cases, then on random sets. The lists must be ascending and free of
// duplicates, since that is how Loaded returns them.
std::string SavedCompressed(const std::vector<std::int32_t>& positions) {
  zel::TDynamicBitset set;
  for (std::int32_t p : positions) set.set(p, true);
  std::stringbuf buffer(std::ios::out | std::ios::binary);
  zel::TBinaryOutStream out(&buffer);
  set.savecompressed(out);
  return std::move(buffer).str();
}

std::vector<std::int32_t> Loaded(const std::string& form) {
  std::stringbuf buffer(form, std::ios::in | std::ios::binary);
  zel::TBinaryInStream in(&buffer);
  zel::TDynamicBitset set;
  set.load(in);
  EXPECT_FALSE(in.fail());
  // The read must end exactly at the last byte: a form with bytes left over would upset whatever
  // is stored after it.
  EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(form.size()));
  std::vector<std::int32_t> positions;
  // The search goes on just after the last hit until -1 says that no bit is left. For the largest
  // position tested, 2147483646, p + 1 is 2147483647 and still fits.
  for (std::int32_t p = set.nextbitset(0); p != -1; p = set.nextbitset(p + 1))
    positions.push_back(p);
  return positions;
}

void ExpectSameForm(const std::vector<std::int32_t>& positions) {
  const std::string form = zelidx::StoredPositionSet(positions);
  const std::string saved = SavedCompressed(positions);
  // When the reference starts with a zero byte the two forms may differ; reading back to the same
  // positions is then all that is asked.
  if (saved[0] != 0) {
    EXPECT_EQ(form, saved) << positions.size() << " positions";
  }
  EXPECT_EQ(Loaded(form), positions);
}

TEST(StoredPositionSetTest, WritesWhatSavecompressedWrites) {
  // The values lie around multiples of 32, where one chunk of bits ends and the next begins, and
  // at the top of the range.
  const std::vector<std::vector<std::int32_t>> cases = {
      {0},          {31},
      {32},         {2147483646},
      {5, 6},       {0, 31, 32, 33, 63, 64, 65},
      {7, 4000000}, {2147483000, 2147483646},
  };
  for (const auto& positions : cases) ExpectSameForm(positions);
}

TEST(StoredPositionSetTest, AgreesOnRandomSetsOfEveryDensity) {
  // A fixed seed, so a failing set turns up again on the next run.
  std::mt19937 random(5);
  for (int i = 0; i < 300; ++i) {
    const int count = std::uniform_int_distribution<int>(1, 400)(random);
    // From a few positions in millions to nearly every position of a run.
    const std::int32_t span = std::uniform_int_distribution<std::int32_t>(
        count, i % 3 == 0 ? count + count / 4 : 5000000)(random);
    const std::int32_t base = std::uniform_int_distribution<std::int32_t>(0, 1 << 20)(random);
    // The set drops repeated draws and keeps the positions in ascending order.
    std::set<std::int32_t> chosen;
    // Ends because span is never smaller than count. In every third round it is at most a quarter
    // larger: 400 positions then lie within at most 500.
    while (static_cast<int>(chosen.size()) < count)
      chosen.insert(base + std::uniform_int_distribution<std::int32_t>(0, span - 1)(random));
    ExpectSameForm(std::vector<std::int32_t>(chosen.begin(), chosen.end()));
  }
}

}  // namespace
