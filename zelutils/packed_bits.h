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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zelutils/setcodec.h"

namespace zel::detail {

// The low width bits of value in reverse order (width 0 to 32).
constexpr std::uint32_t ReverseBits(std::uint32_t value, int width) {
  if (width <= 0) return 0;
  value = ((value >> 1) & 0x55555555u) | ((value & 0x55555555u) << 1);
  value = ((value >> 2) & 0x33333333u) | ((value & 0x33333333u) << 2);
  value = ((value >> 4) & 0x0F0F0F0Fu) | ((value & 0x0F0F0F0Fu) << 4);
  value = ((value >> 8) & 0x00FF00FFu) | ((value & 0x00FF00FFu) << 8);
  value = (value >> 16) | (value << 16);
  return value >> (32 - width);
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

// Appends codewords to a growing byte array.
class PackedBitWriter {
 public:
  // Appends the low count bits of bits (0 to 32), bit 0 first.
  void Append(std::uint32_t bits, int count) {
    pending_ |= std::uint64_t{bits} << pendingCount_;
    pendingCount_ += count;
    if (pendingCount_ >= 32) {
      EmitBytes(4);
      pending_ >>= 32;
      pendingCount_ -= 32;
    }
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
  void Golomb(std::uint32_t n, const MinimalBinaryRange& b) {
    std::uint32_t offset = n - 1;
    std::uint32_t bucket = 0;
    // The buckets are few on average; subtraction beats a division then.
    while (offset >= b.range && bucket < 4) {
      offset -= b.range;
      ++bucket;
    }
    if (offset >= b.range) {
      bucket += offset / b.range;
      offset %= b.range;
    }
    Unary(bucket + 1);
    Binary(offset + 1, b);
  }

  // Bytes whose eight bits are all written.
  std::size_t CompletedBytes() const {
    return bytes_.size() + static_cast<std::size_t>(pendingCount_ / 8);
  }

  // Bits written so far.
  std::size_t BitCount() const {
    return bytes_.size() * 8 + static_cast<std::size_t>(pendingCount_);
  }

  // Writes out the last, partly filled byte (its unused high bits are 0) and
  // returns every byte written.
  const std::vector<std::uint8_t>& Finish() {
    EmitBytes((pendingCount_ + 7) / 8);
    pending_ = 0;
    pendingCount_ = 0;
    return bytes_;
  }

 private:
  void EmitBytes(int count) {
    for (int i = 0; i < count; ++i)
      bytes_.push_back(static_cast<std::uint8_t>(pending_ >> (8 * i)));
  }

  std::vector<std::uint8_t> bytes_;
  std::uint64_t pending_ = 0;  // bits not yet in bytes_, the next one in bit 0
  int pendingCount_ = 0;       // 0 to 31 between calls
};

// Reads codewords from a ByteSource, which offers
//     bool Fetch(std::uint8_t& byte);   // false when the input has ended
// Every read returns false once the input has ended or the bits read cannot
// be what a well-formed stream holds; the reader then stays failed.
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
  bool Golomb(const MinimalBinaryRange& b, std::uint32_t maxValue, std::uint32_t& n) {
    std::uint32_t unary = 0;
    if (!Unary((maxValue - 1) / b.range, unary)) return false;
    std::uint32_t offset = 0;
    if (!Binary(b, offset)) return false;
    const std::uint64_t value = std::uint64_t{unary - 1} * b.range + offset;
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

  // Fetches bytes until width (at most 32) bits are buffered.
  bool Fill(int width) {
    if (failed_) return false;
    while (bufferedCount_ < width) {
      std::uint8_t byte = 0;
      if (!source_.Fetch(byte)) return Fail();
      buffered_ |= std::uint64_t{byte} << bufferedCount_;
      bufferedCount_ += 8;
    }
    return true;
  }

  void Consume(int width) {
    buffered_ >>= width;
    bufferedCount_ -= width;
  }

  ByteSource& source_;
  std::uint64_t buffered_ = 0;  // fetched bits not yet taken, the next one in bit 0
  int bufferedCount_ = 0;       // 0 to 39
  bool failed_ = false;
};

}  // namespace zel::detail

#endif  // ZELUTILS_PACKED_BITS_H
