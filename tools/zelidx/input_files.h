// SPDX-License-Identifier: MIT
// Finding and reading the input files of a build.
//
// Paths name files or directories. Directories are walked recursively, in
// the byte order of the names, and every regular file in them is an input;
// as with grep -r, symbolic links are followed when they are named on the
// command line and skipped inside directories, and devices, pipes and
// sockets inside directories are skipped. Files compressed with gzip are
// recognised by their first bytes and read decompressed; every other file
// is read as it is.
//
//     for (const std::string& path : zelidx::ListInputFiles({"data/sample"})) {
//       zelidx::InputFile file(path);
//       std::string chunk;
//       while (file.Read(chunk)) consume(chunk);
//     }
#ifndef ZELIDX_INPUT_FILES_H
#define ZELIDX_INPUT_FILES_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct gzFile_s;  // zlib's file

namespace zelidx {

// An input that cannot be listed or read: which one, and why.
class InputError : public std::runtime_error {
 public:
  InputError(const std::string& path, const std::string& reason)
      : std::runtime_error("cannot read '" + path + "': " + reason) {}
};

// The input files that paths name, in order; throws InputError for a path
// that does not exist or a directory that cannot be listed.
std::vector<std::string> ListInputFiles(const std::vector<std::string>& paths);

// One input file, read from the start in chunks.
class InputFile {
 public:
  // Opens the file; throws InputError when it cannot be opened.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Replaces chunk with the next bytes of the text and returns true, or
  // returns false at the end; throws InputError when reading fails or the
  // compressed data is damaged.
  bool Read(std::string& chunk);

 private:
  std::string path_;
  gzFile_s* file_;  // zlib reads plain files through it unchanged
};

}  // namespace zelidx

#endif  // ZELIDX_INPUT_FILES_H
