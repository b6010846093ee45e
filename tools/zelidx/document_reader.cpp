// SPDX-License-Identifier: MIT
// The reading pipeline: file chunks, decoded into Windows-1252, split into
// lines when asked, and into words.
#include "zelidx/document_reader.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zelidx/tokenizer.h"

namespace zelidx {
namespace {

using BuilderTokenizer = BasicTokenizer<IndexBuilder>;

// Hands decoded text to the tokenizer and starts a document at the first
// character of every line.
class LineSplitter {
 public:
  LineSplitter(std::int32_t fileIndex, IndexBuilder& builder, BuilderTokenizer& tokenizer)
      : fileIndex_(fileIndex), builder_(builder), tokenizer_(tokenizer) {}

  void Feed(std::string_view text) {
    while (!text.empty()) {
      if (!lineOpen_) {
        // Checked before the increment below, which would overflow a signed integer.
        if (line_ == std::numeric_limits<std::int32_t>::max())
          throw std::length_error("a file has more than 2147483647 lines");
        builder_.StartDocument(fileIndex_, ++line_);
        lineOpen_ = true;
      }
      const std::size_t end = text.find('\n');
      tokenizer_.Feed(text.substr(0, end));
      // The line stays open here, since the next chunk may continue it.
      if (end == std::string_view::npos) return;
      tokenizer_.EndText();
      lineOpen_ = false;
      text.remove_prefix(end + 1);
    }
  }

 private:
  std::int32_t fileIndex_;
  IndexBuilder& builder_;
  BuilderTokenizer& tokenizer_;
  std::int32_t line_ = 0;
  bool lineOpen_ = false;
};

}  // namespace

void ReadDocuments(InputFile& file, std::int32_t fileIndex, const DocumentOptions& options,
                   IndexBuilder& builder, const std::function<void(std::size_t)>& onChunk) {
  TextDecoder decoder(options.encoding);
  BuilderTokenizer tokenizer(builder);
  LineSplitter lines(fileIndex, builder, tokenizer);
  // Line number 0 stands for a whole file, as lines count from 1; even an empty file becomes a
  // document.
  if (!options.perLine) builder.StartDocument(fileIndex, 0);

  std::string chunk;
  std::string decoded;
  auto consume = [&](std::string_view text) {
    if (options.perLine)
      lines.Feed(text);
    else
      tokenizer.Feed(text);
  };
  while (file.Read(chunk)) {
    consume(decoder.Decoded(chunk, decoded));
    onChunk(chunk.size());
  }
  // Emptied first so that text of the last chunk is not consumed twice. When nothing is left over,
  // Feed gets an empty view and starts no further line.
  decoded.clear();
  decoder.Finish(decoded);
  consume(decoded);
  // Needed for a text that does not end in '\n', whose last word is still open.
  tokenizer.EndText();
}

}  // namespace zelidx
