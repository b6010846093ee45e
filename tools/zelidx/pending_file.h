// SPDX-License-Identifier: MIT
// A file that appears under its name only once it is complete.
//
// The content is written to a temporary file in the target's directory,
// which Commit flushes to the disk and renames over the target in one step.
// Until then the target is untouched: a failure, an exception, or SIGINT,
// SIGTERM or SIGHUP removes the temporary file, so an interrupted writer
// leaves neither a half-written target nor its temporary file behind.
//
//     zelidx::PendingFile pending("index.zelidx");
//     std::ofstream out(pending.TemporaryPath(), std::ios::binary);
//     out << content;
//     out.close();
//     pending.Commit();
#ifndef ZELIDX_PENDING_FILE_H
#define ZELIDX_PENDING_FILE_H

#include <stdexcept>
#include <string>

namespace zelidx {

// A file that cannot be written: which one, and why.
class OutputError : public std::runtime_error {
 public:
  OutputError(const std::string& path, const std::string& reason)
      : std::runtime_error("cannot write '" + path + "': " + reason) {}
};

class PendingFile {
 public:
  // Creates an empty temporary file beside target; throws OutputError when
  // that is not possible. One pending file may exist at a time.
  explicit PendingFile(const std::string& target);
  // Removes the temporary file unless it was committed.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& TemporaryPath() const { return temporary_; }

  // Flushes the temporary file to the disk and renames it to the target;
  // throws OutputError when either fails (the temporary file is removed).
  void Commit();

 private:
  std::string target_;
  std::string temporary_;
  bool committed_ = false;
};

}  // namespace zelidx

#endif  // ZELIDX_PENDING_FILE_H
