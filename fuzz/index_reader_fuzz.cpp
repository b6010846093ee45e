// Any bytes as a zelidx index: opening it, walking its vocabulary and
// documents and running a few queries on it must end in results or in an
// IndexError, never in a crash, a hang or a read outside a buffer.
//
// Each input is read twice: once as the tool reads it, and once with the
// checksums off, so that changed bytes reach the checks of the structure
// and the set loader behind the checksums.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "zelidx/index_reader.h"
#include "zelidx/query_evaluator.h"
#include "zelidx/query_parser.h"

namespace {

constexpr std::int32_t kMostWalked = 64;

const char* const kQueries[] = {"a", "a b", "a OR -b", "(a* -c) OR NOT b*"};

// The file that holds the input being read, removed at exit.
class InputFile {
 public:
  InputFile()
      : path_((std::filesystem::temp_directory_path() / ("zelidx-fuzz-" + std::to_string(getpid())))
                  .string()) {}
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const std::string& InputPath() {
  static const InputFile file;
  return file.Path();
}

void Exercise(const zelidx::ReaderOptions& options) {
  const zelidx::CacheSession cache(1, 8);  // small blocks: many block changes
  try {
    zelidx::IndexReader index(InputPath(), options);
    const zelidx::IndexHeader& header = index.Header();
    for (std::int32_t i = 0; i < header.words && i < kMostWalked; ++i) {
      const zelidx::WordEntry entry = index.Word(i);
      zel::TDynamicBitset set;
      index.LoadSet(entry, set);
      index.IsStoredCompressed(entry);
      index.FindWord(entry.word);
    }
    for (std::int32_t d = 0; d < header.documents && d < kMostWalked; ++d) index.DocumentName(d);
    for (const char* text : kQueries) {
      const zel::TDynamicBitset found = zelidx::EvaluateQuery(zelidx::ParseQuery(text), index);
      for (std::int32_t d = found.nextbitset(0), listed = 0; d != -1 && listed < kMostWalked;
           d = found.nextbitset(d + 1), ++listed)
        index.DocumentName(d);
      found.get(3);
    }
  } catch (const zelidx::IndexError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(InputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Exercise({});
  Exercise({.verifyChecksums = false});
  return 0;
}
