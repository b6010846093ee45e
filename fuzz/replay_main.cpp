// SPDX-License-Identifier: MIT
// Runs a fuzz target over files, without libFuzzer: every argument is a file
// or a directory whose files are fed to LLVMFuzzerTestOneInput in turn.
// Exits 1 when an argument cannot be read; a crash or sanitizer report fails
// the run by itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool ReplayFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  bool allRead = true;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path argument(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(argument))
        if (entry.is_regular_file()) {
          allRead = ReplayFile(entry.path()) && allRead;
          ++replayed;
        }
    } else {
      allRead = ReplayFile(argument) && allRead;
      ++replayed;
    }
  }
  std::printf("replayed %zu inputs\n", replayed);
  return allRead ? 0 : 1;
}
