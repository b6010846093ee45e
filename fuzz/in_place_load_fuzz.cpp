// SPDX-License-Identifier: MIT
// Any bytes as a stream that holds a bitset's stream form and more.
//
// Loading from the library's own stream, which reads its buffer's get area
// in place, must give what loading through a caller's stream gives, one call
// per byte: the same set, the same state, and the same bytes left in the
// stream, whether the buffer holds everything in one get area or hands it
// out in small ones. The positions range must leave the stream alike, and
// list the window's set positions when the form is intact.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/stored_forms.h"
#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"
#include "zelutils/stored_positions.h"

namespace {

// Windows up to this many chunks have their positions compared.
constexpr std::size_t kLargestWindowListed = std::size_t{1} << 16;

using zel::testing::CallerStream;
using zel::testing::ChoppedBuffer;

struct Outcome {
  zel::TDynamicBitset bits;
  int state = 0;
  std::string rest;
};

std::string Rest(zel::TBinaryInStream& in) {
  in.clear();
  std::string rest;
  for (int c = in.get(); c != -1; c = in.get()) rest += static_cast<char>(c);
  return rest;
}

template <class Stream>
Outcome Load(std::streambuf& buffer) {
  Outcome outcome;
  Stream in(&buffer);
  outcome.bits.load(in);
  outcome.state = in.rdstate();
  outcome.rest = Rest(in);
  return outcome;
}

bool Same(const Outcome& a, const Outcome& b) {
  return a.state == b.state && a.rest == b.rest && a.bits.lowerlimit() == b.bits.lowerlimit() &&
         a.bits.lowervalue() == b.bits.lowervalue() && a.bits.uppervalue() == b.bits.uppervalue() &&
         std::ranges::equal(a.bits.chunks(), b.bits.chunks());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::stringbuf referenceBuffer(input);
  const Outcome reference = Load<CallerStream>(referenceBuffer);
  {
    std::stringbuf buffer(input);
    if (!Same(Load<zel::TBinaryInStream>(buffer), reference)) std::abort();
  }
  for (std::size_t area : {1u, 3u, 64u}) {
    ChoppedBuffer buffer(input, area);
    if (!Same(Load<zel::TBinaryInStream>(buffer), reference)) std::abort();
  }

  ChoppedBuffer buffer(input, 5);
  zel::TBinaryInStream in(&buffer);
  std::vector<std::int32_t> positions;
  bool damaged = false;
  {
    zel::TStoredPositions range(in);
    for (std::int32_t p : range)
      if (positions.size() <= kLargestWindowListed * 32) positions.push_back(p);
    damaged = range.damaged();
  }
  if (damaged != ((reference.state & rw::kFailBit) != 0) || in.rdstate() != reference.state ||
      Rest(in) != reference.rest)
    std::abort();
  const auto chunks = reference.bits.chunks();
  if (!damaged && chunks.size() <= kLargestWindowListed) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i)
      for (std::uint32_t b = 0; b < 32; ++b)
        if ((chunks[i] >> b & 1) != 0) {
          const auto expected =
              static_cast<std::int32_t>((reference.bits.lowerlimit() + i) * 32 + b);
          if (next >= positions.size() || positions[next++] != expected) std::abort();
        }
    if (next != positions.size()) std::abort();
  }
  return 0;
}
