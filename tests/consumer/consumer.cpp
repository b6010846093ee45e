// SPDX-License-Identifier: MIT
// A program outside the library that uses it through its public headers
// only, as each of the consumer projects beside this file builds it: a set
// saved compressed and loaded back through the binary streams, a code
// written through a bit sink of the program's own (a class derived from one
// of the library's), and the text tables.
#include <zelutils/binstream.h>
#include <zelutils/charconv.h>
#include <zelutils/dynbset.h>
#include <zelutils/setcodec.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#ifdef CONSUMER_EXPECTS_CXX23
#include <utility>
static_assert(__cplusplus > 202002L, "the library's compile flags replaced the consumer's C++23");
static_assert(std::to_underlying(std::byte{7}) == 7);
#endif

namespace {

// Collects the bits that a code writes, as '0' and '1'.
class BitText : public zel::TBitEncoder {
 public:
  void EncodeBit(int bit) override { text += bit != 0 ? '1' : '0'; }
  std::string text;
};

}  // namespace

int main() {
  zel::TDynamicBitset documents;
  for (std::int32_t d = 10; d < 100000; d += 97) documents.set(d, true);

  std::stringbuf file;
  zel::TBinaryOutStream out(&file);
  documents.savecompressed(out);
  zel::TBinaryInStream in(&file);
  zel::TDynamicBitset loaded;
  loaded.load(in);
  const bool roundTrip = !in.fail() && loaded == documents;

  BitText bits;
  zel::GammaEncode(bits, 5);  // 5 is 101: two zeros, then the three bits
  const bool gamma = bits.text == "00101";

  char word[] = "\xC9T\xC9";  // "ÉTÉ" in code page 1252
  zel::CharConvert::StripAccentsToUpper(word);
  const bool text = zel::CharConvert::StriCmp(word, "ete") == 0;

  const bool passed = roundTrip && gamma && text;
  std::printf("%zu bytes for %d positions; round trip %s, gamma code %s, text %s\n",
              file.str().size(), documents.count(0, zel::TDynamicBitset::MaxPosition),
              roundTrip ? "exact" : "FAILED", bits.text.c_str(), text ? "folded" : "FAILED");
  return passed ? 0 : 1;
}
