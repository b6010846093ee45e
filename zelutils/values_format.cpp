// SPDX-License-Identifier: MIT
// Printing and hashing of rectangles and ranges.
#include <cstdint>
#include <ostream>

#include "zelutils/hash_mixing.h"
#include "zelutils/values.h"

namespace zel {

// Prints rectangles and ranges as parenthesised lists, and hashes them by packing their fields
// into one 64-bit word for a THashMixer.
std::ostream& operator<<(std::ostream& out, const TGRect& r) {
  // Through int, so that no coordinate prints as a character.
  return out << '(' << int{r.Left} << ", " << int{r.Top} << ", " << int{r.Right} << ", "
             << int{r.Bottom} << ')';
}

std::ostream& operator<<(std::ostream& out, const TRange& r) {
  return out << '(' << r.First << ", " << r.Last << ')';
}

}  // namespace zel

namespace {

// Without the uint32_t cast, a negative low would sign-extend over the high half; Bits(1, -1)
// gives 0x00000001FFFFFFFF.
std::uint64_t Bits(std::int32_t high, std::int32_t low) {
  return std::uint64_t{static_cast<std::uint32_t>(high)} << 32 | static_cast<std::uint32_t>(low);
}

}  // namespace

std::size_t std::hash<zel::TGRect>::operator()(const zel::TGRect& r) const noexcept {
  zel::detail::THashMixer mixer;
  // The uint16_t casts stop a negative Top or Bottom from overwriting its neighbour: Left 1, Top
  // -1 packs to 0x0001FFFF.
  mixer.Add(Bits(static_cast<std::uint16_t>(r.Left) << 16 | static_cast<std::uint16_t>(r.Top),
                 static_cast<std::uint16_t>(r.Right) << 16 | static_cast<std::uint16_t>(r.Bottom)));
  return mixer.Value();
}

std::size_t std::hash<zel::TRange>::operator()(const zel::TRange& r) const noexcept {
  zel::detail::THashMixer mixer;
  // First takes the high half, so (1, 2) and (2, 1) feed the mixer different words.
  mixer.Add(Bits(r.First, r.Last));
  return mixer.Value();
}
