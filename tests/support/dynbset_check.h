// SPDX-License-Identifier: MIT
// The internal consistency check of a dynamic bitset, for tests to call
// after every operation, and an assertion handler that turns reports into
// exceptions.
#ifndef TESTS_SUPPORT_DYNBSET_CHECK_H
#define TESTS_SUPPORT_DYNBSET_CHECK_H

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "zelutils/assertion.h"
#include "zelutils/dynbset.h"

namespace zel::testing {

// Whether the representation holds its invariants: the window inside the
// position range and inside its storage; a compressed bitset holding the
// empty content; without stored chunks, equal outer values (which only the
// representation setters may break, hence allowUnequalOuter).
inline ::testing::AssertionResult IsConsistent(const TDynamicBitset& b,
                                               bool allowUnequalOuter = false) {
  constexpr std::uint64_t kChunkLimit = std::uint64_t{1} << 26;
  const auto size = b.chunks().size();
  if (std::uint64_t{b.lowerlimit()} + size > kChunkLimit)
    return ::testing::AssertionFailure()
           << "window " << b.lowerlimit() << "+" << size << " passes the position range";
  if (size > b.capacity())
    return ::testing::AssertionFailure()
           << size << " stored chunks but a capacity of " << b.capacity();
  if (b.iscompressed() && (size != 0 || b.lowerlimit() != 0 || b.lowervalue() || b.uppervalue()))
    return ::testing::AssertionFailure() << "compressed, but not holding the empty content";
  if (size == 0 && !allowUnequalOuter && b.lowervalue() != b.uppervalue())
    return ::testing::AssertionFailure() << "no stored chunks, but different outer values";
  return ::testing::AssertionSuccess();
}

// Thrown by ThrowingAssertionHandler with the report's message.
struct AssertionReport : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void ThrowingAssertionHandler(const char* message) {
  throw AssertionReport(message);
}

// Installs ThrowingAssertionHandler for the lifetime of the object.
class ScopedThrowingAssertions {
 public:
  ScopedThrowingAssertions() : previous_(SetAssertionHandler(&ThrowingAssertionHandler)) {}
  ~ScopedThrowingAssertions() { SetAssertionHandler(previous_); }
  ScopedThrowingAssertions(const ScopedThrowingAssertions&) = delete;
  ScopedThrowingAssertions& operator=(const ScopedThrowingAssertions&) = delete;

 private:
  AssertionHandler previous_;
};

// The message of the report that call() makes, or "" when it makes none.
template <typename Call>
std::string ReportOf(Call call) {
  ScopedThrowingAssertions throwing;
  try {
    call();
  } catch (const AssertionReport& report) {
    return report.what();
  }
  return "";
}

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_DYNBSET_CHECK_H
