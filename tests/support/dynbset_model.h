// SPDX-License-Identifier: MIT
// A plain reference model of a dynamic bitset's content, for differential
// tests: every position below kUniverse as one bool, and one value (the
// tail) for every position from kUniverse up to MaxPosition.
#ifndef TESTS_SUPPORT_DYNBSET_MODEL_H
#define TESTS_SUPPORT_DYNBSET_MODEL_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zelutils/dynbset.h"

namespace zel::testing {

class BitsetModel {
 public:
  static constexpr std::int64_t kUniverse = 4096;
  static constexpr std::int64_t kMax = TDynamicBitset::MaxPosition;

  bool Test(std::int64_t pos) const { return pos < kUniverse ? bits_[Index(pos)] : tail_; }
  bool Tail() const { return tail_; }

  void Set(std::int64_t pos, bool value) { bits_[Index(pos)] = value; }
  void Flip(std::int64_t pos) { bits_[Index(pos)] = !bits_[Index(pos)]; }

  // A run [start, start + cnt), cut at kMax, unbounded when it ends there.
  void SetRun(std::int64_t start, std::int64_t cnt, bool value) {
    ForRun(start, cnt, [value](bool) { return value; });
  }
  void FlipRun(std::int64_t start, std::int64_t cnt) {
    ForRun(start, cnt, [](bool old) { return !old; });
  }

  void SetAll(bool value) {
    std::fill(bits_.begin(), bits_.end(), value);
    tail_ = value;
  }
  void FlipAll() { FlipRun(0, kMax); }

  std::int64_t Count(std::int64_t start, std::int64_t cnt) const {
    const std::int64_t end = start + std::min(cnt, kMax - start);
    std::int64_t sum = 0;
    for (std::int64_t p = start; p < std::min(end, kUniverse); ++p) sum += Test(p) ? 1 : 0;
    if (tail_ && end > kUniverse) sum += end - std::max(start, kUniverse);
    return sum;
  }

  // The number of set positions, MaxPosition included.
  std::int64_t CountAll() const { return Count(0, kMax) + (tail_ ? 1 : 0); }

  // The set positions below kUniverse, ascending.
  std::vector<std::int32_t> Positions() const {
    std::vector<std::int32_t> positions;
    for (std::int64_t p = 0; p < kUniverse; ++p)
      if (Test(p)) positions.push_back(static_cast<std::int32_t>(p));
    return positions;
  }

  // Whether some position is set in both.
  bool Intersects(const BitsetModel& rhs) const {
    for (std::int64_t p = 0; p < kUniverse; ++p)
      if (Test(p) && rhs.Test(p)) return true;
    return tail_ && rhs.tail_;
  }
  // Whether every position set here is set in rhs.
  bool IsSubsetOf(const BitsetModel& rhs) const {
    for (std::int64_t p = 0; p < kUniverse; ++p)
      if (Test(p) && !rhs.Test(p)) return false;
    return !tail_ || rhs.tail_;
  }
  bool operator==(const BitsetModel& rhs) const = default;

  std::int64_t Next(std::int64_t pos) const {
    pos = std::max<std::int64_t>(pos, 0);
    for (std::int64_t p = pos; p < kUniverse; ++p)
      if (Test(p)) return p;
    return tail_ ? std::max(pos, kUniverse) : -1;
  }

  std::int64_t Prev(std::int64_t pos) const {
    if (pos < 0) return -1;
    if (pos >= kUniverse && tail_) return pos;
    for (std::int64_t p = std::min(pos, kUniverse - 1); p >= 0; --p)
      if (Test(p)) return p;
    return -1;
  }

  std::int64_t Get(std::int64_t index) const {
    for (std::int64_t p = 0; p < kUniverse; ++p)
      if (Test(p) && index-- == 0) return p;
    if (!tail_ || kUniverse + index > kMax) return -1;
    return kUniverse + index;
  }

  // The highest position below kUniverse whose value differs from the tail,
  // or -1.
  std::int64_t HighestNonTail() const {
    for (std::int64_t p = kUniverse - 1; p >= 0; --p)
      if (Test(p) != tail_) return p;
    return -1;
  }

  // Every p moves to p + n; 0 to n - 1 read 0. The caller keeps
  // HighestNonTail() + n below kUniverse.
  void ShiftUp(std::int64_t n) {
    for (std::int64_t p = kUniverse - 1; p >= 0; --p) Set(p, p >= n && Test(p - n));
  }
  // Every p >= n moves to p - n; the top n positions read the tail.
  void ShiftDown(std::int64_t n) {
    for (std::int64_t p = 0; p < kUniverse; ++p) Set(p, Test(p + n));
  }

  template <typename Op>
  void Combine(const BitsetModel& rhs, Op op) {
    for (std::int64_t p = 0; p < kUniverse; ++p) Set(p, op(Test(p), rhs.Test(p)));
    tail_ = op(tail_, rhs.tail_);
  }

  // A bitset with this content, built position by position.
  TDynamicBitset Build() const {
    TDynamicBitset b;
    if (tail_) b.set(kUniverse, kMax, true);
    for (std::int64_t p = 0; p < kUniverse; ++p)
      if (Test(p)) b.set(static_cast<std::int32_t>(p), true);
    return b;
  }

 private:
  static std::size_t Index(std::int64_t pos) { return static_cast<std::size_t>(pos); }

  template <typename Change>
  void ForRun(std::int64_t start, std::int64_t cnt, Change change) {
    if (cnt <= 0) return;
    cnt = std::min(cnt, kMax - start);
    const bool unbounded = start + cnt == kMax;
    const std::int64_t end = unbounded ? kUniverse : start + cnt;
    for (std::int64_t p = start; p < end; ++p) Set(p, change(Test(p)));
    if (unbounded) tail_ = change(tail_);
  }

  std::vector<bool> bits_ = std::vector<bool>(kUniverse, false);
  bool tail_ = false;
};

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_DYNBSET_MODEL_H
