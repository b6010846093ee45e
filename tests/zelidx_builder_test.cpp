// SPDX-License-Identifier: MIT
// The in-memory side of a zelidx build: the word table and the builder that
// collects postings, each against a simple reference model.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zelidx/index_builder.h"
#include "zelidx/word_table.h"
#include "zelutils/charconv.h"

namespace {

// Words of up to fourteen characters from a small alphabet, so that short
// words repeat and long ones share their first eight characters; the table
// takes any characters, a NUL and the empty word too.
std::string RandomWord(std::mt19937& random) {
  static constexpr char kLetters[] = {'A', 'B', '\xC9', '\0'};
  std::string word(std::uniform_int_distribution<std::size_t>(0, 14)(random), 'A');
  for (char& c : word) c = kLetters[random() % std::size(kLetters)];
  return word;
}

TEST(WordTable, NumbersAndMarksWordsAsAMapDoes) {
  std::mt19937 random(7);
  zelidx::WordTable table;
  std::map<std::string, std::size_t> numbers;
  std::vector<std::string> words;  // by number
  std::vector<std::int32_t> marks;
  for (std::int32_t step = 0; step < 30000; ++step) {
    if (step % 5000 == 4999) {
      const std::size_t keep = random() % (words.size() + 1);
      table.Truncate(keep);
      for (std::size_t number = keep; number < words.size(); ++number) numbers.erase(words[number]);
      words.resize(keep);
      marks.resize(keep);
    }
    const std::string word = RandomWord(random);
    const zelidx::WordTable::Entry entry = table.Add(zelidx::WordKey(word), step);
    const auto known = numbers.find(word);
    if (known == numbers.end()) {
      ASSERT_TRUE(entry.added) << word;
      ASSERT_EQ(entry.number, words.size()) << word;
      numbers.emplace(word, words.size());
      words.push_back(word);
      marks.push_back(step);
    } else {
      ASSERT_FALSE(entry.added) << word;
      ASSERT_EQ(entry.number, known->second) << word;
      ASSERT_EQ(entry.mark, marks[entry.number]) << word;
      entry.mark = marks[entry.number] = step;
    }
  }
  ASSERT_EQ(table.Size(), words.size());
  for (std::size_t number = 0; number < words.size(); ++number) {
    EXPECT_EQ(table.Word(number), words[number]);
    EXPECT_EQ(table.Mark(number), marks[number]);
  }
  EXPECT_EQ(table.Marks(), marks);
}

// What a collection should hold: for each word, in StrLexCmp order, the
// documents and the positions of its occurrences.
struct LexOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    return zel::CharConvert::StrLexCmp(a, b) < 0;
  }
};
struct Lists {
  std::vector<std::int32_t> documents, positions;
};
using Model = std::map<std::string, Lists, LexOrder>;

TEST(IndexBuilder, CollectsWhatAReferenceModelCollects) {
  for (const bool positions : {false, true}) {
    for (const unsigned jobs : {1u, 3u}) {
      SCOPED_TRACE(::testing::Message() << "positions " << positions << ", jobs " << jobs);
      std::mt19937 random(11);
      Model model;
      std::int32_t documents = 0;
      std::int32_t position = 0;
      // Reads the next document into builder, or into nothing when it fails
      // halfway and is rolled back, as a file that cannot be read is.
      const auto readDocument = [&](zelidx::IndexBuilder& builder) {
        const zelidx::IndexBuilder::Mark mark = builder.Here();
        builder.StartDocument(builder.AddFile("f"), 0);
        std::vector<std::string> words(random() % 40);
        for (std::string& word : words) builder.AddWord(word = RandomWord(random));
        if (random() % 6 == 0) {
          builder.RollBack(mark);
          return;
        }
        for (const std::string& word : words) {
          Lists& lists = model[word];
          if (lists.documents.empty() || lists.documents.back() != documents)
            lists.documents.push_back(documents);
          if (positions) lists.positions.push_back(position++);
        }
        ++documents;
      };

      zelidx::IndexBuilder whole(positions);
      readDocument(whole);
      for (int batch = 0; batch < 60; ++batch) {
        zelidx::IndexBuilder part(positions);
        for (auto document = random() % 6; document > 0; --document) readDocument(part);
        whole.Merge(std::move(part));
      }
      const zelidx::Collection collection = whole.Finish(jobs);

      EXPECT_EQ(collection.documents.size(), static_cast<std::size_t>(documents));
      ASSERT_EQ(collection.words.size(), model.size());
      std::int64_t postings = 0;
      auto expected = model.begin();
      for (const zelidx::WordPostings& word : collection.words) {
        EXPECT_EQ(word.word, expected->first);
        EXPECT_EQ(word.documents, expected->second.documents) << word.word;
        EXPECT_EQ(word.positions, expected->second.positions) << word.word;
        postings += static_cast<std::int64_t>(expected->second.documents.size());
        ++expected;
      }
      EXPECT_EQ(collection.postings, postings);
    }
  }
}

}  // namespace
