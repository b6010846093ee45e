// SPDX-License-Identifier: MIT
#include "zelutils/assertion.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Holds a copy of the text, since the tests compare it after Check has already ended by an
// exception or a return.
std::string lastMessage;

[[noreturn]] void Throwing(const char* message) {
  lastMessage = message;
  throw std::runtime_error(message);
}

constexpr zel::AssertionArea kTestArea{"zelutils\\testarea"};

TEST(AssertionTest, MessageCarriesExpressionTagAndLine) {
  const zel::AssertionHandler previous = zel::SetAssertionHandler(&Throwing);
  // This line must stay directly above the call of Check: the expected message is built from the
  // number of the next line, so anything put between the two breaks the comparison.
  const int line = __LINE__ + 1;
  EXPECT_THROW(kTestArea.Check(false, "newSize>Size"), std::runtime_error);
  zel::SetAssertionHandler(previous);
  EXPECT_EQ(lastMessage, "Assertion failed: newSize>Size, file zelutils\\testarea, line " +
                             std::to_string(line));
}

TEST(AssertionTest, HoldingCheckReportsNothing) {
  lastMessage.clear();
  const zel::AssertionHandler previous = zel::SetAssertionHandler(&Throwing);
  kTestArea.Check(true, "always");
  zel::SetAssertionHandler(previous);
  EXPECT_TRUE(lastMessage.empty());
}

TEST(AssertionDeathTest, DefaultHandlerWritesToStandardErrorAndAborts) {
  // The dot in the pattern matches the backslash of the area's name.
  EXPECT_DEATH(kTestArea.Check(1 + 1 == 3, "1+1==3"),
               "Assertion failed: 1\\+1==3, file zelutils.testarea, line [0-9]+");
}

void ReturningHandler(const char* message) { lastMessage = message; }

TEST(AssertionDeathTest, HandlerThatReturnsStillAborts) {
  // The handler is installed inside the child process, so the parent keeps its own and nothing has
  // to be restored.
  EXPECT_DEATH(
      {
        zel::SetAssertionHandler(&ReturningHandler);
        kTestArea.Check(false, "x");
      },
      "");
}

}  // namespace
