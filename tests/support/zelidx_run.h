// SPDX-License-Identifier: MIT
// Running zelidx in-process for tests: its exit code and output, files in
// a temporary folder of each test's own, and the check of a failure.
#ifndef TESTS_SUPPORT_ZELIDX_RUN_H
#define TESTS_SUPPORT_ZELIDX_RUN_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "zelidx/zelidx.h"

namespace zelidx::testing {

namespace fs = std::filesystem;

struct Result {
  int code;
  std::string out;
  std::string err;
};

inline Result RunTool(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  zelidx::Console console{out, err, false};
  const int code = zelidx::RunZelidx(args, console);
  return {code, out.str(), err.str()};
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own for each test, removed afterwards.
class ZelidxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zelidx-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Path(const std::string& name) const { return folder_ / name; }

  fs::path folder_;
};

struct Failure {
  int code;
  std::string message;  // a part of the error output
};

inline void ExpectFailure(const Result& result, const Failure& expected) {
  EXPECT_EQ(result.code, expected.code) << result.err;
  EXPECT_NE(result.err.find(expected.message), std::string::npos)
      << "expected '" << expected.message << "' in: " << result.err;
  EXPECT_EQ(result.out, "");
}

}  // namespace zelidx::testing

#endif  // TESTS_SUPPORT_ZELIDX_RUN_H
