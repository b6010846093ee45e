// SPDX-License-Identifier: MIT
// What tells that a file changed: its size and its modification time, as
// the build saw them and as the file has them now.
//
//     const std::optional<zelidx::FileStamp> now = zelidx::StampOf("notes.txt");
//     if (!now || *now != stampAtBuild) ...  // changed since the build
#ifndef ZELIDX_FILE_STAMP_H
#define ZELIDX_FILE_STAMP_H

#include <cstdint>
#include <optional>
#include <string>

namespace zelidx {

struct FileStamp {
  std::int64_t size = 0;                 // in bytes, as stored (compressed for gzip)
  std::int64_t modifiedNanoseconds = 0;  // since the epoch

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at path (following symbolic links), or nothing when
// it cannot be had.
std::optional<FileStamp> StampOf(const std::string& path);

}  // namespace zelidx

#endif  // ZELIDX_FILE_STAMP_H
