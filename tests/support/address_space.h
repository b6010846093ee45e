// SPDX-License-Identifier: MIT
// Running out of memory for real: a test limits the address space of a
// child process (a death test or a forked child), never of the test program
// itself, and then makes an allocation that cannot fit.
#ifndef TESTS_SUPPORT_ADDRESS_SPACE_H
#define TESTS_SUPPORT_ADDRESS_SPACE_H

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>

namespace zel::testing {

// The sanitizers reserve far more address space than any limit would
// leave, so under them the tests that need a limit are skipped.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCanLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
inline constexpr bool kCanLimitAddressSpace = false;
#else
inline constexpr bool kCanLimitAddressSpace = true;
#endif
#else
inline constexpr bool kCanLimitAddressSpace = true;
#endif

// Lets the calling process map at most extraBytes more than it has now;
// ends it with exit code 3 if the limit cannot be set.
inline void LimitAddressSpace(std::size_t extraBytes) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const auto bytes =
      static_cast<rlim_t>(pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + extraBytes);
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_ADDRESS_SPACE_H
