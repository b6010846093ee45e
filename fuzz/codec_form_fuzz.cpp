// SPDX-License-Identifier: MIT
// Any bytes as a compressed form, expanded from a stream by the codec.
//
// The expansion must end, stay inside the bitset, and either fail with the
// bitset empty or give a bitset whose compressed form expands to the same
// content again (checked for windows of up to 2^20 chunks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"
#include "zelutils/setcodec.h"

constexpr std::size_t kLargestWindowCompared = std::size_t{1} << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::stringbuf input(std::string(reinterpret_cast<const char*>(data), size));
  zel::TBinaryInStream in(&input);
  zel::TDynamicBitset bits;
  zel::TDynsetCodec codec;
  codec.LoadFrom(in, bits);
  if (in.fail()) {
    if (!(bits == zel::TDynamicBitset()) || !bits.chunks().empty()) std::abort();
    return 0;
  }
  // A window of up to 2^26 chunks is legitimate; comparing one that large
  // again would slow the fuzzer down for nothing new.
  if (bits.chunks().size() > kLargestWindowCompared) return 0;
  zel::TDynsetCodec again;
  if (again.Compress(bits)) {
    zel::TDynamicBitset expanded;
    again.Uncompress(expanded);
    if (!(expanded == bits)) std::abort();
  }
  return 0;
}
