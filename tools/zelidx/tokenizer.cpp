// SPDX-License-Identifier: MIT
// The tokenizer's table of folded word characters.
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

}  // namespace zelidx
