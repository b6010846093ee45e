// SPDX-License-Identifier: MIT
// Reading the documents of one input file into an IndexBuilder.
//
// The file is one document, or, one per line, every line is one: the text
// is split at each '\n' (a '\r' before it is an ordinary separator), and a
// last line without '\n' counts too, an empty rest after the last '\n'
// does not. Lines are numbered from 1; empty lines are documents as well,
// so that document numbers and line numbers stay in step.
//
//     zelidx::InputFile file("notes.txt");
//     std::uint64_t bytes = 0;
//     zelidx::ReadDocuments(file, builder.AddFile("notes.txt"), {zelidx::Encoding::kUtf8, true},
//                           builder, [&](std::size_t chunk) { bytes += chunk; });
#ifndef ZELIDX_DOCUMENT_READER_H
#define ZELIDX_DOCUMENT_READER_H

#include <cstdint>
#include <functional>

#include "zelidx/index_builder.h"
#include "zelidx/input_files.h"
#include "zelidx/text_decoder.h"

namespace zelidx {

struct DocumentOptions {
  Encoding encoding = Encoding::kUtf8;
  bool perLine = false;  // every line is a document, not the whole file
  bool binary = false;   // index files that look binary too
};

// Adds the documents of file, the file number fileIndex of the builder,
// calling onChunk with the number of text bytes (after decompression) of
// each chunk once it is indexed; throws InputError when the file cannot be
// read, std::length_error when the collection grows too large.
void ReadDocuments(InputFile& file, std::int32_t fileIndex, const DocumentOptions& options,
                   IndexBuilder& builder, const std::function<void(std::size_t)>& onChunk);

}  // namespace zelidx

#endif  // ZELIDX_DOCUMENT_READER_H
