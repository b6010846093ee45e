// SPDX-License-Identifier: MIT
// How messages name a file that is not a regular one.
#ifndef ZELIDX_FILE_KIND_H
#define ZELIDX_FILE_KIND_H

#include <sys/stat.h>

#include <string>

namespace zelidx {

// "it is a FIFO", "it is a directory", ... for the type bits of mode.
inline std::string DescribeFileKind(mode_t mode) {
  if (S_ISREG(mode)) return "it is a regular file";
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "it is a character device, not a regular file";
  if (S_ISBLK(mode)) return "it is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

}  // namespace zelidx

#endif  // ZELIDX_FILE_KIND_H
