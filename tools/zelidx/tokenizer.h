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
  const std::array<char, 256>& fold_ = WordFoldTable();
  std::array<char, kMaxWordLength> word_;  // the folded characters of the word in progress
  std::size_t length_ = 0;                 // how many of them there are
  std::uint64_t padded_ = 0;               // their WordKey::Padded form
  bool overlong_ = false;                  // the word in progress has passed kMaxWordLength
};

}  // namespace zelidx

#endif  // ZELIDX_TOKENIZER_H
