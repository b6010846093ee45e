// SPDX-License-Identifier: MIT
// A bitset built from the fuzzer's bytes, saved with savecompressed and
// loaded back, must come back with the same window, outer values and
// positions; and the compressed form written from the window's positions
// must be the bytes savecompressed wrote, whenever those are compressed.
//
// The bytes are read as: one byte of outer values, four bytes of base
// position, then pairs of bytes, each a step upward from the previous
// position (the low bit of the first byte chooses a run of the step's
// length instead of a single position).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"
#include "zelutils/setcodec.h"

namespace {

std::int64_t ReadBase(const std::uint8_t* data) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{data[i]} << (8 * i);
  // Windows anywhere in the first 2^22 positions, or just below the top of
  // the range; a lower value of 1 stores every chunk below the window.
  return (value & 0x80000000u) != 0 ? zel::TDynamicBitset::MaxPosition - (value & 0xFFFF) - 1
                                    : value % (std::uint32_t{1} << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  constexpr std::int64_t kMax = zel::TDynamicBitset::MaxPosition;
  zel::TDynamicBitset bits;
  std::int64_t pos = ReadBase(data + 1);
  bits.set(static_cast<std::int32_t>(pos), true);  // places the window at the base
  for (std::size_t i = 5; i + 1 < size; i += 2) {
    const std::int64_t step = (data[i] >> 1) | (std::int64_t{data[i + 1]} << 7);
    if (pos + step >= kMax) break;
    if (data[i] & 1) {
      bits.set(static_cast<std::int32_t>(pos), static_cast<std::int32_t>(step + 1), true);
    } else {
      pos += step;
      bits.flip(static_cast<std::int32_t>(pos));
    }
  }
  if ((data[0] & 1) && bits.lowerlimit() < (1u << 17)) bits.set(0, 1, true);  // the lower value
  if ((data[0] & 2) && pos + 1 < kMax) bits.set(static_cast<std::int32_t>(pos + 1), kMax, true);

  std::stringbuf saved;
  zel::TBinaryOutStream out(&saved);
  bits.savecompressed(out);
  zel::TBinaryInStream in(&saved);
  zel::TDynamicBitset loaded;
  loaded.load(in);
  const auto a = bits.chunks();
  const auto b = loaded.chunks();
  const bool same = !in.fail() && loaded.lowerlimit() == bits.lowerlimit() &&
                    loaded.lowervalue() == bits.lowervalue() &&
                    loaded.uppervalue() == bits.uppervalue() && a.size() == b.size() &&
                    std::equal(a.begin(), a.end(), b.begin());
  if (!same) std::abort();

  const std::string form = saved.str();
  if (form[0] == 0) return 0;  // savecompressed kept the plain form
  std::vector<std::int32_t> positions;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::uint32_t bit = 0; bit < 32; ++bit)
      if ((a[i] >> bit & 1) != 0)
        positions.push_back(static_cast<std::int32_t>((bits.lowerlimit() + i) * 32 + bit));
  zel::TDynsetCodec codec;
  codec.CompressPositions(positions, {bits.lowerlimit(), static_cast<std::uint32_t>(a.size()),
                                      bits.lowervalue(), bits.uppervalue()});
  const auto written = codec.Bytes();
  if (written.size() != form.size() ||
      !std::equal(written.begin(), written.end(),
                  reinterpret_cast<const unsigned char*>(form.data())))
    std::abort();
  return 0;
}
