// SPDX-License-Identifier: MIT
// Splitting Windows-1252 text into the words that the index holds.
//
// A word is a maximal run of characters for which CharConvert::IsAlnum
// holds (letters and digits of the code page), folded character by
// character with CharConvert::StripAccentsToUpper, so that searches ignore
// case and accents: "Café", "CAFE" and "cafe" are all the word "CAFE".
// Every other character separates words. Runs longer than kMaxWordLength
// characters (encoded data rather than words) are not words at all.
//
//     struct Printer : zelidx::WordSink {
//       void AddWord(const zelidx::WordKey& word) override {
//         std::puts(std::string(word.Word()).c_str());
//       }
//     } printer;
//     zelidx::Tokenizer tokenizer(printer);
//     tokenizer.Feed("L'\xE9" "cole du vil");  // prints L, ECOLE and DU
//     tokenizer.Feed("lage");                 // a word may straddle two calls
//     tokenizer.EndText();                    // prints VILLAGE
#ifndef ZELIDX_TOKENIZER_H
#define ZELIDX_TOKENIZER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zelidx/word_key.h"
#include "zelutils/charconv.h"

namespace zelidx {

// The longest word the index holds, in characters.
inline constexpr std::size_t kMaxWordLength = 255;

// Whether c belongs to words.
inline bool IsWordCharacter(char c) { return zel::CharConvert::IsAlnum(c) != 0; }

// The folded form of a word character.
inline char FoldCharacter(char c) { return zel::CharConvert::StripAccentsToUpper(c); }

// For every code, FoldCharacter of it when it is a word character, else 0
// (no word character folds to 0): the tokenizer's one lookup per byte.
const std::array<char, 256>& WordFoldTable();

// Receives the words of a text, folded, in the order they occur, each with
// its key for a WordTable.
class WordSink {
 public:
  virtual ~WordSink() = default;
  virtual void AddWord(const WordKey& word) = 0;
};

// Splits text into words for a Sink, a WordSink or any class with the same
// AddWord; for a final class the calls are direct, and may be inlined.
template <class Sink>
class BasicTokenizer {
 public:
  explicit BasicTokenizer(Sink& sink) : sink_(sink) {}

  // Hands every word that text completes to the sink; a word that runs to
  // the end of text may continue in the next call.
  void Feed(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
      for (; at != end; ++at) {
        const char folded = fold_[static_cast<unsigned char>(*at)];
        if (folded == 0) break;
        if (length_ < 8) padded_ = WordKey::WithCharacter(padded_, length_, folded);
        if (length_ < kMaxWordLength)
          word_[length_++] = folded;
        else
          overlong_ = true;
      }
      if (at == end) return;
      EndText();
      for (++at; at != end && fold_[static_cast<unsigned char>(*at)] == 0;) ++at;
    }
  }

  // Ends the word in progress, if any: the next Feed starts a new word.
  void EndText() {
    if (length_ != 0 && !overlong_)
      sink_.AddWord(WordKey(std::string_view(word_.data(), length_), padded_));
    length_ = 0;
    padded_ = 0;
    overlong_ = false;
  }

 private:
  Sink& sink_;
  const std::array<char, 256>& fold_ = WordFoldTable();
  std::array<char, kMaxWordLength> word_;  // the folded characters of the word in progress
  std::size_t length_ = 0;                 // how many of them there are
  std::uint64_t padded_ = 0;               // their WordKey::Padded form
  bool overlong_ = false;                  // the word in progress has passed kMaxWordLength
};

using Tokenizer = BasicTokenizer<WordSink>;

}  // namespace zelidx

#endif  // ZELIDX_TOKENIZER_H
