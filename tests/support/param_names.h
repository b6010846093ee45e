// SPDX-License-Identifier: MIT
// Readable names for the cases of a suite parameterised on a number: a word
// and the value, so that a case is listed as .../Position31 rather than
// .../4.
//
//     INSTANTIATE_TEST_SUITE_P(Positions, Boundary, ::testing::Values(0, 31, 32),
//                              NamedByValue("Position"));
#ifndef TESTS_SUPPORT_PARAM_NAMES_H
#define TESTS_SUPPORT_PARAM_NAMES_H

#include <gtest/gtest.h>

#include <string>

// A name generator for INSTANTIATE_TEST_SUITE_P; the values must not be
// negative, as a test name has only letters, digits and underscores.
inline auto NamedByValue(const char* word) {
  return [word](const auto& info) { return word + std::to_string(info.param); };
}

#endif  // TESTS_SUPPORT_PARAM_NAMES_H
