// SPDX-License-Identifier: MIT
// The character tables against independent descriptions of their contents,
// the single-character operations, and the string conversions and
// comparisons, with a naive model of the comparisons beside them.
#include "zelutils/charconv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using zel::CharConvert;

// An inclusive range of codes.
struct Codes {
  // Both ends belong to the range, so a single code is written with first equal to last, as in
  // {0x7F, 0x7F}.
  int first;
  int last;
};

// Flattens the ranges in the order given, without sorting or removing duplicates. The Weight test
// depends on this, because there a code's place in the result decides its weight. A range whose
// first exceeds its last adds nothing.
std::vector<int> Expand(const std::vector<Codes>& ranges) {
  std::vector<int> codes;
  for (const Codes& r : ranges)
    for (int c = r.first; c <= r.last; ++c) codes.push_back(c);
  return codes;
}

// Codes from 0x80 up become negative where char is signed, for example 0xE9 becomes -23. Expected
// values are therefore passed through here too before they are compared with a char result, so
// that both sides have the same sign.
char Ch(int code) { return static_cast<char>(code); }

// A value for each of the 256 codes, indexed by the code.
class CodeMap {
 public:
  // There is no default fill: a map that must show which codes were never assigned starts at -1,
  // the others start at 0 or as the identity.
  explicit CodeMap(int fill) { values_.fill(fill); }
  // The index is not checked, so code must lie in 0 to 255. A negative char passed directly would
  // turn into a huge index; callers loop over int codes instead.
  int& operator[](int code) { return values_[static_cast<std::size_t>(code)]; }
  int operator[](int code) const { return values_[static_cast<std::size_t>(code)]; }

 private:
  // The elements are int rather than unsigned char so that -1 can stand apart from every value a
  // table byte can hold.
  std::array<int, 256> values_;
};

// The table that maps every code to itself.
CodeMap IdentityMap() {
  CodeMap map(0);
  for (int c = 0; c < 256; ++c) map[c] = c;
  return map;
}

// The class bits of every code, from a description of the code page.
CodeMap ExpectedClassBits() {
  // Each row assigns its value to its codes; later rows override earlier ones.
  const std::vector<std::pair<std::vector<Codes>, int>> contents = {
      {{{0x00, 0x08}, {0x0E, 0x1F}, {0x7F, 0x7F}}, 0x20},
      {{{0x09, 0x0D}}, 0x21},
      {{{0x20, 0x20}}, 0x01},
      {{{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}}, 0x40},
      {{{0x30, 0x39}}, 0x12},
      {{{0x41, 0x46}}, 0x14},
      {{{0x47, 0x5A}}, 0x04},
      {{{0x61, 0x66}}, 0x18},
      {{{0x67, 0x7A}}, 0x08},
      {{{0x80, 0xFF}}, 0x40},
      {{{0x8A, 0x8A}, {0x8C, 0x8C}, {0x9F, 0x9F}, {0xC0, 0xD6}, {0xD8, 0xDD}, {0xFE, 0xFE}}, 0x04},
      {{{0x83, 0x83}, {0x9A, 0x9A}, {0x9C, 0x9C}, {0xDE, 0xF6}, {0xF8, 0xFD}}, 0x08},
      {{{0xB2, 0xB3}, {0xB9, 0xB9}}, 0x02},
  };
  // The -1 survives only for a code that no row covers, which the IsType test asserts against. Row
  // order matters: 0x8A first receives 0x40 from the 0x80-0xFF row and then 0x04 from the row
  // after it.
  CodeMap expected(-1);
  for (const auto& [ranges, value] : contents)
    for (int c : Expand(ranges)) expected[c] = value;
  return expected;
}

// The capital and small letter of every pair the code page has.
std::vector<std::pair<int, int>> CasePairs() {
  // These three pairs do not have the regular distance of 0x20: the first two are 0x10 apart and
  // the last is 0x60 apart.
  std::vector<std::pair<int, int>> pairs = {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x9F, 0xFF}};
  for (int c = 'A'; c <= 'Z'; ++c) pairs.emplace_back(c, c + 0x20);
  // The range ends at 0xDE because 0xDF + 0x20 would be 0xFF, which is already the small letter of
  // 0x9F. Skipping 0xD7 also keeps 0xF7 out of the pairs, so both map to themselves.
  for (int c = 0xC0; c <= 0xDE; ++c)
    if (c != 0xD7) pairs.emplace_back(c, c + 0x20);
  return pairs;
}

// The lower-case mapping: every capital of a pair to its small letter.
CodeMap ExpectedLower() {
  // Starting from the identity leaves every code that is not a capital of some pair unchanged,
  // small letters and 0xD7 included.
  CodeMap lower = IdentityMap();
  for (const auto& [capital, small] : CasePairs()) lower[capital] = small;
  return lower;
}

// The upper-case mapping: every small letter of a pair to its capital.
CodeMap ExpectedUpper() {
  // No small letter occurs in two pairs, so the result does not depend on the order of the pairs.
  CodeMap upper = IdentityMap();
  for (const auto& [capital, small] : CasePairs()) upper[small] = capital;
  return upper;
}

// Accent stripping with case kept, from a list of the accented letters.
CodeMap ExpectedUnaccented() {
  // Codes without a row keep their value, among them 0xDE, 0xDF and 0xFE. The two ligature rows at
  // the end are the exception to keeping case.
  const std::vector<std::pair<std::vector<Codes>, int>> stripped = {
      {{{0xC0, 0xC5}}, 'A'},
      {{{0xC7, 0xC7}}, 'C'},
      {{{0xC8, 0xCB}}, 'E'},
      {{{0xCC, 0xCF}}, 'I'},
      {{{0xD0, 0xD0}}, 'D'},
      {{{0xD1, 0xD1}}, 'N'},
      {{{0xD2, 0xD6}, {0xD8, 0xD8}}, 'O'},
      {{{0xD9, 0xDC}}, 'U'},
      {{{0xDD, 0xDD}, {0x9F, 0x9F}}, 'Y'},
      {{{0x8A, 0x8A}}, 'S'},
      {{{0xE0, 0xE5}}, 'a'},
      {{{0xE7, 0xE7}}, 'c'},
      {{{0xE8, 0xEB}}, 'e'},
      {{{0xEC, 0xEF}}, 'i'},
      {{{0xF0, 0xF0}}, 'd'},
      {{{0xF1, 0xF1}}, 'n'},
      {{{0xF2, 0xF6}, {0xF8, 0xF8}}, 'o'},
      {{{0xF9, 0xFC}}, 'u'},
      {{{0xFD, 0xFD}, {0xFF, 0xFF}}, 'y'},
      {{{0x9A, 0x9A}}, 's'},
      {{{0xC6, 0xC6}}, 0xE6},  // capital ligatures become the small ones
      {{{0x8C, 0x8C}}, 0x9C},
  };
  CodeMap expected = IdentityMap();
  for (const auto& [ranges, plain] : stripped)
    for (int c : Expand(ranges)) expected[c] = plain;
  return expected;
}

// Accent stripping and upper case: the expected upper case of the expected
// accent-stripped letter.
CodeMap ExpectedUnaccentedUpper() {
  const CodeMap upper = ExpectedUpper();
  const CodeMap unaccented = ExpectedUnaccented();
  CodeMap expected(0);
  // Stripping has to come first. For 0xE6 it gives 0xE6 and then upper case gives 0xC6; the other
  // way round, upper case gives 0xC6 and stripping turns that back into 0xE6.
  for (int c = 0; c < 256; ++c) expected[c] = upper[unaccented[c]];
  return expected;
}

// ---------------------------------------------------------------------------
// The tables

TEST(CharTablesTest, IsTypeFollowsItsTableOfContents) {
  const CodeMap expected = ExpectedClassBits();
  for (int c = 0; c < 256; ++c) {
    // A missing row is a hole in the expectation rather than a wrong table, so it ends the test
    // instead of being reported as a mismatch.
    ASSERT_NE(expected[c], -1) << "code " << c << " has no row";
    EXPECT_EQ(CharConvert::IsType[c], expected[c]) << "code " << c;
    EXPECT_EQ(CharConvert::IsType[c] & 0x80, 0) << "code " << c;
  }
}

// The classic "C" locale classifies ASCII the same way, so it serves as an
// independent predicate for the lower half of the tables.
TEST(CharTablesTest, AsciiHalfAgreesWithTheCLocale) {
  // The loop stops below 0x80 because the code page's upper half has letters and digits that the
  // "C" locale does not know.
  for (int c = 0; c < 0x80; ++c) {
    const unsigned char bits = CharConvert::IsType[c];
    // Both sides are reduced to true or false, since the <cctype> functions promise only a nonzero
    // result while the table yields the class bit itself.
    EXPECT_EQ((bits & CharConvert::kSpace) != 0, std::isspace(c) != 0) << "code " << c;
    EXPECT_EQ((bits & CharConvert::kDigit) != 0, std::isdigit(c) != 0) << "code " << c;
    EXPECT_EQ((bits & CharConvert::kUpper) != 0, std::isupper(c) != 0) << "code " << c;
    EXPECT_EQ((bits & CharConvert::kLower) != 0, std::islower(c) != 0) << "code " << c;
    EXPECT_EQ((bits & CharConvert::kXDigit) != 0, std::isxdigit(c) != 0) << "code " << c;
    EXPECT_EQ((bits & CharConvert::kCntrl) != 0, std::iscntrl(c) != 0) << "code " << c;
    EXPECT_EQ((bits & CharConvert::kPunct) != 0, std::ispunct(c) != 0) << "code " << c;
    EXPECT_EQ(CharConvert::LowerTbl[c], std::tolower(c)) << "code " << c;
    EXPECT_EQ(CharConvert::UpperTbl[c], std::toupper(c)) << "code " << c;
  }
}

// All 256 codes are compared in both tables, so a code outside the pairs that changes fails just
// as a pair that is not swapped does.
TEST(CharTablesTest, CaseTablesSwapExactlyTheCasePairs) {
  const CodeMap lower = ExpectedLower();
  const CodeMap upper = ExpectedUpper();
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(CharConvert::LowerTbl[c], lower[c]) << "code " << c;
    EXPECT_EQ(CharConvert::UpperTbl[c], upper[c]) << "code " << c;
  }
}

// Codes that are not in the list are expected to stay as they are, so stripping too much is caught
// as well as stripping too little.
TEST(CharTablesTest, UnaccentedStripsExactlyTheAccentedLetters) {
  const CodeMap expected = ExpectedUnaccented();
  for (int c = 0; c < 256; ++c) EXPECT_EQ(CharConvert::Unaccented[c], expected[c]) << "code " << c;
}

TEST(CharTablesTest, UnaccentedUpperIsUpperOfUnaccented) {
  const CodeMap expected = ExpectedUnaccentedUpper();
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(CharConvert::UnaccentedUpper[c], expected[c]) << "code " << c;
}

// This is what lets the in-place conversions keep a string's length: a character that mapped to
// zero would end the string early, and a zero that mapped to something else would remove its
// terminator.
TEST(CharTablesTest, MappingTablesMapZeroAndOnlyZeroToZero) {
  // The name travels with the table pointer so that a failure message tells which of the four
  // tables is meant.
  const std::pair<const char*, const unsigned char*> tables[] = {
      {"LowerTbl", CharConvert::LowerTbl},
      {"UpperTbl", CharConvert::UpperTbl},
      {"Unaccented", CharConvert::Unaccented},
      {"UnaccentedUpper", CharConvert::UnaccentedUpper},
  };
  for (const auto& [name, table] : tables) {
    EXPECT_EQ(table[0], 0) << name;
    for (int c = 1; c < 256; ++c) EXPECT_NE(table[c], 0) << name << " code " << c;
  }
}

TEST(CharTablesTest, WeightOrdersTheCodesAsListed) {
  // The letters, each capital followed by its accented capitals, then the
  // small letter and its accented small letters.
  const std::vector<int> letters = Expand({
      {0x41, 0x41}, {0xC0, 0xC6}, {0x61, 0x61}, {0xE0, 0xE6}, {0x42, 0x42}, {0xDF, 0xDF},
      {0x62, 0x62}, {0x43, 0x43}, {0xC7, 0xC7}, {0x63, 0x63}, {0xE7, 0xE7}, {0x44, 0x44},
      {0xD0, 0xD0}, {0xDE, 0xDE}, {0x64, 0x64}, {0xF0, 0xF0}, {0xFE, 0xFE}, {0x45, 0x45},
      {0xC8, 0xCB}, {0x65, 0x65}, {0xE8, 0xEB}, {0x46, 0x46}, {0x66, 0x66}, {0x47, 0x47},
      {0x67, 0x67}, {0x48, 0x48}, {0x68, 0x68}, {0x49, 0x49}, {0xCC, 0xCF}, {0x69, 0x69},
      {0xEC, 0xEF}, {0x4A, 0x4A}, {0x6A, 0x6A}, {0x4B, 0x4B}, {0x6B, 0x6B}, {0x4C, 0x4C},
      {0x6C, 0x6C}, {0x4D, 0x4D}, {0x6D, 0x6D}, {0x4E, 0x4E}, {0xD1, 0xD1}, {0x6E, 0x6E},
      {0xF1, 0xF1}, {0x4F, 0x4F}, {0xD2, 0xD6}, {0xD8, 0xD8}, {0x8C, 0x8C}, {0x6F, 0x6F},
      {0xF2, 0xF6}, {0xF8, 0xF8}, {0x9C, 0x9C}, {0x50, 0x50}, {0x70, 0x70}, {0x51, 0x51},
      {0x71, 0x71}, {0x52, 0x52}, {0x72, 0x72}, {0x53, 0x53}, {0x8A, 0x8A}, {0x73, 0x73},
      {0x9A, 0x9A}, {0x54, 0x54}, {0x74, 0x74}, {0x55, 0x55}, {0xD9, 0xDC}, {0x75, 0x75},
      {0xF9, 0xFC}, {0x56, 0x56}, {0x76, 0x76}, {0x57, 0x57}, {0x77, 0x77}, {0x58, 0x58},
      {0x78, 0x78}, {0x59, 0x59}, {0x9F, 0x9F}, {0xDD, 0xDD}, {0x79, 0x79}, {0xFF, 0xFF},
      {0xFD, 0xFD}, {0x5A, 0x5A}, {0x7A, 0x7A},
  });
  // Marks the listed letters so that the remaining codes can be collected as the complement,
  // without a second handwritten list.
  CodeMap isLetter(0);
  for (int c : letters) isLetter[c] = 1;

  // Codes 0x00-0x40 as they are, then the other non-letters in code order,
  // then the letters.
  std::vector<int> order;
  for (int c = 0; c <= 0x40; ++c) order.push_back(c);
  for (int c = 0x41; c < 256; ++c)
    if (!isLetter[c]) order.push_back(c);
  // From 0x41 up there are 191 codes, so 72 non-letters means 119 distinct letters. The total of
  // 256 below then requires the letter list to have exactly 119 entries, which rules out a
  // repeated one.
  ASSERT_EQ(order.size(), 0x41u + 72u);
  order.insert(order.end(), letters.begin(), letters.end());
  ASSERT_EQ(order.size(), 256u);  // so every code is listed once

  // A code's weight is its position in order. The 65 low codes and the 72 other non-letters take 0
  // to 136, so 'A' gets 137, its seven accented capitals 138 to 144 and 'a' 145. That gap of 8 is
  // the result the StrLexCmp cases expect for a against A.
  for (std::size_t weight = 0; weight < order.size(); ++weight)
    EXPECT_EQ(CharConvert::Weight[order[weight]], weight) << "code " << order[weight];
}

// ---------------------------------------------------------------------------
// Single characters

TEST(CharOperationsTest, ClassTestsReturnTheMaskedBitsOfEveryCode) {
  // The class tests return the table's bits under a mask, not 0 or 1, and callers may see any
  // nonzero value. IsAlnum uses 0x0E, which is digit 0x02, upper 0x04 and lower 0x08 together, so
  // 'A' yields 0x04 and '5' yields 0x02.
  const CodeMap bits = ExpectedClassBits();
  const std::pair<int (*)(char), int> tests[] = {
      {&CharConvert::IsAlnum, 0x0E}, {&CharConvert::IsAlpha, 0x0C}, {&CharConvert::IsCntrl, 0x20},
      {&CharConvert::IsLower, 0x08}, {&CharConvert::IsUpper, 0x04}, {&CharConvert::IsPunct, 0x40},
      {&CharConvert::IsSpace, 0x01}, {&CharConvert::IsDigit, 0x02}, {&CharConvert::IsXDigit, 0x10},
  };
  for (int c = 0; c < 256; ++c) {
    for (const auto& [test, mask] : tests)
      EXPECT_EQ(test(Ch(c)), bits[c] & mask) << "code " << c << " mask " << mask;
    // Unlike the masked tests, these three return exactly 1 or 0 and follow plain code ranges.
    // Codes from 0x80 up are therefore neither printable nor graphic here, even where the class
    // table calls them letters.
    EXPECT_EQ(CharConvert::IsAscii(Ch(c)), c < 0x80 ? 1 : 0) << "code " << c;
    EXPECT_EQ(CharConvert::IsPrint(Ch(c)), c >= 0x20 && c <= 0x7E ? 1 : 0) << "code " << c;
    EXPECT_EQ(CharConvert::IsGraph(Ch(c)), c >= 0x21 && c <= 0x7E ? 1 : 0) << "code " << c;
  }
}

TEST(CharOperationsTest, MappingsGiveTheExpectedCharacterForEveryCode) {
  // The declared pointer type picks the single-character overload; the same names also exist for
  // terminated strings and for spans.
  const std::pair<char (*)(char), CodeMap> mappings[] = {
      {&CharConvert::ToLower, ExpectedLower()},
      {&CharConvert::ToUpper, ExpectedUpper()},
      {&CharConvert::StripAccents, ExpectedUnaccented()},
      {&CharConvert::StripAccentsToUpper, ExpectedUnaccentedUpper()},
  };
  for (const auto& [map, expected] : mappings)
    for (int c = 0; c < 256; ++c) EXPECT_EQ(map(Ch(c)), Ch(expected[c])) << "code " << c;
}

TEST(CharOperationsTest, KnownAnswers) {
  struct Case {
    const char* what;
    // Results of type char widen to int here, and so do the char literals in the expected column.
    // A code such as 0xFE thus becomes the same number on both sides whether char is signed or
    // not.
    int actual;
    int expected;
  };
  using C = CharConvert;
  // Class bits and case mappings are pinned separately, and neither follows from the other: 0xFF
  // belongs to no letter class yet has the capital 0x9F, and 0xDE carries the lower bit yet
  // ToLower turns it into 0xFE.
  const Case cases[] = {
      {"IsSpace 0x09", C::IsSpace('\x09'), 1},
      {"IsSpace 0x0D", C::IsSpace('\x0D'), 1},
      {"IsSpace 0x20", C::IsSpace(' '), 1},
      {"IsSpace 0xA0", C::IsSpace('\xA0'), 0},
      {"IsPunct 0xA0", C::IsPunct('\xA0'), 0x40},
      {"IsDigit 0xB2", C::IsDigit('\xB2'), 0x02},
      {"IsDigit 0xB9", C::IsDigit('\xB9'), 0x02},
      {"IsXDigit 0xB3", C::IsXDigit('\xB3'), 0},
      {"IsAlnum A", C::IsAlnum('A'), 0x04},
      {"IsXDigit a", C::IsXDigit('a'), 0x10},
      {"IsLower 0xDE", C::IsLower('\xDE'), 0x08},
      {"IsUpper 0xFE", C::IsUpper('\xFE'), 0x04},
      {"ToLower 0xDE", C::ToLower('\xDE'), '\xFE'},
      {"ToUpper 0xFE", C::ToUpper('\xFE'), '\xDE'},
      {"IsAlpha 0xFF", C::IsAlpha('\xFF'), 0},
      {"ToUpper 0xFF", C::ToUpper('\xFF'), '\x9F'},
      {"ToLower 0x9F", C::ToLower('\x9F'), '\xFF'},
      {"ToUpper 0xDF", C::ToUpper('\xDF'), '\xDF'},
      {"ToUpper 0x83", C::ToUpper('\x83'), '\x83'},
      {"ToLower 0xD7", C::ToLower('\xD7'), '\xD7'},
      {"ToUpper 0xF7", C::ToUpper('\xF7'), '\xF7'},
      {"StripAccents 0xC6", C::StripAccents('\xC6'), '\xE6'},
      {"StripAccents 0xE6", C::StripAccents('\xE6'), '\xE6'},
      {"StripAccentsToUpper 0xC6", C::StripAccentsToUpper('\xC6'), '\xC6'},
      {"StripAccentsToUpper 0xE6", C::StripAccentsToUpper('\xE6'), '\xC6'},
      {"StripAccentsToUpper 0xE9", C::StripAccentsToUpper('\xE9'), 'E'},
      {"StripAccentsToUpper 0xFE", C::StripAccentsToUpper('\xFE'), '\xDE'},
      {"IsPrint 0x7F", C::IsPrint('\x7F'), 0},
      {"IsPrint 0x80", C::IsPrint('\x80'), 0},
      {"IsGraph 0x20", C::IsGraph(' '), 0},
      {"IsAscii 0x7F", C::IsAscii('\x7F'), 1},
      {"IsAscii 0x80", C::IsAscii('\x80'), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

// ---------------------------------------------------------------------------
// In-place conversions

TEST(StringConversionTest, KnownAnswersReturnTheArgument) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the e
  // after \xDF would become part of it. It is an array, not a pointer to a literal, because the
  // conversion writes into it.
  char strasse[] =
      "stra\xDF"
      "e";
  // This compares addresses, checking that the argument itself is returned; the EXPECT_STREQ after
  // it compares the contents.
  EXPECT_EQ(CharConvert::ToUpper(strasse), strasse);
  EXPECT_STREQ(strasse,
               "STRA\xDF"
               "E");

  char ete[] = "\xE9t\xE9";
  EXPECT_EQ(CharConvert::StripAccentsToUpper(ete), ete);
  EXPECT_STREQ(ete, "ETE");
}

TEST(StringConversionTest, EveryCodeGoesThroughTheTableAndTheTerminatorStops) {
  // The expectation here is the class's own table, whose contents have their own tests, so a
  // failure points at the loop over the string rather than at a table entry.
  const std::pair<char* (*)(char*), const unsigned char*> conversions[] = {
      {&CharConvert::ToLower, CharConvert::LowerTbl},
      {&CharConvert::ToUpper, CharConvert::UpperTbl},
      {&CharConvert::StripAccents, CharConvert::Unaccented},
      {&CharConvert::StripAccentsToUpper, CharConvert::UnaccentedUpper},
  };
  for (const auto& [convert, table] : conversions) {
    std::string text;
    // Zero is left out because it would end the string at once. Code c therefore stands at index c
    // - 1, the terminator at 255 and the extra letter at 256.
    for (int c = 1; c < 256; ++c) text += Ch(c);
    text += '\0';
    text += 'a';  // beyond the terminator: must stay
    convert(text.data());
    for (int c = 1; c < 256; ++c)
      EXPECT_EQ(text[static_cast<std::size_t>(c - 1)], Ch(table[c])) << "code " << c;
    EXPECT_EQ(text[255], '\0');
    // An overrun shows in the two upper-case conversions, which would turn this letter into 'A';
    // the other two leave an 'a' unchanged anyway.
    EXPECT_EQ(text[256], 'a');
  }
}

TEST(StringConversionTest, CountedFormsConvertEveryCodeZeroBytesIncluded) {
  const std::pair<std::span<char> (*)(std::span<char>), CodeMap> conversions[] = {
      {&CharConvert::ToLower, ExpectedLower()},
      {&CharConvert::ToUpper, ExpectedUpper()},
      {&CharConvert::StripAccents, ExpectedUnaccented()},
      {&CharConvert::StripAccentsToUpper, ExpectedUnaccentedUpper()},
  };
  for (const auto& [convert, expected] : conversions) {
    // Every code twice, so that the zero byte stands in the middle.
    std::string text;
    // Two rounds give 512 characters with zero bytes at index 0 and 256. A conversion that stopped
    // at a zero would leave the codes after it unconverted.
    for (int round = 0; round < 2; ++round)
      for (int c = 0; c < 256; ++c) text += Ch(c);
    text += "tail";
    // The span covers the 512 characters and leaves out the tail, so the length must come from the
    // span and not from a terminator.
    const std::span<char> converted = convert(std::span(text).first(512));
    // The returned span has to describe the same memory, not a converted copy.
    EXPECT_EQ(converted.data(), text.data());
    EXPECT_EQ(converted.size(), 512u);
    for (std::size_t i = 0; i < 512; ++i)
      EXPECT_EQ(text[i], Ch(expected[static_cast<int>(i % 256)])) << "index " << i;
    EXPECT_EQ(text.substr(512), "tail");  // past the span: untouched
  }
  std::string name = "\xC9milie";
  CharConvert::StripAccentsToUpper(name);  // a std::string converts directly
  EXPECT_EQ(name, "EMILIE");
}

TEST(StringConversionTest, ConvertsStringsBeyond65535Characters) {
  // 70000 does not fit in 16 bits and would wrap to 4464, so a counter or length of that width
  // would leave part of the text unconverted.
  std::string text(70000, 'a');
  CharConvert::ToUpper(text.data());
  EXPECT_EQ(text, std::string(70000, 'A'));
}

// ---------------------------------------------------------------------------
// Comparisons

TEST(StringComparisonTest, KnownAnswers) {
  struct Case {
    const char* what;
    int actual;
    int expected;
  };
  using C = CharConvert;
  // Unequal characters yield the difference of their table values, not just a sign. For _ against
  // a the upper-case table gives 95 and 65, hence 30; for 0xC9 against e stripping gives 'E' and
  // 'e', 69 - 101 = -32. Where one string ends first, the result is -1 or 1 whatever the other
  // character is.
  const Case cases[] = {
      {"StriCmp abc ABC", C::StriCmp("abc", "ABC"), 0},
      {"StriCmp abc abd", C::StriCmp("abc", "abd"), -1},
      {"StriCmp ab abc", C::StriCmp("ab", "abc"), -1},
      {"StriCmp abc ab", C::StriCmp("abc", "ab"), 1},
      {"StriCmp _ a", C::StriCmp("_", "a"), 30},
      {"StrniCmp abcX ABCY 3", C::StrniCmp("abcX", "ABCY", 3), 0},
      {"StrniCmp stops at the terminators", C::StrniCmp("ab", "AB", 10), 0},
      {"MemiCmp a0b A0c", C::MemiCmp("a\0b", "A\0c", 3), -1},
      {"StrniCmp count 0", C::StrniCmp("a", "b", 0), 0},
      {"MemiCmp count 0", C::MemiCmp("a", "b", 0), 0},
      {"StrnLexCmp count 0", C::StrnLexCmp("a", "", 0), 0},
      {"MemCmp count 0", C::MemCmp("a", "b", 0, C::Weight), 0},
      {"StruCmp 0xE9 e", C::StruCmp("\xE9", "e"), 0},
      {"StruCmp 0xC9 e", C::StruCmp("\xC9", "e"), -32},
      {"StruiCmp 0xC9 e", C::StruiCmp("\xC9", "e"), 0},
      {"StruCmp AE ligatures", C::StruCmp("\xC6", "\xE6"), 0},
      {"StruCmp OE ligatures", C::StruCmp("\x8C", "\x9C"), 0},
      {"StrLexCmp B a", C::StrLexCmp("B", "a"), 8},
      {"StrLexCmp a A", C::StrLexCmp("a", "A"), 8},
      {"StrLexCmp 0xDF b", C::StrLexCmp("\xDF", "b"), -1},
      {"StrLexCmp 0xDF B", C::StrLexCmp("\xDF", "B"), 1},
      {"StrLexCmp empty 0x01", C::StrLexCmp("", "\x01"), -1},
      {"StrLexCmp equal", C::StrLexCmp("same", "same"), 0},
      // The terminator test comes before the table: even a table that puts a
      // character below 0 cannot make the shorter string compare above.
      {"StrnCmp ended first", C::StrnCmp("", "\x01", 1, C::Weight), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

// The three forms of one named comparison and the table it must use.
struct NamedForms {
  const char* name;
  int (*str)(const char*, const char*);
  // Stops at the count or at a terminator, whichever comes first.
  int (*strn)(const char*, const char*, std::size_t);
  // Has no terminator rule: exactly the given number of bytes may be read from both sides, and
  // zero bytes are compared through the table like any other.
  int (*mem)(const void*, const char*, std::size_t);
  // The tests compute their expected differences from this table, so it has to be the one that the
  // three functions use.
  const unsigned char* table;
};

const NamedForms kNamedForms[] = {
    {"i", &CharConvert::StriCmp, &CharConvert::StrniCmp, &CharConvert::MemiCmp,
     CharConvert::UpperTbl},
    {"u", &CharConvert::StruCmp, &CharConvert::StrnuCmp, &CharConvert::MemuCmp,
     CharConvert::Unaccented},
    {"ui", &CharConvert::StruiCmp, &CharConvert::StrnuiCmp, &CharConvert::MemuiCmp,
     CharConvert::UnaccentedUpper},
    {"Lex", &CharConvert::StrLexCmp, &CharConvert::StrnLexCmp, &CharConvert::MemLexCmp,
     CharConvert::Weight},
};

TEST(StringComparisonTest, NamedFormsCompareEveryPairOfCodesThroughTheirTable) {
  for (const NamedForms& forms : kNamedForms) {
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        const char a[] = {Ch(x), 0};
        const char b[] = {Ch(y), 0};
        // The table bytes are promoted to int before the subtraction, so the difference can be
        // negative and is not reduced to a byte.
        const int difference = forms.table[x] - forms.table[y];
        // A terminator on one side gives -1 or 1 instead of the table difference. For x = 0 and y
        // = 'a' in the "i" forms this expects -1, while the mem form below must return 0 - 65 =
        // -65.
        const int expected = x == 0 ? (y == 0 ? 0 : -1) : y == 0 ? 1 : difference;
        ASSERT_EQ(forms.str(a, b), expected) << forms.name << " " << x << " " << y;
        // A count of 2 takes in the terminator, so equal characters lead on to the case where both
        // strings end together.
        ASSERT_EQ(forms.strn(a, b, 2), expected) << forms.name << " " << x << " " << y;
        ASSERT_EQ(forms.mem(a, b, 1), difference) << forms.name << " " << x << " " << y;
      }
    }
  }
}

TEST(StringComparisonTest, CountedFormsKnownAnswers) {
  using namespace std::string_view_literals;
  struct Case {
    const char* what;
    int actual;
    int expected;
  };
  using C = CharConvert;
  const std::string abc = "abc";
  // The sv suffix takes the length from the literal, so "a\0b"sv has three characters. Arguments
  // mix std::string and string_view to show that both reach the counted overloads. With equal
  // characters up to the end of the shorter text, the shorter one compares below, even if the next
  // character of the longer is zero.
  const Case cases[] = {
      {"StriCmp abc ABC", C::StriCmp(abc, "ABC"sv), 0},
      {"StriCmp abc abd", C::StriCmp(abc, std::string("abd")), -1},
      {"StriCmp ab abc", C::StriCmp("ab"sv, abc), -1},
      {"StriCmp abc ab", C::StriCmp(abc, "ab"sv), 1},
      {"StriCmp _ a", C::StriCmp("_"sv, "a"sv), 30},
      {"StriCmp empty empty", C::StriCmp(""sv, ""sv), 0},
      {"StriCmp empty a", C::StriCmp(""sv, "a"sv), -1},
      {"StriCmp zero bytes are characters", C::StriCmp("a\0b"sv, "A\0c"sv), -1},
      {"StriCmp a shorter text with a zero", C::StriCmp("a\0"sv, "a\0\0"sv), -1},
      {"StruCmp e-acute e", C::StruCmp("\xE9"sv, "e"sv), 0},
      {"StruCmp E-acute e", C::StruCmp("\xC9"sv, "e"sv), -32},
      {"StruiCmp E-acute e", C::StruiCmp("\xC9"sv, "e"sv), 0},
      {"StrLexCmp B a", C::StrLexCmp("B"sv, "a"sv), 8},
      {"StrLexCmp sharp s b", C::StrLexCmp("\xDF"sv, "b"sv), -1},
      {"StrLexCmp empty 0x01", C::StrLexCmp(""sv, "\x01"sv), -1},
      {"StrCmp through Weight", C::StrCmp("a"sv, "A"sv, CharConvert::Weight), 8},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(StringComparisonTest, CountedFormsAgreeWithTheTerminatedFormsOnTextWithoutZeros) {
  using Counted = int (*)(std::string_view, std::string_view);
  using Terminated = int (*)(const char*, const char*);
  // Each row names the same function twice; the two pointer types select the counted and the
  // terminated overload.
  const std::pair<Counted, Terminated> forms[] = {
      {&CharConvert::StriCmp, &CharConvert::StriCmp},
      {&CharConvert::StruCmp, &CharConvert::StruCmp},
      {&CharConvert::StruiCmp, &CharConvert::StruiCmp},
      {&CharConvert::StrLexCmp, &CharConvert::StrLexCmp},
  };
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(16);
  // Short texts over a few letters that fold together, so that equal
  // prefixes, case and accent differences and different lengths all occur.
  const char letters[] = {'a', 'A', '\xE0', '\xC0', 'b', '_'};
  // Lengths run from 0 to 4, so empty texts occur. The letters contain no zero, which is the
  // condition for the two forms to agree: c_str() then shows the terminated form the whole text.
  auto text = [&] {
    std::string t(random() % 5, ' ');
    for (char& c : t) c = letters[random() % sizeof letters];
    return t;
  };
  for (int i = 0; i < 2000; ++i) {
    const std::string a = text();
    const std::string b = text();
    for (const auto& [counted, terminated] : forms)
      EXPECT_EQ(counted(a, b), terminated(a.c_str(), b.c_str())) << a << " against " << b;
  }
}

TEST(StringComparisonTest, ComparesBeyond65535Characters) {
  const std::size_t length = 70000;
  // The difference lies beyond index 65535 on purpose. A count of 70000 cut to 16 bits would
  // become 4464, end before it and report equality.
  const std::size_t differsAt = 66000;
  const std::string a(length, 'x');
  std::string b = a;
  b[differsAt] = 'y';
  // Ends just where b first differs, so against a it tests the result for a terminator that is met
  // at a high index.
  const std::string prefix = a.substr(0, differsAt);

  for (const NamedForms& forms : kNamedForms) {
    const int difference = forms.table[int{'x'}] - forms.table[int{'y'}];
    // If a table gave x and y the same value, the expectations below could not tell a found
    // difference from a missed one.
    ASSERT_NE(difference, 0) << forms.name;
    EXPECT_EQ(forms.str(a.c_str(), b.c_str()), difference) << forms.name;
    EXPECT_EQ(forms.str(a.c_str(), prefix.c_str()), 1) << forms.name;
    EXPECT_EQ(forms.str(prefix.c_str(), a.c_str()), -1) << forms.name;
    EXPECT_EQ(forms.strn(a.c_str(), b.c_str(), length), difference) << forms.name;
    // The count equals the index of the differing character, so that character is just outside the
    // comparison and the result is 0.
    EXPECT_EQ(forms.strn(a.c_str(), b.c_str(), differsAt), 0) << forms.name;
    EXPECT_EQ(forms.mem(a.data(), b.data(), length), difference) << forms.name;
    EXPECT_EQ(forms.mem(a.data(), b.data(), differsAt), 0) << forms.name;
  }
}

// The comparisons as described, one table lookup per character and side.
int ModelMemCmp(const std::string& a, const std::string& b, std::size_t n,
                const unsigned char* table) {
  // The count may go one past size(), because indexing a const std::string at size() yields its
  // terminating zero; the random test uses this to compare the terminators too.
  for (std::size_t i = 0; i < n; ++i) {
    // The cast to unsigned char is needed before indexing: where char is signed, '\x80' is -128
    // and would read in front of the table.
    const int d = table[static_cast<unsigned char>(a[i])] - table[static_cast<unsigned char>(b[i])];
    if (d != 0) return d;
  }
  return 0;
}

// The count is only an upper limit and may exceed both strings, since the loop returns at the
// first terminator and reads nothing behind it.
int ModelStrnCmp(const char* a, const char* b, std::size_t n, const unsigned char* table) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    // Both terminator checks look at the characters and not at their table values, because a table
    // may give a zero entry to an ordinary character or a nonzero entry to the terminator.
    if (x == 0) return y == 0 ? 0 : -1;
    if (y == 0) return 1;
    const int d = table[x] - table[y];
    if (d != 0) return d;
  }
  return 0;
}

// Long equal runs, differences that the table hides, terminators anywhere.
// Each string sits in a buffer of exactly its size, so that a sanitizer
// catches a read past the terminator.
TEST(StringComparisonTest, GeneralFormsAgreeWithTheModelUnderRandomTables) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> entry(0, 3);  // many codes share an entry
  // The two codes from 0x80 up exercise table indexing with characters that are negative where
  // char is signed.
  const char alphabet[] = {'a', 'b', 'c', '\x80', '\xFF'};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
  std::uniform_int_distribution<std::size_t> prefixLength(0, 5000);
  std::uniform_int_distribution<std::size_t> tailLength(0, 40);
  std::uniform_int_distribution<int> percent(0, 99);
  const auto text = [&](std::size_t length) {
    std::string s(length, ' ');
    for (char& c : s) c = alphabet[pick(random)];
    return s;
  };

  for (int round = 0; round < 3000; ++round) {
    unsigned char table[256];
    // Entries are 0, 60, 120 or 180, all within a byte. With five letters and four values, at
    // least two letters share an entry in each round, so unequal characters that compare equal can
    // occur.
    for (unsigned char& t : table) t = static_cast<unsigned char>(entry(random) * 60);
    const std::string prefix = text(prefixLength(random));
    std::string a = prefix + text(tailLength(random));
    // About one round in ten starts with b as a copy of a; otherwise the two share the prefix and
    // get independent tails, so they often differ late and in length.
    std::string b = percent(random) < 10 ? a : prefix + text(tailLength(random));
    // Makes zero to three changes, also to a copy. The test for empty protects size() - 1, which
    // would wrap to the largest value.
    for (int changes = percent(random) % 4; changes > 0 && !b.empty(); --changes)
      b[std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(random)] =
          alphabet[pick(random)];
    for (std::string* s : {&a, &b}) {
      // A zero placed inside the text ends the terminated comparison early, while the mem
      // comparison has to go on past it.
      if (!s->empty() && percent(random) < 25)
        (*s)[std::uniform_int_distribution<std::size_t>(0, s->size() - 1)(random)] = '\0';
    }
    // Copied by pointer range, so an embedded zero and all that follows it are kept, and the + 1
    // adds the final terminator.
    const std::vector<char> aBuffer(a.c_str(), a.c_str() + a.size() + 1);
    const std::vector<char> bBuffer(b.c_str(), b.c_str() + b.size() + 1);

    const std::size_t longest = std::max(a.size(), b.size()) + 1;
    // One round in five uses the largest possible count, which must act as no limit and cannot be
    // added to a pointer. Otherwise the count runs from 0 to one past the longer text, so it can
    // fall before, on or after a terminator.
    const std::size_t n = percent(random) < 20
                              ? std::numeric_limits<std::size_t>::max()
                              : std::uniform_int_distribution<std::size_t>(0, longest)(random);
    ASSERT_EQ(CharConvert::StrnCmp(aBuffer.data(), bBuffer.data(), n, table),
              ModelStrnCmp(a.c_str(), b.c_str(), n, table))
        << "round " << round;
    // The mem form does not stop at zeros, so its count must be cut to the smaller buffer. With
    // sizes 5 and 8 the buffers hold 6 and 9 bytes, and at most 6 are compared.
    const std::size_t bytes = std::min({n, aBuffer.size(), bBuffer.size()});
    ASSERT_EQ(CharConvert::MemCmp(aBuffer.data(), bBuffer.data(), bytes, table),
              ModelMemCmp(a, b, bytes, table))
        << "round " << round;
  }
}

}  // namespace
