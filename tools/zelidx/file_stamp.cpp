// SPDX-License-Identifier: MIT
// File stamps from stat.
#include "zelidx/file_stamp.h"

#include <sys/stat.h>

namespace zelidx {

// Takes size and modification time from one stat call, joining seconds and nanoseconds into one
// number: 2 s and 5 ns become 2000000005.
std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileStamp{
      static_cast<std::int64_t>(status.st_size),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

}  // namespace zelidx
