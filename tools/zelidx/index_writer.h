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

// Writes the index of collection to path and returns its size in bytes;
// throws OutputError when the file cannot be written or would exceed
// kMaxIndexSize.
std::int64_t WriteIndex(const Collection& collection, const TextDescription& text,
                        const std::string& path);

}  // namespace zelidx

#endif  // ZELIDX_INDEX_WRITER_H
