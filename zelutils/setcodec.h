// SPDX-License-Identifier: MIT
// Integer bit codes, and the codec that stores a dynamic bitset compressed.
//
// The codes write and read variable-length codewords for 32-bit unsigned
// values one bit at a time, through two abstract interfaces: a bit sink
// (TBitEncoder) and a bit source (TBitDecoder). Every codeword goes to the
// sink most significant bit first, one EncodeBit call per bit; a decoder
// reads each fixed-width field of a codeword with a single DecodeBit(n) call
// and the unary parts bit by bit.
//
// Each code X comes as five functions:
//   XEncode(sink, value...)          writes the codeword;
//   XEncode(sink, value..., count)   the same, and adds its length to count;
//   XDecode(source...)               reads one codeword and returns the value;
//   XDecode(source..., count)        the same, and adds the bits read to count;
//   XLength(value...)                the codeword's length in bits.
// Counters are never reset by the codes, and all arithmetic on values and
// counters is modulo 2^32.
//
//     struct Bits : zel::TBitEncoder {
//       std::string text;
//       void EncodeBit(int bit) override { text += bit ? '1' : '0'; }
//     } bits;
//     zel::GammaEncode(bits, 9);                  // bits.text == "0001001"
//     zel::GolombEncode(bits, 7, 3);              // appends "0010"
//
// Arguments outside a code's range never cause undefined behaviour or an
// endless loop; what they give is stated at each code. A range or Golomb
// parameter of 0 stands for 2^32 throughout.
//
// TDynsetCodec, at the end, is the library's own bit sink and source: a
// growable byte buffer that holds the compressed form of a dynamic bitset.
// Every code that form uses (minimal binary, gamma, delta, Golomb) has a
// word-at-a-time twin in the library's internal zelutils/packed_bits.h,
// which writes and reads the same bits many at a time; the codec's
// Compress, Uncompress and LoadFrom go through the twins, and the codes
// here stay the reference that tests compare them with.
#ifndef ZELUTILS_SETCODEC_H
#define ZELUTILS_SETCODEC_H

#include <cstdint>
#include <memory>
#include <span>

#include "zelutils/export.h"

namespace rw {
class RWvistream;
class RWvostream;
}  // namespace rw

namespace zel {

class TDynamicBitset;

namespace detail {
class PackedBitWriter;
}

// A sink of single bits.
class ZELUTL16_API TBitEncoder {
 public:
  virtual ~TBitEncoder() = default;

  // Appends one bit: 1 when bit is nonzero, 0 otherwise.
  virtual void EncodeBit(int bit) = 0;
};

// A source of bits.
class ZELUTL16_API TBitDecoder {
 public:
  virtual ~TBitDecoder() = default;

  // Takes the next n bits and returns them with the first bit taken as the
  // most significant; if n exceeds 32 only the last 32 bits remain. Takes
  // nothing and returns 0 when n <= 0.
  virtual std::uint32_t DecodeBit(int n) = 0;
};

// The number of significant bits of n - 1 (mod 2^32): ceil(log2 n) for
// n >= 1, and 32 for n = 0.
[[nodiscard]] ZELUTL16_API int CeilLog2(std::uint32_t n) noexcept;

// One less than the number of significant bits of n: floor(log2 n) for
// n >= 1, and -1 for n = 0.
[[nodiscard]] ZELUTL16_API int FloorLog2(std::uint32_t n) noexcept;

// Unary code of n >= 1: n - 1 zeros and a one. n = 0 writes nothing (its
// length is 0). The decoder reads until it meets a 1 and returns the number
// of bits read; a source that never yields a 1 keeps it reading.
ZELUTL16_API void UnaryEncode(TBitEncoder& sink, std::uint32_t n);
ZELUTL16_API void UnaryEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t& count);
ZELUTL16_API std::uint32_t UnaryDecode(TBitDecoder& source);
ZELUTL16_API std::uint32_t UnaryDecode(TBitDecoder& source, std::uint32_t& count);
[[nodiscard]] ZELUTL16_API std::uint32_t UnaryLength(std::uint32_t n) noexcept;

// Fixed-width code: the w low bits of v, bit w - 1 first. A width above 32
// writes w - 32 zeros before the 32 bits of v; a width of 0 or less writes
// and counts nothing.
ZELUTL16_API void BitsEncode(TBitEncoder& sink, std::uint32_t v, int w);
ZELUTL16_API void BitsEncode(TBitEncoder& sink, std::uint32_t v, int w, std::uint32_t& count);
ZELUTL16_API std::uint32_t BitsDecode(TBitDecoder& source, int w);
ZELUTL16_API std::uint32_t BitsDecode(TBitDecoder& source, int w, std::uint32_t& count);
[[nodiscard]] ZELUTL16_API std::uint32_t BitsLength(std::uint32_t v, int w) noexcept;

// Minimal (truncated) binary code of x in 1..b for a range b known to both
// sides: with k = CeilLog2(b) and t = 2^k - b, the first t values take k - 1
// bits and the others k bits. The range 1 writes nothing. The code works for
// every range, 0 standing for 2^32; a value outside 1..b goes through the
// same steps modulo 2^32.
ZELUTL16_API void BinaryEncode(TBitEncoder& sink, std::uint32_t x, std::uint32_t b);
ZELUTL16_API void BinaryEncode(TBitEncoder& sink, std::uint32_t x, std::uint32_t b,
                               std::uint32_t& count);
ZELUTL16_API std::uint32_t BinaryDecode(TBitDecoder& source, std::uint32_t b);
ZELUTL16_API std::uint32_t BinaryDecode(TBitDecoder& source, std::uint32_t b, std::uint32_t& count);
[[nodiscard]] ZELUTL16_API std::uint32_t BinaryLength(std::uint32_t x, std::uint32_t b) noexcept;

// Elias gamma code of n >= 1: FloorLog2(n) zeros, then n from its leading 1.
// n = 0 writes nothing (length 0). A prefix of more than 31 zeros is damaged
// input: the decoder stops after 32 zeros and returns 0, which no codeword
// has.
ZELUTL16_API void GammaEncode(TBitEncoder& sink, std::uint32_t n);
ZELUTL16_API void GammaEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t& count);
ZELUTL16_API std::uint32_t GammaDecode(TBitDecoder& source);
ZELUTL16_API std::uint32_t GammaDecode(TBitDecoder& source, std::uint32_t& count);
[[nodiscard]] ZELUTL16_API std::uint32_t GammaLength(std::uint32_t n) noexcept;

// Elias delta code of n >= 1: the gamma code of FloorLog2(n) + 1, then n
// without its leading 1. n = 0 writes nothing (length 0). A damaged length
// part, or one that announces a value of more than 32 bits, makes the
// decoder return 0 without reading further.
ZELUTL16_API void DeltaEncode(TBitEncoder& sink, std::uint32_t n);
ZELUTL16_API void DeltaEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t& count);
ZELUTL16_API std::uint32_t DeltaDecode(TBitDecoder& source);
ZELUTL16_API std::uint32_t DeltaDecode(TBitDecoder& source, std::uint32_t& count);
[[nodiscard]] ZELUTL16_API std::uint32_t DeltaLength(std::uint32_t n) noexcept;

// Golomb code of n >= 1 with parameter b: the bucket q = (n - 1) / b in unary
// (as q + 1), then the offset (n - 1) mod b in the minimal binary code for
// the range b. b = 1 gives the unary code of n.
ZELUTL16_API void GolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b);
ZELUTL16_API void GolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b,
                               std::uint32_t& count);
ZELUTL16_API std::uint32_t GolombDecode(TBitDecoder& source, std::uint32_t b);
ZELUTL16_API std::uint32_t GolombDecode(TBitDecoder& source, std::uint32_t b, std::uint32_t& count);
[[nodiscard]] ZELUTL16_API std::uint32_t GolombLength(std::uint32_t n, std::uint32_t b) noexcept;

// Skewed Golomb code of n >= 1 with parameter b: like the Golomb code, but
// the buckets hold b, 2b, 4b, ... values, doubling until a bucket holds
// 2147483647 values or more, after which they keep that size. b = 1 gives
// the gamma code of n.
ZELUTL16_API void SkewedGolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b);
ZELUTL16_API void SkewedGolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b,
                                     std::uint32_t& count);
ZELUTL16_API std::uint32_t SkewedGolombDecode(TBitDecoder& source, std::uint32_t b);
ZELUTL16_API std::uint32_t SkewedGolombDecode(TBitDecoder& source, std::uint32_t b,
                                              std::uint32_t& count);
[[nodiscard]] ZELUTL16_API std::uint32_t SkewedGolombLength(std::uint32_t n,
                                                            std::uint32_t b) noexcept;

// The codec ---------------------------------------------------------------

// The window of a stored bitset: its chunks, and the value that every
// position below and above it reads (as TDynamicBitset::lowerlimit,
// chunks().size(), lowervalue and uppervalue report them).
struct TStoredWindow {
  std::uint32_t lowerLimit = 0;  // chunk index of the first chunk, 32 times its first position
  std::uint32_t size = 0;        // 32-position chunks; lowerLimit + size is at most 2^26
  bool lowerValue = false;
  bool upperValue = false;
};

// A bit buffer that holds the compressed form of one dynamic bitset, and the
// bit sink and source that the codes above write into and read from.
//
// Packing. Bits fill each byte from its least significant bit to its most
// significant, and the bytes in increasing order; since the codes pass their
// codewords most significant bit first, the first bit of a codeword lands in
// the lowest free bit. BytePos is the current byte and BitMask the one bit of
// it that the next bit goes to or comes from.
//
//     zel::TDynsetCodec codec;
//     for (int bit : {1, 1, 0, 0, 1, 1, 0, 0}) codec.EncodeBit(bit);
//     // codec.Bytes() is {0x33}, codec.binaryStoreSize() is 1
//     codec.Rewind();
//     std::uint32_t first = codec.DecodeBit(3);   // 0b110: the bits 1, 1, 0
//
// The buffer is never cleared as a whole: EncodeBit clears each byte as it
// writes its first bit, so the unused high bits of the last byte are 0. Its first growth takes it
// from 1 to 1025 bytes; later ones add half of its size, so that a large form is not copied once
// per kilobyte. Reading past the end of the buffer yields 1 bits, so that
// every decoder comes to an end on a damaged form.
class ZELUTL16_API TDynsetCodec : public TBitEncoder, public TBitDecoder {
 public:
  // An empty form in a buffer of one byte, positioned at its first bit.
  TDynsetCodec();
  // A copy with a buffer of its own holding the same bytes and position.
  TDynsetCodec(const TDynsetCodec& rhs);
  // The same as the copy; nothing when rhs is this object.
  TDynsetCodec& operator=(const TDynsetCodec& rhs);
  ~TDynsetCodec() override;

  // Resizes the buffer to newSize bytes, keeping the first min(old size,
  // newSize) bytes; the position does not move. newSize must exceed
  // BytePos, so that the current byte still exists.
  void SetBufsize(std::uint32_t newSize);
  // Appends one bit, 1 when bit is nonzero; grows the buffer when the first
  // bit of a byte past its end is due.
  void EncodeBit(int bit) override;
  // Takes the next n bits, the first one as the most significant; nothing
  // and 0 for n <= 0. A byte is fetched only when its first bit is needed.
  std::uint32_t DecodeBit(int n) override;
  // The number of bytes that hold bits: up to the current byte, including it
  // once a bit has been written to it.
  [[nodiscard]] std::uint32_t binaryStoreSize() const noexcept;

  // Writes the form, the first binaryStoreSize() bytes of the buffer, with
  // one put call, and returns os. The stream's state is not examined. The
  // first byte must not be 0 (as it never is after a successful compression).
  rw::RWvostream& SaveOn(rw::RWvostream& os) const;

  // Moves to the first bit of the buffer, to read the form or write anew.
  void Rewind() noexcept;
  // The bytes that hold bits, binaryStoreSize() of them.
  [[nodiscard]] std::span<const unsigned char> Bytes() const noexcept {
    return {Buffer.get(), binaryStoreSize()};
  }
  // The size of the buffer in bytes.
  [[nodiscard]] std::uint32_t BufferSize() const noexcept { return Bufsize; }

  // Compressed form of a dynamic bitset. The form is a short header, then
  // the gaps between the set positions of the stored window:
  //   1 bit   1 when both outer values are 0; otherwise 0, then one bit for
  //           the lower value and one for the upper value;
  //   delta   first position of the window + 1;
  //   delta   positions in the window + 1;
  //   delta   set positions in the window (n) + 1;
  //   delta   first set position + 1                     (when n >= 1);
  //   delta   Golomb parameter b, ln 2 times the mean gap (when n >= 2);
  //   Golomb  for each further set position, its distance to the previous
  //           one + 1, with parameter b.
  // Its first byte is never 0, which tells it apart from a bitset's
  // uncompressed form.

  // Encodes the content of bs as a form in the buffer, positioned after it.
  // Returns false, leaving no usable form, as soon as the form grows larger
  // than bs.uncompressedsize(): compression does not pay then. A window with
  // at most one set position is always compressed. bs does not change.
  [[nodiscard]] bool Compress(const TDynamicBitset& bs);
  // Encodes the set that holds exactly the given positions as a form in the
  // buffer, positioned after it, in the window that a bitset gets when they
  // are set one by one on an empty one: from the chunk of the first to the
  // chunk of the last (no chunks when there are none), outer values 0. The
  // bytes are those that Compress writes for that bitset, and they are
  // written even where Compress would give up; the work follows the number
  // of positions, not the size of the window, so a caller who holds sorted
  // positions spread over millions need not build the bitset:
  //
  //     zel::TDynsetCodec codec;
  //     codec.CompressPositions(std::vector<std::int32_t>{7, 40000000});
  //     codec.SaveOn(out);  // load reads back {7, 40000000}
  //
  // Positions that do not increase, or a negative one, go to the assertion
  // report.
  void CompressPositions(std::span<const std::int32_t> positions);
  // The same in the given window with its outer values: the positions are
  // those set inside it and must lie in it, as must the window in the
  // position range (the assertion report otherwise).
  void CompressPositions(std::span<const std::int32_t> positions, const TStoredWindow& window);
  // Replaces the content of bs with the form in the buffer. A damaged form
  // leaves bs empty.
  void Uncompress(TDynamicBitset& bs);
  // Replaces the content of bs with a form read from is, whose first byte
  // the caller has already read and passes as readAhead (never 0). Each
  // further byte is read when its first bit is needed, so whatever follows
  // the form stays unread: from the library's own binary streams
  // (rw::RWbistream, TBinaryInStream, TBinaryInOutStream) straight from the
  // get area of their buffer, from any other stream one operator>> call per
  // byte, with the same result. A form that ends early or cannot be one (a count
  // larger than the window, a position outside it or out of order, a value
  // that does not fit) sets the fail bit of is and leaves bs empty.
  rw::RWvistream& LoadFrom(rw::RWvistream& is, unsigned char readAhead, TDynamicBitset& bs);
  // The same, but a window that ends past chunk index chunkLimit (at most
  // 2^26) is damage too, found before the window is allocated.
  rw::RWvistream& LoadFrom(rw::RWvistream& is, unsigned char readAhead, TDynamicBitset& bs,
                           std::uint32_t chunkLimit);
  // The same, reading the first byte too; a first byte of 0 cannot begin a
  // form and fails like a damaged one.
  rw::RWvistream& LoadFrom(rw::RWvistream& is, TDynamicBitset& bs);

 private:
  void CopyFrom(const TDynsetCodec& rhs);
  // Takes the form that out holds, positioned after its last bit.
  void Adopt(const detail::PackedBitWriter& out);
  // Enlarges the buffer by its growth step.
  void Grow();

  std::unique_ptr<unsigned char[]> Buffer;  // Bufsize bytes, owned
  std::uint32_t Bufsize = 0;                // at least 1
  unsigned char BitMask = 1;                // 1, 2, ... 128; 0 once a byte has been read up
  std::uint32_t BytePos = 0;                // < Bufsize while encoding
};

}  // namespace zel

#endif  // ZELUTILS_SETCODEC_H
