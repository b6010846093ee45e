// SPDX-License-Identifier: MIT
// The word table's growth and shrinking.
#include "zelidx/word_table.h"

#include <stdexcept>

namespace zelidx {

void WordTable::Append(const WordKey& key) {
  if (Size() == kMaxWords)
    throw std::length_error("the collection holds more than 2147483647 words");
  characters_ += key.Word();
  ends_.push_back(characters_.size());
  starts_.push_back(key.Start());
  hashes_.push_back(key.Hash());
}

WordTable::Slot& WordTable::SlotOf(std::size_t number) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hashes_[number] & mask;
  while (slots_[i].number != number + 1) i = (i + 1) & mask;
  return slots_[i];
}

std::int32_t& WordTable::Mark(std::size_t number) { return SlotOf(number).mark; }

std::vector<std::int32_t> WordTable::Marks() const {
  std::vector<std::int32_t> marks(Size());
  for (const Slot& slot : slots_)
    if (slot.number != 0) marks[slot.number - 1] = slot.mark;
  return marks;
}

void WordTable::Grow() {
  const std::vector<std::int32_t> marks = Marks();
  // Placed in the order of their numbers, as they were added: the probe
  // sequence of a word passes only words added before it.
  slots_.assign(slots_.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t number = 0; number < Size(); ++number) {
    std::size_t i = hashes_[number] & mask;
    while (slots_[i].number != 0) i = (i + 1) & mask;
    slots_[i] = {starts_[number], static_cast<std::uint32_t>(number + 1), marks[number]};
  }
}

void WordTable::Truncate(std::size_t count) {
  // Taking the last word out first never breaks the probe sequence of a
  // word that stays, which passes only words added before it.
  for (std::size_t number = Size(); number-- > count;) SlotOf(number) = Slot{};
  characters_.resize(count == 0 ? 0 : ends_[count - 1]);
  ends_.resize(count);
  starts_.resize(count);
  hashes_.resize(count);
}

}  // namespace zelidx
