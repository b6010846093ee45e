// SPDX-License-Identifier: MIT
// The optional sections of an index (index_format.h has the rest of the
// layout): the stamps of the files, and the word positions that
// build --positions adds. Numbers are as in index_format.h.
//
//   file stamps       per file, in file order, its size in bytes and its
//                     modification time in nanoseconds since the epoch as
//                     the build saw them (8 bytes each); then the CRC-32
//   word positions    four sections, laid out in position_sections.h
//
//     std::optional<std::vector<zelidx::FileStamp>> stamps = zelidx::ReadFileStamps(index);
#ifndef ZELIDX_OPTIONAL_SECTIONS_H
#define ZELIDX_OPTIONAL_SECTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zelidx/file_stamp.h"
#include "zelidx/index_builder.h"
#include "zelidx/index_format.h"
#include "zelidx/index_reader.h"
#include "zelidx/position_sections.h"

namespace zelidx {

// The optional sections of collection, for vocabulary blocks of
// wordsPerBlock words: the file stamps, and the four sections of the word
// positions laid out as layout says, made on jobs threads, when the
// collection kept them.
std::vector<SectionBytes> OptionalSections(const Collection& collection,
                                           std::uint32_t wordsPerBlock, const PieceLayout& layout,
                                           unsigned jobs);

// The stamps of the files of index, or nothing when it has none; throws
// IndexError when they are damaged.
std::optional<std::vector<FileStamp>> ReadFileStamps(IndexReader& index);

}  // namespace zelidx

#endif  // ZELIDX_OPTIONAL_SECTIONS_H
