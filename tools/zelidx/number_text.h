// SPDX-License-Identifier: MIT
// Numbers as summaries show them.
#ifndef ZELIDX_NUMBER_TEXT_H
#define ZELIDX_NUMBER_TEXT_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace zelidx {

// value with decimals digits after the point, such as "12.5".
inline std::string FixedPoint(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// count and the noun, in the plural unless count is 1: "1 file", "2 files".
inline std::string Counted(std::uint64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// part / whole, or 0 when whole is 0.
inline double Ratio(double part, double whole) { return whole == 0 ? 0.0 : part / whole; }

}  // namespace zelidx

#endif  // ZELIDX_NUMBER_TEXT_H
