// SPDX-License-Identifier: MIT
// Small value types and integer arithmetic: a rectangle on a 16-bit grid, a
// range of two 32-bit bounds with its binary stream form, an integer square
// root and a rounded multiply-divide.
//
// TGRect holds Left, Top, Right and Bottom as 16-bit signed integers;
// arithmetic on them wraps modulo 2^16. It is normalised when Left <= Right
// and Top <= Bottom. The null rectangle, all four coordinates 0, stands for
// "no rectangle" in &= and |=; no other rectangle is treated as empty there.
// Subtract treats a rectangle as half-open: it covers the points (x, y) with
// Left <= x < Right and Top <= y < Bottom.
//
// TRange holds two signed 32-bit bounds, First and Last. Its stream form is
// First, then Last, each one long of the stream (4 bytes little-endian on the
// binary streams), nothing else.
//
//     zel::TGRect window(0, 0, 640, 480);
//     window &= zel::TGRect(100, 100, 800, 600);  // (100, 100, 640, 480)
//     zel::TGRect pieces[4];
//     int count = zel::TGRect::Subtract(window, zel::TGRect(200, 200, 300, 300), pieces);  // 4
//     zel::TRange range(-5, 7);                    // holds 0 and 7
//     out << range;                                // out: an rw::RWvostream or rw::RWFile
//     int root = zel::IntSqrt(1000000);            // 1000
//     std::int32_t scaled = zel::ZelMultDiv(3, 10, 4);  // 8, that is 30 / 4 rounded
//     std::cout << window << ' ' << range;         // (100, 100, 640, 480) (0, 7)
#ifndef ZELUTILS_VALUES_H
#define ZELUTILS_VALUES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>

#include "rwstream/vstream.h"
#include "zelutils/export.h"

namespace rw {
class RWFile;  // "rwstream/rwfile.h"
}  // namespace rw

namespace zel {

// An axis-parallel rectangle on a 16-bit grid.
class ZELUTL16_API TGRect {
 public:
  std::int16_t Left = 0;    // x of the left edge
  std::int16_t Top = 0;     // y of the top edge
  std::int16_t Right = 0;   // x of the right edge
  std::int16_t Bottom = 0;  // y of the bottom edge

  // The null rectangle.
  constexpr TGRect() = default;
  // The rectangle with the four coordinates in this order; not normalised.
  constexpr TGRect(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom)
      : Left(left), Top(top), Right(right), Bottom(bottom) {}

  // True for the null rectangle, all four coordinates 0.
  [[nodiscard]] constexpr bool IsNull() const noexcept {
    return Left == 0 && Top == 0 && Right == 0 && Bottom == 0;
  }

  // Swaps Left and Right if Right < Left, Top and Bottom if Top > Bottom;
  // returns this rectangle.
  TGRect& Normalize() noexcept;
  // Moves the rectangle by dx and dy (wrapping); returns this rectangle.
  TGRect& Offset(std::int16_t dx, std::int16_t dy) noexcept;
  // Moves Left and Top out by dx and dy, Right and Bottom likewise (negative
  // values shrink, wrapping); returns this rectangle.
  TGRect& Inflate(std::int16_t dx, std::int16_t dy) noexcept;
  // Intersects with r: the larger Left and Top, the smaller Right and Bottom.
  // A null rectangle on either side gives the null rectangle. Rectangles that
  // do not meet give one with Left > Right or Top > Bottom, not the null one.
  // Returns this rectangle.
  TGRect& operator&=(const TGRect& r) noexcept;
  // Bounds this rectangle and r: the smaller Left and Top, the larger Right
  // and Bottom. A null rectangle on either side gives the other. Returns this
  // rectangle.
  TGRect& operator|=(const TGRect& r) noexcept;

  // Writes the pieces of a not covered by b to out, which needs room for
  // four: the band above b and the band below it across the full width of a,
  // then the pieces left and right of b over the height the two share, each
  // only if not empty. Returns the number written, 0 to 4: 0 when b covers a,
  // 1 with a itself when the two do not overlap (sharing an edge is not
  // overlapping). For normalised rectangles the pieces do not overlap.
  [[nodiscard]] static int Subtract(const TGRect& a, const TGRect& b, TGRect* out) noexcept;

  friend constexpr bool operator==(const TGRect&, const TGRect&) = default;
};

// Two signed 32-bit bounds.
class ZELUTL16_API TRange {
 public:
  std::int32_t First = 0;  // the first bound
  std::int32_t Last = 0;   // the second bound

  // The range (0, 0).
  constexpr TRange() = default;
  // The range (first, last), each bound raised to 0 when negative.
  constexpr TRange(std::int32_t first, std::int32_t last)
      : First(std::max(first, 0)), Last(std::max(last, 0)) {}

  // The range (1, 0), whose first bound lies beyond its second. A constant
  // expression: it holds its value before any code runs, also for static
  // initialisers in other translation units.
  static const TRange Null;

  // 8: the bytes that the stream form takes, two longs of 4 bytes.
  [[nodiscard]] constexpr std::uint32_t binaryStoreSize() const noexcept { return 8; }

  friend constexpr bool operator==(const TRange&, const TRange&) = default;
};

inline constexpr TRange TRange::Null{1, 0};

// Writes r.First, then r.Last, each with the stream's operator<<(long), the
// second on the stream that the first returned; returns what the second
// returned. A failure shows in that stream's state.
ZELUTL16_API rw::RWvostream& operator<<(rw::RWvostream& s, const TRange& r);
// Reads First, then Last, each with the stream's operator>>(long&), the
// second on the stream that the first returned; returns what the second
// returned. r changes only when both reads succeed; a bound outside 32 bits
// leaves r as it was too, and sets the fail bit.
ZELUTL16_API rw::RWvistream& operator>>(rw::RWvistream& s, TRange& r);
// Writes r.First, then r.Last, each with the file's write of one long;
// returns f. A failure shows in f's state.
ZELUTL16_API rw::RWFile& operator<<(rw::RWFile& f, const TRange& r);
// Reads First, then Last, each with the file's read of one long; returns f.
// r changes only when both reads succeed.
ZELUTL16_API rw::RWFile& operator>>(rw::RWFile& f, TRange& r);

// The largest r with r * r <= n, but at most 32767; 0 for n <= 0.
[[nodiscard]] ZELUTL16_API int IntSqrt(std::int32_t n) noexcept;

// m * v / d, rounded, in 32 bits. While the product would need more than 31
// significant bits, v and d, v and d, then m and d are halved in turn (an
// arithmetic shift, so a negative value rounds down), one halving step per
// excess bit. A negative d moves its sign to v first. The result is
// (m * v + d / 2) / d with both divisions truncating toward zero: to the
// nearest integer, halves up, for a non-negative product, and up to one
// above the nearest for a negative one (-5 / 4 gives 0).
//
// A zero divisor, also one that the halving produced, gives 2147483647 for
// a product >= 0 and -2147483648 for a negative one.
//
// Every step is computed without overflow, so the inputs that have no
// 16-bit or 32-bit magnitude are well defined too: m = -32768 counts 16
// significant bits, v = -2147483648 counts 32, and d = -2147483648 is
// negated exactly. The product and the rounding sum are held in 64 bits;
// where they would not fit in 32 bits the result is still that of the
// formula, and a result beyond the 32-bit range saturates to its nearer end.
[[nodiscard]] ZELUTL16_API std::int32_t ZelMultDiv(std::int16_t m, std::int32_t v,
                                                   std::int32_t d) noexcept;

// Writes the four coordinates as (Left, Top, Right, Bottom).
ZELUTL16_API std::ostream& operator<<(std::ostream& out, const TGRect& r);
// Writes the two bounds as (First, Last).
ZELUTL16_API std::ostream& operator<<(std::ostream& out, const TRange& r);

}  // namespace zel

// Equal rectangles hash equal.
template <>
struct std::hash<zel::TGRect> {
  [[nodiscard]] ZELUTL16_API std::size_t operator()(const zel::TGRect& r) const noexcept;
};

// Equal ranges hash equal.
template <>
struct std::hash<zel::TRange> {
  [[nodiscard]] ZELUTL16_API std::size_t operator()(const zel::TRange& r) const noexcept;
};

#endif  // ZELUTILS_VALUES_H
