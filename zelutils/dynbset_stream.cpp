// SPDX-License-Identifier: MIT
// The dynamic bitset's compressed state and its two stream forms.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <utility>

#include "rwstream/vstream.h"
#include "zelutils/assertion.h"
#include "zelutils/checked_allocation.h"
#include "zelutils/dynbset.h"
#include "zelutils/setcodec.h"

namespace zel {
namespace {

constexpr AssertionArea kArea{"zelutils\\dynbset"};

// The uncompressed form's chunks are read this many at a time, so that a
// short input that claims a huge window never gets it allocated.
constexpr std::uint32_t kChunksPerPiece = 16384;

std::uint32_t ChunkFromBytes(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// Only big-endian hosts need it.
[[maybe_unused]] void ChunkToBytes(std::uint32_t chunk, unsigned char* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(chunk >> (8 * i));
}

void MarkFailed(rw::RWvistream& s) { s.clear(s.rdstate() | rw::kFailBit); }

}  // namespace

void TDynamicBitset::compress() {
  if (Compressed) return;
  kArea.Check(Codec == nullptr, "Codec==NULL");
  auto codec = detail::MakeUnique<TDynsetCodec>();
  if (!codec->Compress(*this)) return;
  reset();
  Codec = std::move(codec);
  Compressed = true;
}

void TDynamicBitset::uncompress() {
  if (!Compressed) return;
  kArea.Check(Codec != nullptr, "Codec!=NULL");
  // The bitset must be uncompressed while the codec rebuilds it.
  const std::unique_ptr<TDynsetCodec> codec = std::move(Codec);
  Compressed = false;
  codec->Uncompress(*this);
}

rw::RWvostream& TDynamicBitset::save(rw::RWvostream& s) const {
  if (Compressed) {
    kArea.Check(Codec != nullptr, "Codec!=NULL");
    return Codec->SaveOn(s);
  }
  s << static_cast<char>(0) << static_cast<long>(LowerLimit) << static_cast<long>(Size)
    << static_cast<long>(LowerValue) << static_cast<long>(UpperValue);
  if constexpr (std::endian::native == std::endian::little) {
    s.put(reinterpret_cast<const char*>(Chunks), std::size_t{Size} * 4);
  } else {
    auto bytes = detail::MakeUniqueArrayForOverwrite<unsigned char>(std::size_t{Size} * 4);
    for (std::uint32_t i = 0; i < Size; ++i) ChunkToBytes(Chunks[i], bytes.get() + 4 * i);
    s.put(reinterpret_cast<const char*>(bytes.get()), std::size_t{Size} * 4);
  }
  return s;
}

rw::RWvostream& TDynamicBitset::savecompressed(rw::RWvostream& s) const {
  if (Compressed) {
    kArea.Check(Codec != nullptr, "Codec!=NULL");
    return Codec->SaveOn(s);
  }
  TDynsetCodec codec;
  if (codec.Compress(*this)) return codec.SaveOn(s);
  return save(s);
}

rw::RWvistream& TDynamicBitset::load(rw::RWvistream& s) { return load(s, MaxPosition); }

rw::RWvistream& TDynamicBitset::load(rw::RWvistream& s, std::int32_t positionLimit) {
  kArea.Check(positionLimit >= 0, "positionLimit>=0");
  // Every chunk of the window must hold a position below positionLimit; for
  // MaxPosition that is the whole range.
  const long chunkLimit = (long{positionLimit} + BitsPerChunk - 1) / BitsPerChunk;
  reset();
  unsigned char marker = 0;
  s >> marker;
  if (s.fail()) return s;
  if (marker != 0) {
    TDynsetCodec codec;
    return codec.LoadFrom(s, marker, *this, static_cast<std::uint32_t>(chunkLimit));
  }

  long lowerLimit = -1;
  long size = -1;
  long lowerValue = -1;
  long upperValue = -1;
  s >> lowerLimit >> size >> lowerValue >> upperValue;
  if (s.fail()) return s;
  const bool possible = lowerLimit >= 0 && lowerLimit <= chunkLimit && size >= 0 &&
                        size <= chunkLimit - lowerLimit && (lowerValue == 0 || lowerValue == 1) &&
                        (upperValue == 0 || upperValue == 1);
  if (!possible) {
    MarkFailed(s);
    return s;
  }

  // The window grows piece by piece as its bytes arrive.
  LowerLimit = static_cast<std::uint32_t>(lowerLimit);
  const auto wanted = static_cast<std::uint32_t>(size);
  const auto bytes = detail::MakeUniqueArrayForOverwrite<unsigned char>(
      std::size_t{std::min(kChunksPerPiece, wanted)} * 4);
  while (Size < wanted) {
    const std::uint32_t piece = std::min(kChunksPerPiece, wanted - Size);
    s.get(reinterpret_cast<char*>(bytes.get()), std::size_t{piece} * 4);
    if (s.fail()) {
      reset();
      return s;
    }
    const std::uint32_t first = Size;
    GrowUpper(Size + piece);
    for (std::uint32_t i = 0; i < piece; ++i)
      Chunks[first + i] = ChunkFromBytes(bytes.get() + 4 * i);
  }
  LowerValue = lowerValue == 1;
  UpperValue = upperValue == 1;
  return s;
}

}  // namespace zel
