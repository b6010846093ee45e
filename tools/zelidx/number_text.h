// Numbers with a fixed number of decimals, for summaries.
#ifndef ZELIDX_FIXED_POINT_H
#define ZELIDX_FIXED_POINT_H

#include <cstdio>
#include <string>

namespace zelidx {

// value with decimals digits after the point, such as "12.5".
inline std::string FixedPoint(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// part / whole, or 0 when whole is 0.
inline double Ratio(double part, double whole) { return whole == 0 ? 0.0 : part / whole; }

}  // namespace zelidx

#endif  // ZELIDX_FIXED_POINT_H
