// SPDX-License-Identifier: MIT
// The stored forms of a dynamic bitset, in one place.
//
// Internal to the library; not installed.
//
// A stored bitset begins with a marker byte. 0 introduces the uncompressed
// form: the first chunk index, the number of chunks, the lower and the upper
// value, each as a long of the stream, then the chunks, each as four bytes,
// least significant first. Any other byte is the first byte of the
// compressed form, a bit stream packed from the least significant bit of
// each byte:
//   1 bit   1 when both outer values are 0; otherwise 0, then one bit for
//           the lower value and one for the upper value;
//   delta   first position of the window + 1;
//   delta   positions in the window + 1;
//   delta   set positions in the window (n) + 1;
//   delta   first set position + 1                     (when n >= 1);
//   delta   Golomb parameter b, ln 2 times the mean gap (when n >= 2);
//   Golomb  for each further set position, its distance to the previous
//           one + 1, with parameter b.
// The first byte of a compressed form is never 0 by this layout.
//
// Everything here reads and writes these forms: compression into the word
// writer of packed_bits.h, expansion from the codec's buffer or from a
// stream, the stream reader of both forms, and the decoders behind
// TStoredPositions. It rebuilds a bitset through its public operations and
// the one narrow door TDynamicBitset::AppendClearChunks.
//
// Streams. A form is read from the library's own binary streams
// (rw::RWbistream, TBinaryInStream, TBinaryInOutStream, exactly those types)
// straight from the get area of their stream buffer, from any other
// RWvistream one operator>>(unsigned char&) call per byte. Either way a
// byte is consumed only when one of its bits is needed, so the stream's
// position, its state and whatever follows the form are the same.
#ifndef ZELUTILS_STORED_FORM_H
#define ZELUTILS_STORED_FORM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace rw {
class RWvistream;
class RWvostream;
}  // namespace rw

namespace zel {
class TDynamicBitset;
struct TStoredWindow;
}  // namespace zel

namespace zel::detail {

class PackedBitWriter;

// The marker byte of the uncompressed form.
inline constexpr unsigned char kUncompressedMarker = 0;

// Whether a stored form that begins with firstByte is a compressed one.
inline bool BeginsCompressedForm(unsigned char firstByte) {
  return firstByte != kUncompressedMarker;
}

// Writes the compressed form of bs. False, leaving an unfinished form, as
// soon as it grows larger than bs.uncompressedsize(): compression does not
// pay then. A window with at most one set position is always compressed.
bool WriteCompressedForm(const TDynamicBitset& bs, PackedBitWriter& out);

// Writes the compressed form of the set that holds, inside window, exactly
// the given positions and outside it the window's outer values: the bytes
// WriteCompressedForm writes for that set, whatever its size. Positions
// that do not increase or leave the window go to the assertion report.
void WriteCompressedPositions(std::span<const std::int32_t> positions, const TStoredWindow& window,
                              PackedBitWriter& out);

// Writes the uncompressed form of bs to s, marker included.
void WriteUncompressedForm(const TDynamicBitset& bs, rw::RWvostream& s);

// Replaces the content of bs with the compressed form in bytes; false, with
// bs empty, when the form is damaged or ends early.
bool ExpandCompressedForm(std::span<const unsigned char> bytes, TDynamicBitset& bs);

// Replaces the content of bs with a compressed form read from s, whose
// first byte the caller has already read. A damaged form, one that ends
// early, or one whose window ends past chunk index chunkLimit sets the fail
// bit of s and leaves bs empty.
void LoadCompressedForm(rw::RWvistream& s, unsigned char firstByte, TDynamicBitset& bs,
                        std::uint32_t chunkLimit);

// Replaces the content of bs with a stored form of either kind read from s,
// marker first, as TDynamicBitset::load does; chunkLimit as above.
void LoadStoredForm(rw::RWvistream& s, TDynamicBitset& bs, std::uint32_t chunkLimit);

// The set positions of a stored form, a batch at a time, decoded without
// building a window.
class PositionDecoder {
 public:
  virtual ~PositionDecoder() = default;
  // Writes up to room (> 0) further positions to out, in increasing order,
  // and returns how many; 0 once the form has ended or proved damaged.
  virtual std::size_t Read(std::int32_t* out, std::size_t room) = 0;
  // Reads the rest of the form, so that the stream is where a load of it
  // would have left it.
  virtual void Finish() = 0;

  // What the form's header said (all 0 when it could not be read).
  bool lowerValue = false;
  bool upperValue = false;
  std::uint32_t lowerLimit = 0;  // chunk index of the window's first chunk
  std::uint32_t size = 0;        // chunks in the window
  // Whether the form proved damaged or ended early.
  bool damaged = false;
};

// The positions of a stored form of either kind read from s, marker first;
// s is handled as TDynamicBitset::load would (its fail bit set on damage).
std::unique_ptr<PositionDecoder> DecodeStoredPositions(rw::RWvistream& s);

// The positions of the compressed form in bytes, marker included, which
// must outlive the decoder. The form must fill bytes: one that ends before
// their end is damaged, as is the uncompressed form. Finish reads nothing.
std::unique_ptr<PositionDecoder> DecodeCompressedPositions(std::span<const unsigned char> bytes);

}  // namespace zel::detail

#endif  // ZELUTILS_STORED_FORM_H
