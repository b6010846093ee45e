// SPDX-License-Identifier: MIT
// Target checks, the unnamed or temporary file, linking or renaming it in
// place, and the signal handlers that clean up after an interruption. The
// handlers only call unlink, signal and raise, which are safe in a signal
// handler; the path they remove is kept in a fixed buffer.
#include "zelidx/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include "zelidx/file_kind.h"
#include "zelidx/file_output.h"

namespace zelidx {
namespace {

namespace fs = std::filesystem;

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::string_view kTemporaryMark = ".zelidx-tmp-";
// As many symbolic links as the system itself follows in one path.
constexpr int kMostLinks = 40;

bool gAlwaysTemporaryNames = false;

char gPendingPath[4096];
volatile std::sig_atomic_t gHasPendingPath = 0;

extern "C" void RemovePendingAndReraise(int signalNumber) {
  if (gHasPendingPath != 0) unlink(gPendingPath);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void InstallCleanupHandlers() {
  struct sigaction action {};
  action.sa_handler = RemovePendingAndReraise;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kCleanedSignals) {
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    if (previous.sa_handler != SIG_IGN) sigaction(signalNumber, &action, nullptr);
  }
}

// Makes the signal handlers remove path; false when it is too long.
bool RememberPendingPath(const std::string& path) {
  if (path.size() >= sizeof gPendingPath) return false;
  gHasPendingPath = 0;
  std::memcpy(gPendingPath, path.c_str(), path.size() + 1);
  gHasPendingPath = 1;
  InstallCleanupHandlers();
  return true;
}

void ForgetPendingPath() { gHasPendingPath = 0; }

std::string Reason(int error) { return std::strerror(error); }

fs::path DirectoryOf(const std::string& path) {
  fs::path directory = fs::path(path).parent_path();
  return directory.empty() ? fs::path(".") : directory;
}

// ".NAME.zelidx-tmp-": what the temporary names beside path begin with.
std::string TemporaryMarkOf(const std::string& path) {
  std::string mark(".");
  return mark.append(fs::path(path).filename().string()).append(kTemporaryMark);
}

// The temporary names of this process beside path begin with this.
std::string TemporaryPrefix(const std::string& path) {
  std::string prefix = (DirectoryOf(path) / TemporaryMarkOf(path)).string();
  return prefix.append(std::to_string(getpid())).append("-");
}

// The permission bits of a new file of this user.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void SyncDirectoryOf(const std::string& path) {
  const int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The process whose id a temporary name holds after kTemporaryMark, or 0.
pid_t WriterOf(std::string_view fileName) {
  const std::size_t mark = fileName.find(kTemporaryMark);
  if (fileName.empty() || fileName[0] != '.' || mark == std::string_view::npos) return 0;
  const std::string_view rest = fileName.substr(mark + kTemporaryMark.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (error != std::errc() || end == rest.data() + rest.size() || *end != '-' || pid <= 0) return 0;
  return pid;
}

}  // namespace

std::string ResolveOutputPath(const std::string& target) {
  std::string path = target;
  for (int links = 0;; ++links) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return path;
      throw OutputError(target, Reason(errno));
    }
    if (S_ISREG(status.st_mode)) return path;
    if (!S_ISLNK(status.st_mode)) throw OutputError(target, DescribeFileKind(status.st_mode));
    if (links == kMostLinks) throw OutputError(target, Reason(ELOOP));
    std::error_code error;
    const fs::path next = fs::read_symlink(path, error);
    if (error) throw OutputError(target, error.message());
    path = next.is_absolute() ? next.string() : (DirectoryOf(path) / next).string();
  }
}

std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& target) {
  const std::string path = ResolveOutputPath(target);
  const std::string prefix = TemporaryMarkOf(path);
  std::vector<std::string> removed;
  std::error_code error;
  for (fs::directory_iterator it(DirectoryOf(path), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    const pid_t writer = WriterOf(name);
    struct stat status {};
    if (!name.starts_with(prefix) || writer == 0 || writer == getpid() ||
        lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != geteuid())
      continue;
    // Only a writer that no longer runs leaves its file for good.
    if (kill(writer, 0) == 0 || errno != ESRCH) continue;
    if (unlink(it->path().c_str()) == 0) removed.push_back(it->path().string());
  }
  return removed;
}

bool IsTemporaryFileName(std::string_view fileName) { return WriterOf(fileName) != 0; }

PendingFile::PendingFile(const std::string& target)
    : target_(target), path_(ResolveOutputPath(target)) {
  struct stat replaced {};
  mode_ = stat(path_.c_str(), &replaced) == 0 ? (replaced.st_mode & 07777) : NewFileMode();
  // A file without a name can get one only through /proc.
  if (!gAlwaysTemporaryNames && access("/proc/self/fd", X_OK) == 0)
    fd_ = open(DirectoryOf(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    std::string name = TemporaryPrefix(path_) + "XXXXXX";
    if (!RememberPendingPath(name)) throw OutputError(target, "the name is too long");
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
      const int error = errno;
      ForgetPendingPath();
      throw OutputError(target, Reason(error));
    }
    temporary_ = name;
    RememberPendingPath(temporary_);
  }
  output_ = std::make_unique<FileOutput>(fd_);
}

PendingFile::~PendingFile() {
  if (!committed_ && !temporary_.empty()) {
    unlink(temporary_.c_str());
    ForgetPendingPath();
  }
  if (fd_ >= 0) close(fd_);
}

void PendingFile::UseTemporaryNamesForTesting(bool always) { gAlwaysTemporaryNames = always; }

std::streambuf& PendingFile::Output() { return *output_; }

std::string PendingFile::Failure() const {
  const std::string failure = output_->Failure();
  return failure.empty() ? "writing it failed" : failure;
}

void PendingFile::Commit() {
  if (!output_->Flush()) throw OutputError(target_, output_->Failure());
  if (fchmod(fd_, mode_) != 0 || fsync(fd_) != 0) throw OutputError(target_, Reason(errno));
  if (temporary_.empty() && LinkInPlace()) {
    committed_ = true;
    SyncDirectoryOf(path_);
    return;
  }
  if (rename(temporary_.c_str(), path_.c_str()) != 0) throw OutputError(target_, Reason(errno));
  committed_ = true;
  ForgetPendingPath();
  SyncDirectoryOf(path_);
}

bool PendingFile::LinkInPlace() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) throw OutputError(target_, Reason(errno));
  // The target exists: the complete file gets a temporary name, which then
  // replaces the target in one step.
  std::random_device random;
  const std::string prefix = TemporaryPrefix(path_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prefix + std::to_string(random() % 1000000);
    if (!RememberPendingPath(name)) throw OutputError(target_, "the name is too long");
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = name;
      return false;
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  ForgetPendingPath();
  throw OutputError(target_, Reason(error));
}

}  // namespace zelidx
