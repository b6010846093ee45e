// SPDX-License-Identifier: MIT
// Temporary file, rename, and the signal handlers that clean up after an
// interruption. The handlers only call unlink, signal and raise, which are
// safe in a signal handler; the path they remove is kept in a fixed buffer.
#include "zelidx/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zelidx {
namespace {

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

void ForgetPendingPath() { gHasPendingPath = 0; }

// Makes the file readable as a new file of this user would be.
void ApplyUmask(int fd) {
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

void SyncDirectoryOf(const std::string& path) {
  std::filesystem::path directory = std::filesystem::path(path).parent_path();
  if (directory.empty()) directory = ".";
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

PendingFile::PendingFile(const std::string& target) : target_(target) {
  std::vector<char> name(target.begin(), target.end());
  for (char c : std::string_view(".tmp-XXXXXX")) name.push_back(c);
  name.push_back('\0');
  if (name.size() > sizeof gPendingPath) throw OutputError(target, "the name is too long");
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw OutputError(target, std::strerror(errno));
  temporary_ = name.data();
  std::memcpy(gPendingPath, name.data(), name.size());
  gHasPendingPath = 1;
  InstallCleanupHandlers();
  ApplyUmask(fd);
  close(fd);
}

PendingFile::~PendingFile() {
  if (committed_) return;
  std::remove(temporary_.c_str());
  ForgetPendingPath();
}

void PendingFile::Commit() {
  const int fd = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  const int syncError = errno;
  if (fd >= 0) close(fd);
  if (!synced) throw OutputError(target_, std::strerror(syncError));
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
    throw OutputError(target_, std::strerror(errno));
  committed_ = true;
  ForgetPendingPath();
  SyncDirectoryOf(target_);
}

}  // namespace zelidx
