// SPDX-License-Identifier: MIT
// Writing a collection as a zelidx index file (the layout is in
// index_format.h).
//
// The file is written through a PendingFile: it replaces the target only
// once it is complete, so a failed or interrupted build leaves the old
// index, if any, as it was.
//
//     zelidx::Collection collection = builder.Finish();
//     const std::int64_t bytes = zelidx::WriteIndex(
//         collection, {false, zelidx::Encoding::kUtf8, textBytes}, "notes.zelidx");
#ifndef ZELIDX_INDEX_WRITER_H
#define ZELIDX_INDEX_WRITER_H

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "zelidx/index_builder.h"
#include "zelidx/index_format.h"
#include "zelidx/position_sections.h"
#include "zelidx/text_decoder.h"

namespace zelidx {

// What the header records about the text beside the collection itself.
struct TextDescription {
  bool perLine = false;
  Encoding encoding = Encoding::kUtf8;
  std::int64_t textBytes = 0;
};

// How the index is laid out and written. Readers take any block sizes from
// 1 to kMaxRecordsPerBlock; the defaults balance the bytes a lookup reads
// against the size of the directories. The bytes written are the same for
// any number of jobs.
struct WriteOptions {
  std::uint32_t wordsPerBlock = kWordsPerBlock;
  std::uint32_t filesPerBlock = kFilesPerBlock;
  unsigned jobs = 1;        // threads that compress the sets and blocks
  PieceLayout pieces = {};  // of the word positions, when kept
};

// The sets of a collection in their stored form, one after the other, in
// vocabulary order.
struct StoredSets {
  std::string bytes;
  std::vector<std::size_t> ends;  // where each set ends in bytes

  // Appends the stored form of the next word's set.
  void Add(std::string_view form) {
    bytes += form;
    ends.push_back(bytes.size());
  }
};

// The bytes of the index of collection, with sets, one for each word.
std::string EncodeIndex(const Collection& collection, const StoredSets& sets,
                        const TextDescription& text, const WriteOptions& options = {});

// The largest index file, in bytes: the sizes that blocks and directories
// record are 32-bit values.
inline constexpr std::int64_t kMaxIndexSize = std::numeric_limits<std::int32_t>::max();

// Writes the index of collection to path and returns its size in bytes;
// throws OutputError when the file cannot be written or would exceed
// kMaxIndexSize.
std::int64_t WriteIndex(const Collection& collection, const TextDescription& text,
                        const std::string& path, const WriteOptions& options = {});

// The same with the sets already stored, one for each word of collection,
// in place of the stored form of each word's set of documents.
std::int64_t WriteIndex(const Collection& collection, const StoredSets& sets,
                        const TextDescription& text, const std::string& path,
                        const WriteOptions& options = {});

}  // namespace zelidx

#endif  // ZELIDX_INDEX_WRITER_H
