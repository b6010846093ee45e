// SPDX-License-Identifier: MIT
// Word-at-a-time writing and reading of the codec's bit stream.
//
// Internal to the library; not installed.
//
// The codec's compressed form is a stream of codewords (delta, Golomb and
// minimal binary codes, each most significant bit first) packed into bytes
// from the least significant bit upward: the first bit of the stream is bit 0
// of byte 0. The generic codes of setcodec.h produce exactly these bits one
// virtual call at a time; the writer and reader here produce and consume the
// same bytes a word at a time.
//
// The reader never looks at a byte before one of its bits is needed, so a
// form read from a stream leaves whatever follows it unread, and it checks
// every length against a bound, so that damaged input ends the read instead
// of running on.
#ifndef ZELUTILS_PACKED_BITS_H
#define ZELUTILS_PACKED_BITS_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "zelutils/checked_allocation.h"
#include "zelutils/setcodec.h"

namespace zel::detail {

// Each byte with its bits in reverse order.
inline constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned reversed = 0;
    for (int bit = 0; bit < 8; ++bit) reversed |= ((byte >> bit) & 1u) << (7 - bit);
    table[byte] = static_cast<std::uint8_t>(reversed);
  }
  return table;
}();

// The low width bits of value in reverse order (width 0 to 32). Most
// codewords of the codec are no wider than a byte: one table lookup.
constexpr std::uint32_t ReverseBits(std::uint32_t value, int width) {
  if (width <= 0) return 0;
  if (width <= 8) return std::uint32_t{kReversedBytes[value & 0xFF]} >> (8 - width);
  const std::uint32_t reversed = std::uint32_t{kReversedBytes[value & 0xFF]} << 24 |
                                 std::uint32_t{kReversedBytes[(value >> 8) & 0xFF]} << 16 |
                                 std::uint32_t{kReversedBytes[(value >> 16) & 0xFF]} << 8 |
                                 std::uint32_t{kReversedBytes[value >> 24]};
  return reversed >> (32 - width);
}

// What the minimal binary code needs to know of its range b: the width k and
// the number t of short (k - 1 bit) codewords.
struct MinimalBinaryRange {
  explicit MinimalBinaryRange(std::uint32_t b)
      : range(b),
        width(CeilLog2(b)),
        shortCodewords(static_cast<std::uint32_t>((std::uint64_t{1} << width) - b)) {}

  std::uint32_t range;
  int width;
  std::uint32_t shortCodewords;
};

// The parameter of a Golomb code, with what its encoder needs to split a
// value into bucket and offset without a division instruction.
struct GolombParameter {
  explicit GolombParameter(std::uint32_t b)
      : range(b), reciprocal(b > 1 ? ~std::uint64_t{0} / b + 1 : 0) {}

  // (n - 1) / b, exactly, for every 32-bit n - 1: the high half of the
  // product with ceil(2^64 / b), taken without 128-bit arithmetic.
  std::uint32_t Bucket(std::uint32_t offset) const {
    if (range.range == 1) return offset;
    const std::uint64_t low = (reciprocal & 0xFFFFFFFFu) * offset;
    const std::uint64_t high = (reciprocal >> 32) * offset + (low >> 32);
    return static_cast<std::uint32_t>(high >> 32);
  }

  MinimalBinaryRange range;
  std::uint64_t reciprocal;  // ceil(2^64 / b) for b >= 2
};

// Appends codewords to a growing byte array.
class PackedBitWriter {
 public:
  // Appends the low count bits of bits (0 to 32), bit 0 first.
  void Append(std::uint32_t bits, int count) {
    pending_ |= std::uint64_t{bits} << pendingCount_;
    pendingCount_ += count;
    // Store all pending bits every time and move on by the whole bytes:
    // no branch on whether a byte was completed.
    Reserve(used_ + 8);
    StoreLittleEndian(pending_, bytes_.data() + used_);
    const int whole = pendingCount_ / 8;
    used_ += static_cast<std::size_t>(whole);
    pending_ >>= 8 * whole;
    pendingCount_ -= 8 * whole;
  }

  // Appends the low width bits of value (0 to 32), most significant first.
  void AppendMsbFirst(std::uint32_t value, int width) { Append(ReverseBits(value, width), width); }

  // n - 1 zeros and a one (n >= 1).
  void Unary(std::uint32_t n) {
    for (; n > 32; n -= 32) Append(0, 32);
    Append(std::uint32_t{1} << (n - 1), static_cast<int>(n));
  }

  void Binary(std::uint32_t x, const MinimalBinaryRange& b) {
    const std::uint32_t v = x - 1;
    if (v < b.shortCodewords)
      AppendMsbFirst(v, b.width - 1);
    else
      AppendMsbFirst(v + b.shortCodewords, b.width);
  }

  // The gamma code of n >= 1.
  void Gamma(std::uint32_t n) {
    const int zeros = FloorLog2(n);
    Append(0, zeros);
    AppendMsbFirst(n, zeros + 1);
  }

  // The delta code of n >= 1: gamma of the bit length, then n without its
  // leading 1.
  void Delta(std::uint32_t n) {
    const int bits = FloorLog2(n);
    Gamma(static_cast<std::uint32_t>(bits) + 1);
    AppendMsbFirst(n, bits);
  }

  // The Golomb code of n >= 1 for the parameter b >= 1.
  void Golomb(std::uint32_t n, const GolombParameter& b) {
    const GolombCodeword word(n, b);
    if (word.Fits()) {
      Append(word.Bits(), word.Length());
    } else {
      Unary(word.bucket + 1);
      Append(word.offsetCode, word.offsetWidth);
    }
  }

  // The Golomb codes of values[0] to values[count - 1] for the parameter
  // b >= 1. The loop keeps the writer's state in locals: stores through a
  // byte pointer could otherwise change anything, as far as the compiler
  // knows, and it would reload the state after each one.
  void GolombRun(const std::uint32_t* values, std::size_t count, const GolombParameter& b) {
    constexpr std::size_t kBatch = 1024;
    std::size_t i = 0;
    while (i < count) {
      const std::size_t batchEnd = std::min(count, i + kBatch);
      // A codeword that fits takes at most 4 whole bytes.
      Reserve(used_ + 4 * (batchEnd - i) + 8);
      std::uint8_t* const data = bytes_.data();
      std::uint64_t pending = pending_;
      std::uint64_t pendingCount = static_cast<std::uint64_t>(pendingCount_);
      std::size_t used = used_;
      for (; i < batchEnd; ++i) {
        const GolombCodeword word(values[i], b);
        if (!word.Fits()) break;
        pending |= std::uint64_t{word.Bits()} << pendingCount;
        pendingCount += static_cast<std::uint64_t>(word.Length());
        StoreLittleEndian(pending, data + used);
        const std::uint64_t whole = pendingCount / 8;
        used += whole;
        pending >>= 8 * whole;
        pendingCount -= 8 * whole;
      }
      pending_ = pending;
      pendingCount_ = static_cast<int>(pendingCount);
      used_ = used;
      if (i < batchEnd) Golomb(values[i++], b);  // one with a long bucket part
    }
  }

  // Bytes whose eight bits are all written.
  std::size_t CompletedBytes() const { return used_; }

  // Bits written so far.
  std::size_t BitCount() const { return used_ * 8 + static_cast<std::size_t>(pendingCount_); }

  // Every byte written, the last one perhaps partly (its unused high bits
  // are 0).
  std::span<const std::uint8_t> Finish() const {
    return {bytes_.data(), used_ + (pendingCount_ > 0 ? 1u : 0u)};
  }

 private:
  // The parts of a Golomb codeword: the bucket in unary, then the offset's
  // minimal binary codeword, short or long, chosen without a branch (which
  // one a gap gets is as good as random), already reversed for appending.
  struct GolombCodeword {
    GolombCodeword(std::uint32_t n, const GolombParameter& b) {
      const std::uint32_t offset = n - 1;
      bucket = b.Bucket(offset);
      const std::uint32_t v = offset - bucket * b.range.range;
      const bool isLong = v >= b.range.shortCodewords;
      offsetWidth = b.range.width - 1 + (isLong ? 1 : 0);
      offsetCode = ReverseBits(v + (isLong ? b.range.shortCodewords : 0), offsetWidth);
    }
    // Whether the whole codeword is shorter than 32 bits.
    bool Fits() const { return bucket + 1 + static_cast<std::uint32_t>(offsetWidth) < 32; }
    // The whole codeword, when it fits.
    std::uint32_t Bits() const {
      return (std::uint32_t{1} << bucket) | (offsetCode << (bucket + 1));
    }
    int Length() const { return static_cast<int>(bucket) + 1 + offsetWidth; }

    std::uint32_t bucket;
    std::uint32_t offsetCode;
    int offsetWidth;
  };

  // Makes room for size bytes.
  void Reserve(std::size_t size) {
    if (bytes_.size() < size) bytes_.resize(std::max({std::size_t{64}, 2 * bytes_.size(), size}));
  }

  static void StoreLittleEndian(std::uint64_t value, std::uint8_t* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes, &value, sizeof value);
    } else {
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }

  // used_ whole bytes, then the pending byte, then room to grow; the
  // pending bits are always stored as well.
  std::vector<std::uint8_t, detail::CheckedAllocator<std::uint8_t>> bytes_;
  std::size_t used_ = 0;
  std::uint64_t pending_ = 0;  // bits of the byte at used_, the next one in bit pendingCount_
  int pendingCount_ = 0;       // 0 to 7 between calls
};

// Reads codewords from a ByteSource, which offers
//     static constexpr bool kMayReadAhead;
// and, when it may not read ahead,
//     bool Fetch(std::uint8_t& byte);   // false when the input has ended
// or, when it may (its bytes are all in memory),
//     int FetchUpTo(int n, std::uint64_t& bytes);  // up to n bytes, the
//                                                  // first in bits 0 to 7
// A source that may not read ahead is asked for a byte only when its first
// bit is needed. Every read returns false once the input has ended or the
// bits read cannot be what a well-formed stream holds; the reader then stays
// failed.
template <typename ByteSource>
class PackedBitReader {
 public:
  explicit PackedBitReader(ByteSource& source) : source_(source) {}

  // The next width bits (0 to 32), the first one in bit 0.
  bool Take(int width, std::uint32_t& bits) {
    if (!Fill(width)) return false;
    bits = static_cast<std::uint32_t>(buffered_ & ((std::uint64_t{1} << width) - 1));
    Consume(width);
    return true;
  }

  // The next width bits (0 to 32) as a number written most significant
  // first.
  bool TakeMsbFirst(int width, std::uint32_t& value) {
    std::uint32_t bits = 0;
    if (!Take(width, bits)) return false;
    value = ReverseBits(bits, width);
    return true;
  }

  // A unary codeword; fails when more than maxZeros zeros come before the 1.
  bool Unary(std::uint32_t maxZeros, std::uint32_t& n) {
    std::uint64_t zeros = 0;
    for (;;) {
      if (bufferedCount_ == 0 && !Fill(1)) return false;
      if (buffered_ != 0) {
        const int run = std::countr_zero(buffered_);
        zeros += static_cast<std::uint64_t>(run);
        if (zeros > maxZeros) return Fail();
        Consume(run + 1);
        n = static_cast<std::uint32_t>(zeros) + 1;
        return true;
      }
      zeros += static_cast<std::uint64_t>(bufferedCount_);
      if (zeros > maxZeros) return Fail();
      Consume(bufferedCount_);
    }
  }

  bool Binary(const MinimalBinaryRange& b, std::uint32_t& x) {
    if (b.range == 1) {
      x = 1;
      return true;
    }
    std::uint32_t v = 0;
    if (!TakeMsbFirst(b.width - 1, v)) return false;
    if (v >= b.shortCodewords) {
      std::uint32_t extra = 0;
      if (!Take(1, extra)) return false;
      v = 2 * v + extra - b.shortCodewords;
    }
    x = v + 1;
    return true;
  }

  // A gamma codeword; fails on a prefix of more than 31 zeros.
  bool Gamma(std::uint32_t& n) {
    std::uint32_t prefix = 0;
    if (!Unary(31, prefix)) return false;
    const int zeros = static_cast<int>(prefix) - 1;
    std::uint32_t rest = 0;
    if (!TakeMsbFirst(zeros, rest)) return false;
    n = (std::uint32_t{1} << zeros) + rest;
    return true;
  }

  // A delta codeword; fails when its value does not fit 32 bits.
  bool Delta(std::uint32_t& n) {
    std::uint32_t lengthPart = 0;
    if (!Gamma(lengthPart)) return false;
    if (lengthPart > 32) return Fail();
    const int bits = static_cast<int>(lengthPart) - 1;
    std::uint32_t rest = 0;
    if (!TakeMsbFirst(bits, rest)) return false;
    n = (std::uint32_t{1} << bits) + rest;
    return true;
  }

  // A Golomb codeword for the parameter b >= 1; fails when its value would
  // exceed maxValue.
  bool Golomb(const GolombParameter& b, std::uint32_t maxValue, std::uint32_t& n) {
    if constexpr (ByteSource::kMayReadAhead) {
      if (GolombFromBuffered(b.range, maxValue, n)) return true;
      if (failed_) return false;
    }
    std::uint32_t unary = 0;
    if (!Unary((maxValue - 1) / b.range.range, unary)) return false;
    std::uint32_t offset = 0;
    if (!Binary(b.range, offset)) return false;
    const std::uint64_t value = std::uint64_t{unary - 1} * b.range.range + offset;
    if (value > maxValue) return Fail();
    n = static_cast<std::uint32_t>(value);
    return true;
  }

  // True once a read has failed.
  bool Failed() const { return failed_; }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }

  // The common case of Golomb from a source in memory: the whole codeword,
  // with the bit after a short one, is buffered. The bucket is found with
  // one bit scan and the short or long offset chosen without a branch.
  // False, without taking anything, when the codeword is not all there or
  // b is 1; false and failed when its value exceeds maxValue.
  bool GolombFromBuffered(const MinimalBinaryRange& b, std::uint32_t maxValue, std::uint32_t& n) {
    if (bufferedCount_ < 48) TopUp();
    if (buffered_ == 0 || b.width == 0) return false;
    const int zeros = std::countr_zero(buffered_);
    const int unary = zeros + 1;
    if (unary + b.width > bufferedCount_) return false;
    const std::uint64_t rest = buffered_ >> unary;
    const int shortWidth = b.width - 1;
    const std::uint32_t shortValue = ReverseBits(
        static_cast<std::uint32_t>(rest & ((std::uint64_t{1} << shortWidth) - 1)), shortWidth);
    const bool isLong = shortValue >= b.shortCodewords;
    const auto extra = static_cast<std::uint32_t>((rest >> shortWidth) & 1);
    const std::uint32_t v = isLong ? 2 * shortValue + extra - b.shortCodewords : shortValue;
    const std::uint64_t value = std::uint64_t(zeros) * b.range + v + 1;
    if (value > maxValue) return Fail();
    Consume(unary + shortWidth + (isLong ? 1 : 0));
    n = static_cast<std::uint32_t>(value);
    return true;
  }

  // Tops the buffered bits up with as many whole bytes as fit, from a source
  // in memory.
  void TopUp() {
    std::uint64_t bytes = 0;
    const int got = source_.FetchUpTo(static_cast<int>((63 - bufferedCount_) / 8), bytes);
    buffered_ |= bytes << bufferedCount_;
    bufferedCount_ += 8 * got;
  }

  // Makes at least width (at most 32) bits buffered: from a source in
  // memory as many whole bytes as fit, from any other byte by byte.
  bool Fill(int width) {
    if (failed_) return false;
    if (bufferedCount_ >= width) return true;
    if constexpr (ByteSource::kMayReadAhead) {
      TopUp();
      if (bufferedCount_ < width) return Fail();
    } else {
      while (bufferedCount_ < width) {
        std::uint8_t byte = 0;
        if (!source_.Fetch(byte)) return Fail();
        buffered_ |= std::uint64_t{byte} << bufferedCount_;
        bufferedCount_ += 8;
      }
    }
    return true;
  }

  void Consume(std::int64_t width) {
    buffered_ >>= width;
    bufferedCount_ -= width;
  }

  ByteSource& source_;
  std::uint64_t buffered_ = 0;  // fetched bits not yet taken, the next one in bit 0
  // 0 to 63. Not an int, so that the compiler knows that the caller's stores
  // of 32-bit chunks do not change it.
  std::int64_t bufferedCount_ = 0;
  bool failed_ = false;
};

// The bytes of an array in memory, for a PackedBitReader that may take
// several at once.
class MemoryBytes {
 public:
  static constexpr bool kMayReadAhead = true;

  MemoryBytes(const unsigned char* bytes, std::size_t size) : next_(bytes), end_(bytes + size) {}

  int FetchUpTo(int n, std::uint64_t& bytes) {
    bytes = 0;
    if (end_ - next_ >= 8) {
      // One load of eight bytes, of which the first n count.
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&bytes, next_, sizeof bytes);
      } else {
        for (int i = 0; i < 8; ++i) bytes |= std::uint64_t{next_[i]} << (8 * i);
      }
      if (n < 8) bytes &= (std::uint64_t{1} << (8 * n)) - 1;
      next_ += n;
      return n;
    }
    const int got = static_cast<int>(std::min<std::ptrdiff_t>(n, end_ - next_));
    for (int i = 0; i < got; ++i) bytes |= std::uint64_t{next_[i]} << (8 * i);
    next_ += got;
    return got;
  }

 private:
  const unsigned char* next_;
  const unsigned char* end_;
};

}  // namespace zel::detail

#endif  // ZELUTILS_PACKED_BITS_H
