// SPDX-License-Identifier: MIT
// Compression of a dynamic bitset into the codec's form, and its expansion
// from the codec's buffer or from a stream.
//
// Both directions go through the word-at-a-time writer and reader of
// packed_bits.h, which produce and consume exactly the bytes that the codes
// of setcodec.h would write bit by bit into this buffer.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "rwstream/vstream.h"
#include "zelutils/assertion.h"
#include "zelutils/chunk_bits.h"
#include "zelutils/dynbset.h"
#include "zelutils/packed_bits.h"
#include "zelutils/setcodec.h"

namespace zel {
namespace {

constexpr AssertionArea kArea{"zelutils\\setcodec"};

using detail::GolombParameter;
using detail::PackedBitReader;
using detail::PackedBitWriter;

constexpr std::int64_t kBitsPerChunk = TDynamicBitset::BitsPerChunk;
// One past the last chunk of the position range: chunk 2^26 - 1 holds
// position 2147483647.
constexpr std::int64_t kChunkLimit = std::int64_t{1} << 26;

// The Golomb parameter for numBitsOn positions from firstPos to lastPos:
// about ln 2 times the mean distance, which keeps the unary parts short.
std::uint32_t ChooseGolombParameter(std::int64_t firstPos, std::int64_t lastPos,
                                    std::uint32_t numBitsOn) {
  const double b =
      static_cast<double>(lastPos - firstPos) * 0.6931471805599453 / static_cast<double>(numBitsOn);
  const auto truncated = static_cast<std::uint32_t>(b);
  return truncated == 0 ? 1 : truncated;
}

std::int64_t FirstSetPosition(const std::uint32_t* chunks, std::uint32_t count,
                              std::int64_t firstBit) {
  for (std::uint32_t i = 0; i < count; ++i)
    if (chunks[i] != 0)
      return firstBit + std::int64_t{i} * kBitsPerChunk + std::countr_zero(chunks[i]);
  return -1;
}

std::int64_t LastSetPosition(const std::uint32_t* chunks, std::uint32_t count,
                             std::int64_t firstBit) {
  for (std::uint32_t i = count; i-- > 0;)
    if (chunks[i] != 0)
      return firstBit + std::int64_t{i} * kBitsPerChunk + 31 - std::countl_zero(chunks[i]);
  return -1;
}

// Bounds of TDynamicBitset::uncompressedsize() that cost a pass without
// branches: each chunk takes at most 5 bytes there, and a chunk that equals
// neither neighbour stands alone and takes at least 4.
std::uint64_t UncompressedSizeAtMost(std::uint32_t count) { return 9 + 5 * std::uint64_t{count}; }

bool UncompressedSizeIsAtLeast(const std::uint32_t* chunks, std::uint32_t count,
                               std::uint64_t bytes) {
  if (count < 2) return 9 + 4 * std::uint64_t{count} >= bytes;
  std::uint64_t alone = (chunks[0] != chunks[1]) + (chunks[count - 1] != chunks[count - 2]);
  constexpr std::uint32_t kBlock = 4096;
  for (std::uint32_t first = 1; first + 1 < count; first += kBlock) {
    if (9 + 4 * alone >= bytes) return true;
    const std::uint32_t end = std::min(count - 1, first + kBlock);
    std::uint32_t inBlock = 0;
    for (std::uint32_t i = first; i < end; ++i)
      inBlock +=
          static_cast<std::uint32_t>((chunks[i] != chunks[i - 1]) & (chunks[i] != chunks[i + 1]));
    alone += inBlock;
  }
  return 9 + 4 * alone >= bytes;
}

// What the header of a form says about the window.
struct FormWindow {
  bool lowerValue = false;
  bool upperValue = false;
  std::int64_t lowerLimit = 0;  // chunk index of the first stored chunk
  std::int64_t size = 0;        // stored chunks
};

// Decodes one form: onWindow(const FormWindow&) builds the window, then
// onPosition(pos) is called for each set position, in increasing order and
// inside the window. Returns false at the first sign that the bits cannot be
// a form (a window that ends past chunk index chunkLimit among them), or
// when the input ends early.
template <typename Source, typename OnWindow, typename OnPosition>
bool DecodeForm(PackedBitReader<Source>& in, std::int64_t chunkLimit, OnWindow onWindow,
                OnPosition onPosition) {
  FormWindow window;
  std::uint32_t bit = 0;
  if (!in.Take(1, bit)) return false;
  if (bit == 0) {
    std::uint32_t values = 0;
    if (!in.Take(2, values)) return false;
    window.lowerValue = (values & 1) != 0;
    window.upperValue = (values & 2) != 0;
  }
  std::uint32_t firstBitPlus1 = 0;
  std::uint32_t maxBitsPlus1 = 0;
  std::uint32_t countPlus1 = 0;
  if (!in.Delta(firstBitPlus1) || !in.Delta(maxBitsPlus1) || !in.Delta(countPlus1)) return false;
  window.lowerLimit = (std::int64_t{firstBitPlus1} - 1) / kBitsPerChunk;
  window.size = (std::int64_t{maxBitsPlus1} - 1 + kBitsPerChunk - 1) / kBitsPerChunk;
  if (window.lowerLimit + window.size > chunkLimit) return false;
  const std::uint32_t numBitsOn = countPlus1 - 1;
  if (numBitsOn > window.size * kBitsPerChunk) return false;
  onWindow(window);
  if (numBitsOn == 0) return true;

  const std::int64_t windowBegin = window.lowerLimit * kBitsPerChunk;
  const std::int64_t windowEnd = (window.lowerLimit + window.size) * kBitsPerChunk;
  std::uint32_t firstPosPlus1 = 0;
  if (!in.Delta(firstPosPlus1)) return false;
  std::int64_t pos = std::int64_t{firstPosPlus1} - 1;
  if (pos < windowBegin || pos >= windowEnd) return false;
  onPosition(pos);
  if (numBitsOn == 1) return true;

  std::uint32_t b = 0;
  if (!in.Delta(b)) return false;
  const GolombParameter range(b);
  for (std::uint32_t i = 1; i < numBitsOn; ++i) {
    // A coded gap is the distance + 1: at least 2, and it may not leave the
    // window.
    std::uint32_t gap = 0;
    if (!in.Golomb(range, static_cast<std::uint32_t>(windowEnd - pos), gap) || gap < 2)
      return false;
    pos += gap - 1;
    onPosition(pos);
  }
  return true;
}

// The first byte that the caller has already read, then the stream's bytes,
// each read when it is asked for.
class StreamBytes {
 public:
  static constexpr bool kMayReadAhead = false;

  StreamBytes(rw::RWvistream& stream, unsigned char readAhead)
      : stream_(stream), readAhead_(readAhead) {}
  bool Fetch(std::uint8_t& byte) {
    if (!readAheadTaken_) {
      readAheadTaken_ = true;
      byte = readAhead_;
      return true;
    }
    unsigned char next = 0;
    stream_ >> next;
    if (stream_.fail()) return false;
    byte = next;
    return true;
  }

 private:
  rw::RWvistream& stream_;
  unsigned char readAhead_;
  bool readAheadTaken_ = false;
};

}  // namespace

bool TDynsetCodec::Compress(const TDynamicBitset& bs) {
  Rewind();
  const std::uint32_t* const chunks = bs.Chunks;
  const std::uint32_t size = bs.Size;
  const std::int64_t firstBit = std::int64_t{bs.LowerLimit} * kBitsPerChunk;
  const std::int64_t maxBits = std::int64_t{size} * kBitsPerChunk;
  const std::uint64_t ones = detail::CountOnes(chunks, size);
  kArea.Check(ones <= static_cast<std::uint64_t>(maxBits), "numBitsOn<=maxbits");
  const auto numBitsOn = static_cast<std::uint32_t>(ones);

  PackedBitWriter out;
  if (!bs.LowerValue && !bs.UpperValue)
    out.Append(1, 1);
  else
    out.Append((bs.LowerValue ? 2u : 0u) | (bs.UpperValue ? 4u : 0u), 3);
  out.Delta(static_cast<std::uint32_t>(firstBit + 1));
  out.Delta(static_cast<std::uint32_t>(maxBits + 1));
  out.Delta(numBitsOn + 1);

  if (numBitsOn >= 1) {
    const std::int64_t firstPos = FirstSetPosition(chunks, size, firstBit);
    kArea.Check(firstPos != -1, "firstPos!=-1");
    out.Delta(static_cast<std::uint32_t>(firstPos + 1));

    if (numBitsOn >= 2) {
      const std::int64_t lastPos = LastSetPosition(chunks, size, firstBit);
      kArea.Check(lastPos != -1, "lastPos!=-1");
      const std::uint32_t b = ChooseGolombParameter(firstPos, lastPos, numBitsOn);
      out.Delta(b);

      // The form does not pay once its completed bytes pass
      // uncompressedsize() after some gap. They only grow, so that happens
      // exactly when they pass it after the last gap; the walk stops early
      // only where no window could pay, and the exact figure is computed
      // only when the cheap bounds cannot decide.
      const std::uint64_t hopeless = UncompressedSizeAtMost(size);
      const GolombParameter parameter(b);
      std::int64_t prev = firstPos;
      // The set bits are listed a block of chunks at a time.
      constexpr std::uint32_t kBlockChunks = 256;
      std::uint32_t offsets[kBlockChunks * 32 + detail::kListOnesSlack];
      for (std::uint32_t block = 0; block < size; block += kBlockChunks) {
        const std::size_t listed =
            detail::ListOnes(chunks + block, std::min(kBlockChunks, size - block), offsets);
        // The offsets become the coded gaps in place: distance + 1.
        const std::int64_t blockBit = firstBit + std::int64_t{block} * kBitsPerChunk;
        std::size_t gaps = 0;
        for (std::size_t i = 0; i < listed; ++i) {
          const std::int64_t pos = blockBit + offsets[i];
          if (pos == firstPos) continue;
          offsets[gaps++] = static_cast<std::uint32_t>(pos - prev + 1);
          prev = pos;
        }
        out.GolombRun(offsets, gaps, parameter);
        if (out.CompletedBytes() > hopeless) return false;
      }
      kArea.Check(prev == lastPos, "nextbit==lastPos");
      const std::uint64_t formBytes = out.CompletedBytes();
      if (!UncompressedSizeIsAtLeast(chunks, size, formBytes) && formBytes > bs.uncompressedsize())
        return false;
    }
  }

  // The form stays in a buffer trimmed to the current byte, positioned
  // after its last bit, as if every bit had gone through EncodeBit.
  const std::size_t bits = out.BitCount();
  const std::span<const std::uint8_t> bytes = out.Finish();
  const auto completed = static_cast<std::uint32_t>(bits / 8);
  SetBufsize(completed + 1);
  std::memcpy(Buffer.get(), bytes.data(), bytes.size());
  if (bytes.size() == completed) Buffer[completed] = 0;
  BytePos = completed;
  BitMask = static_cast<unsigned char>(1u << (bits % 8));
  kArea.Check(Buffer[0] != 0, "Buffer[0]!=0");
  return true;
}

template <typename Reader>
bool TDynsetCodec::Expand(Reader& in, TDynamicBitset& bs, std::int64_t chunkLimit) {
  bs.reset();
  // The window is cleared once and each chunk that holds positions is
  // stored once, in order: the one being filled is held in `current`.
  FormWindow window;
  std::uint32_t current = 0;
  std::uint32_t currentIndex = 0;
  const bool complete = DecodeForm(
      in, chunkLimit,
      [&](const FormWindow& w) {
        window = w;
        bs.LowerLimit = static_cast<std::uint32_t>(w.lowerLimit);
        if (w.size > 0) bs.AllocateClearedWindow(static_cast<std::uint32_t>(w.size));
      },
      [&](std::int64_t pos) {
        const auto index = static_cast<std::uint32_t>(pos / kBitsPerChunk - window.lowerLimit);
        if (index != currentIndex) {
          bs.Chunks[currentIndex] = current;
          currentIndex = index;
          current = 0;
        }
        current |= std::uint32_t{1} << (pos % kBitsPerChunk);
      });
  if (!complete) {
    bs.reset();
    return false;
  }
  if (bs.Size > 0) bs.Chunks[currentIndex] = current;
  bs.LowerValue = window.lowerValue;
  bs.UpperValue = window.upperValue;
  return true;
}

void TDynsetCodec::Uncompress(TDynamicBitset& bs) {
  detail::MemoryBytes source(Buffer.get(), Bufsize);
  PackedBitReader<detail::MemoryBytes> in(source);
  Expand(in, bs, kChunkLimit);
}

rw::RWvistream& TDynsetCodec::LoadFrom(rw::RWvistream& is, unsigned char readAhead,
                                       TDynamicBitset& bs) {
  return LoadFrom(is, readAhead, bs, static_cast<std::uint32_t>(kChunkLimit));
}

rw::RWvistream& TDynsetCodec::LoadFrom(rw::RWvistream& is, unsigned char readAhead,
                                       TDynamicBitset& bs, std::uint32_t chunkLimit) {
  kArea.Check(readAhead != 0, "readAhead!=0");
  StreamBytes source(is, readAhead);
  PackedBitReader<StreamBytes> in(source);
  if (!Expand(in, bs, std::min<std::int64_t>(chunkLimit, kChunkLimit)))
    is.clear(is.rdstate() | rw::kFailBit);
  return is;
}

rw::RWvistream& TDynsetCodec::LoadFrom(rw::RWvistream& is, TDynamicBitset& bs) {
  unsigned char first = 0;
  is >> first;
  if (is.fail() || first == 0) {
    bs.reset();
    is.clear(is.rdstate() | rw::kFailBit);
    return is;
  }
  return LoadFrom(is, first, bs);
}

}  // namespace zel
