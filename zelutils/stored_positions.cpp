// SPDX-License-Identifier: MIT
// The set positions of a stored bitset, a batch at a time from the decoders
// of stored_form.cpp.
#include "zelutils/stored_positions.h"

#include "zelutils/setcodec.h"
#include "zelutils/stored_form.h"

namespace zel {

TStoredPositions::TStoredPositions(rw::RWvistream& s)
    : decoder_(detail::DecodeStoredPositions(s)) {}

TStoredPositions::TStoredPositions(const TDynsetCodec& codec)
    : decoder_(detail::DecodeCompressedPositions(codec.Bytes())) {}

TStoredPositions::TStoredPositions(std::span<const unsigned char> form)
    : decoder_(detail::DecodeCompressedPositions(form)) {}

// Finish may still read from the stream here, so a stream given to the constructor must outlive
// this range.
TStoredPositions::~TStoredPositions() { decoder_->Finish(); }

// The first batch is decoded here, not in the constructor. The iterator holds only a pointer to
// this range, so copies of it advance together, and a second call would drop what is left of the
// current batch.
TStoredPositions::iterator TStoredPositions::begin() {
  Refill();
  return iterator(this);
}

bool TStoredPositions::lowervalue() const noexcept { return decoder_->lowerValue; }
bool TStoredPositions::uppervalue() const noexcept { return decoder_->upperValue; }
std::uint32_t TStoredPositions::lowerlimit() const noexcept { return decoder_->lowerLimit; }
std::uint32_t TStoredPositions::windowsize() const noexcept { return decoder_->size; }
// Decoding runs up to a batch ahead of the iterator, so this can turn true while valid positions
// are still waiting in batch_.
bool TStoredPositions::damaged() const noexcept { return decoder_->damaged; }

// A Read of 0 leaves count_ and next_ both 0, which the iterator takes as the end. With full
// batches, 300 positions arrive as 256, then 44, then 0.
void TStoredPositions::Refill() {
  count_ = decoder_->Read(batch_.data(), batch_.size());
  next_ = 0;
}

}  // namespace zel
