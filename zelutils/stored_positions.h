// SPDX-License-Identifier: MIT
// The set positions of a stored bitset, read without building the bitset.
//
// A TStoredPositions decodes the positions of a stored form (either form
// that TDynamicBitset::save and savecompressed write), from a stream or from
// a codec, a batch at a time: it builds no window, so its cost follows the
// number of set positions, not the size of the window. A sparse set over
// 2^24 positions takes 2 MiB as a bitset, while its positions may be a few
// thousand; a caller who only walks or intersects such sets reads them
// here.
//
//     zel::TBinaryInStream in(&buffer);
//     zel::TStoredPositions positions(in);
//     for (std::int32_t p : positions) use(p);  // ascending
//     if (in.fail()) ...                         // the form was damaged
//
// The range lists the positions set inside the stored window; the outer
// values, which every position below and above the window reads, are
// reported by lowervalue() and uppervalue() instead of being listed. The
// form is checked as TDynamicBitset::load checks it: a damaged or truncated
// form ends the range early, sets the stream's fail bit and makes damaged()
// true; the positions already listed stay listed. The stream is read as the
// walk goes on, from the library's own binary streams straight from their
// buffer, from any other stream one call per byte; once the walk has come
// to its end, or when the range is destroyed, the stream stands exactly
// where load would have left it.
//
// A compressed form that the caller holds in memory (the bytes that
// savecompressed writes when it compresses, marker first, or a codec's
// Bytes() after Compress) is read from a span of its bytes instead. It is
// checked as the stream form checks it, and more: the form must fill the
// span, so that bytes left after its end, or an uncompressed form, make
// damaged() true once the walk comes to the end. Unlike the stream form,
// the range reads nothing when it is destroyed: a walk that stops early
// costs only what it read.
//
//     zel::TStoredPositions positions(form);     // std::span of its bytes
//     for (std::int32_t p : positions) if (enough(p)) break;
//
// It is a single-pass range: begin() may be called once, and its iterator
// is an input iterator.
#ifndef ZELUTILS_STORED_POSITIONS_H
#define ZELUTILS_STORED_POSITIONS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>

#include "zelutils/export.h"

namespace rw {
class RWvistream;
}

namespace zel {

class TDynsetCodec;

namespace detail {
class PositionDecoder;
}

class ZELUTL16_API TStoredPositions {
 public:
  class iterator;

  // The positions of the stored form that s holds next, marker first.
  explicit TStoredPositions(rw::RWvistream& s);
  // The positions of the compressed form that codec holds after Compress,
  // read as a form in memory; the codec must outlive the range and stay
  // unchanged meanwhile.
  explicit TStoredPositions(const TDynsetCodec& codec);
  // The positions of the compressed form that fills form, marker first;
  // the bytes must outlive the range and stay unchanged meanwhile.
  explicit TStoredPositions(std::span<const unsigned char> form);
  TStoredPositions(const TStoredPositions&) = delete;
  TStoredPositions& operator=(const TStoredPositions&) = delete;
  // Reads the rest of a form from a stream, so that the stream ends where
  // load leaves it; reads nothing of a form in memory.
  ~TStoredPositions();

  // The first position; may be called once.
  iterator begin();
  std::default_sentinel_t end() const noexcept { return {}; }

  // The value of every position below the window.
  [[nodiscard]] bool lowervalue() const noexcept;
  // The value of every position above the window.
  [[nodiscard]] bool uppervalue() const noexcept;
  // The chunk index of the window's first chunk (its first position is 32
  // times that).
  [[nodiscard]] std::uint32_t lowerlimit() const noexcept;
  // The number of 32-position chunks in the window.
  [[nodiscard]] std::uint32_t windowsize() const noexcept;
  // Whether the form proved damaged or ended early, so far.
  [[nodiscard]] bool damaged() const noexcept;

 private:
  // Decodes the next batch; none at the end.
  void Refill();

  std::unique_ptr<detail::PositionDecoder> decoder_;
  std::array<std::int32_t, 256> batch_{};
  std::size_t count_ = 0;  // positions in batch_
  std::size_t next_ = 0;   // the one the iterator stands on
};

class ZELUTL16_API TStoredPositions::iterator {
 public:
  using iterator_concept = std::input_iterator_tag;
  using value_type = std::int32_t;
  using difference_type = std::ptrdiff_t;

  iterator() = default;

  std::int32_t operator*() const noexcept { return range_->batch_[range_->next_]; }
  iterator& operator++() {
    if (++range_->next_ == range_->count_) range_->Refill();
    return *this;
  }
  void operator++(int) { ++*this; }
  friend bool operator==(const iterator& it, std::default_sentinel_t) noexcept {
    return it.AtEnd();
  }

 private:
  friend class TStoredPositions;
  explicit iterator(TStoredPositions* range) : range_(range) {}
  bool AtEnd() const noexcept { return range_->next_ == range_->count_; }

  TStoredPositions* range_ = nullptr;
};

}  // namespace zel

#endif  // ZELUTILS_STORED_POSITIONS_H
