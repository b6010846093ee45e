// SPDX-License-Identifier: MIT
// The codec's form: the outer flag (1: both outer values 0), the first
// position of the window + 1, the window's size in positions + 1, the
// number of set positions + 1 and the first of them + 1 in the delta code;
// then the Golomb parameter in the delta code and the gaps + 1 in the
// Golomb code. Bits fill each byte from its least significant bit.
#include "zelidx/position_sets.h"

#include "zelutils/setcodec.h"

namespace zelidx {
namespace {

// A bit sink that packs bits as the codec's buffer does.
class PackedBits final : public zel::TBitEncoder {
 public:
  void EncodeBit(int bit) override {
    if (mask_ == 0) {
      bytes_ += '\0';
      mask_ = 1;
    }
    if (bit != 0) bytes_.back() = static_cast<char>(bytes_.back() | mask_);
    mask_ = static_cast<unsigned char>(mask_ << 1);
  }

  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
  unsigned char mask_ = 0;  // the bit of the last byte that comes next; 0: a new byte
};

constexpr std::uint32_t kBitsPerChunk = 32;

}  // namespace

std::string StoredPositionSet(std::span<const std::int32_t> positions) {
  const auto first = static_cast<std::uint32_t>(positions.front());
  const auto last = static_cast<std::uint32_t>(positions.back());
  const std::uint32_t firstBit = first / kBitsPerChunk * kBitsPerChunk;
  const std::uint32_t windowBits = (last / kBitsPerChunk + 1) * kBitsPerChunk - firstBit;
  const auto count = static_cast<std::uint32_t>(positions.size());

  PackedBits bits;
  bits.EncodeBit(1);  // both outer values 0
  zel::DeltaEncode(bits, firstBit + 1);
  zel::DeltaEncode(bits, windowBits + 1);
  zel::DeltaEncode(bits, count + 1);
  zel::DeltaEncode(bits, first + 1);
  if (count >= 2) {
    // As the codec derives it: the span times ln 2 over the count,
    // truncated, and at least 1.
    const auto parameter =
        static_cast<std::uint32_t>(static_cast<double>(last - first) * 0.6931471805599453 / count);
    const std::uint32_t b = parameter == 0 ? 1 : parameter;
    zel::DeltaEncode(bits, b);
    for (std::size_t i = 1; i < positions.size(); ++i)
      zel::GolombEncode(bits, static_cast<std::uint32_t>(positions[i] - positions[i - 1]) + 1, b);
  }
  return bits.Take();
}

}  // namespace zelidx
