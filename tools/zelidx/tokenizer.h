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
//       void AddWord(std::string_view word) override { std::puts(std::string(word).c_str()); }
//     } printer;
//     zelidx::Tokenizer tokenizer(printer);
//     tokenizer.Feed("L'\xE9" "cole du vil");  // prints L, ECOLE and DU
//     tokenizer.Feed("lage");                 // a word may straddle two calls
//     tokenizer.EndText();                    // prints VILLAGE
#ifndef ZELIDX_TOKENIZER_H
#define ZELIDX_TOKENIZER_H

#include <cstddef>
#include <string>
#include <string_view>

#include "zelutils/charconv.h"

namespace zelidx {

// The longest word the index holds, in characters.
inline constexpr std::size_t kMaxWordLength = 255;

// Whether c belongs to words.
inline bool IsWordCharacter(char c) { return zel::CharConvert::IsAlnum(c) != 0; }

// The folded form of a word character.
inline char FoldCharacter(char c) { return zel::CharConvert::StripAccentsToUpper(c); }

// Receives the words of a text, folded, in the order they occur.
class WordSink {
 public:
  virtual ~WordSink() = default;
  virtual void AddWord(std::string_view word) = 0;
};

class Tokenizer {
 public:
  explicit Tokenizer(WordSink& sink) : sink_(sink) {}

  // Hands every word that text completes to the sink; a word that runs to
  // the end of text may continue in the next call.
  void Feed(std::string_view text);

  // Ends the word in progress, if any: the next Feed starts a new word.
  void EndText();

 private:
  WordSink& sink_;
  std::string word_;       // the folded characters of the word in progress
  bool overlong_ = false;  // the word in progress has passed kMaxWordLength
};

}  // namespace zelidx

#endif  // ZELIDX_TOKENIZER_H
