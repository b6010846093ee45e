// SPDX-License-Identifier: MIT
// Windows-1252 text as UTF-8, by the system's converter (iconv), for tests
// that need a conversion independent of the code under test.
#ifndef TESTS_SUPPORT_CP1252_UTF8_H
#define TESTS_SUPPORT_CP1252_UTF8_H

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace zel::testing {

// The UTF-8 form of text; throws std::runtime_error for the codes that the
// code page leaves undefined.
inline std::string Cp1252ToUtf8(std::string_view text) {
  iconv_t converter = iconv_open("UTF-8", "CP1252");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP1252 converter");
  std::string in(text);
  std::string out(text.size() * 3 + 1, '\0');
  char* inNext = in.data();
  char* outNext = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  const bool converted = iconv(converter, &inNext, &inLeft, &outNext, &outLeft) == 0;
  iconv_close(converter);
  if (!converted) throw std::runtime_error("not Windows-1252 text");
  out.resize(static_cast<std::size_t>(outNext - out.data()));
  return out;
}

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_CP1252_UTF8_H
