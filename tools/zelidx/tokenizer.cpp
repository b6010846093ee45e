// SPDX-License-Identifier: MIT
// Word splitting and folding, one table lookup per byte.
#include "zelidx/tokenizer.h"

namespace zelidx {

const std::array<char, 256>& WordFoldTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> folds{};
    for (std::size_t code = 0; code < folds.size(); ++code) {
      const auto c = static_cast<char>(code);
      if (IsWordCharacter(c)) folds[code] = FoldCharacter(c);
    }
    return folds;
  }();
  return table;
}

void Tokenizer::Feed(std::string_view text) {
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

void Tokenizer::EndText() {
  if (length_ != 0 && !overlong_)
    sink_.AddWord(WordKey(std::string_view(word_.data(), length_), padded_));
  length_ = 0;
  padded_ = 0;
  overlong_ = false;
}

}  // namespace zelidx
