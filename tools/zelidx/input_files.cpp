// SPDX-License-Identifier: MIT
// Directory walking with std::filesystem, reading through zlib's gzip file
// functions, which pass files that are not gzip through unchanged.
#include "zelidx/input_files.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zelidx {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kChunkSize = 1 << 16;

std::string Reason(const std::error_code& error) { return error.message(); }

void AddDirectory(const fs::path& directory, std::vector<std::string>& files) {
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  if (error) throw InputError(directory.string(), Reason(error));
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename().string() < b.path().filename().string();
            });
  for (const fs::directory_entry& entry : entries) {
    const fs::file_status status = entry.symlink_status(error);
    if (error) throw InputError(entry.path().string(), Reason(error));
    if (fs::is_directory(status))
      AddDirectory(entry.path(), files);
    else if (fs::is_regular_file(status))
      files.push_back(entry.path().string());
  }
}

}  // namespace

std::vector<std::string> ListInputFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) throw InputError(path, Reason(error));
    if (fs::is_directory(status))
      AddDirectory(path, files);
    else
      files.push_back(path);
  }
  return files;
}

InputFile::InputFile(const std::string& path) : path_(path) {
  std::error_code error;
  if (fs::is_directory(path, error)) throw InputError(path, "it is a directory");
  errno = 0;
  file_ = gzopen(path.c_str(), "rb");
  if (file_ == nullptr)
    throw InputError(path, errno != 0 ? std::strerror(errno) : "cannot open it");
  gzbuffer(file_, kChunkSize);
}

InputFile::~InputFile() { gzclose(file_); }

bool InputFile::Read(std::string& chunk) {
  chunk.resize(kChunkSize);
  gzFile file = file_;
  errno = 0;
  const int got = gzread(file, chunk.data(), kChunkSize);
  if (got < 0) {
    int code = 0;
    const char* message = gzerror(file, &code);
    throw InputError(path_, code == Z_ERRNO ? std::strerror(errno)
                                            : std::string("damaged gzip data: ") + message);
  }
  chunk.resize(static_cast<std::size_t>(got));
  if (got > 0) return true;
  int code = 0;
  const char* message = gzerror(file, &code);
  if (code != Z_OK) throw InputError(path_, std::string("damaged gzip data: ") + message);
  return false;
}

}  // namespace zelidx
