// SPDX-License-Identifier: MIT
// The text side of zelidx: decoding into Windows-1252 and splitting into
// folded words.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/cp1252_utf8.h"
#include "zelidx/text_decoder.h"
#include "zelidx/tokenizer.h"
#include "zelutils/charconv.h"

namespace {

using zelidx::Encoding;
using zelidx::TextDecoder;

// Follows a text from bytes to words: TextDecoder turns UTF-8, Windows-1252 or a mix of both into
// Windows-1252, and Tokenizer splits that into folded words for a WordSink. Both take their input
// in pieces, and the result must not depend on where the pieces are cut, so many tests feed the
// same bytes in several ways and compare. Finish and EndText close the input and hand over what
// was still held back. The character mapping is checked against the system's converter, not
// against a second table written by hand.
constexpr char kNo = TextDecoder::kNoCharacter;

// Decodes the bytes as a single piece; the other ways of feeding them are compared with what this
// returns.
std::string Decode(Encoding encoding, std::string_view bytes) {
  TextDecoder decoder(encoding);
  std::string text;
  decoder.Decode(bytes, text);
  // A sequence cut short by the end of the input is settled only here: E2 82 alone waits for a
  // third byte until Finish gives it up.
  decoder.Finish(text);
  return text;
}

struct DecodeCase {
  Encoding encoding;
  std::string bytes;
  std::string expected;
};

TEST(TextDecoder, DecodesTheKnownCases) {
  const std::string three(3, kNo);
  // The number of kNo characters is part of the rule. A valid beginning that breaks off gives one
  // for all its bytes, as E2 82 does; bytes that can never form a character give one each, so the
  // overlong E0 80 AF gives three. With kAuto, ill-formed bytes are kept as Windows-1252
  // characters instead.
  const DecodeCase cases[] = {
      {Encoding::kUtf8, "plain ascii", "plain ascii"},
      {Encoding::kUtf8, "caf\xC3\xA9", "caf\xE9"},
      {Encoding::kUtf8, "\xE2\x82\xAC\xC5\x93\xC5\xB8", "\x80\x9C\x9F"},  // euro, oe, Y umlaut
      {Encoding::kUtf8, "a\xE6\x97\xA5z", std::string("a") + kNo + "z"},  // not in the code page
      {Encoding::kUtf8, "\xC2\x81", std::string(1, kNo)},                 // a C1 control
      {Encoding::kUtf8, "\xF0\x9F\x98\x80", std::string(1, kNo)},
      {Encoding::kUtf8, "\xC3x", std::string(1, kNo) + "x"},       // cut short
      {Encoding::kUtf8, "\xE2\x82", std::string(1, kNo)},          // cut short by the end
      {Encoding::kUtf8, "\xE0\x80\xAF", three},                    // overlong
      {Encoding::kUtf8, "\xED\xA0\x80", three},                    // surrogate
      {Encoding::kUtf8, "\xF4\x90\x80\x80", std::string(4, kNo)},  // beyond U+10FFFF
      {Encoding::kUtf8, "\xC0\xAF\xFF\x80", std::string(4, kNo)},
      {Encoding::kCp1252, "caf\xE9 \xC3\xA9", "caf\xE9 \xC3\xA9"},
      {Encoding::kAuto, "caf\xE9!", "caf\xE9!"},
      {Encoding::kAuto, "caf\xC3\xA9", "caf\xE9"},
      {Encoding::kAuto, "\xE2\x82x\x80", "\xE2\x82x\x80"},
      {Encoding::kAuto, "\xE6\x97\xA5", std::string(1, kNo)},
  };
  for (const DecodeCase& c : cases)
    EXPECT_EQ(Decode(c.encoding, c.bytes), c.expected)
        << zelidx::EncodingName(c.encoding) << " " << ::testing::PrintToString(c.bytes);
}

TEST(TextDecoder, GivesTheSameTextWhereverTheInputIsCut) {
  // Mixes characters of one to four bytes with stray bytes and an unfinished sequence, so that
  // some cuts fall inside each kind.
  const std::string bytes = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80 \xE9t\xE9 \xE2\x82 x";
  for (Encoding encoding : {Encoding::kUtf8, Encoding::kCp1252, Encoding::kAuto}) {
    const std::string whole = Decode(encoding, bytes);
    // Goes from 0 up to and including the size, so the first or the second piece is empty at the
    // two ends.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      TextDecoder decoder(encoding);
      std::string text;
      decoder.Decode(std::string_view(bytes).substr(0, cut), text);
      decoder.Decode(std::string_view(bytes).substr(cut), text);
      decoder.Finish(text);
      EXPECT_EQ(text, whole) << zelidx::EncodingName(encoding) << " cut at " << cut;
    }
  }
}

TEST(TextDecoder, GivesTheSameTextInOnePieceAsByteByByte) {
  // Runs of ASCII of every length around the eight bytes that the decoder
  // takes at a time, between characters of two to four bytes and stray
  // bytes, so that each lands at every offset of a word.
  const std::string others[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                "\xE9",     "\xE2\x82",     "\x80"};
  std::string bytes;
  // Runs of 0 to 19 letters, each followed by one of the six others in turn; every run has its own
  // letter, which makes a misplaced piece easy to see.
  for (std::size_t run = 0; run < 20; ++run)
    bytes += std::string(run, static_cast<char>('a' + run)) + others[run % std::size(others)];
  for (Encoding encoding : {Encoding::kUtf8, Encoding::kAuto}) {
    TextDecoder decoder(encoding);
    std::string text;
    // One byte at a time, no piece is long enough to be taken eight bytes at once; the text made
    // this way is the measure for the other two ways.
    for (char c : bytes) decoder.Decode(std::string_view(&c, 1), text);
    decoder.Finish(text);
    EXPECT_EQ(Decode(encoding, bytes), text) << zelidx::EncodingName(encoding);
    // Decoded, which hands back pieces of plain ASCII as they are, in
    // pieces of every size.
    for (std::size_t size = 1; size < 12; ++size) {
      TextDecoder pieces(encoding);
      std::string joined, out;
      // Each result is added to joined before the next call gets out to work with again.
      for (std::size_t at = 0; at < bytes.size(); at += size)
        joined += pieces.Decoded(std::string_view(bytes).substr(at, size), out);
      // Emptied so that out holds just what Finish adds, and no part of the last piece is counted
      // twice.
      out.clear();
      pieces.Finish(out);
      EXPECT_EQ(joined + out, text) << zelidx::EncodingName(encoding) << " pieces of " << size;
    }
  }
}

// The UTF-8 form of one Windows-1252 character by the system's converter, or
// "" where the code page leaves the code undefined.
std::string SystemUtf8Of(unsigned char code) {
  try {
    // The converter throws for a code that has no character; the catch turns that into the empty
    // string.
    return zel::testing::Cp1252ToUtf8(std::string(1, static_cast<char>(code)));
  } catch (const std::runtime_error&) {
    return {};
  }
}

// Encodes a code point by hand, independently of the code under test. U+20AC takes the third
// branch: 0x20AC >> 12 is 2, giving E2; the next six bits are 0x02, giving 82; the last six are
// 0x2C, giving AC. Surrogates are not singled out here, so the caller has to leave them out.
std::string Utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The code point of one well-formed UTF-8 sequence.
char32_t CodePointOf(const std::string& utf8) {
  // Where char is signed, a lead byte would be negative and fill the upper bits of the code point;
  // the cast prevents that.
  const auto lead = static_cast<unsigned char>(utf8[0]);
  if (utf8.size() == 1) return lead;
  // Drops the length marker from the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
  // 0x07 for four. Each byte that follows adds six bits.
  char32_t codePoint = lead & (0x7Fu >> utf8.size());
  for (std::size_t i = 1; i < utf8.size(); ++i)
    codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3Fu);
  return codePoint;
}

TEST(TextDecoder, MapsEveryCodePointLikeTheSystemConverter) {
  // One entry for each code point, at first all without a character; the loop below fills in those
  // that Windows-1252 has.
  std::vector<char> expected(0x110000, kNo);  // code point -> Windows-1252 character
  for (int code = 0; code < 256; ++code) {
    const std::string utf8 = SystemUtf8Of(static_cast<unsigned char>(code));
    // Turns the converter's table around: code 0x80 gives U+20AC, so entry 0x20AC becomes 0x80.
    // Undefined codes leave their entry out and so expect kNo.
    if (!utf8.empty()) expected[CodePointOf(utf8)] = static_cast<char>(code);
  }
  for (char32_t c = 0; c < 0x110000; ++c) {
    // Surrogates have no well-formed UTF-8, so they would not come out as one character;
    // DecodesTheKnownCases has one of them.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // ASSERT stops at the first difference; a broken mapping could otherwise report up to a
    // million.
    ASSERT_EQ(Decode(Encoding::kUtf8, Utf8Of(c)), std::string(1, expected[c]))
        << std::hex << static_cast<unsigned>(c);
  }
}

TEST(TextDecoder, ReadsBackWhatUtf8FromCp1252Writes) {
  for (int code = 0; code < 256; ++code) {
    const std::string text(1, static_cast<char>(code));
    const std::string utf8 = zelidx::Utf8FromCp1252(text);
    // An undefined code cannot make the round trip, so it has to be written as the replacement
    // character.
    if (SystemUtf8Of(static_cast<unsigned char>(code)).empty())
      EXPECT_EQ(utf8, "\xEF\xBF\xBD") << code;  // U+FFFD for the undefined codes
    else
      EXPECT_EQ(Decode(Encoding::kUtf8, utf8), text) << code;
  }
}

TEST(TextDecoder, NamesItsEncodings) {
  for (Encoding encoding : {Encoding::kUtf8, Encoding::kCp1252, Encoding::kAuto})
    EXPECT_EQ(zelidx::ParseEncoding(zelidx::EncodingName(encoding)), encoding);
  EXPECT_EQ(zelidx::ParseEncoding("UTF8"), Encoding::kUtf8);
  EXPECT_EQ(zelidx::ParseEncoding("Windows-1252"), Encoding::kCp1252);
  // Latin-1 is refused and not taken for Windows-1252, which has other characters from 0x80 to
  // 0x9F.
  EXPECT_EQ(zelidx::ParseEncoding("latin1"), std::nullopt);
}

// Collects the words in the order they arrive and checks the key that comes with each.
struct WordList final : zelidx::WordSink {
  void AddWord(const zelidx::WordKey& word) override {
    // The key the tokenizer built as it went is the word's key.
    const zelidx::WordKey key(word.Word());
    // key is computed afresh from the finished word. A word put together over several pieces must
    // give the same values, or equal words would not be recognized as equal.
    EXPECT_EQ(word.Start(), key.Start()) << word.Word();
    EXPECT_EQ(word.Hash(), key.Hash()) << word.Word();
    words.emplace_back(word.Word());
  }
  std::vector<std::string> words;
};

// Feeds the pieces one after another as one text, so a word may begin in one piece and end in a
// later one.
std::vector<std::string> WordsOf(const std::vector<std::string>& pieces) {
  WordList list;
  zelidx::Tokenizer tokenizer(list);
  for (const std::string& piece : pieces) tokenizer.Feed(piece);
  // The end of a piece does not end a word; a word that reaches the end of the input is finished
  // by this call.
  tokenizer.EndText();
  return list.words;
}

TEST(Tokenizer, SplitsAndFoldsWords) {
  using Words = std::vector<std::string>;
  // The literals are broken up because a hex escape takes every hex digit that follows: "\xC9cole"
  // would swallow the c. The second piece completes the word begun as "vil".
  EXPECT_EQ(WordsOf({"L'\xC9"
                     "cole du vil",
                     "lage"}),
            (Words{"L", "ECOLE", "DU", "VILLAGE"}));
  EXPECT_EQ(WordsOf({"R2D2, 2024!"}), (Words{"R2D2", "2024"}));
  // The superscript belongs to its word and stays as it is, while the i with diaeresis loses its
  // accent.
  EXPECT_EQ(WordsOf({"m\xB2 na\xEFve"}), (Words{"M\xB2", "NAIVE"}));  // superscript two
  // The oe ligature folds to its capital, 0x9C to 0x8C; the sharp s has no capital in the code
  // page and is kept.
  EXPECT_EQ(WordsOf({"\x9Cuvre Stra\xDF"
                     "e"}),
            (Words{"\x8CUVRE",
                   "STRA\xDF"
                   "E"}));
  EXPECT_EQ(WordsOf({"a\xFF"
                     "b c\x1A"
                     "d"}),
            (Words{"A", "B", "C", "D"}));  // no letters
  EXPECT_EQ(WordsOf({"", "  ", ""}), Words{});
  // The first word crosses one cut and the second another, and both must come out whole.
  EXPECT_EQ(WordsOf({"abcdefg", "hijk lmnopqrs", "tuvwxyz0123 a"}),
            (Words{"ABCDEFGHIJK", "LMNOPQRSTUVWXYZ0123", "A"}));
}

TEST(Tokenizer, FoldsByATableThatAgreesWithTheCharacterTables) {
  const std::array<char, 256>& table = zelidx::WordFoldTable();
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<char>(code);
    const bool wordCharacter = zel::CharConvert::IsAlnum(c) != 0;
    // '\0' in the table marks a character that separates words; the others map to their capital
    // without accent.
    const char expected =
        wordCharacter ? static_cast<char>(zel::CharConvert::UnaccentedUpper[code]) : '\0';
    EXPECT_EQ(table[static_cast<std::size_t>(code)], expected) << code;
    // A word character that folded to '\0' would be taken for a separator, so none may.
    EXPECT_EQ(expected != '\0', wordCharacter) << code;
  }
}

TEST(Tokenizer, DropsRunsLongerThanAWord) {
  const std::string longest(zelidx::kMaxWordLength, 'a');
  const std::string tooLong(zelidx::kMaxWordLength + 1, 'b');
  // A run of exactly the greatest length is still a word.
  EXPECT_EQ(WordsOf({longest + " x"}),
            (std::vector<std::string>{std::string(zelidx::kMaxWordLength, 'A'), "X"}));
  // One character more and the run is dropped whole, neither shortened nor split. It is cut across
  // two pieces here, so its length has to be carried from one to the next, and the words around it
  // are kept.
  EXPECT_EQ(WordsOf({"x " + tooLong.substr(0, 100), tooLong.substr(100) + " y"}),
            (std::vector<std::string>{"X", "Y"}));
}

}  // namespace
