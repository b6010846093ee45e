// SPDX-License-Identifier: MIT
// The dynamic bitset's compressed state and its two stream forms; the forms
// themselves are read and written in stored_form.cpp.
#include <cstdint>
#include <memory>
#include <utility>

#include "zelutils/assertion.h"
#include "zelutils/bitset_limits.h"
#include "zelutils/checked_allocation.h"
#include "zelutils/dynbset.h"
#include "zelutils/setcodec.h"
#include "zelutils/stored_form.h"

namespace zel {
namespace {

constexpr AssertionArea kArea{"zelutils\\dynbset"};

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
  detail::WriteUncompressedForm(*this, s);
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
  const auto chunkLimit =
      static_cast<std::uint32_t>((std::int64_t{positionLimit} + BitsPerChunk - 1) / BitsPerChunk);
  detail::LoadStoredForm(s, *this, chunkLimit);
  return s;
}

std::span<std::uint32_t> TDynamicBitset::AppendClearChunks(const detail::StoredFormAccess& /*key*/,
                                                           std::uint32_t firstChunk,
                                                           std::uint32_t count) {
  kArea.Check(!UpperValue, "!UpperValue");
  const std::uint32_t first = Size;
  if (Size == 0) {
    kArea.Check(firstChunk <= detail::kChunkLimit, "firstChunk<=ChunkLimit");
    LowerLimit = firstChunk;
    ForgetSelections();
    if (count > 0) AllocateClearedWindow(count);
  } else {
    kArea.Check(firstChunk == End(), "firstChunk==LowerLimit+Size");
    if (count > 0) GrowUpper(Size + count);
  }
  return {Chunks + first, count};
}

}  // namespace zel
