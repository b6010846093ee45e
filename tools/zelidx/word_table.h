// SPDX-License-Identifier: MIT
// The words of a collection, numbered 0, 1, 2, ... in the order they are
// first added, and found again by their characters; each word carries a
// mark, a number that its user keeps with it.
//
// The characters of all words lie back to back in one string. An
// open-addressing table of 16-byte slots leads from a word's hash to the
// word: a slot holds the word's WordKey start (for a word of up to eight
// characters the characters themselves), its number plus one (0 when the
// slot is empty) and its mark, so that finding a word of up to eight
// characters, most words of text, reads one slot and nothing else.
// The table's size is a power of two and at most half of its slots are in
// use. Each word's hash is kept, so that the table grows, and a table
// takes the words of another, without hashing a word twice.
//
//     zelidx::WordTable words;
//     words.Add(zelidx::WordKey("CAFE"));  // number 0, added
//     words.Add(zelidx::WordKey("THE"));   // number 1, added
//     words.Add(zelidx::WordKey("CAFE"));  // number 0, not added
//     words.Word(1);                        // "THE"
#ifndef ZELIDX_WORD_TABLE_H
#define ZELIDX_WORD_TABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zelidx/word_key.h"

namespace zelidx {

class WordTable {
 public:
  // The most words a table holds: a word's number is a position of a set.
  static constexpr std::size_t kMaxWords = 2147483647;

  // A word found or added, and where its mark is kept (until the next Add).
  struct Entry {
    std::size_t number;
    bool added;  // the table did not hold the word, and holds it now
    std::int32_t& mark;
  };

  // The entry of key's word, which is added with the next number and the
  // mark newMark when the table does not hold it; throws std::length_error
  // when a new word would exceed kMaxWords.
  Entry Add(const WordKey& key, std::int32_t newMark = -1) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key.Hash() & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.number == 0) {
        Append(key);
        slot = {key.Start(), static_cast<std::uint32_t>(Size()), newMark};
        if (Size() * 2 <= slots_.size()) return {Size() - 1, true, slot.mark};
        Grow();
        return {Size() - 1, true, Mark(Size() - 1)};
      }
      if (slot.start == key.Start() &&
          (key.StartIsWord() || SameCharacters(Word(slot.number - 1), key.Word())))
        return {slot.number - 1, false, slot.mark};
    }
  }

  // Starts loading the slot where a search for key begins, for an Add of it
  // soon after.
  void Prefetch(const WordKey& key) const {
    __builtin_prefetch(&slots_[key.Hash() & (slots_.size() - 1)]);
  }

  std::size_t Size() const { return hashes_.size(); }
  std::string_view Word(std::size_t number) const {
    const std::size_t start = number == 0 ? 0 : ends_[number - 1];
    return std::string_view(characters_).substr(start, ends_[number] - start);
  }
  // The key of the word numbered number, for adding it to another table.
  WordKey Key(std::size_t number) const {
    return WordKey(Word(number), starts_[number], hashes_[number]);
  }
  // The mark of the word numbered number; looks for its slot.
  std::int32_t& Mark(std::size_t number);
  // The marks of all words, by number.
  std::vector<std::int32_t> Marks() const;

  // Forgets the words numbered count and above.
  void Truncate(std::size_t count);

 private:
  struct Slot {
    std::uint64_t start;   // the word's WordKey::Start
    std::uint32_t number;  // the word's number plus one, or 0 for an empty slot
    std::int32_t mark;
  };

  // Whether a and b hold the same characters; inline, as the words of text
  // are too short for a call to pay.
  static bool SameCharacters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() < 8) return a == b;  // a short word with a NUL, or none
    for (std::size_t at = 0; at < a.size(); at += 8) {
      const std::size_t from = std::min(at, a.size() - 8);
      std::uint64_t x, y;
      std::memcpy(&x, a.data() + from, 8);
      std::memcpy(&y, b.data() + from, 8);
      if (x != y) return false;
    }
    return true;
  }
  void Append(const WordKey& key);
  // Doubles the slots and places every word again.
  void Grow();
  // The slot of the word numbered number.
  Slot& SlotOf(std::size_t number);

  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  std::string characters_;
  std::vector<std::size_t> ends_;      // where each word ends in characters_
  std::vector<std::uint64_t> starts_;  // each word's WordKey::Start
  std::vector<std::uint64_t> hashes_;  // and its WordKey::Hash
};

}  // namespace zelidx

#endif  // ZELIDX_WORD_TABLE_H
