// SPDX-License-Identifier: MIT
// The platform services behind the block cache and the file buffer, as one
// replaceable table. Internal to the library: not installed, not part of its
// interface.
//
// The cache and the file buffer reach the system only through the helpers
// below, and the helpers only through CDAccessPlatform(). The table starts out
// holding the system's own calls (and new[] and delete[] for block storage); a
// test swaps single entries to make an open, a seek, a read or a block
// allocation fail, and puts the old ones back:
//
//     zel::detail::CDPlatform& calls = zel::detail::CDAccessPlatform();
//     const zel::detail::CDPlatform saved = calls;
//     calls.pread = [](int, void*, std::size_t, off_t) -> ssize_t {
//       errno = EIO;
//       return -1;
//     };
//     ...                                   // every block read now fails
//     calls = saved;
#ifndef ZELUTILS_CDACCESS_PLATFORM_H
#define ZELUTILS_CDACCESS_PLATFORM_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zel::detail {

// The calls, with the signatures and results of their POSIX namesakes.
struct CDPlatform {
  int (*open)(const char* name, int flags);
  off_t (*lseek)(int fd, off_t offset, int whence);
  ssize_t (*pread)(int fd, void* into, std::size_t count, off_t offset);
  int (*close)(int fd);
  // Storage for one cache block, or null when there is not enough memory.
  // The system's starts on a page boundary.
  char* (*allocateBlock)(std::size_t size);
  // Gives back storage from allocateBlock; null does nothing.
  void (*releaseBlock)(char* block);
};

// The system's own calls.
CDPlatform SystemPlatform();

// The calls in use.
CDPlatform& CDAccessPlatform();

// A descriptor of the file name opened read-only (and closed on exec), or -1.
int OpenReadOnly(const char* name);

// The length of the file, or -1 when it cannot be learnt.
std::int64_t FileLength(int fd);

// Reads up to count bytes from offset position into into, going on after
// short reads and interruptions until count bytes arrived or the file ended:
// one pread for a whole block of a regular file. Returns the number of bytes
// read, or -1 if the offset is invalid or reading failed.
std::int64_t ReadAt(int fd, std::int64_t position, char* into, std::size_t count);

// Closes the descriptor; a failure leaves nothing to recover for a file that
// was only read.
void CloseFile(int fd);

}  // namespace zel::detail

#endif  // ZELUTILS_CDACCESS_PLATFORM_H
