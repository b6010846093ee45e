// SPDX-License-Identifier: MIT
// The golden stored forms of bitsets under tests/data/bitset_forms.
#ifndef TESTS_SUPPORT_GOLDEN_FORMS_H
#define TESTS_SUPPORT_GOLDEN_FORMS_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace zel::testing {

// The bytes of the golden form in the file name.
inline std::string GoldenForm(const std::string& name) {
  std::ifstream in(std::string(ZELUTL16_TEST_DATA_DIR) + "/bitset_forms/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_GOLDEN_FORMS_H
