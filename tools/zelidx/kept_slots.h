// SPDX-License-Identifier: MIT
// Items that a reader keeps between reads, by number: item n in slot
// n % the slots, so that each slot holds the last item read of its numbers.
//
//     zelidx::KeptSlots<std::string> frames(64);
//     const std::string& frame = frames.Get(7, [&](std::string& bytes) { ... });
#ifndef ZELIDX_KEPT_SLOTS_H
#define ZELIDX_KEPT_SLOTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelidx {

template <typename Item>
class KeptSlots {
 public:
  // At least one slot.
  explicit KeptSlots(std::size_t slots) : slots_(std::max<std::size_t>(1, slots)) {}

  // The item numbered number; when its slot holds another one, fill(item)
  // makes it there first. The slot holds no item while fill runs, so a
  // fill that throws leaves it empty, never half made.
  template <typename Fill>
  Item& Get(std::uint64_t number, Fill&& fill) {
    Slot& slot = slots_[number % slots_.size()];
    if (slot.number != number) {
      slot.number.reset();
      fill(slot.item);
      slot.number = number;
    }
    return slot.item;
  }

 private:
  struct Slot {
    std::optional<std::uint64_t> number;
    Item item;
  };
  std::vector<Slot> slots_;
};

}  // namespace zelidx

#endif  // ZELIDX_KEPT_SLOTS_H
