// SPDX-License-Identifier: MIT
// Directory walking with std::filesystem; reading with read(2), and through
// zlib's gzip file functions for gzip data and standard input.
#include "zelidx/input_files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "zelidx/file_kind.h"
#include "zelidx/index_format.h"
#include "zelidx/parallel_for.h"

namespace zelidx {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kChunkSize = 1 << 16;
// The first two bytes of gzip data.
constexpr std::string_view kGzipMagic{"\x1F\x8B", 2};

std::string Reason(const std::error_code& error) { return error.message(); }

std::function<void(const std::string&)>& ReadHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

std::int64_t ModificationTime(const struct stat& status) {
  return std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
}

// zlib's message without the "<fd:N>: " that it puts before it for a file
// opened by its descriptor.
std::string WithoutFileName(const char* message) {
  const std::string_view text(message);
  const std::size_t colon = text.find(">: ");
  if (!text.starts_with("<fd:") || colon == std::string_view::npos) return std::string(text);
  return std::string(text.substr(colon + 3));
}

// Whether a walk leaves out the file or folder with this name.
bool LeftOut(const std::string& name, const ListOptions& options) {
  return std::any_of(options.exclude.begin(), options.exclude.end(), [&](const std::string& glob) {
    return fnmatch(glob.c_str(), name.c_str(), 0) == 0;
  });
}

// The entries of one folder that a walk takes, in name order.
struct Listing {
  enum class Kind { kFile, kFolder, kUnreadable };
  struct Entry {
    std::string path;
    Kind kind;
    std::string warning = {};  // of an unreadable entry
    std::size_t folder = 0;    // of a folder: the index of its listing
  };
  std::string path;
  std::string warning = {};  // when the folder cannot be listed; it has no entries then
  std::vector<Entry> entries = {};
};

void ListFolder(Listing& listing, const ListOptions& options) {
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(listing.path, error), end; !error && it != end;
       it.increment(error))
    entries.push_back(*it);
  if (error) {
    listing.warning = "zelidx: warning: cannot read '" + listing.path + "': " + Reason(error) +
                      "; it is left out\n";
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename().string() < b.path().filename().string();
            });
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if ((!options.hidden && name.starts_with('.')) || LeftOut(name, options)) continue;
    // The kind that the listing gave, which needs no call per entry; a
    // link is never followed.
    const bool link = entry.is_symlink(error);
    const bool folder = !error && !link && entry.is_directory(error);
    const bool regular = !error && !link && !folder && entry.is_regular_file(error);
    if (error)
      listing.entries.push_back({entry.path().string(), Listing::Kind::kUnreadable,
                                 "zelidx: warning: cannot read '" + entry.path().string() +
                                     "': " + Reason(error) + "; it is left out\n"});
    else if (folder)
      listing.entries.push_back({entry.path().string(), Listing::Kind::kFolder});
    else if (regular)
      listing.entries.push_back({entry.path().string(), Listing::Kind::kFile});
  }
}

// Appends the files of the listing numbered number, and of the folders in
// it, in order, and the warnings about them.
void AddListed(const std::vector<Listing>& listings, std::size_t number,
               std::vector<std::string>& files, std::string& warnings) {
  const Listing& listing = listings[number];
  warnings += listing.warning;
  for (const Listing::Entry& entry : listing.entries) {
    if (entry.kind == Listing::Kind::kFile)
      files.push_back(entry.path);
    else if (entry.kind == Listing::Kind::kFolder)
      AddListed(listings, entry.folder, files, warnings);
    else
      warnings += entry.warning;
  }
}

// Appends the files in the folder at path and below it. The folders are
// listed a level at a time, those of a level side by side on
// options.jobs threads, and then taken in order.
void AddDirectory(const std::string& path, const ListOptions& options,
                  std::vector<std::string>& files, std::string& warnings) {
  std::vector<Listing> listings{{path}};
  for (std::vector<std::size_t> level{0}; !level.empty();) {
    ParallelFor(level.size(), options.jobs,
                [&](std::size_t i) { ListFolder(listings[level[i]], options); });
    std::vector<std::size_t> next;
    for (std::size_t number : level) {
      for (std::size_t i = 0; i < listings[number].entries.size(); ++i) {
        if (listings[number].entries[i].kind != Listing::Kind::kFolder) continue;
        listings[number].entries[i].folder = listings.size();
        next.push_back(listings.size());
        listings.push_back({listings[number].entries[i].path});
      }
    }
    level = std::move(next);
  }
  AddListed(listings, 0, files, warnings);
}

}  // namespace

std::vector<std::string> ListInputFiles(const std::vector<std::string>& paths,
                                        const ListOptions& options, std::string* warnings) {
  std::vector<std::string> files;
  std::string ignored;
  std::string& messages = warnings != nullptr ? *warnings : ignored;
  for (const std::string& path : paths) {
    struct stat status {};
    if (path == "-") {
      files.push_back(path);
    } else if (stat(path.c_str(), &status) != 0) {
      throw InputError(path, std::strerror(errno));
    } else if (LeftOut(fs::path(path).filename().string(), options)) {
      continue;
    } else if (S_ISDIR(status.st_mode)) {
      AddDirectory(path, options, files, messages);
    } else if (S_ISREG(status.st_mode)) {
      files.push_back(path);
    } else {
      throw InputError(path, DescribeFileKind(status.st_mode));
    }
  }
  return files;
}

InputFile::InputFile(const std::string& path) : path_(path), standardInput_(path == "-") {
  // Opening a FIFO without O_NONBLOCK would wait for a writer.
  fd_ = standardInput_ ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                       : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw InputError(path, std::strerror(errno));
  struct stat status {};
  const bool statted = fstat(fd_, &status) == 0;
  if (!statted || (!standardInput_ && !S_ISREG(status.st_mode))) {
    const std::string why = statted ? DescribeFileKind(status.st_mode) : std::strerror(errno);
    close(fd_);
    throw InputError(path, why);
  }
  // Of the flags F_SETFL sets, the file was opened with O_NONBLOCK alone.
  if (!standardInput_) fcntl(fd_, F_SETFL, 0);
  size_ = status.st_size;
  modified_ = ModificationTime(status);
  char magic[kIndexMagic.size()] = {};
  const ssize_t got = pread(fd_, magic, sizeof magic, 0);
  isIndex_ = got == static_cast<ssize_t>(sizeof magic) &&
             std::string_view(magic, sizeof magic) == kIndexMagic;
  // A regular file that does not begin as gzip data does is read as it is,
  // as zlib would pass it through, without zlib's buffers.
  if (!standardInput_ && !(got >= 2 && std::string_view(magic, 2) == kGzipMagic)) return;
  // zlib reads through a descriptor of its own, which gzclose closes.
  const int gzipFd = dup(fd_);
  file_ = gzipFd < 0 ? nullptr : gzdopen(gzipFd, "rb");
  if (file_ == nullptr) {
    const int error = errno;
    if (gzipFd >= 0) close(gzipFd);
    close(fd_);
    throw InputError(path, std::strerror(error));
  }
  gzbuffer(file_, kChunkSize);
}

InputFile::~InputFile() {
  if (file_ != nullptr) gzclose(file_);
  close(fd_);
}

void InputFile::SetReadHookForTesting(std::function<void(const std::string&)> hook) {
  ReadHook() = std::move(hook);
}

bool InputFile::LooksBinary() {
  if (!aheadRead_) {
    std::string chunk;
    if (ReadChunk(chunk)) ahead_ = std::move(chunk);
    aheadRead_ = true;
  }
  return ahead_ && ahead_->find('\0') != std::string::npos;
}

bool InputFile::Read(std::string& chunk) {
  if (!aheadRead_) return ReadChunk(chunk);
  aheadRead_ = false;
  if (!ahead_) return false;
  chunk = std::move(*ahead_);
  ahead_.reset();
  return true;
}

std::size_t InputFile::ReadPlain(char* to, std::size_t size) {
  std::size_t got = 0;
  while (got < size && !ended_) {
    const ssize_t read = ::read(fd_, to + got, size - got);
    ended_ = read == 0;
    if (read < 0) {
      if (errno == EINTR) continue;
      throw InputError(path_, std::strerror(errno));
    }
    got += static_cast<std::size_t>(read);
  }
  return got;
}

std::size_t InputFile::ReadDecompressed(char* to, std::size_t size) {
  errno = 0;
  const int got = gzread(file_, to, static_cast<unsigned>(size));
  int code = 0;
  const char* message = gzerror(file_, &code);
  if (got < 0)
    throw InputError(path_, code == Z_ERRNO ? std::strerror(errno)
                                            : "damaged gzip data: " + WithoutFileName(message));
  if (got == 0 && code != Z_OK)
    throw InputError(path_, "damaged gzip data: " + WithoutFileName(message));
  return static_cast<std::size_t>(got);
}

bool InputFile::ReadChunk(std::string& chunk) {
  chunk.resize(kChunkSize);
  const std::size_t got = file_ != nullptr ? ReadDecompressed(chunk.data(), kChunkSize)
                                           : ReadPlain(chunk.data(), kChunkSize);
  chunk.resize(got);
  if (got > 0) {
    if (ReadHook()) ReadHook()(path_);
    return true;
  }
  struct stat status {};
  changed_ = !standardInput_ && (fstat(fd_, &status) != 0 || status.st_size != size_ ||
                                 ModificationTime(status) != modified_);
  return false;
}

}  // namespace zelidx
