// SPDX-License-Identifier: MIT
// Phrase and proximity matching over word occurrences, against a scan of
// synthetic word streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/param_names.h"
#include "zelidx/word_positions.h"

namespace {

using zel::TDynamicBitset;
using zelidx::Occurrence;

// A term of a query: the words it stands for (a prefix stands for several).
using Term = std::vector<int>;

// A collection as word numbers per document, numbered from firstDocument
// on, matched as a query matches it: the anchors are the occurrences of
// the term with the fewest, each other term filters them with one run per
// word it stands for.
class Stream {
 public:
  explicit Stream(std::vector<std::vector<int>> documents, std::int32_t firstDocument = 0)
      : documents_(std::move(documents)), first_(firstDocument) {}

  const std::vector<std::vector<int>>& Documents() const { return documents_; }

  TDynamicBitset Phrase(const std::vector<Term>& terms) const {
    const std::size_t anchor = Rarest(terms);
    std::vector<Occurrence> anchors = Occurrences(terms[anchor]);
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (i == anchor) continue;
      zelidx::PhraseFilter filter(anchors,
                                  static_cast<std::int32_t>(i) - static_cast<std::int32_t>(anchor));
      Feed(terms[i], filter);
    }
    return zelidx::DocumentsOf(anchors);
  }

  TDynamicBitset Near(const Term& a, const Term& b, std::int32_t between) const {
    const bool aRarer = Rarest({a, b}) == 0;
    std::vector<Occurrence> anchors = Occurrences(aRarer ? a : b);
    zelidx::NearFilter filter(anchors, between + 1);
    Feed(aRarer ? b : a, filter);
    return zelidx::DocumentsOf(anchors);
  }

  // The reference answers, by looking at every position of every document.
  TDynamicBitset ScanPhrase(const std::vector<Term>& terms) const {
    return Scan([&](const std::vector<int>& text) {
      for (std::size_t p = 0; p + terms.size() <= text.size(); ++p) {
        bool all = true;
        for (std::size_t i = 0; i < terms.size() && all; ++i) all = Holds(terms[i], text[p + i]);
        if (all) return true;
      }
      return false;
    });
  }

  TDynamicBitset ScanNear(const Term& a, const Term& b, std::int32_t between) const {
    return Scan([&](const std::vector<int>& text) {
      for (std::size_t p = 0; p < text.size(); ++p)
        for (std::size_t q = 0; q < text.size(); ++q)
          if (p != q && Holds(a, text[p]) && Holds(b, text[q]) &&
              std::abs(static_cast<long>(p) - static_cast<long>(q)) <= between + 1)
            return true;
      return false;
    });
  }

 private:
  static bool Holds(const Term& term, int word) {
    return std::find(term.begin(), term.end(), word) != term.end();
  }

  // The occurrences of word, ascending.
  std::vector<Occurrence> OccurrencesOf(int word) const {
    std::vector<Occurrence> found;
    for (std::size_t d = 0; d < documents_.size(); ++d)
      for (std::size_t p = 0; p < documents_[d].size(); ++p)
        if (documents_[d][p] == word)
          found.push_back(zelidx::OccurrenceOf(first_ + static_cast<std::int32_t>(d),
                                               static_cast<std::int32_t>(p)));
    return found;
  }

  std::vector<Occurrence> Occurrences(const Term& term) const {
    std::vector<Occurrence> all;
    for (int word : term) {
      const std::vector<Occurrence> found = OccurrencesOf(word);
      all.insert(all.end(), found.begin(), found.end());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  std::size_t Rarest(const std::vector<Term>& terms) const {
    std::size_t rarest = 0;
    for (std::size_t i = 1; i < terms.size(); ++i)
      if (Occurrences(terms[i]).size() < Occurrences(terms[rarest]).size()) rarest = i;
    return rarest;
  }

  // Gives filter the term's occurrences, a run per word.
  template <class Filter>
  static void FeedRuns(const std::vector<std::vector<Occurrence>>& runs, Filter& filter) {
    for (const std::vector<Occurrence>& run : runs) {
      filter.Run();
      for (const Occurrence occurrence : run)
        if (!filter.Add(occurrence)) break;
    }
    filter.Finish();
  }

  template <class Filter>
  void Feed(const Term& term, Filter& filter) const {
    std::vector<std::vector<Occurrence>> runs;
    for (int word : term) runs.push_back(OccurrencesOf(word));
    FeedRuns(runs, filter);
  }

  template <class Matches>
  TDynamicBitset Scan(Matches matches) const {
    TDynamicBitset found;
    for (std::size_t d = 0; d < documents_.size(); ++d)
      if (matches(documents_[d])) found.set(first_ + static_cast<std::int32_t>(d), true);
    return found;
  }

  std::vector<std::vector<int>> documents_;
  std::int32_t first_;
};

std::string Listed(const TDynamicBitset& set, std::int32_t first = 0) {
  std::string text;
  for (std::int32_t d = set.nextbitset(0); d != -1; d = set.nextbitset(d + 1))
    text += std::to_string(d - first) + " ";
  return text;
}

TEST(OccurrenceTest, OrdersByDocumentThenOffset) {
  EXPECT_LT(zelidx::OccurrenceOf(0, 2147483647), zelidx::OccurrenceOf(1, 0));
  EXPECT_LT(zelidx::OccurrenceOf(5, 3), zelidx::OccurrenceOf(5, 4));
  // A step of a few words before the first word of document 0 stays above 0.
  EXPECT_GT(zelidx::OccurrenceOf(0, 0), Occurrence{1000});
  for (const std::int32_t document : {0, 1, 2147483647})
    EXPECT_EQ(zelidx::DocumentOf(zelidx::OccurrenceOf(document, 17)), document);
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
  const std::vector<std::pair<std::vector<Term>, std::string>> cases = {
      {{{1}, {2}, {3}}, "0 "},
      {{{1}, {2}}, "0 6 "},          // not 3 + 4, across the boundary
      {{{2}, {3}}, "0 4 "},          // at the start of document 4
      {{{3}, {5}}, "4 "},            // at its end
      {{{5}, {1}, {2}}, ""},         // across the boundary
      {{{4}, {4}}, "2 "},            // "very very"
      {{{4}, {4}, {4}}, ""},         // only two of them
      {{{6}, {1}, {2}, {6}}, "6 "},  // four words, the first one repeated at the end
      {{{1}, {7}}, ""},              // a word of no document
      {{{1}, {2, 3}}, "0 6 "},       // a term of two words, as a prefix
      {{{2, 3}, {2, 3}}, "0 1 4 "},
      {{{5, 6}, {1}}, "3 6 "},
  };
  for (const auto& [terms, expected] : cases) {
    EXPECT_EQ(Listed(stream.Phrase(terms)), expected);
    EXPECT_EQ(Listed(stream.ScanPhrase(terms)), expected);  // the reference agrees
  }
}

TEST(PhraseTest, FindsNothingBeforeTheFirstWordOfTheFirstDocument) {
  // "very very" where the first document begins with one "very": the word
  // before it would lie below document 0.
  const Stream stream({{4, 1, 4}, {1, 4, 4}});
  EXPECT_EQ(Listed(stream.Phrase({{4}, {4}})), "1 ");
  EXPECT_EQ(Listed(stream.Phrase({{1}, {4}, {4}})), "1 ");
  EXPECT_EQ(Listed(stream.Phrase({{4}, {1}})), "0 ");
}

TEST(NearTest, MatchesEitherOrderWithinTheDistance) {
  const Stream stream({{1, 9, 9, 2},  // 0: two words between
                       {2, 9, 1},     // 1: one word between, the other order
                       {1},           // 2: the pair across a boundary ...
                       {2, 9},        // 3: ... is no match
                       {1, 1},        // 4: "free NEAR free"
                       {1, 2}});      // 5: adjacent
  const std::vector<std::tuple<Term, Term, std::int32_t, std::string>> cases = {
      {{1}, {2}, 2, "0 1 5 "},    {{1}, {2}, 1, "1 5 "}, {{2}, {1}, 1, "1 5 "},
      {{1}, {2}, 0, "5 "},        {{1}, {1}, 0, "4 "},   {{1}, {1}, 10, "4 "},
      {{2}, {2}, 10, ""},         {{1}, {7}, 10, ""},    {{1}, {1, 2}, 0, "4 5 "},
      {{1, 2}, {9}, 0, "0 1 3 "},
  };
  for (const auto& [a, b, between, expected] : cases) {
    EXPECT_EQ(Listed(stream.Near(a, b, between)), expected)
        << a[0] << " " << b[0] << " " << between;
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
  // A word, or now and then two, as a prefix stands for.
  const auto term = [&](int word) {
    Term t{word};
    const int other = below(13) + 1;
    if (below(5) == 0 && other != word) t.push_back(other);
    return t;
  };
  for (int i = 0; i < 400; ++i) {
    std::vector<Term> terms;
    const auto length = static_cast<std::size_t>(below(4) + 1);
    if (i % 2 == 0) {  // a phrase taken from a text, which may cross into the next one
      const auto& text = stream.Documents()[static_cast<std::size_t>(below(300))];
      for (std::size_t p =
               text.empty() ? 0 : static_cast<std::size_t>(below(static_cast<int>(text.size())));
           p < text.size() && terms.size() < length; ++p)
        terms.push_back(term(text[p]));
    }
    while (terms.size() < length) terms.push_back(term(below(13) + 1));
    ASSERT_EQ(Listed(stream.Phrase(terms), GetParam()),
              Listed(stream.ScanPhrase(terms), GetParam()))
        << i;
  }
  for (int i = 0; i < 200; ++i) {
    const Term a = term(below(13) + 1);
    const Term b = term(below(13) + 1);
    const std::int32_t between = below(12);
    ASSERT_EQ(Listed(stream.Near(a, b, between), GetParam()),
              Listed(stream.ScanNear(a, b, between), GetParam()))
        << a[0] << " NEAR/" << between << " " << b[0];
  }
}

// From document 0, and up to the last document an index may hold.
INSTANTIATE_TEST_SUITE_P(FirstDocuments, RandomStreamTest, ::testing::Values(0, 2147483646 - 299),
                         NamedByValue("FirstDocument"));

}  // namespace
