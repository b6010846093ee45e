// SPDX-License-Identifier: MIT
// A folder of the program's own for the files that tests and benchmarks
// write, so that nothing lands loose in the system's temporary directory.
#ifndef TESTS_SUPPORT_SCRATCH_FOLDER_H
#define TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace zel::testing {

// Made under $TMPDIR (or /tmp) on first use and removed, with everything in
// it, when the program ends. Children forked by death tests share the folder
// and leave its removal to the process that made it.
inline const std::filesystem::path& ScratchFolder() {
  class Folder {
   public:
    Folder() : owner_(::getpid()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "zelutl16-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("cannot make a scratch folder");
        std::abort();
      }
      path_ = pattern;
    }
    ~Folder() {
      std::error_code ignored;
      if (::getpid() == owner_) std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

   private:
    pid_t owner_;
    std::filesystem::path path_;
  };
  static const Folder folder;
  return folder.path();
}

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_SCRATCH_FOLDER_H
