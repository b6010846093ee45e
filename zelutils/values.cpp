// SPDX-License-Identifier: MIT
// The rectangle's operations, the stream forms of the range, the integer
// square root and the rounded multiply-divide.
#include "zelutils/values.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>

#include "rwstream/rwfile.h"
#include "rwstream/vstream.h"

namespace zel {
namespace {

// value modulo 2^16, as a signed 16-bit integer.
std::int16_t Wrap16(int value) { return static_cast<std::int16_t>(value); }

// True when a long read from a caller's stream is a 32-bit value.
bool FitsInt32(long value) {
  return value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

// Stores the bounds in r when both were read and both fit in 32 bits; a
// bound that does not fit sets the fail bit of source instead.
template <class Source>
void StoreBounds(Source& source, bool read, long first, long last, TRange& r) {
  if (!read) return;
  if (!FitsInt32(first) || !FitsInt32(last)) {
    source.clear(source.rdstate() | rw::kFailBit);
    return;
  }
  r.First = static_cast<std::int32_t>(first);
  r.Last = static_cast<std::int32_t>(last);
}

}  // namespace

TGRect& TGRect::Normalize() noexcept {
  if (Right < Left) std::swap(Left, Right);
  if (Top > Bottom) std::swap(Top, Bottom);
  return *this;
}

TGRect& TGRect::Offset(std::int16_t dx, std::int16_t dy) noexcept {
  Left = Wrap16(Left + dx);
  Top = Wrap16(Top + dy);
  Right = Wrap16(Right + dx);
  Bottom = Wrap16(Bottom + dy);
  return *this;
}

TGRect& TGRect::Inflate(std::int16_t dx, std::int16_t dy) noexcept {
  Left = Wrap16(Left - dx);
  Top = Wrap16(Top - dy);
  Right = Wrap16(Right + dx);
  Bottom = Wrap16(Bottom + dy);
  return *this;
}

TGRect& TGRect::operator&=(const TGRect& r) noexcept {
  if (IsNull()) return *this;
  if (r.IsNull()) return *this = TGRect();
  Left = std::max(Left, r.Left);
  Top = std::max(Top, r.Top);
  Right = std::min(Right, r.Right);
  Bottom = std::min(Bottom, r.Bottom);
  return *this;
}

TGRect& TGRect::operator|=(const TGRect& r) noexcept {
  if (r.IsNull()) return *this;
  if (IsNull()) return *this = r;
  Left = std::min(Left, r.Left);
  Top = std::min(Top, r.Top);
  Right = std::max(Right, r.Right);
  Bottom = std::max(Bottom, r.Bottom);
  return *this;
}

int TGRect::Subtract(const TGRect& a, const TGRect& b, TGRect* out) noexcept {
  const bool overlap = b.Right > a.Left && a.Right > b.Left && b.Bottom > a.Top && b.Top < a.Bottom;
  if (!overlap) {
    out[0] = a;
    return 1;
  }
  // The side pieces span only the rows that a and b share.
  const std::int16_t sharedTop = std::max(a.Top, b.Top);
  const std::int16_t sharedBottom = std::min(a.Bottom, b.Bottom);
  int count = 0;
  if (b.Top > a.Top) out[count++] = TGRect(a.Left, a.Top, a.Right, b.Top);
  if (b.Bottom < a.Bottom) out[count++] = TGRect(a.Left, b.Bottom, a.Right, a.Bottom);
  if (b.Left > a.Left) out[count++] = TGRect(a.Left, sharedTop, b.Left, sharedBottom);
  if (b.Right < a.Right) out[count++] = TGRect(b.Right, sharedTop, a.Right, sharedBottom);
  return count;
}

rw::RWvostream& operator<<(rw::RWvostream& s, const TRange& r) {
  return s << static_cast<long>(r.First) << static_cast<long>(r.Last);
}

rw::RWvistream& operator>>(rw::RWvistream& s, TRange& r) {
  long first = 0;
  long last = 0;
  rw::RWvistream& afterFirst = s >> first;
  const bool firstRead = !afterFirst.fail();
  rw::RWvistream& afterLast = afterFirst >> last;
  StoreBounds(afterLast, firstRead && !afterLast.fail(), first, last, r);
  return afterLast;
}

rw::RWFile& operator<<(rw::RWFile& f, const TRange& r) {
  f.write(static_cast<long>(r.First));
  f.write(static_cast<long>(r.Last));
  return f;
}

rw::RWFile& operator>>(rw::RWFile& f, TRange& r) {
  long first = 0;
  long last = 0;
  const bool firstRead = f.read(first);
  const bool lastRead = f.read(last);
  StoreBounds(f, firstRead && lastRead, first, last, r);
  return f;
}

int IntSqrt(std::int32_t n) noexcept {
  if (n <= 0) return 0;
  // Decide the bits of the root from the highest down; (r + bit)^2 stays
  // below 2^30, so it never overflows.
  int root = 0;
  for (int bit = 1 << 14; bit != 0; bit >>= 1) {
    const int candidate = root + bit;
    if (candidate * candidate <= n) root = candidate;
  }
  return root;
}

std::int32_t ZelMultDiv(std::int16_t m, std::int32_t v, std::int32_t d) noexcept {
  // 64 bits hold every magnitude, product and sum below exactly.
  std::int64_t multiplier = m;
  std::int64_t value = v;
  std::int64_t divisor = d;
  const auto significantBits = [](std::int64_t x) {
    return static_cast<int>(std::bit_width(static_cast<std::uint64_t>(x < 0 ? -x : x)));
  };
  int bits = significantBits(value) + significantBits(multiplier);
  if (divisor < 0) {
    divisor = -divisor;
    value = -value;
  }
  // Halve v and d, v and d, then m and d, and so on, one step per bit beyond
  // 31.
  for (int step = 0; bits > 31; --bits, step = (step + 1) % 3) {
    if (step < 2)
      value >>= 1;
    else
      multiplier >>= 1;
    divisor >>= 1;
  }
  const std::int64_t product = multiplier * value;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  if (divisor == 0) return static_cast<std::int32_t>(product >= 0 ? kMax : kMin);
  return static_cast<std::int32_t>(std::clamp((product + divisor / 2) / divisor, kMin, kMax));
}

}  // namespace zel
