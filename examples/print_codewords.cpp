// Encodes a few values in every code of the library, prints the codewords
// and checks that each one decodes back to its value.
#include <cstdint>
#include <cstdio>
#include <string>

#include "zelutils/setcodec.h"

namespace {

// Keeps the bits as text, and reads them back from the start.
class TextBits final : public zel::TBitEncoder, public zel::TBitDecoder {
 public:
  void EncodeBit(int bit) override { bits_ += bit != 0 ? '1' : '0'; }

  // Takes n bits with the first one read as the most significant: "101" read with n = 3 gives 5.
  // Asking for more bits than were encoded makes at() throw.
  std::uint32_t DecodeBit(int n) override {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 1) | (bits_.at(next_++) == '1' ? 1u : 0u);
    return value;
  }

  const std::string& Text() const { return bits_; }
  // Catches a decoder that returns the right value but stops short of the end of its codeword.
  bool AllRead() const { return next_ == bits_.size(); }

 private:
  std::string bits_;
  // Moves forward only, so one TextBits object serves a single codeword.
  std::size_t next_ = 0;
};

// Plain function pointers, which lambdas without captures convert to. A code with a parameter has
// it fixed inside such a function.
struct Code {
  const char* name;
  void (*encode)(zel::TBitEncoder&, std::uint32_t);
  std::uint32_t (*decode)(zel::TBitDecoder&);
};

// The parameter, 3 here and 2 for the skewed code, must be the same in both directions for the
// value to come back.
void EncodeGolomb3(zel::TBitEncoder& sink, std::uint32_t n) { zel::GolombEncode(sink, n, 3); }
std::uint32_t DecodeGolomb3(zel::TBitDecoder& source) { return zel::GolombDecode(source, 3); }
void EncodeSkewed2(zel::TBitEncoder& sink, std::uint32_t n) { zel::SkewedGolombEncode(sink, n, 2); }
std::uint32_t DecodeSkewed2(zel::TBitDecoder& source) { return zel::SkewedGolombDecode(source, 2); }

}  // namespace

int main() {
  const Code codes[] = {
      {"unary", [](zel::TBitEncoder& s, std::uint32_t n) { zel::UnaryEncode(s, n); },
       [](zel::TBitDecoder& s) { return zel::UnaryDecode(s); }},
      {"gamma", [](zel::TBitEncoder& s, std::uint32_t n) { zel::GammaEncode(s, n); },
       [](zel::TBitDecoder& s) { return zel::GammaDecode(s); }},
      {"delta", [](zel::TBitEncoder& s, std::uint32_t n) { zel::DeltaEncode(s, n); },
       [](zel::TBitDecoder& s) { return zel::DeltaDecode(s); }},
      {"golomb b=3", &EncodeGolomb3, &DecodeGolomb3},
      {"skewed b=2", &EncodeSkewed2, &DecodeSkewed2},
  };
  const std::uint32_t values[] = {1, 2, 3, 4, 5, 9, 16, 33};

  int failures = 0;
  std::printf("%-6s", "value");
  for (const Code& code : codes) std::printf("  %-12s", code.name);
  std::printf("\n");
  for (std::uint32_t value : values) {
    std::printf("%-6u", static_cast<unsigned>(value));
    for (const Code& code : codes) {
      // A fresh object per codeword, so that decoding starts at this codeword's first bit.
      TextBits bits;
      code.encode(bits, value);
      // The order matters: decode advances the read position that AllRead then checks, and &&
      // evaluates its left side first.
      const bool roundTrips = code.decode(bits) == value && bits.AllRead();
      if (!roundTrips) ++failures;
      // A codeword that fails the check is printed with a trailing "!".
      std::printf("  %-12s", (bits.Text() + (roundTrips ? "" : "!")).c_str());
    }
    std::printf("\n");
  }
  return failures == 0 ? 0 : 1;
}
