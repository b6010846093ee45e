// SPDX-License-Identifier: MIT
// zelidx build: list the inputs, read them into the builder, write the
// index, and summarise.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "zelidx/collection_reader.h"
#include "zelidx/command_line.h"
#include "zelidx/commands.h"
#include "zelidx/document_reader.h"
#include "zelidx/exit_codes.h"
#include "zelidx/file_stamp.h"
#include "zelidx/help_texts.h"
#include "zelidx/index_builder.h"
#include "zelidx/index_writer.h"
#include "zelidx/input_files.h"
#include "zelidx/number_text.h"
#include "zelidx/parallel_for.h"
#include "zelidx/pending_file.h"
#include "zelidx/progress.h"

namespace zelidx {
namespace {

// Runs one build from argument list to exit code. Options and the output path are checked first,
// so a bad call stops before any input is listed. The paths are then expanded into one list of
// files, which is pruned in place and read into the builder; the builder yields the collection
// that the writer stores. One Progress object spans reading and writing and also supplies the
// seconds in the closing summary.
constexpr OptionSpec kBuildOptions[] = {
    {"output", 'o', true},  {"lines", 0, false},  {"positions", 0, false}, {"encoding", 0, true},
    {"jobs", 'j', true},    {"binary", 0, false}, {"hidden", 0, false},    {"exclude", 0, true},
    {"absolute", 0, false}, {"help", 'h', false},
};

// The paths as the index stores them: as given, or absolute.
std::vector<std::string> StoredPaths(const std::vector<std::string>& paths, bool absolute) {
  std::vector<std::string> stored;
  for (const std::string& path : paths) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    // A "-" stays as it is even when absolute is set, since resolving it would name an entry "-"
    // in the current directory. A path that cannot be resolved is kept as given too. Normalising
    // works on the text alone and follows no links: "../x/./a" seen from /data becomes /x/a.
    stored.push_back(!absolute || path == "-" || error ? path : full.lexically_normal().string());
  }
  return stored;
}

// The most threads -j takes.
constexpr std::int64_t kMostJobs = 256;

// Drops from the inputs the index being replaced, so that rebuilding an
// index that lies among its own inputs does not index the old one, and the
// temporary files of other builds, and says so. The files are looked at on
// jobs threads.
void DropOwnFiles(std::vector<std::string>& files, const std::string& output, unsigned jobs,
                  Console& console) {
  struct stat target {};
  // Device and inode numbers recognise the target however its path is spelled, also through a
  // link. When there is no target yet, only the check of the file name applies.
  const bool exists = stat(output.c_str(), &target) == 0;
  // Why each file is dropped, or nullptr.
  std::vector<const char*> reasons(files.size());
  constexpr std::size_t kFilesPerPiece = 256;
  // Rounds up, so 600 files make 3 pieces, the last covering 512 to 599, and no files make none.
  // Pieces do not overlap, so each thread writes its own elements of reasons and needs no lock.
  ParallelFor((files.size() + kFilesPerPiece - 1) / kFilesPerPiece, jobs, [&](std::size_t piece) {
    for (std::size_t i = piece * kFilesPerPiece;
         i < std::min(files.size(), (piece + 1) * kFilesPerPiece); ++i) {
      struct stat candidate {};
      if (exists && stat(files[i].c_str(), &candidate) == 0 && candidate.st_dev == target.st_dev &&
          candidate.st_ino == target.st_ino)
        reasons[i] = "it is the index being written";
      else if (IsTemporaryFileName(std::filesystem::path(files[i]).filename().string()))
        reasons[i] = "it is the temporary file of a zelidx build";
    }
  });
  std::size_t i = 0;  // erase_if looks at each file once, in order
  // Messages are written here, on the calling thread, so they follow the order of the list
  // whichever thread found the reason.
  std::erase_if(files, [&](const std::string& file) {
    const char* why = reasons[i++];
    if (why != nullptr) console.err << "zelidx: skipping '" << file << "': " << why << "\n";
    return why != nullptr;
  });
}

std::string Megabytes(std::uint64_t bytes) {
  return FixedPoint(static_cast<double>(bytes) / 1e6, 1) + " MB";
}

}  // namespace

int RunBuild(const std::vector<std::string>& args, Console& console) {
  const Arguments arguments(args, kBuildOptions);
  // Looked at before the required arguments, so that --help works without -o or any input.
  if (arguments.Has("help")) {
    console.out << kBuildHelp;
    return kExitSuccess;
  }
  const std::optional<std::string> output = arguments.Value("output");
  if (!output || output->empty()) throw UsageError("build needs the index to write: -o INDEX");
  if (arguments.Positionals().empty()) throw UsageError("build needs a file or directory to index");
  DocumentOptions options;
  options.perLine = arguments.Has("lines");
  options.binary = arguments.Has("binary");
  if (const std::optional<std::string> name = arguments.Value("encoding")) {
    const std::optional<Encoding> encoding = ParseEncoding(*name);
    if (!encoding) throw UsageError("unknown encoding '" + *name + "' (use utf-8, cp1252 or auto)");
    options.encoding = *encoding;
  }
  // With one job, ReadCollection starts no workers and reads the batches on the calling thread.
  const auto jobs = static_cast<unsigned>(arguments.Number("jobs", DefaultJobs(), 1, kMostJobs));

  // A target that cannot be replaced is refused before anything is read.
  ResolveOutputPath(*output);
  // Done before the inputs are listed, so a leftover removed here cannot turn up among them.
  for (const std::string& stale : RemoveStaleTemporaryFiles(*output))
    console.err << "zelidx: removed '" << stale << "', left behind by an interrupted build\n";

  Progress progress(console);
  std::string warnings;
  // The list must stay unchanged once reading starts, because the workers hold a reference to it.
  std::vector<std::string> files =
      ListInputFiles(StoredPaths(arguments.Positionals(), arguments.Has("absolute")),
                     {arguments.Has("hidden"), arguments.Values("exclude")}, &warnings);
  console.err << warnings;
  DropOwnFiles(files, *output, jobs, console);

  IndexBuilder builder(arguments.Has("positions"));
  // ReadCollection calls this on the calling thread after merging each batch, so the builder's
  // document count can be read without a lock.
  const ReadSummary summary = ReadCollection(
      files, options, jobs, builder, console, [&](std::size_t done, std::uint64_t textBytes) {
        if (progress.Due())
          progress.Show("zelidx: read " + std::to_string(done) + " of " +
                        std::to_string(files.size()) + " files, " + Megabytes(textBytes) + ", " +
                        std::to_string(builder.DocumentCount()) + " documents");
      });
  const std::uint64_t textBytes = summary.textBytes;
  progress.Show("zelidx: writing the index");
  const Collection collection = builder.Finish(jobs);
  const std::int64_t indexBytes = WriteIndex(
      collection, {options.perLine, options.encoding, static_cast<std::int64_t>(textBytes)},
      *output, {.jobs = jobs});
  progress.Finish();

  // Inputs without any words give no postings, hence the guard against dividing by zero. An index
  // of 1000000 bytes with 2000000 postings comes to 4.0 bits.
  const double bitsPerPosting =
      collection.postings == 0
          ? 0.0
          : static_cast<double>(indexBytes) * 8.0 / static_cast<double>(collection.postings);
  console.out << "indexed " << Counted(collection.documents.size(), "document") << " ("
              << (options.perLine ? "lines of " : "") << Counted(summary.indexedFiles, "file")
              << ", " << Counted(textBytes, "byte") << " of text) in "
              << FixedPoint(progress.Seconds(), 2) << " s\n"
              << Counted(collection.words.size(), "word") << ", "
              << Counted(static_cast<std::uint64_t>(collection.postings), "posting") << ", index "
              << Counted(static_cast<std::uint64_t>(indexBytes), "byte") << ", "
              << FixedPoint(bitsPerPosting, 1) << " bits per posting\n";
  // Leaving out binary files does not affect the exit code.
  if (summary.binaryFiles > 0)
    console.out << "left out " << Counted(summary.binaryFiles, "binary file")
                << " (--binary indexes them)\n";
  // The string holds only what listing the inputs reported; ReadCollection prints its own warnings
  // and counts those files in the summary. Inputs left out take precedence over a file that
  // changed while it was read.
  if (summary.unreadableFiles > 0 || !warnings.empty()) {
    console.out << "left out " << Counted(summary.unreadableFiles, "file")
                << (warnings.empty() ? "" : " and folders") << " that could not be read\n";
    return kExitInputsLeftOut;
  }
  return summary.changed ? kExitInputChanged : kExitSuccess;
}

}  // namespace zelidx
