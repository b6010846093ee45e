// SPDX-License-Identifier: MIT
// Reading a large file through the block cache with a std::istream.
//
// Counts the lines and words of a file read through a cdfilebuf, then jumps
// back to show its last line: every byte comes out of the shared block
// cache, which reads the file in whole blocks.
//
//     cached_reading [FILE]     (default: /usr/share/common-licenses/GPL-3)
#include <algorithm>
#include <cstdio>
#include <istream>
#include <string>

#include "zelutils/cdaccess.h"

namespace {

int Report(const char* path) {
  zel::cdfilebuf file;
  if (file.open(path) == nullptr) {
    std::perror(path);
    return 1;
  }
  std::istream in(&file);

  long lines = 0;
  long words = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    bool inWord = false;
    for (char c : line) {
      const bool space = c == ' ' || c == '\t' || c == '\r';
      if (!space && !inWord) ++words;
      inWord = !space;
    }
  }

  in.clear();  // past the end: clear end-of-file before seeking
  const std::streamoff size = in.seekg(0, std::ios::end).tellg();
  const std::streamoff tail = std::min<std::streamoff>(size, 4096);
  std::string end(static_cast<std::size_t>(tail), '\0');
  in.seekg(size - tail).read(end.data(), tail);  // one jump, a block or two read
  if (!end.empty() && end.back() == '\n') end.pop_back();
  const std::string last = end.substr(end.rfind('\n') + 1);
  std::printf("%s: %lld bytes, %ld lines, %ld words\nlast line: %s\n", path,
              static_cast<long long>(size), lines, words, last.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "/usr/share/common-licenses/GPL-3";
  if (zel::CDCache::Init(16, 32) == 0) {  // 32 blocks of 16 KiB
    std::fprintf(stderr, "no memory for the block cache\n");
    return 1;
  }
  const int code = Report(path);  // the file buffer is closed before Done
  zel::CDCache::Done();
  return code;
}
