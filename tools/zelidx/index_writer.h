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
#include <string>
#include <vector>

#include "zelidx/index_builder.h"
#include "zelidx/text_decoder.h"

namespace zelidx {

// What the header records about the text beside the collection itself.
struct TextDescription {
  bool perLine = false;
  Encoding encoding = Encoding::kUtf8;
  std::int64_t textBytes = 0;
};

// The largest index file, in bytes: offsets are 32-bit signed values.
inline constexpr std::int64_t kMaxIndexSize = 2147483647;

// Where a word's set lies among the stored sets, and its checksum.
struct StoredSet {
  std::int32_t offset;
  std::int32_t size;
  std::uint32_t checksum;
};

// The sets of a collection in their stored form, one after the other, in
// vocabulary order.
struct StoredSets {
  std::string bytes;
  std::vector<StoredSet> sets;
};

// The stored form of each word's set of documents; throws OutputError when
// they would not fit an index at path.
StoredSets StoreSets(const Collection& collection, const std::string& path);

// Writes the index of collection to path and returns its size in bytes;
// throws OutputError when the file cannot be written or would exceed
// kMaxIndexSize.
std::int64_t WriteIndex(const Collection& collection, const TextDescription& text,
                        const std::string& path);

// The same with the sets already stored, one for each word of collection.
std::int64_t WriteIndex(const Collection& collection, const StoredSets& sets,
                        const TextDescription& text, const std::string& path);

}  // namespace zelidx

#endif  // ZELIDX_INDEX_WRITER_H
