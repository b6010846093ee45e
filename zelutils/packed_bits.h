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
#include <memory>
#include <span>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

#include "zelutils/checked_allocation.h"
#include "zelutils/minimal_binary.h"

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

// The eight bytes from bytes[0], the first in bits 0 to 7.
inline std::uint64_t LoadLittleEndian64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes, sizeof value);
  } else {
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  }
  return value;
}

// The eight bytes from bytes[0], the first in bits 56 to 63.
inline std::uint64_t LoadBigEndian64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, bytes, sizeof value);
    value = __builtin_bswap64(value);
  } else {
    std::memcpy(&value, bytes, sizeof value);
  }
  return value;
}

// The bits of each byte of value in reverse order.
constexpr std::uint64_t ReverseBitsOfBytes(std::uint64_t value) {
  value = (value >> 4 & 0x0F0F0F0F0F0F0F0Fu) | (value & 0x0F0F0F0F0F0F0F0Fu) << 4;
  value = (value >> 2 & 0x3333333333333333u) | (value & 0x3333333333333333u) << 2;
  return (value >> 1 & 0x5555555555555555u) | (value & 0x5555555555555555u) << 1;
}

// value with its 64 bits in reverse order.
constexpr std::uint64_t ReverseBits64(std::uint64_t value) {
  return ReverseBitsOfBytes(__builtin_bswap64(value));
}

// On x86, marks a function that counts leading zeros, and shifts by a
// count in any register, with the instructions that do it at once; call
// such a function only where the processor has them
// (CountsLeadingZerosFast).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELUTILS_LZCNT_TARGET [[gnu::target("lzcnt,bmi2")]]
inline bool CountsLeadingZerosFast() {
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool lzcnt =
        __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
    return lzcnt && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_BMI2) != 0;
  }();
  return has;
}
#else
#define ZELUTILS_LZCNT_TARGET
inline bool CountsLeadingZerosFast() { return true; }
#endif

// floor(log2 n) for n >= 1.
constexpr int FloorLog2Of(std::uint32_t n) { return static_cast<int>(std::bit_width(n)) - 1; }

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

// The minimal binary offsets of a Golomb code whose range is at most
// 2^kWidest, decoded with one lookup. The index is the next `width` bits of
// the stream after the unary part, as they lie (the first in bit 0); an
// entry holds the offset (from bit 4 up) and the bits it takes (bits 0 to
// 3). It has 2^width entries of two bytes, so that a table is small and its
// lookups touch few cache lines.
class GolombOffsetTable {
 public:
  static constexpr int kWidest = 12;

  // Whether a table can serve the range b.
  static bool Serves(const MinimalBinaryRange& b) { return b.range != 0 && b.width <= kWidest; }

  explicit GolombOffsetTable(const MinimalBinaryRange& b)
      : width(b.width), mask((std::uint32_t{1} << b.width) - 1), entries_(std::size_t{mask} + 1) {
    const int shortWidth = b.width - 1;
    for (std::uint32_t bits = 0; bits <= mask; ++bits) {
      const std::uint32_t shortValue =
          b.width == 0 ? 0 : ReverseBits(bits & (mask >> 1), shortWidth);
      const bool isLong = b.width > 0 && shortValue >= b.shortCodewords;
      const std::uint32_t value =
          isLong ? 2 * shortValue + ((bits >> shortWidth) & 1) - b.shortCodewords : shortValue;
      entries_[bits] = static_cast<std::uint16_t>(
          value << 4 | static_cast<std::uint32_t>(isLong ? b.width : std::max(shortWidth, 0)));
    }
  }

  std::uint32_t Entry(std::uint64_t bits) const { return entries_[bits & mask]; }
  static std::uint32_t Offset(std::uint32_t entry) { return entry >> 4; }
  static int Width(std::uint32_t entry) { return static_cast<int>(entry & 15); }

  int width;
  std::uint32_t mask;

 private:
  std::vector<std::uint16_t, CheckedAllocator<std::uint16_t>> entries_;
};

// Whole Golomb codewords of at most kBits bits, decoded with one lookup. The
// index is the next kBits bits of the stream, as they lie (the first in bit
// 0); an entry holds the codeword's value (from bit 8 up) and its length
// (bits 0 to 7), or is 0 when the codeword that begins there is longer. For
// the parameters of dense and middling sets almost every codeword is that
// short, and the lookup leaves no bit scan on the path from one codeword to
// the next.
class GolombCodewordTable {
 public:
  static constexpr int kBits = 12;

  // Whether codewords of the range b with an empty bucket part fit.
  static bool Serves(const MinimalBinaryRange& b) { return b.range != 0 && b.width + 1 <= kBits; }

  explicit GolombCodewordTable(const MinimalBinaryRange& b) : range(b.range) {
    entries_.fill(0);
    for (std::uint32_t bucket = 0;
         bucket + 1 + static_cast<std::uint32_t>(std::max(b.width - 1, 0)) <= kBits; ++bucket) {
      for (std::uint32_t v = 0; v < b.range; ++v) {
        const bool isLong = v >= b.shortCodewords;
        const int offsetWidth = isLong ? b.width : b.width - 1;
        const int length = static_cast<int>(bucket) + 1 + offsetWidth;
        if (length > kBits) continue;
        const std::uint32_t code = std::uint32_t{1} << bucket |
                                   ReverseBits(v + (isLong ? b.shortCodewords : 0), offsetWidth)
                                       << (bucket + 1);
        const std::uint32_t entry =
            (bucket * b.range + v + 1) << 8 | static_cast<std::uint32_t>(length);
        for (std::uint32_t rest = 0; rest < std::uint32_t{1} << (kBits - length); ++rest)
          entries_[code | rest << length] = entry;
      }
    }
  }

  std::uint32_t Entry(std::uint64_t bits) const { return entries_[bits & (kSize - 1)]; }
  // The bytes the entries take.
  static constexpr std::size_t EntryBytes() { return sizeof(entries_); }
  static std::uint32_t Value(std::uint32_t entry) { return entry >> 8; }
  // Lengths are below 64: a shift by the entry's low six bits, which is what
  // the processor's shift takes, needs no masking.
  static std::uint32_t Length(std::uint32_t entry) { return entry & 63; }

  std::uint32_t range;

 private:
  static constexpr std::size_t kSize = std::size_t{1} << kBits;
  std::array<std::uint32_t, kSize> entries_;
};

// The minimal binary codewords of the offsets 0 to b - 1 of a Golomb code
// whose range is at most 2^GolombOffsetTable::kWidest, reversed for
// appending: entry v holds the codeword (from bit 8 up) and its width (bits
// 0 to 7). It has b entries of four bytes.
class GolombOffsetCodes {
 public:
  // Whether a table can serve the range b.
  static bool Serves(const MinimalBinaryRange& b) { return GolombOffsetTable::Serves(b); }

  explicit GolombOffsetCodes(const MinimalBinaryRange& b) : entries_(b.range) {
    for (std::uint32_t v = 0; v < b.range; ++v) {
      const bool isLong = v >= b.shortCodewords;
      const int width = b.width - 1 + (isLong ? 1 : 0);
      const std::uint32_t code = ReverseBits(v + (isLong ? b.shortCodewords : 0), width);
      entries_[v] = code << 8 | static_cast<std::uint32_t>(std::max(width, 0));
    }
  }

  std::uint32_t Entry(std::uint32_t v) const { return entries_[v]; }
  // The bytes the entries take.
  std::size_t EntryBytes() const { return entries_.size() * sizeof(std::uint32_t); }

 private:
  std::vector<std::uint32_t, CheckedAllocator<std::uint32_t>> entries_;
};

// The whole Golomb codewords of the values 1 to Limit() - 1, reversed for
// appending: entry n holds the codeword (from bit 6 up) and its length (bits
// 0 to 5). They cover the first Buckets(b) buckets, which hold all but a
// few in a thousand of the gaps of a set whose parameter was chosen for
// them, so that a gap is coded with one lookup. The tables of the smallest
// parameters cover more buckets: there a gap falls in a later bucket more
// often, and the tables are small.
class GolombValueCodes {
 public:
  static constexpr std::uint32_t kMostValues = 8192;

  // The buckets that the table of b covers.
  static constexpr std::uint32_t Buckets(std::uint32_t b) { return b <= 64 ? 16 : 8; }

  // Whether the table for b stays small; its codewords then take at most
  // 22 bits (the buckets but one as zeros, a one and at most 10 bits of
  // offset).
  static constexpr bool Serves(std::uint32_t b) { return b >= 1 && b <= kMostValues / Buckets(b); }

  explicit GolombValueCodes(const MinimalBinaryRange& b)
      : entries_(Buckets(b.range) * b.range + 1, 0) {
    for (std::uint32_t v = 0; v < b.range; ++v) {
      const bool isLong = v >= b.shortCodewords;
      const int offsetWidth = isLong ? b.width : b.width - 1;
      const std::uint32_t offsetCode =
          ReverseBits(v + (isLong ? b.shortCodewords : 0), offsetWidth);
      for (std::uint32_t bucket = 0; bucket < Buckets(b.range); ++bucket) {
        const std::uint32_t code = std::uint32_t{1} << bucket | offsetCode << (bucket + 1);
        const std::uint32_t length = bucket + 1 + static_cast<std::uint32_t>(offsetWidth);
        entries_[bucket * b.range + v + 1] = code << 6 | length;
      }
    }
  }

  // One past the largest value served.
  std::uint32_t Limit() const { return static_cast<std::uint32_t>(entries_.size()); }
  const std::uint32_t* Entries() const { return entries_.data(); }

 private:
  std::vector<std::uint32_t, CheckedAllocator<std::uint32_t>> entries_;
};

// The parameter of a run of Golomb codewords, with the table that looks its
// codewords up, if any: whole codewords or the offsets' codewords
// (golomb_tables.h chooses and keeps them).
struct GolombCodes {
  explicit GolombCodes(std::uint32_t b) : parameter(b) {}

  GolombParameter parameter;
  const GolombValueCodes* values = nullptr;
  const GolombOffsetCodes* offsets = nullptr;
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
    StoreLittleEndian(pending_, bytes_.get() + used_);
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
    const int zeros = FloorLog2Of(n);
    Append(0, zeros);
    AppendMsbFirst(n, zeros + 1);
  }

  // The delta code of n >= 1: gamma of the bit length, then n without its
  // leading 1.
  void Delta(std::uint32_t n) {
    const int bits = FloorLog2Of(n);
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

  // The Golomb codes of values[0] to values[count - 1] (each >= 1) for the
  // parameter of codes. A codeword is looked up where codes has a table,
  // which spares the branches on its parts' lengths that no predictor
  // guesses.
  void GolombRun(const std::uint32_t* values, std::size_t count, const GolombCodes& codes) {
    GolombRunWith([values](std::size_t i) { return values[i]; }, count, codes);
  }

  // The Golomb codes of the gaps between the count ascending values, each
  // coded as the distance + 1, for the parameter of codes.
  void GolombGapRun(const std::uint32_t* ascending, std::size_t count, const GolombCodes& codes) {
    if (count < 2) return;
    const std::uint32_t* const later = ascending + 1;
    GolombRunWith([ascending, later](std::size_t i) { return later[i] - ascending[i] + 1; },
                  count - 1, codes);
  }

  // Makes room for about bytes in all, so that a writer that knows roughly
  // how much comes grows its buffer once.
  void Expect(std::size_t bytes) { Reserve(bytes + 8); }

  // Bytes whose eight bits are all written.
  std::size_t CompletedBytes() const { return used_; }

  // Bits written so far.
  std::size_t BitCount() const { return used_ * 8 + static_cast<std::size_t>(pendingCount_); }

  // Every byte written, the last one perhaps partly (its unused high bits
  // are 0).
  std::span<const std::uint8_t> Finish() const {
    return {bytes_.get(), used_ + (pendingCount_ > 0 ? 1u : 0u)};
  }

 private:
  // The longest codeword that a run writes as a whole: two of them and the
  // at most 7 pending bits fit 64 bits.
  static constexpr std::uint32_t kRunBits = 28;

  // The parts of a Golomb codeword: the bucket in unary, then the offset's
  // minimal binary codeword, short or long, already reversed for appending.
  struct GolombCodeword {
    // Which codeword an offset gets is as good as random: chosen without a
    // branch.
    GolombCodeword(std::uint32_t n, const GolombParameter& b) {
      const std::uint32_t v = Split(n, b);
      const bool isLong = v >= b.range.shortCodewords;
      offsetWidth = b.range.width - 1 + (isLong ? 1 : 0);
      offsetCode = ReverseBits(v + (isLong ? b.range.shortCodewords : 0), offsetWidth);
    }
    GolombCodeword(std::uint32_t n, const GolombParameter& b, const GolombOffsetCodes& codes) {
      const std::uint32_t entry = codes.Entry(Split(n, b));
      offsetWidth = static_cast<int>(entry & 0xFF);
      offsetCode = entry >> 8;
    }
    // Whether the whole codeword is shorter than 32 bits.
    bool Fits() const { return bucket + 1 + static_cast<std::uint32_t>(offsetWidth) < 32; }
    // Whether a run writes it as a whole.
    bool InRun() const { return bucket + 1 + static_cast<std::uint32_t>(offsetWidth) <= kRunBits; }
    // The whole codeword, when it fits.
    std::uint32_t Bits() const {
      return (std::uint32_t{1} << bucket) | (offsetCode << (bucket + 1));
    }
    int Length() const { return static_cast<int>(bucket) + 1 + offsetWidth; }

    std::uint32_t bucket = 0;
    std::uint32_t offsetCode = 0;
    int offsetWidth = 0;

   private:
    // Sets the bucket of n and returns its offset.
    std::uint32_t Split(std::uint32_t n, const GolombParameter& b) {
      const std::uint32_t offset = n - 1;
      bucket = b.Bucket(offset);
      return offset - bucket * b.range.range;
    }
  };

  // The codeword of a value n >= 1 in GolombValueCodes, looked up only
  // once InRun() says that the table serves n.
  struct TabledCodeword {
    bool InRun() const { return n < limit; }
    std::uint32_t Bits() const { return entries[n] >> 6; }
    int Length() const { return static_cast<int>(entries[n] & 63); }

    const std::uint32_t* entries;
    std::uint32_t limit;
    std::uint32_t n;
  };

  // GolombRunOf with the codewords of codes' table, if any. The table's
  // place and the parameter are copied into the lambdas, where the stores of
  // the bytes cannot change them.
  template <typename ValueAt>
  void GolombRunWith(ValueAt valueAt, std::size_t count, const GolombCodes& codes) {
    const GolombParameter& b = codes.parameter;
    if (codes.values != nullptr) {
      GolombRunOf(
          valueAt, count, b,
          [entries = codes.values->Entries(), limit = codes.values->Limit()](std::uint32_t n) {
            return TabledCodeword{entries, limit, n};
          });
    } else if (codes.offsets != nullptr) {
      GolombRunOf(valueAt, count, b, [b, offsets = codes.offsets](std::uint32_t n) {
        return GolombCodeword(n, b, *offsets);
      });
    } else {
      GolombRunOf(valueAt, count, b, [b](std::uint32_t n) { return GolombCodeword(n, b); });
    }
  }

  // The loop of GolombRun, with valueAt(i) giving the values and
  // codeword(n) their codewords. It keeps the writer's state in locals:
  // stores through a byte pointer could otherwise change anything, as far as
  // the compiler knows, and it would reload the state after each one. Two
  // codewords are joined before they join the pending bits, so that the
  // chain from one store to the next (the count of pending bits) is passed
  // once per pair.
  template <typename ValueAt, typename MakeCodeword>
  void GolombRunOf(ValueAt valueAt, std::size_t count, const GolombParameter& b,
                   MakeCodeword codeword) {
    constexpr std::size_t kBatch = 1024;
    std::size_t i = 0;
    while (i < count) {
      const std::size_t batchEnd = std::min(count, i + kBatch);
      // A codeword of a run takes at most 4 whole bytes.
      Reserve(used_ + 4 * (batchEnd - i) + 8);
      std::uint8_t* const data = bytes_.get();
      std::uint64_t pending = pending_;
      std::uint64_t pendingCount = static_cast<std::uint64_t>(pendingCount_);
      std::size_t used = used_;
      auto put = [&](std::uint64_t bits, std::uint64_t length) {
        pending |= bits << pendingCount;
        pendingCount += length;
        StoreLittleEndian(pending, data + used);
        const std::uint64_t whole = pendingCount / 8;
        used += whole;
        pending >>= 8 * whole;
        pendingCount -= 8 * whole;
      };
      while (true) {
        for (; i + 2 <= batchEnd; i += 2) {
          const auto first = codeword(valueAt(i));
          const auto second = codeword(valueAt(i + 1));
          if (!(first.InRun() && second.InRun())) break;
          const auto firstLength = static_cast<std::uint64_t>(first.Length());
          put(std::uint64_t{first.Bits()} | std::uint64_t{second.Bits()} << firstLength,
              firstLength + static_cast<std::uint64_t>(second.Length()));
        }
        if (i == batchEnd) break;
        const auto word = codeword(valueAt(i));
        if (!word.InRun()) break;
        put(word.Bits(), static_cast<std::uint64_t>(word.Length()));
        ++i;
      }
      pending_ = pending;
      pendingCount_ = static_cast<int>(pendingCount);
      used_ = used;
      if (i < batchEnd) Golomb(valueAt(i++), b);  // one with a long bucket part
    }
  }

  // Makes room for size bytes. The room is not cleared: every byte handed
  // out has been stored whole.
  void Reserve(std::size_t size) {
    if (capacity_ >= size) return;
    const std::size_t capacity = std::max({std::size_t{64}, 2 * capacity_, size});
    auto bytes = MakeUniqueArrayForOverwrite<std::uint8_t>(capacity);
    // The whole bytes and the pending one, once any was stored.
    if (capacity_ > 0) std::memcpy(bytes.get(), bytes_.get(), used_ + 1);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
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
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::uint64_t pending_ = 0;  // bits of the byte at used_, the next one in bit pendingCount_
  int pendingCount_ = 0;       // 0 to 7 between calls
};

// What reading Golomb codewords of the range b (at least 2) by counting
// zeros needs, from bits that read most significant bit first.
struct BitScanCode {
  explicit BitScanCode(const MinimalBinaryRange& b)
      : width(static_cast<std::uint64_t>(b.width)),
        topShift(63 - width),
        range(b.range),
        longFrom(std::uint64_t{1} << 63 | std::uint64_t{b.shortCodewords} << (64 - width)),
        longBias((std::uint64_t{1} << (width - 1)) + b.shortCodewords),
        shortBiasPlus1((std::uint64_t{1} << (width - 1)) + 1) {}

  // The codeword that begins at the top of bits, read whether or not it is
  // all there: its length then tells.
  struct Codeword {
    std::uint64_t gapMinus1;  // its value - 2; its top bit set when the value is 1
    std::uint64_t length;     // the bits it takes; more than 64 when bits holds no 1
    std::uint64_t rest;       // the bits after it, moved to the top
  };

  // Without a branch: short or long is as good as random.
  Codeword Read(std::uint64_t bits) const {
    const std::uint64_t zeros = CountLeadingZeros(bits);
    const std::uint64_t fromOne = bits << (zeros & 63);
    // The 1 and the width bits after it: 2^width + a long offset, or
    // 2^width + twice a short one + the next codeword's first bit.
    const std::uint64_t top = fromOne >> topShift;
    // 2^(width - 1) + the offset, short or long.
    std::uint64_t biasedOffset = top >> 1;
    std::uint64_t length = zeros + width;
    ChooseLong(fromOne, top - longBias, biasedOffset, length);
    return {zeros * range + biasedOffset - shortBiasPlus1, length, bits << (length & 63)};
  }

  std::uint64_t width;
  std::uint64_t topShift;  // 63 - width
  std::uint64_t range;
  // A codeword's bits from its terminating 1 on are at least this when its
  // offset is long: the short offset is then not less than the number of
  // short codewords.
  std::uint64_t longFrom;
  std::uint64_t longBias;        // 2^(width - 1) + the number of short codewords
  std::uint64_t shortBiasPlus1;  // 2^(width - 1) + 1

 private:
  // 64 for no bits set.
  static std::uint64_t CountLeadingZeros(std::uint64_t bits) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Only where the processor counts zeros at once (ZELUTILS_LZCNT_TARGET),
    // without the clearing of the result that a compiler adds for older
    // processors.
    std::uint64_t zeros;
    asm("lzcnt %1, %0" : "=r"(zeros) : "r"(bits));
    return zeros;
#else
    return static_cast<std::uint64_t>(std::countl_zero(bits));
#endif
  }

  // When fromOne >= longFrom, the long offset and one more bit of length,
  // with a conditional move: a compiler may otherwise branch on a choice
  // that no predictor guesses.
  void ChooseLong(std::uint64_t fromOne, std::uint64_t longOffset, std::uint64_t& offset,
                  std::uint64_t& length) const {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The carry is set when the offset is short: length + 1 - carry.
    asm("cmp %[longFrom], %[fromOne]\n\t"
        "cmovae %[longOffset], %[offset]\n\t"
        "sbb $-1, %[length]"
        : [offset] "+r"(offset), [length] "+r"(length)
        : [fromOne] "r"(fromOne), [longFrom] "rm"(longFrom), [longOffset] "r"(longOffset)
        : "cc");
#else
    const bool isLong = fromOne >= longFrom;
    offset = isLong ? longOffset : offset;
    length += isLong ? 1 : 0;
#endif
  }
};

// Where a reading by counting zeros stands in a copy of the input whose
// bits are reversed.
struct BitScanState {
  // Buffers at least kBitsAfterRefill bits, moving r on by at most
  // kMostBytesPerRefill bytes; the kBytesLoaded bytes there must exist.
  void Refill() {
    bits |= ahead >> count;
    r += (63 - count) >> 3;
    count |= kBitsAfterRefill;
    ahead = LoadBigEndian64(r);
  }

  static constexpr std::uint64_t kBitsAfterRefill = 56;
  static constexpr std::ptrdiff_t kMostBytesPerRefill = 7;
  static constexpr std::ptrdiff_t kBytesLoaded = 8;

  // The bits buffered, the next one in bit 63. Below them lie zeros or the
  // stream's next bits, which a refill ORs in again.
  std::uint64_t bits;
  std::uint64_t count;     // 0 to 63
  const unsigned char* r;  // where the bits buffered end
  std::uint64_t ahead;     // the eight bytes at r
  std::uint64_t at;        // the offset of the last gap taken
};

// Up to wanted codewords of code from s, one at a time with every check,
// the offsets they move to into offsets: a gap of at least 1 that keeps the
// offset below limit is taken. refused is set once a codeword is refused or
// is longer than the bits a refill gives; the read stops short, not
// refused, when a codeword needs a refill for which the piece, which ends
// at pieceEnd, has no bytes. Returns the number taken.
[[gnu::noinline]] ZELUTILS_LZCNT_TARGET inline std::uint32_t ReadGapsExactly(
    const BitScanCode& code, BitScanState& s, const unsigned char* pieceEnd, std::uint64_t limit,
    std::uint32_t wanted, std::uint64_t* offsets, bool& refused) {
  std::uint32_t n = 0;
  for (; n < wanted; ++n) {
    if (s.count < BitScanState::kBitsAfterRefill &&
        pieceEnd - s.r >= BitScanState::kMostBytesPerRefill + BitScanState::kBytesLoaded)
      s.Refill();
    const BitScanCode::Codeword word = code.Read(s.bits);
    if (word.length > s.count) {
      refused = s.count >= BitScanState::kBitsAfterRefill;
      break;
    }
    // 1 <= gap < limit - at in one unsigned comparison.
    if (word.gapMinus1 >= limit - s.at - 1) {
      refused = true;
      break;
    }
    s.bits = word.rest;
    s.count -= word.length;
    s.at += word.gapMinus1 + 1;
    offsets[n] = s.at;
  }
  return n;
}

// The bits of bytes[0] to bytes[count - 1], each byte's in reverse order,
// into to.
inline void CopyWithBitsReversed(const unsigned char* bytes, std::size_t count, unsigned char* to) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, bytes + i, sizeof eight);
    eight = ReverseBitsOfBytes(eight);
    std::memcpy(to + i, &eight, sizeof eight);
  }
  for (; i < count; ++i) to[i] = kReversedBytes[bytes[i]];
}

// Reads codewords from a ByteSource, which offers
//     static constexpr bool kMayReadAhead;
//     bool Fetch(std::uint8_t& byte);   // the next byte; false when the
//                                       // input has ended
// and, when it may read ahead,
//     int FetchUpTo(int n, std::uint64_t& bytes);  // up to n bytes that are
//                                                  // at hand (perhaps none),
//                                                  // the first in bits 0 to 7
// A source that may not read ahead is asked for a byte only when its first
// bit is needed. One that may is topped up with the bytes it has at hand,
// and asked to Fetch only when the bits buffered are not enough for the
// codeword being read: so every byte it was asked to Fetch is needed, and
// the bytes it gave too many are the last ones it handed over
// (UnneededBytes). Every read returns false once the input has ended or the
// bits read cannot be what a well-formed stream holds; the reader then stays
// failed.
template <typename ByteSource>
class PackedBitReader {
 public:
  explicit PackedBitReader(ByteSource& source) : source_(source) {}

  // Makes byte, read beforehand by the caller, the first byte of the input.
  void Preload(std::uint8_t byte) {
    buffered_ |= std::uint64_t{byte} << bufferedCount_;
    bufferedCount_ += 8;
  }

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
      const bool endsHere = buffered_ != 0;
      const std::int64_t run = endsHere ? std::countr_zero(buffered_) : bufferedCount_;
      // A reader that fetches byte by byte stops at the zero that is one
      // too many.
      if (zeros + static_cast<std::uint64_t>(run) > maxZeros)
        return Fail(static_cast<std::int64_t>(maxZeros - zeros) + 1);
      zeros += static_cast<std::uint64_t>(run);
      if (endsHere) {
        Consume(run + 1);
        n = static_cast<std::uint32_t>(zeros) + 1;
        return true;
      }
      Consume(run);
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
    if (lengthPart > 32) return Fail(0);
    const int bits = static_cast<int>(lengthPart) - 1;
    std::uint32_t rest = 0;
    if (!TakeMsbFirst(bits, rest)) return false;
    n = (std::uint32_t{1} << bits) + rest;
    return true;
  }

  // A Golomb codeword for the parameter b >= 1; fails when its value would
  // exceed maxValue (>= 1).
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
    if (value > maxValue) return Fail(0);
    n = static_cast<std::uint32_t>(value);
    return true;
  }

  // Golomb codewords for the parameter b, read straight from the bytes of a
  // source in memory while eight of them are left to load when bits are
  // needed, each codeword is whole among the bits buffered and accept(value)
  // takes it (returns true). Returns the number taken, at most most; a
  // codeword that accept refuses, or that is not all there, stays unread for
  // Golomb to read. A refill loads eight bytes at once and keeps the bits
  // after the buffered ones, which the next load supplies again at the same
  // place.
  template <typename Accept>
  std::uint32_t GolombRun(const GolombParameter& b, const GolombOffsetTable& offsets,
                          std::uint32_t most, Accept accept) {
    static_assert(ByteSource::kMayReadAhead);
    if (failed_) return 0;
    const unsigned char* next = source_.Next();
    const unsigned char* const end = source_.End();
    std::uint64_t bits = buffered_;
    std::int64_t count = bufferedCount_;
    const std::uint32_t range = b.range.range;
    std::uint32_t taken = 0;
    auto refill = [&] {
      bits |= LoadLittleEndian64(next) << count;
      next += (63 - count) >> 3;
      count |= 56;
    };
    while (taken < most) {
      // Refilling only when half the bits are used keeps the load off the
      // path from one codeword to the next.
      if (count < 32) {
        if (end - next < 8) break;
        refill();
      }
      int zeros = std::countr_zero(bits);
      if (zeros + 1 + offsets.width > count) {
        if (end - next < 8) break;
        refill();
        zeros = std::countr_zero(bits);
        if (zeros + 1 + offsets.width > count) break;
      }
      const std::uint32_t entry = offsets.Entry(bits >> (zeros + 1));
      const std::uint32_t value =
          static_cast<std::uint32_t>(zeros) * range + GolombOffsetTable::Offset(entry) + 1;
      if (!accept(value)) break;
      const int length = zeros + 1 + GolombOffsetTable::Width(entry);
      bits >>= length;
      count -= length;
      ++taken;
    }
    buffered_ = bits & ((std::uint64_t{1} << count) - 1);
    bufferedCount_ = count;
    source_.SkipTo(next);
    return taken;
  }

  // Golomb codewords for a parameter whose codewords a GolombCodewordTable
  // serves, read straight from the bytes of a source in memory, as
  // GolombRun reads them: one lookup per codeword, the bits refilled a group
  // of four codewords at a time from eight bytes loaded a group ahead, so
  // that no load and no bit scan lies on the path from one codeword to the
  // next. Returns the number taken, at most most. The first codeword that
  // accept refuses, that is not all among the bits buffered, or that comes
  // when fewer than 16 bytes are left to load or fewer than four values are
  // wanted, stays unread for GolombRun or Golomb to read.
  template <typename Accept>
  std::uint32_t GolombRunOfShortCodewords(const GolombCodewordTable& table, std::uint32_t most,
                                          Accept accept) {
    static_assert(ByteSource::kMayReadAhead);
    constexpr int kGroup = 4;
    static_assert(56 - kGroup * GolombCodewordTable::kBits >= 0);
    if (failed_) return 0;
    const unsigned char* next = source_.Next();
    const unsigned char* const end = source_.End();
    if (end - next < 16) return 0;
    std::uint64_t bits = buffered_;
    std::uint64_t count = static_cast<std::uint64_t>(bufferedCount_);
    std::uint64_t ahead = LoadLittleEndian64(next);
    std::uint32_t taken = 0;
    // Takes the codeword of value and length when accept takes the value.
    auto take = [&](std::uint32_t value, std::uint64_t length) {
      if (!accept(value)) return false;
      ++taken;
      bits >>= length;
      count -= length;
      return true;
    };
    // A codeword with a longer bucket part: past its zeros, the rest is a
    // codeword of bucket 0, which the table holds.
    auto takeLong = [&] {
      const auto zeros = static_cast<std::uint64_t>(std::countr_zero(bits));
      if (zeros >= count) return false;
      const std::uint32_t rest = table.Entry(bits >> zeros);
      const std::uint64_t length = zeros + GolombCodewordTable::Length(rest);
      return length <= count && take(static_cast<std::uint32_t>(zeros) * table.range +
                                         GolombCodewordTable::Value(rest),
                                     length);
    };
    // A group of codewords; false when the run ends in it.
    auto takeGroup = [&] {
      for (int k = 0; k < kGroup; ++k) {
        const std::uint32_t entry = table.Entry(bits);
        // The bits left after a long codeword may not hold the next one,
        // so the group ends with it.
        if (GolombCodewordTable::Length(entry) == 0) return takeLong();
        if (!take(GolombCodewordTable::Value(entry), GolombCodewordTable::Length(entry)))
          return false;
      }
      return true;
    };
    while (most - taken >= kGroup && end - next >= 16) {
      // The bits buffered end at next; ahead holds the eight bytes there.
      bits |= ahead << count;
      next += (63 - count) >> 3;
      count |= 56;
      ahead = LoadLittleEndian64(next);
      if (!takeGroup()) break;
    }
    buffered_ = bits & ((std::uint64_t{1} << count) - 1);
    bufferedCount_ = static_cast<std::int64_t>(count);
    source_.SkipTo(next);
    return taken;
  }

  // Golomb codewords for the range b (at least 2 and not 2^32), read
  // straight from the bytes of a source in memory as gaps: a codeword of
  // value g moves offset on by g - 1, and is taken when g >= 2 and the new
  // offset stays below limit; sink(offset) then hears of it. Returns the
  // number taken, at most most; the first codeword refused, or not all
  // among the bits buffered when fewer than 16 bytes are left, stays unread
  // for Golomb to read.
  // No table: the bytes are read from a copy whose bits are reversed, so
  // that the stream reads most significant bit first, and a codeword's
  // bucket is its count of leading zeros, its offset the bits after them as
  // a number (BitScanCode).
  template <typename Sink>
  ZELUTILS_LZCNT_TARGET std::uint32_t GolombGapsByBitScan(const MinimalBinaryRange& b,
                                                          std::uint32_t most, std::uint64_t& offset,
                                                          std::uint64_t limit, Sink& sink) {
    static_assert(ByteSource::kMayReadAhead);
    if (failed_ || b.width == 0) return 0;
    const BitScanCode code(b);
    // A refill buffers at least 56 bits: room for four codewords of a
    // narrow code but for the rarest long buckets, for fewer wider ones.
    if (code.width <= 10) return GapsByBitScan<4>(code, most, offset, limit, sink);
    if (code.width <= 14) return GapsByBitScan<3>(code, most, offset, limit, sink);
    return GapsByBitScan<2>(code, most, offset, limit, sink);
  }

  // True once a read has failed.
  bool Failed() const { return failed_; }

  // The whole bytes at the end of what the source handed over that a reader
  // fetching byte by byte would not have fetched: none of their bits was
  // needed, up to the end of the last codeword or up to the bit at which
  // the input proved damaged.
  std::size_t UnneededBytes() const {
    return static_cast<std::size_t>((bufferedCount_ - neededBeyond_) / 8);
  }

 private:
  // GolombGapsByBitScan with groups of kGroup codewords per refill. A
  // group is read without a check per codeword, and taken when every
  // codeword lay among the bits buffered, none had the value 1 and the
  // last offset stays below limit; else it is read again one codeword at a
  // time with every check, up to the first that is refused. The sink hears
  // of each group as soon as it is taken: its stores then overlap with the
  // reading of the next group.
  template <std::uint32_t kGroup, typename Sink>
  ZELUTILS_LZCNT_TARGET std::uint32_t GapsByBitScan(const BitScanCode& code, std::uint32_t most,
                                                    std::uint64_t& offset, std::uint64_t limit,
                                                    Sink& sink) {
    constexpr std::ptrdiff_t kBytesAtPieceStart = 16;
    // The reversed copy is made a piece at a time, of about the bytes the
    // codewords wanted take.
    constexpr std::ptrdiff_t kMostPieceBytes = 2048;
    const unsigned char* next = source_.Next();
    const unsigned char* const end = source_.End();
    BitScanState s{ReverseBits64(buffered_), static_cast<std::uint64_t>(bufferedCount_), nullptr, 0,
                   offset};
    Sink out = sink;
    std::uint32_t taken = 0;
    alignas(8) unsigned char reversed[kMostPieceBytes];
    bool refused = false;
    // The next up to wanted (at most kGroup) codewords by ReadGapsExactly,
    // handed on; false when fewer were taken.
    auto readExactly = [&](const unsigned char* pieceEnd, std::uint32_t wanted) {
      BitScanState exact = s;
      std::uint64_t exactOffsets[kGroup];
      const std::uint32_t n =
          ReadGapsExactly(code, exact, pieceEnd, limit, wanted, exactOffsets, refused);
      s = exact;
      for (std::uint32_t i = 0; i < n; ++i) out(exactOffsets[i]);
      taken += n;
      return n == wanted;
    };
    while (!refused && taken < most && end - next >= kBytesAtPieceStart) {
      const std::ptrdiff_t bytesWanted =
          kBytesAtPieceStart +
          static_cast<std::ptrdiff_t>(std::uint64_t{most - taken} * (code.width + 4) / 8);
      const std::ptrdiff_t pieceBytes = std::min({end - next, kMostPieceBytes, bytesWanted});
      CopyWithBitsReversed(next, static_cast<std::size_t>(pieceBytes), reversed);
      const unsigned char* const pieceEnd = reversed + pieceBytes;
      s.r = reversed;
      s.ahead = LoadBigEndian64(s.r);
      for (bool going = true; going && taken < most;) {
        const std::ptrdiff_t groups = std::min(
            std::ptrdiff_t{(most - taken) / kGroup},
            (pieceEnd - s.r - BitScanState::kBytesLoaded) / BitScanState::kMostBytesPerRefill);
        if (groups == 0) {
          going = readExactly(pieceEnd, std::min(most - taken, kGroup));
          continue;
        }
        for (std::ptrdiff_t g = 0; g < groups; ++g) {
          s.Refill();
          const BitScanState before = s;
          std::uint64_t offsets[kGroup];
          std::uint64_t tooShort = 0;
#pragma GCC unroll 4
          for (std::uint32_t k = 0; k < kGroup; ++k) {
            const BitScanCode::Codeword word = code.Read(s.bits);
            s.bits = word.rest;
            s.count -= word.length;
            tooShort |= word.gapMinus1;
            s.at += word.gapMinus1 + 1;
            offsets[k] = s.at;
          }
          // count is signed here, so that a group longer than the bits
          // buffered shows, as does a value of 1 in tooShort.
          if (static_cast<std::int64_t>(s.count | tooShort) >= 0 && s.at < limit) {
#pragma GCC unroll 4
            for (std::uint32_t k = 0; k < kGroup; ++k) out(offsets[k]);
            taken += kGroup;
          } else {
            // The bytes the rest of the groups may take are counted anew:
            // this one may have taken more than a refill.
            s = before;
            going = readExactly(pieceEnd, kGroup);
            break;
          }
        }
      }
      next += s.r - reversed;
    }
    buffered_ = ReverseBits64(s.bits) & ((std::uint64_t{1} << s.count) - 1);
    bufferedCount_ = static_cast<std::int64_t>(s.count);
    source_.SkipTo(next);
    offset = s.at;
    sink = out;
    return taken;
  }

  // Fails; a reader fetching byte by byte would have looked at the next
  // lookedAt bits before it knew.
  bool Fail(std::int64_t lookedAt) {
    failed_ = true;
    neededBeyond_ = lookedAt;
    return false;
  }

  // The common case of Golomb from a source that may read ahead: the whole
  // codeword, with the bit after a short one, is buffered. The bucket is
  // found with one bit scan and the short or long offset chosen without a
  // branch. False, without taking anything, when the codeword is not all
  // there or b is 1; false and failed when its value exceeds maxValue.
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
    const int length = unary + shortWidth + (isLong ? 1 : 0);
    if (value > maxValue) {
      // The unary part alone may already be too long.
      const std::uint32_t maxZeros = (maxValue - 1) / b.range;
      return Fail(static_cast<std::uint32_t>(zeros) > maxZeros ? std::int64_t{maxZeros} + 1
                                                               : length);
    }
    Consume(length);
    n = static_cast<std::uint32_t>(value);
    return true;
  }

  // Tops the buffered bits up with as many whole bytes as fit and the
  // source has at hand.
  void TopUp() {
    std::uint64_t bytes = 0;
    const int got = source_.FetchUpTo(static_cast<int>((63 - bufferedCount_) / 8), bytes);
    buffered_ |= bytes << bufferedCount_;
    bufferedCount_ += 8 * got;
  }

  // Makes at least width (at most 32) bits buffered.
  bool Fill(int width) {
    if (failed_) return false;
    if (bufferedCount_ >= width) return true;
    if constexpr (ByteSource::kMayReadAhead) TopUp();
    while (bufferedCount_ < width) {
      std::uint8_t byte = 0;
      if (!source_.Fetch(byte)) return Fail(bufferedCount_);
      buffered_ |= std::uint64_t{byte} << bufferedCount_;
      bufferedCount_ += 8;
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
  std::int64_t neededBeyond_ = 0;  // after a failure: bits past the position that it needed
  bool failed_ = false;
};

// The bytes of an array in memory, for a PackedBitReader that may take
// several at once.
class MemoryBytes {
 public:
  static constexpr bool kMayReadAhead = true;

  MemoryBytes(const unsigned char* bytes, std::size_t size) : next_(bytes), end_(bytes + size) {}

  // The first byte not handed over yet.
  const unsigned char* Next() const { return next_; }
  // One past the last byte.
  const unsigned char* End() const { return end_; }
  // Hands over the bytes before next (between Next() and End()).
  void SkipTo(const unsigned char* next) { next_ = next; }

  bool Fetch(std::uint8_t& byte) {
    if (next_ == end_) return false;
    byte = *next_++;
    return true;
  }

  int FetchUpTo(int n, std::uint64_t& bytes) {
    bytes = 0;
    if (end_ - next_ >= 8) {
      // One load of eight bytes, of which the first n count.
      bytes = LoadLittleEndian64(next_);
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
