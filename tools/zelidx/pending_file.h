// SPDX-License-Identifier: MIT
// A file that appears under its name only once it is complete.
//
// The target must be a regular file, a symbolic link that leads to one (the
// file the link leads to is replaced, the link stays), or not exist yet;
// anything else (a directory, a FIFO, a device, a socket) is refused before
// anything is written. The content goes to a file without a name in the
// target's directory where the file system allows it (O_TMPFILE), else to
// a temporary file beside the target, named
//
//     .TARGETNAME.zelidx-tmp-PID-XXXXXX
//
// Commit flushes the file to the disk, gives it the permission bits of the
// file it replaces (or those of a new file of this user), and puts it in
// place in one step. Until then the target is untouched: a failure, an
// exception, or SIGINT, SIGTERM or SIGHUP removes the temporary file; one
// that a killed build left behind is recognised by its name, its owner and
// its process, which no longer runs, and removed by the next build of the
// same target (RemoveStaleTemporaryFiles).
//
//     zelidx::PendingFile pending("index.zelidx");
//     zel::TBinaryOutStream out(&pending.Output());
//     out << content;
//     pending.Commit();
#ifndef ZELIDX_PENDING_FILE_H
#define ZELIDX_PENDING_FILE_H

#include <sys/types.h>

#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace zelidx {

class FileOutput;

// A file that cannot be written: which one, and why.
class OutputError : public std::runtime_error {
 public:
  OutputError(const std::string& path, const std::string& reason)
      : std::runtime_error("cannot write '" + path + "': " + reason) {}
};

// The file that writing target replaces or creates: target itself, or
// where its symbolic links lead; throws OutputError when that exists and is
// not a regular file.
std::string ResolveOutputPath(const std::string& target);

// Removes the temporary files that interrupted writers of target left
// beside it, and returns their paths.
std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& target);

// Whether fileName (without its directory) is a name that a pending file
// gives its temporary file.
bool IsTemporaryFileName(std::string_view fileName);

class PendingFile {
 public:
  // Starts the file that will replace target; throws OutputError when
  // target is not a file that may be replaced or no file can be created
  // beside it. One pending file may exist at a time.
  explicit PendingFile(const std::string& target);
  // Removes the unfinished file unless it was committed.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Where the content goes; it may seek.
  std::streambuf& Output();
  // The system's reason why writing the content failed, or a general one.
  std::string Failure() const;

  // Flushes the content to the disk and puts the file in place of the
  // target; throws OutputError, with the system's reason, when that fails
  // (and removes the unfinished file).
  void Commit();

  // Makes the pending files that are started later use a temporary name
  // even where a file without a name is possible, so that tests reach that
  // way too.
  static void UseTemporaryNamesForTesting(bool always);

 private:
  // Gives the complete file without a name the name of the target: true
  // when there was none yet, false when the file got a temporary name to be
  // renamed over the target.
  bool LinkInPlace();

  std::string target_;     // as the caller named it, for messages
  std::string path_;       // the file to replace or create
  std::string temporary_;  // the temporary name, while the file has one
  mode_t mode_ = 0;        // the permission bits the file gets
  int fd_ = -1;
  std::unique_ptr<FileOutput> output_;
  bool committed_ = false;
};

}  // namespace zelidx

#endif  // ZELIDX_PENDING_FILE_H
