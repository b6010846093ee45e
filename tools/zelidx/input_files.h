// SPDX-License-Identifier: MIT
// Finding and reading the input files of a build.
//
// Paths name regular files or directories. Directories are walked
// recursively, in the byte order of the names, and every regular file in
// them is an input; as with grep -r, symbolic links are followed when they
// are named on the command line and skipped inside directories, and
// devices, pipes and sockets inside directories are skipped. Named on the
// command line, a FIFO, a device or a socket is an error, found without
// opening it, so that a build never waits on one or reads one without end.
// Files compressed with gzip are recognised by their first bytes and read
// decompressed; every other file is read as it is. A file whose size or
// modification time changes while it is read is noticed (Changed), as tar
// does.
//
//     for (const std::string& path : zelidx::ListInputFiles({"data/sample"})) {
//       zelidx::InputFile file(path);
//       std::string chunk;
//       while (file.Read(chunk)) consume(chunk);
//     }
#ifndef ZELIDX_INPUT_FILES_H
#define ZELIDX_INPUT_FILES_H

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zelidx/file_stamp.h"

struct gzFile_s;  // zlib's file

namespace zelidx {

// An input that cannot be listed or read: which one, and why.
class InputError : public std::runtime_error {
 public:
  InputError(const std::string& path, const std::string& reason)
      : std::runtime_error("cannot read '" + path + "': " + reason) {}
};

// Which files a walk of directories takes.
struct ListOptions {
  bool hidden = false;               // take files and folders whose names begin with '.'
  std::vector<std::string> exclude;  // glob patterns (fnmatch) of names to leave out
  unsigned jobs = 1;                 // threads that list folders side by side
};

// The input files that paths name, in order. Inside directories, hidden
// names are left out unless options say otherwise, and so is every name
// (of a file or a folder, also one named in paths) that matches an exclude
// pattern. A directory that cannot be listed is left out, with a message
// for standard error appended to warnings. Throws InputError for a path
// that does not exist or is neither a regular file nor a directory. "-" is
// passed on as it is.
std::vector<std::string> ListInputFiles(const std::vector<std::string>& paths,
                                        const ListOptions& options = {},
                                        std::string* warnings = nullptr);

// One input file, read from the start in chunks.
class InputFile {
 public:
  // Opens the file, or standard input for "-"; throws InputError when it
  // cannot be opened or is not a regular file (which it finds without
  // waiting for a FIFO's writer).
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Replaces chunk with the next bytes of the text and returns true, or
  // returns false at the end; throws InputError when reading fails or the
  // compressed data is damaged.
  bool Read(std::string& chunk);

  // Whether the first chunk of the text holds a NUL byte, as in images,
  // archives and programs (grep's test); reads that chunk ahead of Read.
  bool LooksBinary();

  // Whether the file begins with the magic of a zelidx index.
  bool IsIndex() const { return isIndex_; }
  // The file's stamp when it was opened; empty for standard input.
  FileStamp Stamp() const { return standardInput_ ? FileStamp{} : FileStamp{size_, modified_}; }
  // Whether the file's size or modification time was found changed once
  // Read reached its end.
  bool Changed() const { return changed_; }

  // Calls hook with the path after each chunk that Read delivers, so that a
  // test can change a file while it is read; an empty hook removes it.
  static void SetReadHookForTesting(std::function<void(const std::string&)> hook);

 private:
  bool ReadChunk(std::string& chunk);
  // Up to size bytes into to, fewer only at the end of the file; throw
  // InputError when reading fails.
  std::size_t ReadPlain(char* to, std::size_t size);
  std::size_t ReadDecompressed(char* to, std::size_t size);

  std::string path_;
  int fd_ = -1;
  gzFile_s* file_ = nullptr;  // for gzip data and standard input, else nullptr
  bool isIndex_ = false;
  bool changed_ = false;
  bool standardInput_ = false;
  bool ended_ = false;  // a plain read came to the end of the file
  // The chunk that LooksBinary read ahead, and whether there was one.
  std::optional<std::string> ahead_;
  bool aheadRead_ = false;
  std::int64_t size_ = 0;      // when opened
  std::int64_t modified_ = 0;  // nanoseconds, when opened
};

}  // namespace zelidx

#endif  // ZELIDX_INPUT_FILES_H
