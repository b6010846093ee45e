// SPDX-License-Identifier: MIT
// The assertion report: how the library reports a violated precondition.
//
// A caller bug (a precondition that the caller broke, or an internal check
// that failed) is reported with the message
//
//     Assertion failed: <expression>, file <source tag>, line <line>
//
// where the expression is the text of the check as the library writes it
// ("newSize>Size"), and the source tag names the area ("zelutils\dynbset").
// Checks are always compiled in, also in release builds.
//
// By default the report writes the message and a newline to standard error
// and aborts. An application may install its own handler:
//
//     [[noreturn]] void MyHandler(const char* message) { log(message); std::abort(); }
//     zel::SetAssertionHandler(&MyHandler);
//
// A handler must not return to the library: it ends the process, throws or
// jumps away. If it returns all the same, the report aborts.
//
// Bad input from outside (a damaged file, a truncated stream) is never
// reported here: readers flag it in the stream state instead.
#ifndef ZELUTILS_ASSERTION_H
#define ZELUTILS_ASSERTION_H

#include "zelutils/export.h"

namespace zel {

// Receives the formatted message, without a trailing newline.
using AssertionHandler = void (*)(const char* message);

// Installs handler (null restores the default) and returns the previous one.
ZELUTL16_API AssertionHandler SetAssertionHandler(AssertionHandler handler) noexcept;

// Formats the message, hands it to the installed handler, and aborts if the
// handler returns.
[[noreturn]] ZELUTL16_API void ReportAssertion(const char* expression, const char* sourceTag,
                                               int line);

// The checks of one area of the library, all reported under its source tag.
class ZELUTL16_API AssertionArea {
 public:
  constexpr explicit AssertionArea(const char* sourceTag) : sourceTag_(sourceTag) {}

  // Reports expression, with the line of the caller, unless holds is true.
  // (The line comes from a compiler builtin that GCC and Clang share, as
  // std::source_location is missing from some Clang and library pairings.)
  void Check(bool holds, const char* expression, int line = __builtin_LINE()) const {
    if (!holds) [[unlikely]]
      ReportAssertion(expression, sourceTag_, line);
  }

 private:
  const char* sourceTag_;
};

}  // namespace zel

#endif  // ZELUTILS_ASSERTION_H
