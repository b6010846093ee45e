// SPDX-License-Identifier: MIT
// Any bytes as a zelidx index: opening it, walking its vocabulary and
// documents and running a few queries on it must end in results or in an
// IndexError, never in a crash, a hang or a read outside a buffer.
//
// Each input is read twice: once as the tool reads it, and once with the
// checksums off, so that changed bytes reach the checks of the structure
// and the set loader behind the checksums.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zelidx/candidate_positions.h"
#include "zelidx/index_reader.h"
#include "zelidx/optional_sections.h"
#include "zelidx/query_evaluator.h"
#include "zelidx/query_parser.h"

namespace {

constexpr std::int32_t kMostWalked = 64;

const char* const kQueries[] = {"a",          "a b",        "a OR -b", "(a* -c) OR NOT b*",
                                "\"a b* a\"", "a NEAR/2 b*"};

// The input being read lives in a file in memory, which the system removes
// with the process however it ends (libFuzzer stops a slow input with a
// signal); the reader opens it by its name under /proc.
class InputFile {
 public:
  InputFile() : descriptor_(memfd_create("zelidx-fuzz-index", MFD_CLOEXEC)) {
    if (descriptor_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Makes the file hold exactly bytes.
  void Replace(const std::uint8_t* bytes, std::size_t size) const {
    if (ftruncate(descriptor_, 0) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
      const ssize_t written =
          pwrite(descriptor_, bytes + done, size - done, static_cast<off_t>(done));
      if (written <= 0) std::abort();
      done += static_cast<std::size_t>(written);
    }
  }
  const std::string& Path() const { return path_; }

 private:
  int descriptor_;
  std::string path_;
};

const InputFile& Input() {
  static const InputFile file;
  return file;
}

void Exercise(const zelidx::ReaderOptions& options) {
  try {
    zelidx::IndexReader index(Input().Path(), options);
    const zelidx::IndexHeader& header = index.Header();
    for (std::int32_t i = 0; i < header.words && i < kMostWalked; ++i) {
      const zelidx::WordEntry entry = index.Word(i);
      zel::TDynamicBitset set;
      index.LoadSet(entry, set);
      index.IsStoredCompressed(entry);
      index.FindWord(entry.word);
    }
    for (std::int32_t d = 0; d < header.documents && d < kMostWalked; ++d) index.DocumentName(d);
    // Backwards too, so that blocks read before are decoded again.
    for (std::int32_t d = std::min(header.documents, kMostWalked); d-- > 0;) index.Place(d);
    zelidx::ReadFileStamps(index);
    zelidx::PositionReader positions(index);
    if (positions.Present()) {
      positions.Starts();
      for (std::int32_t i = 0; i < header.words && i < kMostWalked; ++i) {
        zel::TDynamicBitset documents;
        index.LoadSet(index.Word(i), documents);
        zelidx::CountPositions(positions, i, documents);
      }
    }
    for (const char* text : kQueries) {
      zel::TDynamicBitset found;
      try {
        found = zelidx::EvaluateQuery(zelidx::ParseQuery(text), index);
      } catch (const zelidx::NoPositionsError&) {
        continue;
      }
      for (std::int32_t d = found.nextbitset(0), listed = 0; d != -1 && listed < kMostWalked;
           d = found.nextbitset(d + 1), ++listed)
        index.DocumentName(d);
      (void)found.get(3);
    }
  } catch (const zelidx::IndexError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input().Replace(data, size);
  Exercise({});
  // The second reader keeps a few frames and the names of a few file
  // blocks, which later queries read again.
  Exercise({.verifyChecksums = false, .keptFrames = 3, .keptNameBlocks = 3});
  return 0;
}
