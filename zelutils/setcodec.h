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
#ifndef ZELUTILS_SETCODEC_H
#define ZELUTILS_SETCODEC_H

#include <cstdint>

namespace zel {

// A sink of single bits.
class TBitEncoder {
 public:
  virtual ~TBitEncoder() = default;

  // Appends one bit: 1 when bit is nonzero, 0 otherwise.
  virtual void EncodeBit(int bit) = 0;
};

// A source of bits.
class TBitDecoder {
 public:
  virtual ~TBitDecoder() = default;

  // Takes the next n bits and returns them with the first bit taken as the
  // most significant; if n exceeds 32 only the last 32 bits remain. Takes
  // nothing and returns 0 when n <= 0.
  virtual std::uint32_t DecodeBit(int n) = 0;
};

// The number of significant bits of n - 1 (mod 2^32): ceil(log2 n) for
// n >= 1, and 32 for n = 0.
int CeilLog2(std::uint32_t n);

// One less than the number of significant bits of n: floor(log2 n) for
// n >= 1, and -1 for n = 0.
int FloorLog2(std::uint32_t n);

// Unary code of n >= 1: n - 1 zeros and a one. n = 0 writes nothing (its
// length is 0). The decoder reads until it meets a 1 and returns the number
// of bits read; a source that never yields a 1 keeps it reading.
void UnaryEncode(TBitEncoder& sink, std::uint32_t n);
void UnaryEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t& count);
std::uint32_t UnaryDecode(TBitDecoder& source);
std::uint32_t UnaryDecode(TBitDecoder& source, std::uint32_t& count);
std::uint32_t UnaryLength(std::uint32_t n);

// Fixed-width code: the w low bits of v, bit w - 1 first. A width above 32
// writes w - 32 zeros before the 32 bits of v; a width of 0 or less writes
// and counts nothing.
void BitsEncode(TBitEncoder& sink, std::uint32_t v, int w);
void BitsEncode(TBitEncoder& sink, std::uint32_t v, int w, std::uint32_t& count);
std::uint32_t BitsDecode(TBitDecoder& source, int w);
std::uint32_t BitsDecode(TBitDecoder& source, int w, std::uint32_t& count);
std::uint32_t BitsLength(std::uint32_t v, int w);

// Minimal (truncated) binary code of x in 1..b for a range b known to both
// sides: with k = CeilLog2(b) and t = 2^k - b, the first t values take k - 1
// bits and the others k bits. The range 1 writes nothing. The code works for
// every range, 0 standing for 2^32; a value outside 1..b goes through the
// same steps modulo 2^32.
void BinaryEncode(TBitEncoder& sink, std::uint32_t x, std::uint32_t b);
void BinaryEncode(TBitEncoder& sink, std::uint32_t x, std::uint32_t b, std::uint32_t& count);
std::uint32_t BinaryDecode(TBitDecoder& source, std::uint32_t b);
std::uint32_t BinaryDecode(TBitDecoder& source, std::uint32_t b, std::uint32_t& count);
std::uint32_t BinaryLength(std::uint32_t x, std::uint32_t b);

// Elias gamma code of n >= 1: FloorLog2(n) zeros, then n from its leading 1.
// n = 0 writes nothing (length 0). A prefix of more than 31 zeros is damaged
// input: the decoder stops after 32 zeros and returns 0, which no codeword
// has.
void GammaEncode(TBitEncoder& sink, std::uint32_t n);
void GammaEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t& count);
std::uint32_t GammaDecode(TBitDecoder& source);
std::uint32_t GammaDecode(TBitDecoder& source, std::uint32_t& count);
std::uint32_t GammaLength(std::uint32_t n);

// Elias delta code of n >= 1: the gamma code of FloorLog2(n) + 1, then n
// without its leading 1. n = 0 writes nothing (length 0). A damaged length
// part, or one that announces a value of more than 32 bits, makes the
// decoder return 0 without reading further.
void DeltaEncode(TBitEncoder& sink, std::uint32_t n);
void DeltaEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t& count);
std::uint32_t DeltaDecode(TBitDecoder& source);
std::uint32_t DeltaDecode(TBitDecoder& source, std::uint32_t& count);
std::uint32_t DeltaLength(std::uint32_t n);

// Golomb code of n >= 1 with parameter b: the bucket q = (n - 1) / b in unary
// (as q + 1), then the offset (n - 1) mod b in the minimal binary code for
// the range b. b = 1 gives the unary code of n.
void GolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b);
void GolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b, std::uint32_t& count);
std::uint32_t GolombDecode(TBitDecoder& source, std::uint32_t b);
std::uint32_t GolombDecode(TBitDecoder& source, std::uint32_t b, std::uint32_t& count);
std::uint32_t GolombLength(std::uint32_t n, std::uint32_t b);

// Skewed Golomb code of n >= 1 with parameter b: like the Golomb code, but
// the buckets hold b, 2b, 4b, ... values, doubling until a bucket holds
// 2147483647 values or more, after which they keep that size. b = 1 gives
// the gamma code of n.
void SkewedGolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b);
void SkewedGolombEncode(TBitEncoder& sink, std::uint32_t n, std::uint32_t b, std::uint32_t& count);
std::uint32_t SkewedGolombDecode(TBitDecoder& source, std::uint32_t b);
std::uint32_t SkewedGolombDecode(TBitDecoder& source, std::uint32_t b, std::uint32_t& count);
std::uint32_t SkewedGolombLength(std::uint32_t n, std::uint32_t b);

}  // namespace zel

#endif  // ZELUTILS_SETCODEC_H
