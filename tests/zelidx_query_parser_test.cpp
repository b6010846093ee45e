// SPDX-License-Identifier: MIT
// The query language: what each query means, and where and why a bad one
// is refused.
#include <gtest/gtest.h>

#include <string>

#include "zelidx/query_parser.h"
#include "zelidx/tokenizer.h"

namespace {

using zelidx::DescribeQuery;
using zelidx::ParseQuery;
using zelidx::QueryError;

// Pins down the query language with tables: each row pairs a query with the tree it must give, or
// with the place and message of its refusal. ParseQuery either returns a tree, which DescribeQuery
// writes as text for comparison, or throws a QueryError with a position and a message. Further
// tests take the limits on word length, nesting and phrase length from both sides, and check which
// queries need word positions.
struct Meaning {
  const char* query;
  // As DescribeQuery writes it: the operator first, then its operands, with words folded to
  // capitals and phrases in quotes.
  const char* tree;
};

TEST(QueryParser, ReadsEachFormOfQuery) {
  // The rows fix how tightly operators bind. OR is loosest, so "a OR b c" groups b with c; NEAR
  // binds tighter than '-', so "-a NEAR b" negates the whole pair. NEAR without a number means 10,
  // and words side by side are joined by one AND, however many there are.
  const Meaning meanings[] = {
      {"cat", "CAT"},
      {"Caf\xC3\xA9", "CAFE"},  // folded like the text, from UTF-8
      {"caf\xE9", "CAFE"},      // a stray Windows-1252 byte
      {"cat dog", "(AND CAT DOG)"},
      {"cat AND dog", "(AND CAT DOG)"},
      {"cat OR dog", "(OR CAT DOG)"},
      {"cat or dog", "(AND CAT OR DOG)"},  // operators are capitals only
      {"a OR b c", "(OR A (AND B C))"},
      {"a b OR c", "(OR (AND A B) C)"},
      {"cat -dog", "(AND CAT (NOT DOG))"},
      {"cat NOT dog", "(AND CAT (NOT DOG))"},
      {"-cat", "(NOT CAT)"},
      {"--cat", "(NOT (NOT CAT))"},
      {"NOT NOT cat", "(NOT (NOT CAT))"},
      {"-(a OR b)", "(NOT (OR A B))"},
      {"(a)-b", "(AND A (NOT B))"},
      {"((a))", "A"},
      {"(a OR (b -(c d))) e", "(AND (OR A (AND B (NOT (AND C D)))) E)"},
      {"nat*", "NAT*"},
      {"e-mail*", "(AND E MAIL*)"},  // '-' inside a term separates words
      {"don't", "(AND DON T)"},
      {"ORANGE OR*", "(AND ORANGE OR*)"},  // OR* is a prefix, not the operator
      {"(a)OR(b)", "(OR A B)"},
      {"cats,OR,dogs", "(AND CATS OR DOGS)"},
      {"\"free software\"", "\"FREE SOFTWARE\""},
      {"\"Free soft*\" -gnu", "(AND \"FREE SOFT*\" (NOT GNU))"},
      {"\"cat\"", "CAT"},                                    // a phrase of one word is the word
      {"\"to be OR NOT to be\"", "\"TO BE OR NOT TO BE\""},  // no operators inside
      {"\"e-mail, please\"", "\"E MAIL PLEASE\""},           // punctuation separates
      {"x\"a b\"(c)", "(AND X \"A B\" C)"},
      {"\"a b\"-c", "(AND \"A B\" (NOT C))"},
      {"-\"a b\"", "(NOT \"A B\")"},
      {"cat NEAR dog", "(NEAR/10 CAT DOG)"},
      {"cat NEAR/3 dog*", "(NEAR/3 CAT DOG*)"},
      {"a NEAR/0 b OR c", "(OR (NEAR/0 A B) C)"},
      {"-a NEAR b", "(NOT (NEAR/10 A B))"},
      {"\"a\" NEAR \"b*\"", "(NEAR/10 A B*)"},
      {"near cat", "(AND NEAR CAT)"},  // capitals only, as for AND
      {"NEARBY", "NEARBY"},
  };
  for (const Meaning& m : meanings) {
    // The try stands inside the loop, so a query refused by mistake fails its own row and the rest
    // are still checked.
    try {
      EXPECT_EQ(DescribeQuery(ParseQuery(m.query)), m.tree) << m.query;
    } catch (const QueryError& error) {
      ADD_FAILURE() << m.query << ": " << error.what();
    }
  }
}

// A query that must be refused, with what the error has to say about it.
struct Refusal {
  const char* query;
  // Counted from 1. An error at the end of the query points one past the last character: "cat OR"
  // has six, so the position is 7.
  std::size_t position;
  // The start of the expected message; a row may leave off the rest.
  const char* message;
};

TEST(QueryParser, NamesThePositionAndWhatWasExpected) {
  // Positions count characters, not bytes: the row with two accented letters has eight bytes but
  // six characters, so its end is at 7. The position names the offending part, not the start of
  // the query: in "a NEAR b NEAR c" the second NEAR begins at 10, and in "a NEAR/1001 b" the
  // number begins at 8.
  const Refusal refusals[] = {
      {"", 1, "the query is empty: expected a word"},
      {" ,;! ", 6, "the query is empty: expected a word"},
      {"cat OR", 7, "expected a word, '(' or NOT after OR, found the end of the query"},
      {"OR cat", 1, "expected a word, '(' or NOT at the start of the query, found OR"},
      {"cat AND OR dog", 9, "expected a word, '(' or NOT after AND, found OR"},
      {"cat NOT", 8, "expected a word, '(' or NOT after NOT, found the end of the query"},
      {"(cat dog", 9, "expected ')' to close the '(' at position 1, found the end of the query"},
      {"cat)", 4, "unexpected ')': no '(' is open"},
      {"()", 2, "expected a word, '(' or NOT after '(', found ')'"},
      {"cat (OR dog)", 6, "expected a word, '(' or NOT after '(', found OR"},
      {"a - b", 4, "expected a word or '(' after '-', found a space"},
      {"cat -", 6, "expected a word or '(' after '-', found the end of the query"},
      {"*", 1, "a '*' must follow a word"},
      {"cat *", 5, "a '*' must follow a word"},
      {"ca*t", 3, "a '*' may only end a word"},
      {"cat**", 4, "a '*' may only end a word"},
      {"\xC3\xA9t\xC3\xA9 OR", 7, "expected a word, '(' or NOT after OR"},  // counts characters
      {"a \"free software", 3, "the '\"' at position 3 has no closing '\"'"},
      {"cat \"\"", 5, "a phrase needs a word between its quotes"},
      {"\" , \"", 1, "a phrase needs a word between its quotes"},
      {"\"a *\"", 4, "a '*' must follow a word"},

      {"cat NEAR", 9, "expected a word after NEAR, found the end of the query"},
      {"cat NEAR (dog)", 10, "expected a word after NEAR, found '('"},
      {"\"a b\" NEAR c", 7, "NEAR joins two words, not phrases"},
      {"a NEAR \"b c\"", 3, "NEAR joins two words, not phrases"},
      {"a NEAR b NEAR c", 10, "NEAR joins two words only: combine pairs with AND"},
      {"a NEAR/ b", 8, "expected the number of words after NEAR/"},
      {"a NEAR/x b", 8, "expected the number of words after NEAR/"},
      {"a NEAR/5x b", 8, "expected the number of words after NEAR/"},
      {"a NEAR/1001 b", 8, "NEAR/ takes at most 1000 words between"},
      {"NEAR a", 1, "expected a word, '(' or NOT at the start of the query, found NEAR"},
  };
  for (const Refusal& r : refusals) {
    try {
      ParseQuery(r.query);
      // Reached only when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << "accepted: " << r.query;
    } catch (const QueryError& error) {
      EXPECT_EQ(error.Position(), r.position) << r.query;
      // Cuts the message to the length of the expected one before comparing, so only the beginning
      // has to agree.
      EXPECT_EQ(std::string(error.what()).substr(0, std::string(r.message).size()), r.message)
          << r.query;
    }
  }
}

TEST(QueryParser, RefusesOverlongWordsAndDeepNesting) {
  try {
    ParseQuery("x " + std::string(zelidx::kMaxWordLength + 1, 'a'));
    ADD_FAILURE() << "accepted an overlong word";
  } catch (const QueryError& error) {
    // The long word begins at character 3, after "x " — the error points there and not at the
    // letter that went over the limit.
    EXPECT_EQ(error.Position(), 3u);
  }
  // A word of exactly the greatest length is still accepted.
  EXPECT_NO_THROW(ParseQuery(std::string(zelidx::kMaxWordLength, 'a')));

  const int depth = zelidx::kMaxQueryDepth;
  // The limit itself is allowed and one level more is refused, so the two checks hold the boundary
  // from both sides.
  EXPECT_NO_THROW(ParseQuery(std::string(depth, '(') + "a" + std::string(depth, ')')));
  EXPECT_THROW(ParseQuery(std::string(depth + 1, '(') + "a" + std::string(depth + 1, ')')),
               QueryError);
  // Far too deep nesting has to end in a QueryError and not in an exhausted stack, even though the
  // parentheses are never closed.
  EXPECT_THROW(ParseQuery(std::string(100000, '(')), QueryError);
  // Each '-' nests a NOT in the one before, as in "--cat", so a chain of them must meet a limit as
  // well.
  EXPECT_THROW(ParseQuery(std::string(100000, '-') + "a"), QueryError);

  std::string phrase = "\"";
  // Leaves the phrase open, with a space after its last word: the checks below either close it at
  // exactly the greatest number of words or add one more first.
  for (std::size_t i = 0; i < zelidx::kMaxPhraseWords; ++i) phrase += "w ";
  EXPECT_NO_THROW(ParseQuery(phrase + "\""));
  EXPECT_THROW(ParseQuery(phrase + "w\""), QueryError);
}

TEST(QueryParser, TellsWhichQueriesNeedPositions) {
  // A phrase of one word is just that word, and neither a prefix nor a negation asks where words
  // stand.
  EXPECT_FALSE(zelidx::UsesPositions(ParseQuery("a (b OR c*) -d \"e\"")));
  // The phrase counts although it is negated and inside parentheses, so the whole tree has to be
  // searched.
  EXPECT_TRUE(zelidx::UsesPositions(ParseQuery("a (b OR -\"c d\")")));
  EXPECT_TRUE(zelidx::UsesPositions(ParseQuery("a OR (b NEAR c)")));
}

}  // namespace
