// SPDX-License-Identifier: MIT
// Phrase and proximity matching over word positions, against a scan of
// synthetic word streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/param_names.h"
#include "zelidx/word_positions.h"

namespace {

using zel::TDynamicBitset;
using zelidx::DocumentStarts;

std::vector<std::int32_t> Members(const TDynamicBitset& set) {
  std::vector<std::int32_t> members;
  for (std::int32_t p = set.nextbitset(0); p != -1; p = set.nextbitset(p + 1)) members.push_back(p);
  return members;
}

// A collection as word numbers per document, with the position sets that an
// index would hold. A first document of `offset` words that no test looks
// for moves every other one far up the position range.
class Stream {
 public:
  Stream(std::vector<std::vector<int>> documents, std::int32_t offset = 0)
      : documents_(std::move(documents)) {
    std::vector<std::int32_t> starts;
    std::int32_t next = 0;
    if (offset > 0) {
      starts.push_back(0);
      documents_.insert(documents_.begin(), std::vector<int>{});
      next = offset;
    }
    for (std::size_t d = offset > 0 ? 1 : 0; d < documents_.size(); ++d) {
      starts.push_back(next);
      for (int word : documents_[d]) {
        const auto slot = static_cast<std::size_t>(word);
        if (slot >= sets_.size()) sets_.resize(slot + 1);
        sets_[slot].set(next++, true);
      }
    }
    starts_ = DocumentStarts(starts, next);
  }

  TDynamicBitset Set(int word) const {
    return static_cast<std::size_t>(word) < sets_.size() ? sets_[static_cast<std::size_t>(word)]
                                                         : TDynamicBitset();
  }
  const DocumentStarts& Starts() const { return starts_; }
  const std::vector<std::vector<int>>& Documents() const { return documents_; }

  TDynamicBitset Phrase(const std::vector<int>& words) const {
    const auto length = static_cast<std::int32_t>(words.size());
    return zelidx::PhraseDocuments(
        zelidx::PhraseStarts(
            length, [&](std::int32_t i) { return Set(words[static_cast<std::size_t>(i)]); }),
        length, starts_);
  }

  TDynamicBitset Near(int a, int b, std::int32_t between) const {
    return zelidx::NearDocuments(Set(a), Set(b), between, starts_);
  }

  // The same through the stretches around the rarest word, as a query does.
  TDynamicBitset PhraseAround(const std::vector<int>& words) const {
    std::vector<std::vector<std::int32_t>> positions;
    for (int word : words) positions.push_back(Members(Set(word)));
    return zelidx::PhraseDocumentsAround(positions, starts_);
  }

  TDynamicBitset NearAround(int a, int b, std::int32_t between) const {
    return zelidx::NearDocumentsAround(Members(Set(a)), Members(Set(b)), between, starts_);
  }

  // The reference answers, by looking at every position of every document.
  TDynamicBitset ScanPhrase(const std::vector<int>& words) const {
    return Scan([&](const std::vector<int>& text) {
      for (std::size_t p = 0; p + words.size() <= text.size(); ++p)
        if (std::equal(words.begin(), words.end(), text.begin() + static_cast<std::ptrdiff_t>(p)))
          return true;
      return false;
    });
  }

  TDynamicBitset ScanNear(int a, int b, std::int32_t between) const {
    return Scan([&](const std::vector<int>& text) {
      for (std::size_t p = 0; p < text.size(); ++p)
        for (std::size_t q = 0; q < text.size(); ++q)
          if (p != q && text[p] == a && text[q] == b &&
              std::abs(static_cast<long>(p) - static_cast<long>(q)) <= between + 1)
            return true;
      return false;
    });
  }

 private:
  template <class Matches>
  TDynamicBitset Scan(Matches matches) const {
    TDynamicBitset found;
    for (std::size_t d = 0; d < documents_.size(); ++d)
      if (matches(documents_[d])) found.set(static_cast<std::int32_t>(d), true);
    return found;
  }

  std::vector<std::vector<int>> documents_;
  std::vector<TDynamicBitset> sets_;
  DocumentStarts starts_;
};

std::string Listed(const TDynamicBitset& set) {
  std::string text;
  for (std::int32_t d = set.nextbitset(0); d != -1; d = set.nextbitset(d + 1))
    text += std::to_string(d) + " ";
  return text;
}

TEST(DocumentStartsTest, FindsTheDocumentOfEachPosition) {
  // Documents 1 and 3 are empty.
  const DocumentStarts starts({0, 3, 3, 5, 5}, 8);
  const std::vector<std::int32_t> expected = {0, 0, 0, 2, 2, 4, 4, 4};
  for (std::int32_t p = 0; p < 8; ++p)
    EXPECT_EQ(starts.DocumentAt(p), expected[static_cast<std::size_t>(p)]) << p;
  EXPECT_EQ(starts.DocumentAt(6, 4), 4);
  EXPECT_EQ(starts.End(1), 3);
  EXPECT_EQ(starts.End(4), 8);
}

// Words: 1 free, 2 software, 3 foundation, 4 very, 5 as, 6 is.
TEST(PhraseTest, MatchesWordsInOrderInsideOneDocument) {
  const Stream stream({{1, 2, 3},     // 0: the phrase is the whole document
                       {3, 2, 1},     // 1: the words in the other order
                       {4, 4, 1},     // 2: a repeated word first
                       {5, 1},        // 3: "free" ends the document ...
                       {2, 3, 5},     // 4: ... and "software" starts the next one
                       {},            // 5: empty
                       {6, 1, 2, 6}}  // 6: the phrase inside
  );
  const std::vector<std::pair<std::vector<int>, std::string>> cases = {
      {{1, 2, 3}, "0 "},
      {{1, 2}, "0 6 "},      // not 3 + 4, across the boundary
      {{2, 3}, "0 4 "},      // at the start of document 4
      {{3, 5}, "4 "},        // at its end
      {{5, 1, 2}, ""},       // across the boundary
      {{4, 4}, "2 "},        // "very very"
      {{4, 4, 4}, ""},       // only two of them
      {{1}, "0 1 2 3 6 "},   // a single word
      {{6, 1, 2, 6}, "6 "},  // four words, the first one repeated at the end
      {{7}, ""},             // a word of no document
      {{1, 7}, ""},
  };
  for (const auto& [words, expected] : cases) {
    EXPECT_EQ(Listed(stream.Phrase(words)), expected);
    EXPECT_EQ(Listed(stream.PhraseAround(words)), expected);
    EXPECT_EQ(Listed(stream.ScanPhrase(words)), expected);  // the reference agrees
  }
}

TEST(NearTest, MatchesEitherOrderWithinTheDistance) {
  const Stream stream({{1, 9, 9, 2},  // 0: two words between
                       {2, 9, 1},     // 1: one word between, the other order
                       {1},           // 2: the pair across a boundary ...
                       {2, 9},        // 3: ... is no match
                       {1, 1},        // 4: "free NEAR free"
                       {1, 2}});      // 5: adjacent
  const std::vector<std::tuple<int, int, std::int32_t, std::string>> cases = {
      {1, 2, 2, "0 1 5 "}, {1, 2, 1, "1 5 "}, {2, 1, 1, "1 5 "}, {1, 2, 0, "5 "},
      {1, 1, 0, "4 "},     {1, 1, 10, "4 "},  {2, 2, 10, ""},    {1, 7, 10, ""},
  };
  for (const auto& [a, b, between, expected] : cases) {
    EXPECT_EQ(Listed(stream.Near(a, b, between)), expected) << a << " " << b << " " << between;
    EXPECT_EQ(Listed(stream.NearAround(a, b, between)), expected) << a << " " << b;
    EXPECT_EQ(Listed(stream.ScanNear(a, b, between)), expected);
  }
}

// Random documents over a small vocabulary, so that words repeat and
// phrases recur; empty documents and single-word ones among them.
std::vector<std::vector<int>> RandomDocuments(std::mt19937& random, int count, int vocabulary) {
  std::vector<std::vector<int>> documents(static_cast<std::size_t>(count));
  for (std::vector<int>& text : documents) {
    const int length = std::uniform_int_distribution<int>(0, 3)(random) == 0
                           ? std::uniform_int_distribution<int>(0, 2)(random)
                           : std::uniform_int_distribution<int>(3, 60)(random);
    for (int i = 0; i < length; ++i)
      text.push_back(std::uniform_int_distribution<int>(1, vocabulary)(random));
  }
  return documents;
}

class RandomStreamTest : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(RandomStreamTest, AgreesWithTheScan) {
  std::mt19937 random(77);
  const Stream stream(RandomDocuments(random, 300, 12), GetParam());
  const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int i = 0; i < 400; ++i) {
    std::vector<int> words;
    const auto length = static_cast<std::size_t>(below(4) + 1);
    if (i % 2 == 0) {  // a phrase taken from a text, which may cross into the next one
      const auto& text = stream.Documents()[static_cast<std::size_t>(below(300))];
      for (std::size_t p =
               text.empty() ? 0 : static_cast<std::size_t>(below(static_cast<int>(text.size())));
           p < text.size() && words.size() < length; ++p)
        words.push_back(text[p]);
    }
    while (words.size() < length) words.push_back(below(13) + 1);
    const std::string scanned = Listed(stream.ScanPhrase(words));
    ASSERT_EQ(Listed(stream.Phrase(words)), scanned) << i;
    ASSERT_EQ(Listed(stream.PhraseAround(words)), scanned) << i;
  }
  for (int i = 0; i < 200; ++i) {
    const int a = below(13) + 1;
    const int b = below(13) + 1;
    const std::int32_t between = below(12);
    const std::string scanned = Listed(stream.ScanNear(a, b, between));
    ASSERT_EQ(Listed(stream.Near(a, b, between)), scanned) << a << " NEAR/" << between << " " << b;
    ASSERT_EQ(Listed(stream.NearAround(a, b, between)), scanned) << a << " NEAR/" << between;
  }
}

// From position 0, and with every document high in the position range.
INSTANTIATE_TEST_SUITE_P(Offsets, RandomStreamTest, ::testing::Values(0, 2147000000),
                         NamedByValue("Offset"));

}  // namespace
