// SPDX-License-Identifier: MIT
// The lines of a document that hold what a query looks for, as query --show
// prints them under the document's name.
//
// The document is read again from its file (a gzip file decompressed) and
// split into words exactly as the build split it. The parts of the query
// that a match rests on are looked for in it: each word and prefix outside a
// NOT, each phrase as its words in a row, each NEAR pair as two words close
// enough. Every line that holds one of them is shown with its number and
// those words highlighted when colour is on; a document that is one line of
// a file is shown as that line alone. A file that differs from what the
// build recorded (its size, its modification time, its number of words) is
// not shown, since its lines could be the wrong ones, nor is a document
// that was read from standard input ("-"); a note says so.
//
//     zelidx::MatchingLines lines(zelidx::ParseQuery("\"free software\""), false);
//     lines.Show({"COPYING", 0, zelidx::Encoding::kUtf8, stamp, std::nullopt}, std::cout);
//     //   12: the Free Software Foundation, either version 3 of the License, or
#ifndef ZELIDX_MATCHING_LINES_H
#define ZELIDX_MATCHING_LINES_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zelidx/file_stamp.h"
#include "zelidx/query_parser.h"
#include "zelidx/text_decoder.h"

namespace zelidx {

// A document as the index knows it.
struct DocumentToShow {
  std::string path;
  std::int32_t line = 0;  // the line that is the document, from 1, or 0 for the whole file
  Encoding encoding = Encoding::kUtf8;
  std::optional<FileStamp> stamp;     // the file's, as the build saw it, when recorded
  std::optional<std::int32_t> words;  // the document's number of words, when recorded
};

class MatchingLines {
 public:
  // Looks for the parts of query that a match rests on, highlighting them
  // with the terminal's colour codes when color is true.
  MatchingLines(const QueryNode& query, bool color);

  // Writes the matching lines of document to out, each as "  12: text" (for
  // a document that is a line, "  text"), or a line that says why they
  // cannot be shown.
  void Show(const DocumentToShow& document, std::ostream& out);

 private:
  struct Pattern {
    std::string word;  // folded
    bool prefix = false;
    bool Matches(const std::string& token) const;
  };
  struct NearPair {
    Pattern first, second;
    std::int32_t distance;
  };
  struct Token;
  // The tokens [first, end) of one match.
  struct Span {
    std::size_t first, end;
  };

  void Collect(const QueryNode& node, bool negated);
  // Whether the file's bytes and line starts are those of path, reading it
  // if not; writes why not to out on failure.
  bool Load(const std::string& path, std::ostream& out);
  // The matches of the query's parts among tokens.
  std::vector<Span> Find(const std::vector<Token>& tokens) const;

  bool color_;
  std::vector<std::vector<Pattern>> sequences_;  // single words and phrases
  std::vector<NearPair> nearPairs_;
  std::string path_;                     // the file last read
  std::string bytes_;                    // its text
  std::vector<std::size_t> lineStarts_;  // the offset of each of its lines
};

}  // namespace zelidx

#endif  // ZELIDX_MATCHING_LINES_H
