// SPDX-License-Identifier: MIT
// Any bytes as a bitset's stream form, plain or compressed.
//
// Loading must end, never trust a short input for the window it claims, and
// either fail with the bitset empty or give a bitset that saves and loads
// back unchanged (checked for windows of up to 2^20 chunks).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"

constexpr std::size_t kLargestWindowCompared = std::size_t{1} << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::stringbuf input(std::string(reinterpret_cast<const char*>(data), size));
  zel::TBinaryInStream in(&input);
  zel::TDynamicBitset bits;
  bits.load(in);
  if (in.fail()) {
    if (!(bits == zel::TDynamicBitset()) || !bits.chunks().empty()) std::abort();
    return 0;
  }
  // A window of up to 2^26 chunks is legitimate; saving one that large
  // again would slow the fuzzer down for nothing new.
  if (bits.chunks().size() > kLargestWindowCompared) return 0;
  std::stringbuf saved;
  zel::TBinaryOutStream out(&saved);
  bits.save(out);
  zel::TBinaryInStream back(&saved);
  zel::TDynamicBitset reloaded;
  reloaded.load(back);
  if (back.fail() || !(reloaded == bits)) std::abort();
  return 0;
}
