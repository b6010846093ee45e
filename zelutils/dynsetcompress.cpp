// Compression of a dynamic bitset into the codec's form, and its expansion
// from the codec's buffer or from a stream.
//
// Both directions go through the word-at-a-time writer and reader of
// packed_bits.h, which produce and consume exactly the bytes that the codes
// of setcodec.h would write bit by bit into this buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rwstream/vstream.h"
#include "zelutils/assertion.h"
#include "zelutils/dynbset.h"
#include "zelutils/packed_bits.h"
#include "zelutils/setcodec.h"

namespace zel {
namespace {

constexpr AssertionArea kArea{"zelutils\\setcodec"};

using detail::MinimalBinaryRange;
using detail::PackedBitReader;
using detail::PackedBitWriter;

constexpr std::int64_t kBitsPerChunk = TDynamicBitset::BitsPerChunk;
// One past the last chunk of the position range: chunk 2^26 - 1 holds
// position 2147483647.
constexpr std::int64_t kChunkLimit = std::int64_t{1} << 26;

// The Golomb parameter for numBitsOn positions from firstPos to lastPos:
// about ln 2 times the mean distance, which keeps the unary parts short.
std::uint32_t GolombParameter(std::int64_t firstPos, std::int64_t lastPos,
                              std::uint32_t numBitsOn) {
  const double b =
      static_cast<double>(lastPos - firstPos) * 0.6931471805599453 / static_cast<double>(numBitsOn);
  const auto truncated = static_cast<std::uint32_t>(b);
  return truncated == 0 ? 1 : truncated;
}

// Calls visit(position) for each set bit of chunks, in increasing order,
// until visit returns false; returns false if it did.
template <typename Visit>
bool ForEachSetPosition(const std::uint32_t* chunks, std::uint32_t count, std::int64_t firstBit,
                        Visit visit) {
  for (std::uint32_t i = 0; i < count; ++i) {
    for (std::uint32_t bits = chunks[i]; bits != 0; bits &= bits - 1) {
      const std::int64_t pos = firstBit + std::int64_t{i} * kBitsPerChunk + std::countr_zero(bits);
      if (!visit(pos)) return false;
    }
  }
  return true;
}

std::int64_t LastSetPosition(const std::uint32_t* chunks, std::uint32_t count,
                             std::int64_t firstBit) {
  for (std::uint32_t i = count; i-- > 0;)
    if (chunks[i] != 0)
      return firstBit + std::int64_t{i} * kBitsPerChunk + 31 - std::countl_zero(chunks[i]);
  return -1;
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
// a form, or when the input ends early.
template <typename Source, typename OnWindow, typename OnPosition>
bool DecodeForm(PackedBitReader<Source>& in, OnWindow onWindow, OnPosition onPosition) {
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
  if (window.lowerLimit + window.size > kChunkLimit) return false;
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
  const MinimalBinaryRange range(b);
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

// Bytes of the codec's own buffer, up to its end.
class BufferBytes {
 public:
  BufferBytes(const unsigned char* bytes, std::uint32_t size) : next_(bytes), end_(bytes + size) {}
  bool Fetch(std::uint8_t& byte) {
    if (next_ == end_) return false;
    byte = *next_++;
    return true;
  }

 private:
  const unsigned char* next_;
  const unsigned char* end_;
};

// The first byte that the caller has already read, then the stream's bytes,
// each read when it is asked for.
class StreamBytes {
 public:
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
  const std::uint32_t sizeLimit = bs.uncompressedsize();
  const std::uint32_t* const chunks = bs.Chunks;
  const std::uint32_t size = bs.Size;
  const std::int64_t firstBit = std::int64_t{bs.LowerLimit} * kBitsPerChunk;
  const std::int64_t maxBits = std::int64_t{size} * kBitsPerChunk;

  std::uint64_t ones = 0;
  for (std::uint32_t i = 0; i < size; ++i)
    ones += static_cast<std::uint64_t>(std::popcount(chunks[i]));
  const auto numBitsOn = static_cast<std::uint32_t>(ones);
  kArea.Check(ones <= static_cast<std::uint64_t>(maxBits), "numBitsOn<=maxbits");

  PackedBitWriter out;
  if (!bs.LowerValue && !bs.UpperValue)
    out.Append(1, 1);
  else
    out.Append((bs.LowerValue ? 2u : 0u) | (bs.UpperValue ? 4u : 0u), 3);
  out.Delta(static_cast<std::uint32_t>(firstBit + 1));
  out.Delta(static_cast<std::uint32_t>(maxBits + 1));
  out.Delta(numBitsOn + 1);

  if (numBitsOn >= 1) {
    std::int64_t firstPos = -1;
    ForEachSetPosition(chunks, size, firstBit, [&](std::int64_t pos) {
      firstPos = pos;
      return false;
    });
    kArea.Check(firstPos != -1, "firstPos!=-1");
    out.Delta(static_cast<std::uint32_t>(firstPos + 1));

    if (numBitsOn >= 2) {
      const std::int64_t lastPos = LastSetPosition(chunks, size, firstBit);
      kArea.Check(lastPos != -1, "lastPos!=-1");
      const std::uint32_t b = GolombParameter(firstPos, lastPos, numBitsOn);
      out.Delta(b);

      const MinimalBinaryRange range(b);
      std::int64_t prev = firstPos;
      const bool paid = ForEachSetPosition(chunks, size, firstBit, [&](std::int64_t pos) {
        if (pos == firstPos) return true;
        out.Golomb(static_cast<std::uint32_t>(pos - prev + 1), range);
        prev = pos;
        return out.CompletedBytes() <= sizeLimit;
      });
      if (!paid) return false;
      kArea.Check(prev == lastPos, "nextbit==lastPos");
    }
  }

  // The form stays in a buffer trimmed to the current byte, positioned
  // after its last bit, as if every bit had gone through EncodeBit.
  const std::size_t bits = out.BitCount();
  const std::vector<std::uint8_t>& bytes = out.Finish();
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
bool TDynsetCodec::Expand(Reader& in, TDynamicBitset& bs) {
  bs.reset();
  FormWindow window;
  const bool complete = DecodeForm(
      in,
      [&](const FormWindow& w) {
        window = w;
        bs.LowerLimit = static_cast<std::uint32_t>(w.lowerLimit);
        // The upper value is still 0, so the new chunks are all clear.
        if (w.size > 0) bs.GrowUpper(static_cast<std::uint32_t>(w.size));
      },
      [&](std::int64_t pos) {
        const std::int64_t index = pos / kBitsPerChunk - window.lowerLimit;
        bs.Chunks[index] |= std::uint32_t{1} << (pos % kBitsPerChunk);
      });
  if (!complete) {
    bs.reset();
    return false;
  }
  bs.LowerValue = window.lowerValue;
  bs.UpperValue = window.upperValue;
  return true;
}

void TDynsetCodec::Uncompress(TDynamicBitset& bs) {
  BufferBytes source(Buffer.get(), Bufsize);
  PackedBitReader<BufferBytes> in(source);
  Expand(in, bs);
}

rw::RWvistream& TDynsetCodec::LoadFrom(rw::RWvistream& is, unsigned char readAhead,
                                       TDynamicBitset& bs) {
  kArea.Check(readAhead != 0, "readAhead!=0");
  StreamBytes source(is, readAhead);
  PackedBitReader<StreamBytes> in(source);
  if (!Expand(in, bs)) is.clear(is.rdstate() | rw::kFailBit);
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
