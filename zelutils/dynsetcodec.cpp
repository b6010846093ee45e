// SPDX-License-Identifier: MIT
// The codec's bit buffer: packing, growth, copying, and the compressed form
// that it holds (written and read in stored_form.cpp).
#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "rwstream/vstream.h"
#include "zelutils/assertion.h"
#include "zelutils/bitset_limits.h"
#include "zelutils/checked_allocation.h"
#include "zelutils/dynbset.h"
#include "zelutils/packed_bits.h"
#include "zelutils/setcodec.h"
#include "zelutils/stored_form.h"
#include "zelutils/stream_state.h"

namespace zel {
namespace {

constexpr AssertionArea kArea{"zelutils\\setcodec"};

// The first growth step, and the least one after it.
constexpr std::uint32_t kGrowthStep = 1024;

std::unique_ptr<unsigned char[]> AllocateBytes(std::uint32_t n) {
  return detail::MakeUniqueArrayForOverwrite<unsigned char>(n);
}

}  // namespace

TDynsetCodec::TDynsetCodec() : Buffer(AllocateBytes(1)), Bufsize(1) {}

TDynsetCodec::TDynsetCodec(const TDynsetCodec& rhs) : TBitEncoder(), TBitDecoder() {
  CopyFrom(rhs);
}

TDynsetCodec& TDynsetCodec::operator=(const TDynsetCodec& rhs) {
  if (&rhs != this) {
    Buffer.reset();
    CopyFrom(rhs);
  }
  return *this;
}

TDynsetCodec::~TDynsetCodec() = default;

void TDynsetCodec::CopyFrom(const TDynsetCodec& rhs) {
  BitMask = rhs.BitMask;
  BytePos = rhs.BytePos;
  Bufsize = rhs.Bufsize;
  Buffer = AllocateBytes(Bufsize);
  std::memcpy(Buffer.get(), rhs.Buffer.get(), Bufsize);
}

void TDynsetCodec::SetBufsize(std::uint32_t newSize) {
  kArea.Check(newSize > BytePos, "newSize>BytePos");
  auto resized = AllocateBytes(newSize);
  std::memcpy(resized.get(), Buffer.get(), std::min(Bufsize, newSize));
  Buffer = std::move(resized);
  Bufsize = newSize;
}

void TDynsetCodec::Grow() {
  const std::uint32_t room = 0xFFFFFFFF - Bufsize;
  kArea.Check(room > 0, "Bufsize<4294967295");
  SetBufsize(Bufsize + std::min(room, std::max(kGrowthStep, Bufsize / 2)));
}

void TDynsetCodec::EncodeBit(int bit) {
  // Only a read past the end leaves the position outside the buffer.
  if (BytePos >= Bufsize) Grow();
  // The first bit of a byte clears the rest of it, so that the unused high
  // bits of a form's last byte are 0.
  unsigned char& byte = Buffer[BytePos];
  if (BitMask == 1) byte = 0;
  byte = static_cast<unsigned char>(bit != 0 ? byte | BitMask : byte & ~BitMask);
  BitMask = static_cast<unsigned char>(BitMask << 1);
  if (BitMask == 0) {
    BitMask = 1;
    if (++BytePos == Bufsize) Grow();
  }
}

std::uint32_t TDynsetCodec::DecodeBit(int n) {
  std::uint32_t bits = 0;
  for (int i = 0; i < n; ++i) {
    if (BitMask == 0) {
      BitMask = 1;
      if (BytePos < Bufsize) ++BytePos;
    }
    const unsigned byte = BytePos < Bufsize ? Buffer[BytePos] : 0xFFu;
    bits = (bits << 1) | ((byte & BitMask) != 0 ? 1u : 0u);
    BitMask = static_cast<unsigned char>(BitMask << 1);
  }
  return bits;
}

std::uint32_t TDynsetCodec::binaryStoreSize() const noexcept {
  const std::uint32_t used = BitMask != 1 ? BytePos + 1 : BytePos;
  return std::min(used, Bufsize);
}

rw::RWvostream& TDynsetCodec::SaveOn(rw::RWvostream& os) const {
  kArea.Check(Buffer[0] != 0, "Buffer[0]!=0");
  return os.put(reinterpret_cast<const char*>(Buffer.get()), binaryStoreSize());
}

void TDynsetCodec::Rewind() noexcept {
  BytePos = 0;
  BitMask = 1;
}

bool TDynsetCodec::Compress(const TDynamicBitset& bs) {
  Rewind();
  detail::PackedBitWriter out;
  if (!detail::WriteCompressedForm(bs, out)) return false;
  Adopt(out);
  return true;
}

void TDynsetCodec::CompressPositions(std::span<const std::int32_t> positions) {
  TStoredWindow window;
  if (!positions.empty()) {
    kArea.Check(positions.front() >= 0, "pos>=0");
    constexpr std::int32_t kBitsPerChunk = TDynamicBitset::BitsPerChunk;
    window.lowerLimit = static_cast<std::uint32_t>(positions.front() / kBitsPerChunk);
    // Positions out of order are reported as such, not as a window that
    // ends before it starts.
    const auto last =
        static_cast<std::uint32_t>(std::max(positions.front(), positions.back()) / kBitsPerChunk);
    window.size = last - window.lowerLimit + 1;
  }
  CompressPositions(positions, window);
}

void TDynsetCodec::CompressPositions(std::span<const std::int32_t> positions,
                                     const TStoredWindow& window) {
  Rewind();
  detail::PackedBitWriter out;
  detail::WriteCompressedPositions(positions, window, out);
  Adopt(out);
}

void TDynsetCodec::Adopt(const detail::PackedBitWriter& out) {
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
}

void TDynsetCodec::Uncompress(TDynamicBitset& bs) {
  detail::ExpandCompressedForm({Buffer.get(), Bufsize}, bs);
}

rw::RWvistream& TDynsetCodec::LoadFrom(rw::RWvistream& is, unsigned char readAhead,
                                       TDynamicBitset& bs) {
  return LoadFrom(is, readAhead, bs, detail::kChunkLimit);
}

rw::RWvistream& TDynsetCodec::LoadFrom(rw::RWvistream& is, unsigned char readAhead,
                                       TDynamicBitset& bs, std::uint32_t chunkLimit) {
  kArea.Check(readAhead != 0, "readAhead!=0");
  detail::LoadCompressedForm(is, readAhead, bs, chunkLimit);
  return is;
}

rw::RWvistream& TDynsetCodec::LoadFrom(rw::RWvistream& is, TDynamicBitset& bs) {
  unsigned char first = 0;
  is >> first;
  if (is.fail() || !detail::BeginsCompressedForm(first)) {
    bs.reset();
    detail::SetFailBit(is);
    return is;
  }
  return LoadFrom(is, first, bs);
}

}  // namespace zel
