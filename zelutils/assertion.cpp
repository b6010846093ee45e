// SPDX-License-Identifier: MIT
// The assertion report: formatting, the default handler, installation.
#include "zelutils/assertion.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace zel {
namespace {

[[noreturn]] void WriteToStandardErrorAndAbort(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}

// Atomic, so that one thread may install a handler while another reports.
std::atomic<AssertionHandler> installedHandler{&WriteToStandardErrorAndAbort};

}  // namespace

AssertionHandler SetAssertionHandler(AssertionHandler handler) noexcept {
  return installedHandler.exchange(handler != nullptr ? handler : &WriteToStandardErrorAndAbort);
}

// Formats into a stack buffer, so the report itself requests no heap storage; text beyond 511
// characters is cut off. A handler that keeps the message after throwing must copy it, as the
// buffer goes with this call.
void ReportAssertion(const char* expression, const char* sourceTag, int line) {
  char message[512];
  std::snprintf(message, sizeof message, "Assertion failed: %s, file %s, line %d", expression,
                sourceTag, line);
  installedHandler.load()(message);
  std::abort();
}

}  // namespace zel
