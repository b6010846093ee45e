// SPDX-License-Identifier: MIT
// A bit sink and source for tests that records every call made on it.
#ifndef TESTS_SUPPORT_BIT_RECORDER_H
#define TESTS_SUPPORT_BIT_RECORDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "zelutils/setcodec.h"

namespace zel::testing {

// Writes go to a string of '0' and '1'; reads take bits from its front and
// record the width of every DecodeBit call. Reading past the end yields
// zeros and counts them in overrun.
class BitRecorder final : public TBitEncoder, public TBitDecoder {
 public:
  BitRecorder() = default;
  explicit BitRecorder(std::string initialBits) : bits(std::move(initialBits)) {}

  void EncodeBit(int bit) override { bits += bit != 0 ? '1' : '0'; }

  std::uint32_t DecodeBit(int n) override {
    widths.push_back(n);
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      std::uint32_t bit = 0;
      if (next < bits.size())
        bit = bits[next++] == '1' ? 1 : 0;
      else
        ++overrun;
      value = (value << 1) | bit;
    }
    return value;
  }

  std::size_t Unread() const { return bits.size() - next; }

  std::string bits;
  std::size_t next = 0;
  std::size_t overrun = 0;
  std::vector<int> widths;
};

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_BIT_RECORDER_H
