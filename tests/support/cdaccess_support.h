// SPDX-License-Identifier: MIT
// Helpers for the block cache and file buffer tests: temporary files, a view
// of the cache's state, and the replaceable platform calls.
#ifndef TESTS_SUPPORT_CDACCESS_SUPPORT_H
#define TESTS_SUPPORT_CDACCESS_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/scratch_folder.h"
#include "zelutils/cdaccess.h"
#include "zelutils/cdaccess_platform.h"

namespace zel::testing {

// Bytes that differ from block to block and from one seed to the next.
inline std::vector<char> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<char> bytes(size);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A file in the test program's scratch folder, removed again on destruction.
class TempFile {
 public:
  explicit TempFile(const std::vector<char>& contents) {
    path_ = (ScratchFolder() / "cdaccess_XXXXXX").string();
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) std::abort();
    std::size_t written = 0;
    while (written < contents.size()) {
      const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
      if (n <= 0) std::abort();
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// The tag and fill of one block: (Handle, Position, Length).
using BlockTag = std::tuple<std::uint32_t, std::int64_t, std::uint32_t>;

// The tags of the blocks that belong to some file, in tag order.
inline std::vector<BlockTag> OwnedBlocks() {
  std::vector<BlockTag> tags;
  for (std::uint32_t i = 0; i < CDCache::NumBuffers; ++i) {
    const CDCache::TBuffer& block = CDCache::Buffer[i];
    if (block.Handle != CDCache::kFreeHandle)
      tags.emplace_back(block.Handle, block.Position, block.Length);
  }
  std::sort(tags.begin(), tags.end());
  return tags;
}

// The recency order, most recent first.
inline std::vector<std::uint32_t> LruOrder() {
  return std::vector<std::uint32_t>(CDCache::Lru, CDCache::Lru + CDCache::NumBuffers);
}

// Gives a test the platform calls to replace, and puts the system's own back
// when it ends. Replacements are plain functions, so they keep their state in
// statics of the test.
class PlatformOverride {
 public:
  PlatformOverride() = default;
  ~PlatformOverride() { detail::CDAccessPlatform() = detail::SystemPlatform(); }
  PlatformOverride(const PlatformOverride&) = delete;
  PlatformOverride& operator=(const PlatformOverride&) = delete;

  detail::CDPlatform& calls() { return detail::CDAccessPlatform(); }
};

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_CDACCESS_SUPPORT_H
