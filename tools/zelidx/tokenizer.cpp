// SPDX-License-Identifier: MIT
// Word splitting and folding.
#include "zelidx/tokenizer.h"

namespace zelidx {

void Tokenizer::Feed(std::string_view text) {
  for (char c : text) {
    if (IsWordCharacter(c)) {
      if (word_.size() < kMaxWordLength)
        word_ += FoldCharacter(c);
      else
        overlong_ = true;
    } else if (!word_.empty()) {
      EndText();
    }
  }
}

void Tokenizer::EndText() {
  if (!word_.empty() && !overlong_) sink_.AddWord(word_);
  word_.clear();
  overlong_ = false;
}

}  // namespace zelidx
