// SPDX-License-Identifier: MIT
// The matching lines that query --show prints: which lines, how they are
// highlighted, and what is said instead for a file that changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/zelidx_run.h"
#include "zelidx/matching_lines.h"

namespace {

namespace fs = std::filesystem;
using zelidx::DocumentToShow;
using zelidx::Encoding;
using zelidx::MatchingLines;
using zelidx::ParseQuery;

// Writes small files, shows them through MatchingLines for a query and compares the output
// exactly. Shown parses the query and collects what Show writes; a DocumentToShow carries the
// path, the line (0 for the whole file), the encoding, and the stamp and number of words that the
// file is expected to have. If these disagree with the file, a notice takes the place of the
// lines. The shared text has phrases that cross line ends, a line ending in CR LF whose CR must
// not show, and characters outside Windows-1252.
constexpr std::string_view kText =
    "The GNU General Public License\n"
    "is a free, copyleft license. The Free\n"
    "Software Foundation publishes it;\r\n"
    "free software is what it protects.\n"
    "\xE6\x97\xA5\xE6\x9C\xAC free caf\xC3\xA9s\n";

class MatchingLinesTest : public zelidx::testing::ZelidxTest {
 protected:
  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::string path = Path(name).string();
    zelidx::testing::WriteBytes(path, bytes);
    return path;
  }

  // Writes the bytes as a gzip file, so that a test can ask for the same lines from a packed text
  // as from a plain one.
  std::string WriteGzip(const std::string& name, std::string_view bytes) const {
    const std::string path = Path(name).string();
    gzFile gz = gzopen(path.c_str(), "wb");
    gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
    // Closing writes out what is still buffered and the gzip trailer; before that the file is
    // incomplete.
    gzclose(gz);
    return path;
  }

  // Makes a new MatchingLines for each call, so no query leaves anything behind for the next.
  static std::string Shown(const std::string& query, const DocumentToShow& document,
                           bool color = false) {
    MatchingLines lines(ParseQuery(query), color);
    std::ostringstream out;
    lines.Show(document, out);
    return out.str();
  }
};

TEST_F(MatchingLinesTest, ShowsTheLinesOfEachPartOfTheQuery) {
  const std::string plain = Write("plain.txt", kText);
  const std::string gzip = WriteGzip("packed.txt.gz", kText);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"license",
       "  1: The GNU General Public License\n  2: is a free, copyleft license. The Free\n"},
      // A phrase across a line break shows both lines; a phrase in one line.
      {"\"free software\"",
       "  2: is a free, copyleft license. The Free\n  3: Software Foundation publishes it;\n"
       "  4: free software is what it protects.\n"},
      {"soft* -gnu",
       "  3: Software Foundation publishes it;\n  4: free software is what it protects.\n"},
      // Negated words are not looked for.
      {"-free gnu", "  1: The GNU General Public License\n"},
      // Characters outside Windows-1252 are kept as they were.
      {"cafes",
       "  5: \xE6\x97\xA5\xE6\x9C\xAC"
       " free caf\xC3\xA9s\n"},
      // Only the words close enough count.
      {"gnu NEAR/0 public", ""},
      {"gnu NEAR/1 public", "  1: The GNU General Public License\n"},
      {"nowhere", ""},
  };
  for (const auto& [query, expected] : cases) {
    // The text has 5 + 7 + 4 + 6 + 2 = 24 words; the two Japanese characters in the last line
    // count as none.
    EXPECT_EQ(Shown(query, {plain, 0, Encoding::kUtf8, zelidx::StampOf(plain), 24}), expected)
        << query;
    // The stamp is that of the packed file, while the words are counted in the unpacked text;
    // lines and numbers must come out as for the plain file.
    EXPECT_EQ(Shown(query, {gzip, 0, Encoding::kUtf8, zelidx::StampOf(gzip), 24}), expected)
        << query;
  }
}

TEST_F(MatchingLinesTest, HighlightsTheWordsAndWholePhrases) {
  const std::string path = Write("plain.txt", kText);
  // Without a stamp and a number of words there is nothing to compare the file with, and the lines
  // are shown.
  const DocumentToShow document{path, 0, Encoding::kUtf8, std::nullopt, std::nullopt};
  // Bold red and erase to the end of the line, then the reset: the sequences that GNU grep uses by
  // default for a match.
  const std::string on = "\x1b[01;31m\x1b[K";
  const std::string off = "\x1b[m\x1b[K";
  EXPECT_EQ(Shown("\"free software\" OR gnu", document, true),
            "  1: The " + on + "GNU" + off + " General Public License\n" +
                "  2: is a free, copyleft license. The " + on + "Free" + off + "\n" +  //
                "  3: " + on + "Software" + off + " Foundation publishes it;\n" +      //
                "  4: " + on + "free software" + off + " is what it protects.\n");
  EXPECT_EQ(Shown("\"free software\" OR gnu", document, false),
            "  1: The GNU General Public License\n  2: is a free, copyleft license. The Free\n"
            "  3: Software Foundation publishes it;\n  4: free software is what it protects.\n");
}

TEST_F(MatchingLinesTest, ShowsALineDocumentAsTheLineItself) {
  const std::string path = Write("lines.txt", kText);
  EXPECT_EQ(Shown("free", {path, 4, Encoding::kUtf8, std::nullopt, 6}),
            "  free software is what it protects.\n");
  EXPECT_EQ(Shown("free", {path, 1, Encoding::kUtf8, std::nullopt, 5}), "");
}

TEST_F(MatchingLinesTest, ReadsWindows1252AndMixedTexts) {
  const std::string path = Write("cp1252.txt", "Un caf\xE9 cr\xE8me \x93noir\x94\n");
  // The output is UTF-8 whatever the file's encoding: 0xE9 becomes C3 A9, and the curly quotes
  // 0x93 and 0x94 become three bytes each.
  const std::string utf8 = "  1: Un caf\xC3\xA9 cr\xC3\xA8me \xE2\x80\x9Cnoir\xE2\x80\x9D\n";
  EXPECT_EQ(Shown("creme", {path, 0, Encoding::kCp1252, std::nullopt, 4}), utf8);
  // The lone 0xE9 is not well-formed UTF-8, so kAuto reads the text as Windows-1252 and finds the
  // same four words.
  EXPECT_EQ(Shown("creme", {path, 0, Encoding::kAuto, std::nullopt, 4}), utf8);
  // As UTF-8 the bytes are ill-formed: they separate words and show as U+FFFD.
  EXPECT_EQ(Shown("caf", {path, 0, Encoding::kUtf8, std::nullopt, 5}),
            "  1: Un caf\xEF\xBF\xBD cr\xEF\xBF\xBDme \xEF\xBF\xBDnoir\xEF\xBF\xBD\n");
}

TEST_F(MatchingLinesTest, SaysSoWhenTheFileChangedOrCannotBeRead) {
  const std::string path = Write("plain.txt", kText);
  const std::optional<zelidx::FileStamp> built = zelidx::StampOf(path);
  // The stamp is dereferenced below, so the test stops here if there is none.
  ASSERT_TRUE(built);
  const std::string changed = "  (changed since the index was built: not shown)\n";
  // Another time, another size, another number of words, fewer lines.
  zelidx::FileStamp older = *built;
  // One second earlier than the file's real time, with the size left as it is.
  older.modifiedNanoseconds -= 1000000000;
  EXPECT_EQ(Shown("free", {path, 0, Encoding::kUtf8, older, 24}), changed);
  zelidx::FileStamp longer = *built;
  longer.size += 1;
  EXPECT_EQ(Shown("free", {path, 0, Encoding::kUtf8, longer, 24}), changed);
  // The stamp fits, so only the count can tell: 23 words were expected and the file has 24.
  EXPECT_EQ(Shown("free", {path, 0, Encoding::kUtf8, built, 23}), changed);
  EXPECT_EQ(Shown("free", {path, 9, Encoding::kUtf8, built, 3}), changed);

  // "-" stands for standard input, whose text cannot be read a second time.
  EXPECT_EQ(Shown("free", {"-", 0, Encoding::kUtf8, std::nullopt, 24}),
            "  (read from standard input: not shown)\n");
  const std::string missing = Path("missing.txt").string();
  // A stamp was recorded, yet a missing file is reported with the system's reason and not as
  // changed.
  EXPECT_EQ(Shown("free", {missing, 0, Encoding::kUtf8, built, 24}),
            "  (cannot read '" + missing + "': No such file or directory)\n");
}

}  // namespace
