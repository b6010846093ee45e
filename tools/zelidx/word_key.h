// SPDX-License-Identifier: MIT
// A word with what a WordTable looks it up by: a hash of its characters,
// and its start, a number that stands for the word in the table's slots.
//
// For a word of one to eight characters none of which is a NUL, as the
// words of text are, the start is the word itself, the characters
// zero-padded, and a table compares starts alone. For any other word it is
// the word's hash with a zero where the first character would be, so that
// it differs from the start of every word of the first kind, and a table
// compares the characters where the starts agree. The tokenizer builds the
// start as it folds the characters, so that a short word is never read
// back from memory.
//
//     const zelidx::WordKey key("CAFE");
//     key.Start() == zelidx::WordKey::Padded("CAFE");  // true
#ifndef ZELIDX_WORD_KEY_H
#define ZELIDX_WORD_KEY_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zelidx {

class WordKey {
 public:
  // The first characters of word, at most eight, zero-padded, as one
  // number: character i is byte i of its memory.
  static std::uint64_t Padded(std::string_view word) {
    std::uint64_t padded = 0;
    std::memcpy(&padded, word.data(), word.size() < 8 ? word.size() : 8);
    return padded;
  }

  // padded with character c put at index i, below 8, as Padded places it.
  static std::uint64_t WithCharacter(std::uint64_t padded, std::size_t i, char c) {
    const std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
    return padded | std::uint64_t{static_cast<unsigned char>(c)} << shift;
  }

  explicit WordKey(std::string_view word) : WordKey(word, Padded(word)) {}

  // The key of word, whose Padded form is padded.
  WordKey(std::string_view word, std::uint64_t padded) : word_(word) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;
    const std::size_t size = word.size();
    std::uint64_t hash = (padded ^ size) * kMultiplier;
    if (size > 8) {
      for (std::size_t at = 8; at + 8 < size; at += 8) hash = (hash ^ Load(at)) * kMultiplier;
      hash = (hash ^ Load(size - 8)) * kMultiplier;
    }
    hash = (hash ^ (hash >> 32)) * kMultiplier;
    hash_ = hash ^ (hash >> 29);
    start_ = padded;
    if (size == 0 || size > 8 || HasNul(padded, size)) {
      unsigned char bytes[8];
      std::memcpy(bytes, &hash_, 8);
      bytes[0] = 0;
      std::memcpy(&start_, bytes, 8);
    }
  }

  std::string_view Word() const { return word_; }
  std::uint64_t Start() const { return start_; }
  std::uint64_t Hash() const { return hash_; }
  // Whether the start is the word itself: whether two words with this start
  // are the same word.
  bool StartIsWord() const {
    unsigned char first;
    std::memcpy(&first, &start_, 1);
    return first != 0;
  }

 private:
  friend class WordTable;
  WordKey(std::string_view word, std::uint64_t start, std::uint64_t hash)
      : word_(word), start_(start), hash_(hash) {}

  // Whether one of the first size characters of padded, size 1 to 8, is a
  // NUL: the padding is filled, then a zero byte is looked for.
  static bool HasNul(std::uint64_t padded, std::size_t size) {
    const std::uint64_t padding = size == 8 ? 0
                                  : std::endian::native == std::endian::little
                                      ? ~std::uint64_t{0} << (8 * size)
                                      : ~std::uint64_t{0} >> (8 * size);
    const std::uint64_t filled = padded | padding;
    return ((filled - 0x0101010101010101) & ~filled & 0x8080808080808080) != 0;
  }

  std::uint64_t Load(std::size_t at) const {
    std::uint64_t value;
    std::memcpy(&value, word_.data() + at, sizeof value);
    return value;
  }

  std::string_view word_;
  std::uint64_t start_;
  std::uint64_t hash_;
};

}  // namespace zelidx

#endif  // ZELIDX_WORD_KEY_H
