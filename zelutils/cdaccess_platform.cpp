// SPDX-License-Identifier: MIT
// The platform services of the CD access area on POSIX.
#include "zelutils/cdaccess_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>

namespace zel::detail {
namespace {

int SystemOpen(const char* name, int flags) { return ::open(name, flags); }

// Blocks start on a page boundary, as the file's pages do in the system's
// page cache. A copy whose destination sits a few bytes past the source
// within a page (as with the allocator's usual 16-byte alignment) makes the
// processor mistake each load for one of the stores just made, and runs at a
// third of the speed: the read into the block and the copy out of it both
// pay that.
constexpr std::align_val_t kBlockAlignment{4096};

char* SystemAllocateBlock(std::size_t size) {
  return static_cast<char*>(::operator new[](size, kBlockAlignment, std::nothrow));
}

void SystemReleaseBlock(char* block) { ::operator delete[](block, kBlockAlignment); }

}  // namespace

CDPlatform SystemPlatform() {
  return CDPlatform{&SystemOpen,          &::lseek,           &::pread, &::close,
                    &SystemAllocateBlock, &SystemReleaseBlock};
}

CDPlatform& CDAccessPlatform() {
  static CDPlatform calls = SystemPlatform();
  return calls;
}

int OpenReadOnly(const char* name) {
  int fd;
  do {
    fd = CDAccessPlatform().open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::int64_t FileLength(int fd) { return CDAccessPlatform().lseek(fd, 0, SEEK_END); }

std::int64_t ReadAt(int fd, std::int64_t position, char* into, std::size_t count) {
  static_assert(std::numeric_limits<off_t>::digits >= 63, "file offsets must be 64 bits wide");
  const CDPlatform& calls = CDAccessPlatform();
  std::size_t done = 0;
  while (done < count) {
    const auto offset = static_cast<off_t>(position + static_cast<std::int64_t>(done));
    const ssize_t got = calls.pread(fd, into + done, count - done, offset);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

void CloseFile(int fd) { CDAccessPlatform().close(fd); }

}  // namespace zel::detail
