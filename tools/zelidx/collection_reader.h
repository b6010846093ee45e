// SPDX-License-Identifier: MIT
// Reading the input files of a build into one collection, on several
// threads.
//
// The files are cut into batches of a fixed number of files, whatever the
// number of threads; each thread reads and tokenizes whole batches into a
// builder of its own, and the calling thread merges the batches into the
// collection in file order. So the collection, and the index written from
// it, are the same byte for byte for any number of threads, and so are the
// warnings, which are written in file order too.
//
//     zelidx::IndexBuilder builder;
//     const zelidx::ReadSummary summary =
//         zelidx::ReadCollection(files, {}, 4, builder, console, [](std::size_t, std::uint64_t)
//         {});
#ifndef ZELIDX_COLLECTION_READER_H
#define ZELIDX_COLLECTION_READER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zelidx/console.h"
#include "zelidx/document_reader.h"
#include "zelidx/index_builder.h"

namespace zelidx {

// The number of threads a build uses unless told otherwise: the number of
// cores, at most 8.
unsigned DefaultJobs();

struct ReadSummary {
  std::uint64_t textBytes = 0;
  std::size_t indexedFiles = 0;
  std::size_t binaryFiles = 0;      // left out as binary
  std::size_t unreadableFiles = 0;  // left out because they could not be read
  bool changed = false;             // a file changed while it was read
};

// Called on the calling thread as batches are merged, with the number of
// files done and the text bytes read so far.
using ReadProgress = std::function<void(std::size_t files, std::uint64_t textBytes)>;

// Reads files into builder, in order, on jobs threads (1 reads them on the
// calling thread), and writes the warnings about them to console.err: an
// index among the inputs is skipped, a file that cannot be opened or read
// is left out (nothing of it is indexed), and a file that changed while it
// was read is reported. Files that look binary are left out silently
// unless options.binary. Throws std::length_error when the collection
// grows too large, once the files before are merged.
ReadSummary ReadCollection(const std::vector<std::string>& files, const DocumentOptions& options,
                           unsigned jobs, IndexBuilder& builder, Console& console,
                           const ReadProgress& onProgress);

}  // namespace zelidx

#endif  // ZELIDX_COLLECTION_READER_H
