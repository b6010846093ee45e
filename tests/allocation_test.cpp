// SPDX-License-Identifier: MIT
// Allocation failure: every allocation of the library ends in the installed
// handler, never in an exception or a null pointer. Each failure is made
// real by limiting the address space of a child process (a death test), so
// nothing outside the child is touched.
#include "zelutils/allocation.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/address_space.h"
#include "zelutils/cdaccess.h"
#include "zelutils/dynbset.h"

namespace {

constexpr int kHandlerExitCode = 42;

[[noreturn]] void ReportAndExit(std::size_t requestedBytes) {
  std::fprintf(stderr, "handler called for %zu bytes\n", requestedBytes);
  std::_Exit(kHandlerExitCode);
}

void ReturnAnyway(std::size_t) { std::fputs("handler returned\n", stderr); }

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A window that spans the whole position range: 256 MiB of chunks.
void GrowWindowPastTheLimit() {
  zel::testing::LimitAddressSpace(64 * kMiB);
  zel::TDynamicBitset set;
  set.set(0);
  set.set(zel::TDynamicBitset::MaxPosition - 1);
}

// About 3.6 million gaps of 37 compress to some MiB, more than the limit.
void CompressPastTheLimit() {
  zel::TDynamicBitset set;
  for (std::int32_t p = 0; p < (std::int32_t{1} << 27); p += 37) set.set(p);
  zel::testing::LimitAddressSpace(kMiB / 2);
  set.compress();
}

class AllocationFailure : public testing::Test {
 protected:
  void SetUp() override {
    if (!zel::testing::kCanLimitAddressSpace)
      GTEST_SKIP() << "the sanitizer needs the address space";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(AllocationFailure, GrowingAWindowCallsTheHandler) {
  EXPECT_EXIT(
      {
        zel::SetAllocationFailureHandler(&ReportAndExit);
        GrowWindowPastTheLimit();
      },
      testing::ExitedWithCode(kHandlerExitCode), "handler called for [0-9]+ bytes");
}

TEST_F(AllocationFailure, CompressingCallsTheHandler) {
  EXPECT_EXIT(
      {
        zel::SetAllocationFailureHandler(&ReportAndExit);
        CompressPastTheLimit();
      },
      testing::ExitedWithCode(kHandlerExitCode), "handler called for [0-9]+ bytes");
}

TEST_F(AllocationFailure, DefaultHandlerSaysSoAndAborts) {
  EXPECT_EXIT(GrowWindowPastTheLimit(), testing::KilledBySignal(SIGABRT),
              "zelutl16: out of memory \\([0-9]+ bytes requested\\)");
}

TEST_F(AllocationFailure, HandlerThatReturnsStillAborts) {
  EXPECT_EXIT(
      {
        zel::SetAllocationFailureHandler(&ReturnAnyway);
        GrowWindowPastTheLimit();
      },
      testing::KilledBySignal(SIGABRT), "handler returned");
}

TEST_F(AllocationFailure, CacheInitReportsZeroInstead) {
  EXPECT_EXIT(
      {
        zel::SetAllocationFailureHandler(&ReportAndExit);
        zel::testing::LimitAddressSpace(64 * kMiB);
        const int result = zel::CDCache::Init(64 * 1024, 64);  // 64 blocks of 64 MiB
        std::_Exit(result == 0 && zel::CDCache::NumBuffers == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(AllocationFailureHandler, InstallingReturnsThePreviousAndNullRestoresTheDefault) {
  const zel::AllocationFailureHandler original = zel::SetAllocationFailureHandler(&ReportAndExit);
  EXPECT_NE(original, nullptr);
  EXPECT_EQ(zel::SetAllocationFailureHandler(nullptr), &ReportAndExit);
  EXPECT_EQ(zel::SetAllocationFailureHandler(original), original);
}

}  // namespace
