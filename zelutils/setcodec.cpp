// SPDX-License-Identifier: MIT
// The integer bit codes over an abstract bit sink and source.
//
// The counting overloads hold the logic; the plain ones pass a counter that
// nobody reads.
#include "zelutils/setcodec.h"

#include <bit>

#include "zelutils/minimal_binary.h"

namespace zel {
namespace {

// Once a skewed Golomb bucket holds this many values it stops doubling.
constexpr std::uint32_t kSkewedBucketCap = 2147483647;

// Both parts count from 0, so n equals q * b + r + 1 modulo 2^32.
struct GolombSplit {
  std::uint32_t bucket;  // q
  std::uint32_t offset;  // r
};

GolombSplit SplitGolomb(std::uint32_t n, std::uint32_t b) {
  const std::uint32_t r = n - 1;
  // This test has to precede the division, which is undefined for b = 0.
  if (b == 0) return {0, r};  // one bucket of 2^32 values
  return {r / b, r % b};
}

struct SkewedSplit {
  std::uint32_t bucket;      // q
  std::uint32_t offset;      // r
  std::uint32_t bucketSize;  // s, the size of the bucket that holds n
};

// The largest size that still doubles is 2147483646, so the product never wraps. A size can end
// above the cap: starting from 1, it goes from 2^30 to 2^31 and stays there.
std::uint32_t NextSkewedBucketSize(std::uint32_t s) { return s < kSkewedBucketCap ? 2 * s : s; }

// Takes each full bucket off the offset until the rest fits. For n = 7 and b = 2 the offset goes
// 6, 4, 0 while the size goes 2, 4, 8, which leaves bucket 2, offset 0.
SkewedSplit SplitSkewedGolomb(std::uint32_t n, std::uint32_t b) {
  SkewedSplit split{0, n - 1, b};
  // A size of 0 stands for 2^32, a bucket that holds every remaining value.
  while (split.bucketSize != 0 && split.offset >= split.bucketSize) {
    ++split.bucket;
    split.offset -= split.bucketSize;
    split.bucketSize = NextSkewedBucketSize(split.bucketSize);
  }
  return split;
}

}  // namespace

int CeilLog2(std::uint32_t n) noexcept { return static_cast<int>(std::bit_width(n - 1)); }

int FloorLog2(std::uint32_t n) noexcept { return static_cast<int>(std::bit_width(n)) - 1; }

// Unary -----------------------------------------------------------------

void UnaryEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t& count) {
  count += n;
  // Without this return a lone 1 would go out, which is the codeword of 1.
  if (n == 0) return;
  for (std::uint32_t i = 1; i < n; ++i) sink.EncodeBit(0);
  sink.EncodeBit(1);
}

void UnaryEncode(TBitEncoder& sink, std::uint32_t n) {
  std::uint32_t ignored = 0;
  UnaryEncode(sink, n, ignored);
}

std::uint32_t UnaryDecode(TBitDecoder& source, std::uint32_t& count) {
  std::uint32_t n = 1;
  while (source.DecodeBit(1) == 0) ++n;
  count += n;
  return n;
}

std::uint32_t UnaryDecode(TBitDecoder& source) {
  std::uint32_t ignored = 0;
  return UnaryDecode(source, ignored);
}

std::uint32_t UnaryLength(std::uint32_t n) noexcept { return n; }

// Fixed width -------------------------------------------------------------

void BitsEncode(TBitEncoder& sink, std::uint32_t v, int w, std::uint32_t& count) {
  if (w <= 0) return;
  count += static_cast<std::uint32_t>(w);
  // Shifting a 32-bit value by 32 or more is undefined, hence the test on i.
  for (int i = w - 1; i >= 0; --i) sink.EncodeBit(i < 32 ? static_cast<int>((v >> i) & 1) : 0);
}

void BitsEncode(TBitEncoder& sink, std::uint32_t v, int w) {
  std::uint32_t ignored = 0;
  BitsEncode(sink, v, w, ignored);
}

std::uint32_t BitsDecode(TBitDecoder& source, int w, std::uint32_t& count) {
  count += BitsLength(0, w);
  return source.DecodeBit(w);
}

std::uint32_t BitsDecode(TBitDecoder& source, int w) { return source.DecodeBit(w); }

std::uint32_t BitsLength(std::uint32_t /*v*/, int w) noexcept {
  return w > 0 ? static_cast<std::uint32_t>(w) : 0;
}

// Minimal binary ----------------------------------------------------------

void BinaryEncode(TBitEncoder& sink, std::uint32_t x, std::uint32_t b, std::uint32_t& count) {
  const detail::MinimalBinaryRange range(b);
  const std::uint32_t v = x - 1;
  // For b = 5 the width is 3 and three codewords are short: x = 1, 2, 3 give 00, 01, 10. Adding 3
  // to the rest gives 110 and 111, so no short codeword begins a long one.
  if (v < range.shortCodewords)
    BitsEncode(sink, v, range.width - 1, count);
  else
    BitsEncode(sink, v + range.shortCodewords, range.width, count);
}

void BinaryEncode(TBitEncoder& sink, std::uint32_t x, std::uint32_t b) {
  std::uint32_t ignored = 0;
  BinaryEncode(sink, x, b, ignored);
}

std::uint32_t BinaryDecode(TBitDecoder& source, std::uint32_t b, std::uint32_t& count) {
  // The range 1 has width 0 and no short codewords, so the steps below would take one bit that the
  // encoder never wrote.
  if (b == 1) return 1;
  const detail::MinimalBinaryRange range(b);
  std::uint32_t v = BitsDecode(source, range.width - 1, count);
  // A value past the short codewords is the start of a long one: one more bit is appended and the
  // encoder's shift undone. For b = 5, the bits 110 give 2 * 3 + 0 - 3 = 3, hence x = 4.
  if (v >= range.shortCodewords) v = 2 * v + BitsDecode(source, 1, count) - range.shortCodewords;
  return v + 1;
}

std::uint32_t BinaryDecode(TBitDecoder& source, std::uint32_t b) {
  std::uint32_t ignored = 0;
  return BinaryDecode(source, b, ignored);
}

std::uint32_t BinaryLength(std::uint32_t x, std::uint32_t b) noexcept {
  const detail::MinimalBinaryRange range(b);
  const auto width = static_cast<std::uint32_t>(range.width);
  if (x - 1 < range.shortCodewords) return width - 1;
  return width;
}

// Gamma -------------------------------------------------------------------

void GammaEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t& count) {
  if (n == 0) return;
  // Counts the whole codeword at once, so the BitsEncode call below must be the overload without a
  // counter.
  count += GammaLength(n);
  const int zeros = FloorLog2(n);
  for (int i = 0; i < zeros; ++i) sink.EncodeBit(0);
  BitsEncode(sink, n, zeros + 1);
}

void GammaEncode(TBitEncoder& sink, std::uint32_t n) {
  std::uint32_t ignored = 0;
  GammaEncode(sink, n, ignored);
}

std::uint32_t GammaDecode(TBitDecoder& source, std::uint32_t& count) {
  int zeros = 0;
  while (source.DecodeBit(1) == 0) {
    // Stopping here also keeps the shift after the loop below 32.
    if (++zeros == 32) {  // no 32-bit value has a longer prefix
      count += 32;
      return 0;
    }
  }
  count += 2 * static_cast<std::uint32_t>(zeros) + 1;
  // The loop has already taken the leading 1, so it is added back: for 0001001, zeros is 3 and the
  // result is 8 + 1 = 9.
  return (std::uint32_t{1} << zeros) + source.DecodeBit(zeros);
}

std::uint32_t GammaDecode(TBitDecoder& source) {
  std::uint32_t ignored = 0;
  return GammaDecode(source, ignored);
}

std::uint32_t GammaLength(std::uint32_t n) noexcept {
  // FloorLog2(0) is -1, and the formula would wrap to 4294967295.
  if (n == 0) return 0;
  return 2 * static_cast<std::uint32_t>(FloorLog2(n)) + 1;
}

// Delta -------------------------------------------------------------------

void DeltaEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t& count) {
  if (n == 0) return;
  const int bits = FloorLog2(n);
  // Adding 1 keeps the argument above 0 when n = 1, since gamma writes nothing for 0. For n = 9
  // this writes 00100, and the low bits 001 follow.
  GammaEncode(sink, static_cast<std::uint32_t>(bits) + 1, count);
  // For a power-of-two range every codeword is long, so the minimal binary
  // code of n + 1 is the low bits of n: n without its leading 1.
  BinaryEncode(sink, n + 1, std::uint32_t{1} << bits, count);
}

void DeltaEncode(TBitEncoder& sink, std::uint32_t n) {
  std::uint32_t ignored = 0;
  DeltaEncode(sink, n, ignored);
}

std::uint32_t DeltaDecode(TBitDecoder& source, std::uint32_t& count) {
  const std::uint32_t lengthPart = GammaDecode(source, count);
  if (lengthPart == 0 || lengthPart > 32) return 0;  // damaged, or too long for 32 bits
  // The check above keeps this shift within 0 to 31. The result is the value's leading 1, which
  // the return adds back: length part 4 and low bits 001 give 2 - 1 + 8 = 9.
  const std::uint32_t range = std::uint32_t{1} << (lengthPart - 1);
  return BinaryDecode(source, range, count) - 1 + range;
}

std::uint32_t DeltaDecode(TBitDecoder& source) {
  std::uint32_t ignored = 0;
  return DeltaDecode(source, ignored);
}

std::uint32_t DeltaLength(std::uint32_t n) noexcept {
  if (n == 0) return 0;
  const auto bits = static_cast<std::uint32_t>(FloorLog2(n));
  // A power-of-two range has no short codewords, so the second part takes exactly FloorLog2(n)
  // bits.
  return GammaLength(bits + 1) + bits;
}

// Golomb ------------------------------------------------------------------

void GolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b, std::uint32_t& count) {
  const GolombSplit split = SplitGolomb(n, b);
  UnaryEncode(sink, split.bucket + 1, count);
  BinaryEncode(sink, split.offset + 1, b, count);
}

void GolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b) {
  std::uint32_t ignored = 0;
  GolombEncode(sink, n, b, ignored);
}

std::uint32_t GolombDecode(TBitDecoder& source, std::uint32_t b, std::uint32_t& count) {
  // The unary part needs a statement of its own: it comes first in the source, and C++ does not
  // fix the order in which the operands of + are evaluated.
  const std::uint32_t bucket = UnaryDecode(source, count) - 1;
  return bucket * b + BinaryDecode(source, b, count);
}

std::uint32_t GolombDecode(TBitDecoder& source, std::uint32_t b) {
  std::uint32_t ignored = 0;
  return GolombDecode(source, b, ignored);
}

std::uint32_t GolombLength(std::uint32_t n, std::uint32_t b) noexcept {
  const GolombSplit split = SplitGolomb(n, b);
  return UnaryLength(split.bucket + 1) + BinaryLength(split.offset + 1, b);
}

// Skewed Golomb -----------------------------------------------------------

void SkewedGolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b, std::uint32_t& count) {
  const SkewedSplit split = SplitSkewedGolomb(n, b);
  UnaryEncode(sink, split.bucket + 1, count);
  // The range is the size of the bucket that holds n, not b: n = 7 with b = 2 gives 001, then 000
  // for the range 8.
  BinaryEncode(sink, split.offset + 1, split.bucketSize, count);
}

void SkewedGolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b) {
  std::uint32_t ignored = 0;
  SkewedGolombEncode(sink, n, b, ignored);
}

std::uint32_t SkewedGolombDecode(TBitDecoder& source, std::uint32_t b, std::uint32_t& count) {
  std::uint32_t bucketsBefore = UnaryDecode(source, count) - 1;
  std::uint32_t base = 0;
  std::uint32_t size = b;
  // Sizes double up to the cap and stay there; a size of 0 (2^32) adds
  // nothing modulo 2^32.
  while (bucketsBefore > 0 && size != 0 && size < kSkewedBucketCap) {
    base += size;
    // Has to follow the same rule as NextSkewedBucketSize, or the decoder would read the offset
    // with another range than the encoder used.
    size *= 2;
    --bucketsBefore;
  }
  // The buckets left here all have the same size, so one product covers them, however long the
  // unary prefix was.
  base += bucketsBefore * size;
  return base + BinaryDecode(source, size, count);
}

std::uint32_t SkewedGolombDecode(TBitDecoder& source, std::uint32_t b) {
  std::uint32_t ignored = 0;
  return SkewedGolombDecode(source, b, ignored);
}

std::uint32_t SkewedGolombLength(std::uint32_t n, std::uint32_t b) noexcept {
  const SkewedSplit split = SplitSkewedGolomb(n, b);
  return UnaryLength(split.bucket + 1) + BinaryLength(split.offset + 1, split.bucketSize);
}

}  // namespace zel
