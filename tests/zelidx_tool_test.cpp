// SPDX-License-Identifier: MIT
// zelidx end to end: indexes of collections made here, queried through the
// command line and compared with a brute-force scan of the same texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cp1252_utf8.h"
#include "support/zelidx_run.h"
#include "zelidx/document_reader.h"
#include "zelidx/help_texts.h"
#include "zelidx/index_builder.h"
#include "zelidx/index_format.h"
#include "zelidx/index_reader.h"
#include "zelidx/index_writer.h"
#include "zelidx/input_files.h"
#include "zelidx/manual_page.h"
#include "zelidx/query_evaluator.h"
#include "zelidx/query_parser.h"
#include "zelidx/zelidx.h"
#include "zelutils/binstream.h"
#include "zelutils/charconv.h"
#include "zelutils/dynbset.h"
#include "zelutils/setcodec.h"

namespace {

namespace fs = std::filesystem;
using zel::testing::Cp1252ToUtf8;
using zelidx::testing::ExpectFailure;
using zelidx::testing::Failure;
using zelidx::testing::ReadBytes;
using zelidx::testing::Result;
using zelidx::testing::RunTool;
using zelidx::testing::WriteBytes;
using zelidx::testing::ZelidxTest;

// ---- The reference: a scan of the texts of its own ----

using Words = std::set<std::string>;

// The folded words of a Windows-1252 text in order: runs of letters and
// digits of at most 255 characters.
std::vector<std::string> SequenceOf(std::string_view text) {
  std::vector<std::string> sequence;
  std::string run;
  // The loop runs one step past the end of the text, so a word that touches the end is flushed by
  // the same branch as one before a separator. The size test stands first so that text[i] is not
  // read at that last step.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && zel::CharConvert::IsAlnum(text[i]) != 0) {
      run += zel::CharConvert::StripAccentsToUpper(text[i]);
      continue;
    }
    // A run longer than 255 characters is dropped whole, not cut, and takes no place in the
    // sequence. A short word, a run of 300 letters and another short word therefore give two
    // neighbouring entries, which a phrase may join.
    if (!run.empty() && run.size() <= 255) sequence.push_back(run);
    run.clear();
  }
  return sequence;
}

// Two views of one text: words answers whether a term occurs, for the boolean queries, and
// sequence keeps order and repeats, for phrases and NEAR. The name must be spelled as the tool
// prints it, because outputs are compared as whole strings.
struct Document {
  std::string name;
  Words words;
  std::vector<std::string> sequence;
};

Document DocumentOf(std::string name, std::string_view text) {
  std::vector<std::string> sequence = SequenceOf(text);
  // The members of a braced list are initialized from left to right, so the set is filled from
  // sequence before sequence is moved away. Moving it earlier in the list would leave the set
  // empty.
  return {std::move(name), Words(sequence.begin(), sequence.end()), std::move(sequence)};
}

// How a file of the collection is stored.
enum class Storage { kUtf8, kCp1252, kGzipUtf8 };

// One file: its text in Windows-1252, where '\x1A' stands for a character
// outside the code page (written as a CJK ideograph in UTF-8).
struct TextFile {
  // The bare file name; Store and DocumentsOf both join it to the folder, and that joined path is
  // what the expected output holds.
  std::string name;
  std::string text;
  Storage storage;
};

// Gives the bytes to put on disk, before any compression. A Windows-1252 file keeps '\x1A' as that
// very byte, while both UTF-8 kinds get the three-byte ideograph, so the scan can read one text
// for all kinds of storage.
std::string StoredBytes(const TextFile& file) {
  if (file.storage == Storage::kCp1252) return file.text;
  std::string utf8;
  // The first character not yet converted; it moves past each '\x1A' as that is replaced.
  std::size_t start = 0;
  // Converts the text piece by piece between the marks: "a\x1A" followed by "b" adds "a" and the
  // ideograph here, and "b" is left for the return below.
  for (std::size_t stop; (stop = file.text.find('\x1A', start)) != std::string::npos;
       start = stop + 1)
    utf8 += Cp1252ToUtf8(file.text.substr(start, stop - start)) + "\xE6\x97\xA5";
  // The piece after the last mark, or the whole text when it holds none.
  return utf8 + Cp1252ToUtf8(file.text.substr(start));
}

// Writes one file of the collection. It returns nothing so that the ASSERT macros can be used in
// it; a failed one leaves this function only, and the caller goes on with its next file.
void Store(const fs::path& folder, const TextFile& file) {
  const std::string bytes = StoredBytes(file);
  if (file.storage != Storage::kGzipUtf8) return WriteBytes(folder / file.name, bytes);
  gzFile gz = gzopen((folder / file.name).c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  // gzwrite returns the number of uncompressed bytes it took, or 0 on an error, so the comparison
  // is with the size of the text before compression.
  ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  // Closing flushes what zlib still buffers and writes the gzip trailer; before this the file on
  // disk is not complete.
  gzclose(gz);
}

// The documents of the files as the folder lists them: one per file, or one
// per line, where a last empty line does not count.
std::vector<Document> DocumentsOf(const fs::path& folder, const std::vector<TextFile>& files,
                                  bool perLine) {
  // The documents come out in the order of files, and ExpectedDocuments keeps that order. The
  // comparison with the tool thus also checks the order of its list, which works because Files
  // makes names that sort in the order of the vector.
  std::vector<Document> documents;
  for (const TextFile& file : files) {
    const std::string name = (folder / file.name).string();
    if (!perLine) {
      documents.push_back(DocumentOf(name, file.text));
      continue;
    }
    std::size_t start = 0;
    // Lines count from 1, as in the names the tool prints. The test on start makes a final newline
    // open no further document: "a\n" gives one, "a\n\nb" gives three with an empty second one,
    // and an empty text gives none.
    for (int line = 1; start < file.text.size(); ++line) {
      // find returns npos for a last line without a newline; the minimum turns that into the end
      // of the text, and start then passes the end and stops the loop.
      const std::size_t stop = std::min(file.text.find('\n', start), file.text.size());
      documents.push_back(DocumentOf(name + ":" + std::to_string(line),
                                     std::string_view(file.text).substr(start, stop - start)));
      start = stop + 1;
    }
  }
  return documents;
}

using Predicate = std::function<bool(const Words&)>;

// Builds the exact standard output a query should give: the name of each matching document on a
// line of its own, in collection order, and an empty string when nothing matches.
std::string ExpectedDocuments(const std::vector<Document>& documents,
                              const std::function<bool(const Document&)>& matches) {
  std::string list;
  for (const Document& document : documents)
    if (matches(document)) list += document.name + "\n";
  return list;
}

// Adapts a predicate on the set of words to one on documents. The lambda may hold matches by
// reference because it is used up before this function returns.
std::string ExpectedList(const std::vector<Document>& documents, const Predicate& matches) {
  return ExpectedDocuments(documents, [&](const Document& d) { return matches(d.words); });
}

// The word must already be folded, as "CAT" or "CAFE", because the sets hold folded words only;
// "cat" would match nothing. The lambda keeps a copy, so the predicate may outlive the argument.
Predicate Has(const std::string& word) {
  return [word](const Words& words) { return words.count(word) != 0; };
}

Predicate HasPrefix(const std::string& prefix) {
  return [prefix](const Words& words) {
    // In a sorted set the words with a common prefix stand together, beginning at the first word
    // not less than the prefix. For "CAT" in {CAFE, CATALOG, DOG} that is CATALOG, which matches;
    // in {CAFE, DOG} it is DOG, which fails the test below.
    const auto first = words.lower_bound(prefix);
    return first != words.end() && first->starts_with(prefix);
  };
}

// ---- Random collections and queries ----

// Words in several spellings each, in Windows-1252.
const std::vector<std::string> kTokens = {
    "cat",
    "Cat",
    "CAT",
    "catalog",
    "category",
    "dog",
    "dogma",
    "bird",
    "fish",
    "tree",
    "river",
    "stone",
    "moon",
    "caf\xE9",
    "CAF\xC9",
    "Cafe",
    "\xE9"
    "cole",
    "Ecole",
    "\xC9"
    "COLE",
    "na\xEFve",
    "naive",
    "\xFC"
    "ber",
    "Uber",
    "ni\xF1o",
    "NI\xD1O",
    "stra\xDF"
    "e",
    "\x9C"
    "uvre",
    "\x8C"
    "uvre",
    "gar\xE7on",
    "cr\xE8me",
    "br\xFBl\xE9"
    "e",
    "for\xEAt",
    "Z\xFCrich",
    "2024",
    "r2d2",
    "m\xB2",
};

// Separators of words; the first ones are ASCII.
const std::vector<std::string> kSeparators = {" ", "  ", ", ",   ". ",   "-",
                                              "'", "\t", "\x97", "\xA0", "\x1A"};
// Must equal the number of leading entries of kSeparators that are plain ASCII: the list runs up
// to the tab, and "\x97", "\xA0" and "\x1A" follow. An entry added before those three needs this
// count raised.
constexpr std::size_t kAsciiSeparators = 7;

// The one source of randomness for a test: texts and queries draw from the same generator, one
// after the other. A draw added or removed anywhere shifts all later ones, so the collection and
// the queries of a seed change together.
class CollectionMaker {
 public:
  explicit CollectionMaker(unsigned seed) : random_(seed) {}

  // A line of 1 to 12 tokens, one of them "the".
  std::string Line(bool asciiOnly) {
    const std::size_t count = Below(12) + 1;
    // Picks the place of "the" within the line. Since each line holds it, it is in every document
    // whether files or lines are indexed, which the fixed queries "the" and "-the" rely on.
    const std::size_t the = Below(count);
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
      // No separator stands before the first token, so a line never begins with one. The ASCII
      // choice is made by drawing from the first kAsciiSeparators entries only.
      if (i > 0) line += kSeparators[Below(asciiOnly ? kAsciiSeparators : kSeparators.size())];
      line += i == the ? "the" : kTokens[Below(kTokens.size())];
    }
    return line;
  }

  // Makes count files of one to four lines each and draws a storage for each from storages.
  // Nothing is written to disk here; Store does that, and DocumentsOf reads the same structures to
  // form the expectation.
  std::vector<TextFile> Files(std::size_t count, const std::vector<Storage>& storages,
                              bool asciiSeparators) {
    std::vector<TextFile> files;
    for (std::size_t i = 0; i < count; ++i) {
      std::string text;
      // The number of lines is drawn once, when the loop starts, and is at least 1, so the text is
      // not empty when pop_back runs below.
      for (std::size_t lines = Below(4) + 1; lines > 0; --lines)
        text += Line(asciiSeparators) + "\n";
      if (Below(2) == 0) text.pop_back();  // a last line without its newline
      char name[32];
      // Padding to three digits makes the order of names the order of the vector: doc002.txt sorts
      // before doc010.txt, where doc2 would sort after doc10. This holds for up to 1000 files.
      std::snprintf(name, sizeof name, "doc%03zu.txt", i);
      files.push_back({name, text, storages[Below(storages.size())]});
    }
    return files;
  }

  // A uniform number from 0 to n - 1. n must be at least 1: with 0 the upper bound would wrap
  // round to the largest size_t and the result would be useless as an index.
  std::size_t Below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

 private:
  // Seeded once in the constructor. The engine's numbers are fixed by the standard, but the
  // distribution in Below may differ between standard libraries, so a seed repeats its collection
  // only with the same library.
  std::mt19937 random_;
};

// A random query, as text for zelidx and as a predicate for the reference.
struct RandomQuery {
  // What the command line gets, in UTF-8, while matches works on folded Windows-1252 words.
  // MakeQuery builds both side by side, and they must mean the same or the test compares two
  // different questions.
  std::string text;
  Predicate matches;
};

// Folds byte by byte just as SequenceOf does, so the result equals the entry that the token leaves
// in a document's words. It does not split: the token must be a single word.
std::string Folded(std::string_view token) {
  std::string folded;
  for (char c : token) folded += zel::CharConvert::StripAccentsToUpper(c);
  return folded;
}

RandomQuery MakeQuery(CollectionMaker& maker, int depth) {
  // At depth 0 only the three kinds without operands remain, which ends the recursion. Above that,
  // kinds 3 to 6 each go one level down, so a query of depth 3 nests at most three operators.
  const std::size_t kind = depth == 0 ? maker.Below(3) : maker.Below(7);
  // Drawn for the operators too, which do not use it, so each call spends the same two draws
  // before it branches.
  const std::string& token = kTokens[maker.Below(kTokens.size())];
  if (kind == 0) return {Cp1252ToUtf8(token), Has(Folded(token))};
  if (kind == 1) {
    // One to three characters of the folded word, so "caf\xE9" may give "C*", "CA*" or "CAF*".
    // substr stops at the end of a shorter token.
    const std::string prefix = Folded(token).substr(0, maker.Below(3) + 1);
    return {Cp1252ToUtf8(prefix) + "*", HasPrefix(prefix)};
  }
  // None of the tokens is this word, so the leaf stands for an empty set of documents and, under a
  // negation, for all of them.
  if (kind == 2) return {"nowhere", Has("NOWHERE")};
  // Each operand is made in a statement of its own, which fixes the order of the draws; as two
  // arguments of one call the order would be up to the compiler.
  RandomQuery a = MakeQuery(maker, depth - 1);
  if (kind == 3) return {"-(" + a.text + ")", [m = a.matches](const Words& w) { return !m(w); }};
  // No parentheses are needed round the operand: a word, a prefix and a negation are single
  // operands, and the two-sided forms below bring their own. NOT therefore takes in the whole of
  // a, as the predicate does.
  if (kind == 4) return {"NOT " + a.text, [m = a.matches](const Words& w) { return !m(w); }};
  RandomQuery b = MakeQuery(maker, depth - 1);
  // Two terms side by side mean AND. The outer parentheses keep the pair together when the result
  // becomes an operand itself: without them "a b" beside OR could be grouped in another way than
  // the predicates are.
  if (kind == 5)
    return {"(" + a.text + " " + b.text + ")",
            [x = a.matches, y = b.matches](const Words& w) { return x(w) && y(w); }};
  return {"(" + a.text + " OR " + b.text + ")",
          [x = a.matches, y = b.matches](const Words& w) { return x(w) || y(w); }};
}

// ---- Differential tests ----

struct Configuration {
  // Becomes the last part of the test's name, so it must be unique within its suite and made of
  // letters, digits or underscores, as GoogleTest demands.
  const char* name;
  // One of these is drawn for each file. The options must let the tool read all of them, as
  // "--encoding cp1252" does for plain Windows-1252 files.
  std::vector<Storage> storages;
  std::vector<std::string> options;  // for build
  // Tells the scan how to cut documents and must agree with "--lines" in options; if only one of
  // them were set, the names and the count of documents would differ.
  bool perLine;
  // Limits what stands between words to the ASCII entries of kSeparators. The accented tokens
  // still occur, so the texts are not pure ASCII.
  bool asciiSeparators;
};

// A random collection of the configuration, its files in texts/ and its
// index in index.zelidx, built with the configuration's options and more.
class ZelidxCollectionTest : public ZelidxTest,
                             public ::testing::WithParamInterface<Configuration> {
 protected:
  // Makes the files, writes them, forms the expected documents from the same texts and then runs
  // the build. Checks use EXPECT because the ASSERT macros need a function that returns nothing;
  // after a failed build the caller still gets its documents.
  std::vector<Document> BuildCollection(CollectionMaker& maker,
                                        const std::vector<std::string>& more) {
    const Configuration& configuration = GetParam();
    const fs::path texts = Path("texts");
    fs::create_directory(texts);
    // Fewer files when lines are documents, since each file then gives one to four of them: 40
    // files make between 40 and 160 documents, against exactly 150 when files are.
    const std::vector<TextFile> files = maker.Files(
        configuration.perLine ? 40 : 150, configuration.storages, configuration.asciiSeparators);
    for (const TextFile& file : files) Store(texts, file);
    std::vector<Document> documents = DocumentsOf(texts, files, configuration.perLine);

    std::vector<std::string> build = {"build", "-o", Index()};
    build.insert(build.end(), configuration.options.begin(), configuration.options.end());
    build.insert(build.end(), more.begin(), more.end());
    build.push_back(texts.string());
    const Result built = RunTool(build);
    EXPECT_EQ(built.code, 0) << built.err;
    // The count in the summary catches a document lost or added by the build even when no query
    // would touch it, such as a line split in the wrong place.
    EXPECT_NE(built.out.find("indexed " + std::to_string(documents.size()) + " documents"),
              std::string::npos)
        << built.out;
    return documents;
  }

  std::string Index() const { return Path("index.zelidx").string(); }
};

using ZelidxAgainstScan = ZelidxCollectionTest;

TEST_P(ZelidxAgainstScan, ListsWhatTheScanFinds) {
  // The maker goes on to draw the random queries after the collection, so a change to how files
  // are made also changes which queries run below.
  CollectionMaker maker(20240611);
  const std::vector<Document> documents = BuildCollection(maker, {});
  const std::string index = Index();

  // Fixed queries for the cases a random one may miss. The text is UTF-8 and the predicate folded
  // Windows-1252: "\xC5\x93uvre" on the command line is the word "\x8CUVRE" in the scan, and
  // "cafe" and its accented spellings are all "CAFE".
  const std::vector<std::pair<std::string, Predicate>> chosen = {
      {"cat", Has("CAT")},
      {"CAFE", Has("CAFE")},
      {"\xC3\xA9"
       "cole",
       Has("ECOLE")},
      {"the", [](const Words&) { return true; }},       // a word in every document
      {"-the", [](const Words&) { return false; }},     // an empty result
      {"nowhere", [](const Words&) { return false; }},  // a word of no document
      {"cat*", HasPrefix("CAT")},
      {"caf* -cafe", [](const Words& w) { return HasPrefix("CAF")(w) && !Has("CAFE")(w); }},
      {"\xC5\x93uvre OR uber", [](const Words& w) { return Has("\x8CUVRE")(w) || Has("UBER")(w); }},
      {"(cat OR (dog -(fish bird))) tree",
       [](const Words& w) {
         // The negation covers the pair, not each word: a document with dog and fish but without
         // bird still passes, provided it has tree.
         return (Has("CAT")(w) || (Has("DOG")(w) && !(Has("FISH")(w) && Has("BIRD")(w)))) &&
                Has("TREE")(w);
       }},
      {"m\xC2\xB2 OR 2024 OR r2d2",
       [](const Words& w) { return Has("M\xB2")(w) || Has("2024")(w) || Has("R2D2")(w); }},
  };
  for (const auto& [query, matches] : chosen) {
    // The query is one argument, even "-the", which begins with a dash like an option and must
    // still be taken as a negated term.
    const Result found = RunTool({"query", index, query});
    ASSERT_EQ(found.code, 0) << query << ": " << found.err;
    // Compares the entire output, so a missing, extra or misplaced name fails. A mismatch does not
    // stop the loop, and the other fixed queries still report.
    EXPECT_EQ(found.out, ExpectedList(documents, matches)) << query;
  }

  for (int i = 0; i < 150; ++i) {
    const RandomQuery query = MakeQuery(maker, 3);
    const Result found = RunTool({"query", index, query.text});
    ASSERT_EQ(found.code, 0) << query.text << ": " << found.err;
    // Stops at the first mismatch, unlike the loop above: one wrong answer among random queries is
    // often followed by many with the same cause.
    ASSERT_EQ(found.out, ExpectedList(documents, query.matches)) << query.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Collections, ZelidxAgainstScan,
    ::testing::Values(
        Configuration{"Utf8Files", {Storage::kUtf8, Storage::kGzipUtf8}, {}, false, false},
        Configuration{"Cp1252Files", {Storage::kCp1252}, {"--encoding", "cp1252"}, false, false},
        Configuration{"Utf8Lines", {Storage::kUtf8}, {"--lines"}, true, false},
        Configuration{
            "Cp1252Lines", {Storage::kCp1252}, {"--lines", "--encoding=cp1252"}, true, false},
        Configuration{"MixedAuto",
                      {Storage::kUtf8, Storage::kCp1252, Storage::kGzipUtf8},
                      {"--encoding", "auto"},
                      false,
                      true}),
    [](const ::testing::TestParamInfo<Configuration>& param) { return param.param.name; });

// ---- Phrases and NEAR, against the scan ----

// A word of a phrase or of NEAR: a folded word, or a prefix of words.
struct Pattern {
  // Folded and in Windows-1252, like the entries of Document::sequence it is compared with. Text
  // turns it into UTF-8, and the tool gets it in capitals.
  std::string word;
  bool prefix = false;

  bool Matches(const std::string& token) const {
    return prefix ? token.starts_with(word) : token == word;
  }
  std::string Text() const { return Cp1252ToUtf8(word) + (prefix ? "*" : ""); }
};

using DocumentPredicate = std::function<bool(const Document&)>;

DocumentPredicate PhraseIn(std::vector<Pattern> phrase) {
  return [phrase](const Document& d) {
    // The sum on the left avoids a subtraction of unsigned sizes: a document shorter than the
    // phrase makes the condition false at once, where size minus size would wrap round to a huge
    // bound.
    for (std::size_t p = 0; p + phrase.size() <= d.sequence.size(); ++p) {
      // Counts the words matched from place p on. For the phrase A B in the text A A B, p = 0
      // stops at 1, and p = 1 reaches 2, the length of the phrase, which is a match.
      std::size_t i = 0;
      while (i < phrase.size() && phrase[i].Matches(d.sequence[p + i])) ++i;
      if (i == phrase.size()) return true;
    }
    return false;
  };
}

// At most between other words between a and b, in either order.
DocumentPredicate NearIn(Pattern a, Pattern b, std::size_t between) {
  return [a, b, between](const Document& d) {
    // Tries all pairs of places, slow but plain. With between words allowed, the places may differ
    // by between + 1: places 3 and 5 have one word between them and match NEAR/1 but not NEAR/0.
    // Asking p != q keeps one occurrence from serving as both words.
    for (std::size_t p = 0; p < d.sequence.size(); ++p)
      for (std::size_t q = 0; q < d.sequence.size(); ++q)
        if (p != q && std::max(p, q) - std::min(p, q) <= between + 1 && a.Matches(d.sequence[p]) &&
            b.Matches(d.sequence[q]))
          return true;
    return false;
  };
}

// Like RandomQuery, but its predicate sees the whole document, since order and distance are not in
// the set of words.
struct PositionalQuery {
  std::string text;
  DocumentPredicate matches;
};

// Random phrases and NEAR pairs, most of them taken from the texts: from the
// words of all documents one after the other, so that some run across the
// end of a document into the next, where they must not match.
class PositionalQueryMaker {
 public:
  PositionalQueryMaker(const std::vector<Document>& documents, CollectionMaker& maker)
      : maker_(maker) {
    // Joins the sequences without a mark between documents. A phrase taken across such a seam
    // occurs in the stream but perhaps in no document, and the predicate, which looks at one
    // document at a time, decides that.
    for (const Document& document : documents)
      stream_.insert(stream_.end(), document.sequence.begin(), document.sequence.end());
  }

  // Kinds 0 to 3 are phrases, 4 and 5 are NEAR, and any other number combines one of those with a
  // word. The text and the predicate are made from the same patterns, so they cannot drift apart.
  PositionalQuery Make(std::size_t kind) {
    switch (kind) {
      case 0:
      case 1: {  // a phrase from the texts, its last word a prefix for kind 1
        // Two to four words that really follow one another in the stream, so that many of these
        // phrases have matches. Words picked freely, as in kind 3, seldom stand in a row.
        std::vector<Pattern> phrase = Taken(maker_.Below(3) + 2);
        if (kind == 1) Shorten(phrase.back());
        return Phrase(phrase);
      }
      case 2: {  // a word repeated
        // Asks for the same word twice in a row, which a single occurrence must not satisfy. Texts
        // do hold such pairs, as "cat" and "Cat" fold to one word.
        const Pattern word = Taken(1).front();
        return Phrase({word, word});
      }
      case 3:  // words of the texts in any order
        return Phrase({Any(), Any(), Any()});
      case 4:
      case 5: {  // NEAR, from the texts or any two words
        // Of two to six words in a row only the first and the last are used, so they stand with
        // zero to four words between them. The limit below is drawn from zero to four as well, and
        // so falls on both sides of the true distance.
        std::vector<Pattern> pair =
            kind == 4 ? Taken(maker_.Below(5) + 2) : std::vector{Any(), Any()};
        const std::size_t between = maker_.Below(5);
        Pattern a = pair.front();
        Pattern b = pair.back();
        // NEAR holds in either order, so half of the pairs are written the other way round and
        // must give the same documents.
        if (maker_.Below(2) == 0) std::swap(a, b);
        return {a.Text() + " NEAR/" + std::to_string(between) + " " + b.Text(),
                NearIn(a, b, between)};
      }
      default: {  // combined with a word by OR, AND NOT, or negated
        // Draws from the six simple kinds only, so this branch calls Make once more at most and
        // queries are not nested further.
        const PositionalQuery inner = Make(maker_.Below(6));
        const Pattern word = Any();
        const DocumentPredicate m = inner.matches;
        // True if the word or prefix occurs anywhere in the document; it holds its own copy of the
        // pattern because the predicate is returned to the caller.
        const DocumentPredicate w = [word](const Document& d) {
          return std::any_of(d.sequence.begin(), d.sequence.end(),
                             [&](const std::string& t) { return word.Matches(t); });
        };
        switch (maker_.Below(3)) {
          case 0:
            return {"(" + inner.text + ") OR " + word.Text(),
                    [m, w](const Document& d) { return m(d) || w(d); }};
          case 1:
            return {"(" + inner.text + ") -" + word.Text(),
                    [m, w](const Document& d) { return m(d) && !w(d); }};
          default:
            return {"-(" + inner.text + ")", [m](const Document& d) { return !m(d); }};
        }
      }
    }
  }

 private:
  // count words in a row from a random place of the stream.
  std::vector<Pattern> Taken(std::size_t count) {
    // The start runs from 0 to size - count: with 10 words and count 4, Below(7) gives 0 to 6, and
    // 6 takes the last four. The stream must hold at least count words, or the subtraction wraps
    // round.
    const std::size_t start = maker_.Below(stream_.size() - count + 1);
    std::vector<Pattern> words;
    for (std::size_t i = start; i < start + count; ++i) words.push_back({stream_[i]});
    return words;
  }

  // Draws a place, not a distinct word, so frequent words come up more often than rare ones.
  Pattern Any() { return {stream_[maker_.Below(stream_.size())]}; }

  void Shorten(Pattern& word) {
    // Keeps one to three characters, or the whole word if it is shorter. The word is folded
    // already, so the prefix needs no folding of its own.
    word.word = word.word.substr(0, std::min(word.word.size(), maker_.Below(3) + 1));
    word.prefix = true;
  }

  static PositionalQuery Phrase(const std::vector<Pattern>& phrase) {
    // Each word is added with a space after it, and the last space then becomes the closing quote:
    // "CAT DOG with a trailing space turns into a phrase of two words. The phrase must hold at
    // least one word for that.
    std::string text = "\"";
    for (const Pattern& word : phrase) text += word.Text() + " ";
    text.back() = '"';
    return {text, PhraseIn(phrase)};
  }

  // The caller's generator, not a copy: the draws here and those in the test's loop advance the
  // same sequence. It must outlive this object.
  CollectionMaker& maker_;
  std::vector<std::string> stream_;
};

using ZelidxPhrasesAgainstScan = ZelidxCollectionTest;

TEST_P(ZelidxPhrasesAgainstScan, ListsWhatTheScanFinds) {
  CollectionMaker maker(20240612);
  const std::vector<Document> documents = BuildCollection(maker, {"--positions"});
  const std::string index = Index();

  PositionalQueryMaker queries(documents, maker);
  // Guards against a test that passes because it hardly asks for phrases. About two thirds of the
  // queries hold one (four kinds of seven, and four sixths of the combined kind), some 267 of 400,
  // well above the 200 demanded below.
  int phrases = 0;
  for (int i = 0; i < 400; ++i) {
    const PositionalQuery query = queries.Make(maker.Below(7));
    phrases += query.text.find('"') != std::string::npos;
    const Result found = RunTool({"query", index, query.text});
    ASSERT_EQ(found.code, 0) << query.text << ": " << found.err;
    ASSERT_EQ(found.out, ExpectedDocuments(documents, query.matches)) << query.text;
  }
  EXPECT_GE(phrases, 200);
  const Result stats = RunTool({"stats", index});
  ASSERT_EQ(stats.code, 0) << stats.err;
  // Counts occurrences, not distinct words, since each occurrence has one position. The figure
  // must match what stats prints, including the run of spaces that aligns its columns.
  std::size_t words = 0;
  for (const Document& document : documents) words += document.sequence.size();
  EXPECT_NE(stats.out.find("positions      " + std::to_string(words) + " word positions"),
            std::string::npos)
      << stats.out;
}

INSTANTIATE_TEST_SUITE_P(
    Collections, ZelidxPhrasesAgainstScan,
    ::testing::Values(
        Configuration{"Utf8Files", {Storage::kUtf8, Storage::kGzipUtf8}, {}, false, false},
        Configuration{
            "Cp1252Lines", {Storage::kCp1252}, {"--lines", "--encoding=cp1252"}, true, false},
        Configuration{"MixedAuto",
                      {Storage::kUtf8, Storage::kCp1252, Storage::kGzipUtf8},
                      {"--encoding", "auto"},
                      false,
                      true}),
    [](const ::testing::TestParamInfo<Configuration>& param) { return param.param.name; });

TEST_F(ZelidxTest, MatchesAPhraseOnlyInsideOneDocument) {
  WriteBytes(Path("a.txt"), "the free software");
  WriteBytes(Path("b.txt"), "foundation of free software");
  const std::string index = Path("index").string();
  // The order of the paths matters: a.txt ends in "software" and b.txt begins with "foundation",
  // so their words would be neighbours if positions ran on from one document into the next.
  ASSERT_EQ(
      RunTool({"build", "--positions", "-o", index, Path("a.txt").string(), Path("b.txt").string()})
          .code,
      0);
  const std::string a = Path("a.txt").string() + "\n";
  const std::string b = Path("b.txt").string() + "\n";
  // "software foundation" and the NEAR/0 of the same words must both stay empty. The last case
  // mixes a phrase that both files hold with a word that only b.txt has, so the plain word narrows
  // the phrase's result.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"free software\"", a + b},
      {"\"software foundation\"", ""},  // across the end of a.txt
      {"\"the free\"", a},              // the first words of a document
      {"\"free software\" -\"the free\"", b},
      {"foundation NEAR/0 of", b},
      {"software NEAR/0 foundation", ""},
      {"\"fre* soft*\" foundation", b},
  };
  for (const auto& [query, expected] : cases)
    EXPECT_EQ(RunTool({"query", index, query}).out, expected) << query;
}

TEST(ZelidxBuilderTest, RefusesMoreWordsThanPositionsCanHold) {
  // Keeps positions and lowers the limit to three words, so the refusal can be reached without a
  // huge collection.
  zelidx::IndexBuilder builder(true, 3);
  builder.StartDocument(builder.AddFile("a"), 0);
  // The same word three times fills the limit, which shows that occurrences are counted and not
  // distinct words. These three must be taken; the fourth must throw.
  for (int i = 0; i < 3; ++i) builder.AddWord("W");
  // A try block instead of EXPECT_THROW, so that the text of the error can be compared as well.
  // The failure inside it reports the case where nothing is thrown.
  try {
    builder.AddWord("W");
    ADD_FAILURE() << "a fourth word was taken";
  } catch (const std::length_error& error) {
    EXPECT_STREQ(error.what(),
                 "the collection holds more than 3 words, the most whose positions an index can "
                 "hold: index fewer documents in each index");
  }
}

// ---- Listing, paging and the kinds of documents ----

TEST_F(ZelidxTest, PagesThroughTheResultsAndCountsThem) {
  const fs::path texts = Path("texts");
  fs::create_directory(texts);
  std::string expected;
  // Numbers from 100 to 129 have equal length, so names sort in the order of the loop and expected
  // needs no sorting. Every third file, ten in all, holds "fizz"; all thirty hold "buzz".
  for (int i = 0; i < 30; ++i) {
    const std::string name = "doc" + std::to_string(100 + i) + ".txt";
    WriteBytes(texts / name, i % 3 == 0 ? "fizz buzz" : "buzz");
    if (i % 3 == 0) expected += (texts / name).string() + "\n";
  }
  const std::string index = Path("index").string();
  ASSERT_EQ(RunTool({"build", "-o", index, texts.string()}).code, 0);

  EXPECT_EQ(RunTool({"query", index, "fizz"}).out, expected);
  EXPECT_EQ(RunTool({"query", "--count", index, "fizz"}).out, "10\n");
  EXPECT_EQ(RunTool({"query", index, "buzz", "--count"}).out, "30\n");
  std::vector<std::string> lines;
  // emplace_back runs before each read, so the read that fails at the end leaves one empty string
  // behind: ten lines make eleven entries. The pop_back below removes it.
  for (std::istringstream in(expected); std::getline(in, lines.emplace_back());) {
  }
  lines.pop_back();
  const auto slice = [&](std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = from; i < std::min(lines.size(), from + count); ++i)
      text += lines[i] + "\n";
    return text;
  };
  EXPECT_EQ(RunTool({"query", "--limit", "3", index, "fizz"}).out, slice(0, 3));
  EXPECT_EQ(RunTool({"query", "--offset", "4", index, "fizz"}).out, slice(4, 10));
  EXPECT_EQ(RunTool({"query", "--offset=2", "--limit=5", index, "fizz"}).out, slice(2, 5));
  // An offset equal to the number of matches is allowed and gives nothing. A limit of 0 below
  // likewise means no lines, not a missing limit.
  EXPECT_EQ(RunTool({"query", "--offset", "10", index, "fizz"}).out, "");
  EXPECT_EQ(RunTool({"query", "--limit", "0", index, "fizz"}).out, "");
}

TEST_F(ZelidxTest, CountsEveryLineOfAFileAsADocument) {
  // Four documents: the empty second line counts, the carriage return of the third is no part of a
  // word, and the final newline opens no fifth. The empty file adds none.
  WriteBytes(Path("lines.txt"), "alpha\n\nbeta\r\nalpha beta\n");
  WriteBytes(Path("empty.txt"), "");
  const std::string index = Path("index").string();
  const Result built = RunTool(
      {"build", "--lines", "-o", index, Path("lines.txt").string(), Path("empty.txt").string()});
  ASSERT_EQ(built.code, 0) << built.err;
  const std::string name = Path("lines.txt").string();
  EXPECT_EQ(RunTool({"query", index, "alpha"}).out, name + ":1\n" + name + ":4\n");
  EXPECT_EQ(RunTool({"query", index, "-alpha"}).out, name + ":2\n" + name + ":3\n");
  // No document holds the word, so its negation lists all and the count shows the number of
  // documents, the empty line among them.
  EXPECT_EQ(RunTool({"query", "--count", index, "-nothing"}).out, "4\n");
}

TEST_F(ZelidxTest, FollowsTheConventionsOfUnixTools) {
  const fs::path texts = Path("texts");
  fs::create_directory(texts);
  WriteBytes(texts / "a.txt", "alpha beta");
  WriteBytes(texts / "b.txt", "beta");
  const std::string index = Path("index").string();
  // Short options after the paths, and a value attached.
  ASSERT_EQ(RunTool({"build", texts.string(), "-o", index}).code, 0);
  // Writes over the index of the build before, so the queries below run on the result of the
  // attached forms.
  ASSERT_EQ(RunTool({"build", texts.string(), "-o" + index, "-j2"}).code, 0);

  const std::string a = (texts / "a.txt").string();
  const std::string b = (texts / "b.txt").string();
  // Single characters are appended, so the NUL bytes become part of the expected string; a literal
  // "\0" would add nothing. The last name is followed by one too.
  EXPECT_EQ(RunTool({"query", index, "beta", "-0"}).out, a + '\0' + b + '\0');
  EXPECT_EQ(RunTool({"query", "--null", index, "beta", "-alpha"}).out, b + '\0');
  // With -q the exit code alone carries the answer: 0 for at least one match and 7 for none. Both
  // files hold "beta", so "-beta" matches nothing, just as the absent "gamma" does.
  for (const auto& [query, code] :
       std::vector<std::pair<std::string, int>>{{"alpha", 0}, {"gamma", 7}, {"-beta", 7}}) {
    const Result quiet = RunTool({"query", "-q", index, query});
    EXPECT_EQ(quiet.code, code) << query;
    EXPECT_EQ(quiet.out + quiet.err, "") << query;
  }
  // A term spelled like a short option follows "--".
  EXPECT_EQ(RunTool({"query", index, "beta", "--", "-q"}).out, a + "\n" + b + "\n");
  EXPECT_EQ(RunTool({"query", "--null", "--show", index, "beta"}).code, 2);

  const Result version = RunTool({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(version.out.starts_with("zelidx ")) << version.out;
}

// ---- The manual page ----

TEST(ManualPage, HoldsEveryHelpTextLiterally) {
  // Shows the three rules of escaping: a backslash becomes \e, a hyphen becomes \-, and a dot or
  // quote that begins a line gets \& before it, since roff would take the line for a request. The
  // quote inside the first line stays as it is.
  EXPECT_EQ(zelidx::RoffLiteral(".x\\y-'z\n'a."), "\\&.x\\ey\\-'z\n\\&'a.");
  const std::string page = zelidx::ManualPage("9.8.7");
  EXPECT_TRUE(page.starts_with(".TH ZELIDX 1 \"\" \"zelidx 9.8.7\"")) << page.substr(0, 80);
  // Compares line by line because the escaping depends on where a line begins. A help text changed
  // without the page following it fails here with the line in question.
  for (const std::string_view help : {zelidx::kToolHelp, zelidx::kBuildHelp, zelidx::kQueryHelp,
                                      zelidx::kStatsHelp, zelidx::kDemoHelp}) {
    std::istringstream lines{std::string(help)};
    for (std::string line; std::getline(lines, line);)
      EXPECT_NE(page.find(zelidx::RoffLiteral(line) + "\n"), std::string::npos) << line;
  }
}

// ---- Real trees ----

TEST_F(ZelidxTest, LeavesOutBinaryHiddenAndExcludedFilesUnlessAsked) {
  const fs::path texts = Path("texts");
  fs::create_directories(texts / ".git");
  fs::create_directories(texts / "logs");
  WriteBytes(texts / "a.txt", "alpha");
  // The length is given because the bytes hold a NUL, at which a plain literal would end: four
  // bytes of signature, the NUL and "alpha" make ten. The word has to be in the file for --binary
  // to find it.
  WriteBytes(texts / "image.png", std::string("\x89PNG\0alpha", 10));
  WriteBytes(texts / ".hidden.txt", "alpha");
  WriteBytes(texts / ".git" / "config", "alpha");
  WriteBytes(texts / "logs" / "b.log", "alpha");
  const std::string index = Path("index").string();
  // Builds the index anew with the options and returns the files in which "alpha" is found. All
  // five files hold the word, so the list shows exactly which ones were indexed.
  const auto found = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args = {"build", "-o", index, texts.string()};
    args.insert(args.end(), options.begin(), options.end());
    const Result built = RunTool(args);
    EXPECT_EQ(built.code, 0) << built.err;
    return RunTool({"query", index, "alpha"}).out;
  };
  const std::string t = texts.string() + "/";
  EXPECT_EQ(found({}), t + "a.txt\n" + t + "logs/b.log\n");
  EXPECT_EQ(found({"--binary"}), t + "a.txt\n" + t + "image.png\n" + t + "logs/b.log\n");
  // The names come in byte order, in which a dot sorts before letters. image.png is still missing:
  // --hidden does not bring in binary files.
  EXPECT_EQ(found({"--hidden"}),
            t + ".git/config\n" + t + ".hidden.txt\n" + t + "a.txt\n" + t + "logs/b.log\n");
  EXPECT_EQ(found({"--exclude", "*.log"}), t + "a.txt\n");
  // Patterns are matched against names at any depth: "*.log" above reached logs/b.log, and "logs"
  // here shuts out the whole folder. With a.txt excluded as well, only the binary file is left.
  EXPECT_EQ(found({"--exclude=logs", "--exclude", "a.*", "--binary"}), t + "image.png\n");
  const Result built = RunTool({"build", "-o", index, texts.string()});
  EXPECT_NE(built.out.find("left out 1 binary file (--binary indexes them)"), std::string::npos)
      << built.out;
}

TEST_F(ZelidxTest, LeavesOutFilesThatCannotBeReadAndIndexesTheRest) {
  const fs::path texts = Path("texts");
  fs::create_directory(texts);
  WriteBytes(texts / "a.txt", "alpha\nbeta\n");
  // Over 200000 bytes, enough for the file to be read in more than one chunk; the hook counts on a
  // second one.
  std::string lines;
  while (lines.size() < 200000) lines += "gamma alpha\n";
  WriteBytes(texts / "bad.txt", lines);  // fails after its first chunk
  WriteBytes(texts / "c.txt", "alpha\n");
  const std::string bad = (texts / "bad.txt").string();
  int chunks = 0;
  // Lets the first chunk of bad.txt through and fails the second, so the build has already seen
  // words of the file when the error comes. The hook refers to local variables and has to be
  // removed before they go out of scope.
  zelidx::InputFile::SetReadHookForTesting([&](const std::string& path) {
    if (path == bad && ++chunks == 2) throw zelidx::InputError(path, "Input/output error");
  });
  const std::string index = Path("index").string();
  // One job only: the hook's counter is a plain int without any locking.
  const Result built = RunTool({"build", "-j", "1", "--lines", "-o", index, texts.string()});
  zelidx::InputFile::SetReadHookForTesting({});
  // Code 8 says that an index was written but something was left out, unlike codes that mean no
  // index was made.
  EXPECT_EQ(built.code, 8);
  EXPECT_EQ(built.err,
            "zelidx: warning: cannot read '" + bad + "': Input/output error; it is left out\n");
  // Two lines of a.txt and one of c.txt. No line of bad.txt counts, although its first chunk was
  // read.
  EXPECT_NE(built.out.find("indexed 3 documents (lines of 2 files"), std::string::npos)
      << built.out;
  EXPECT_NE(built.out.find("left out 1 file that could not be read"), std::string::npos)
      << built.out;
  const std::string t = texts.string() + "/";
  EXPECT_EQ(RunTool({"query", index, "alpha"}).out, t + "a.txt:1\n" + t + "c.txt:1\n");
  // The words taken from the first chunk must be gone too. "gamma" occurs only in bad.txt, so any
  // rest of it would show here.
  EXPECT_EQ(RunTool({"query", index, "gamma"}).out, "");
  EXPECT_EQ(RunTool({"stats", index}).code, 0);

  if (geteuid() != 0) {  // the superuser reads every file
    fs::permissions(texts / "c.txt", fs::perms::none);
    const Result unreadable = RunTool({"build", "-o", index, texts.string()});
    // The permissions are restored before the checks, so the file is readable again whether they
    // pass or not.
    fs::permissions(texts / "c.txt", fs::perms::owner_all);
    EXPECT_EQ(unreadable.code, 8);
    EXPECT_NE(unreadable.err.find("cannot read '" + t + "c.txt': Permission denied"),
              std::string::npos)
        << unreadable.err;
  }
}

TEST_F(ZelidxTest, ReadsStandardInputAsOneDocumentOrAsLines) {
  WriteBytes(Path("input"), "alpha\nbeta alpha\n");
  // Keeps the real standard input under another descriptor, so that each run can put it back.
  const int saved = dup(STDIN_FILENO);
  // Runs the tool with the file as its standard input. The file is opened anew each time, so the
  // second build reads from the beginning and not from where the first one stopped.
  const auto fromInput = [&](const std::vector<std::string>& args) {
    const int input = open(Path("input").c_str(), O_RDONLY);
    dup2(input, STDIN_FILENO);
    close(input);
    const Result result = RunTool(args);
    dup2(saved, STDIN_FILENO);
    return result;
  };
  const std::string index = Path("index").string();
  ASSERT_EQ(fromInput({"build", "-o", index, "-"}).code, 0);
  EXPECT_EQ(RunTool({"query", index, "alpha"}).out, "-\n");
  ASSERT_EQ(fromInput({"build", "--lines", "-o", index, "-"}).code, 0);
  EXPECT_EQ(RunTool({"query", index, "alpha"}).out, "-:1\n-:2\n");
  close(saved);
}

TEST_F(ZelidxTest, StoresPathsAsGivenOrAbsolute) {
  WriteBytes(Path("a.txt"), "alpha");
  // Relative to the current folder of the test, so it names the same file in another spelling. The
  // index must keep that spelling unless --absolute is given.
  const std::string relative = fs::relative(Path("a.txt")).string();
  const std::string index = Path("index").string();
  ASSERT_EQ(RunTool({"build", "-o", index, relative}).code, 0);
  EXPECT_EQ(RunTool({"query", index, "alpha"}).out, relative + "\n");
  ASSERT_EQ(RunTool({"build", "--absolute", "-o", index, relative}).code, 0);
  EXPECT_EQ(RunTool({"query", index, "alpha"}).out, Path("a.txt").string() + "\n");
}

TEST_F(ZelidxTest, WritesTheSameBytesOnAnyNumberOfThreads) {
  CollectionMaker maker(7);
  const fs::path texts = Path("texts");
  fs::create_directory(texts);
  for (const TextFile& file : maker.Files(90, {Storage::kUtf8, Storage::kGzipUtf8}, false))
    Store(texts, file);
  for (const std::vector<std::string>& kind :
       std::vector<std::vector<std::string>>{{}, {"--lines"}, {"--positions"}}) {
    std::vector<std::string> bytes;
    // One job gives the reference, and the other two numbers must yield the same file byte for
    // byte. Each result is read at once, because the next build writes to the same path.
    for (const char* jobs : {"1", "4", "3"}) {
      std::vector<std::string> args = {"build", "-j", jobs, "-o", Path("index").string()};
      args.insert(args.end(), kind.begin(), kind.end());
      args.push_back(texts.string());
      const Result built = RunTool(args);
      ASSERT_EQ(built.code, 0) << built.err;
      bytes.push_back(ReadBytes(Path("index")));
    }
    EXPECT_EQ(bytes[0], bytes[1]);
    EXPECT_EQ(bytes[0], bytes[2]);
  }
}

TEST_F(ZelidxTest, SkipsTheIndexItReplacesAndLinksInsideFolders) {
  const fs::path texts = Path("texts");
  fs::create_directory(texts);
  WriteBytes(texts / "a.txt", "alpha");
  fs::create_symlink(texts / "a.txt", texts / "link.txt");
  // The index lies inside the folder it indexes, so from the second build on it is itself among
  // the files found there.
  const std::string index = (texts / "index").string();
  ASSERT_EQ(RunTool({"build", "-o", index, texts.string()}).code, 0);
  // The folder now holds a.txt, the link and the old index, and exactly one document must come of
  // it. Following the link would index the same text twice.
  const Result rebuilt = RunTool({"build", "-o", index, texts.string()});
  ASSERT_EQ(rebuilt.code, 0) << rebuilt.err;
  EXPECT_NE(rebuilt.out.find("indexed 1 document (1 file"), std::string::npos) << rebuilt.out;
  // A link named on the command line is followed.
  ASSERT_EQ(RunTool({"build", "-o", index, (texts / "link.txt").string()}).code, 0);
  EXPECT_EQ(RunTool({"query", index, "alpha"}).out, (texts / "link.txt").string() + "\n");
}

// ---- Help ----

TEST_F(ZelidxTest, HelpsWithEveryCommand) {
  // Both spellings of the general help and those of the commands must exit with 0 and print to
  // standard output, not to the error stream as a refused command line does.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"help"},
                                             {"help", "query"},
                                             {"build", "--help"},
                                             {"query", "-h"},
                                             {"stats", "--help"},
                                             {"demo", "--help"}}) {
    const Result help = RunTool(args);
    EXPECT_EQ(help.code, 0) << args.front();
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << args.front();
    EXPECT_NE(help.out.find("Exit codes"), std::string::npos) << args.front();
  }
}

TEST_F(ZelidxTest, RunsTheDemo) {
  const Result demo = RunTool({"demo"});
  ASSERT_EQ(demo.code, 0) << demo.err;
  for (const char* shown : {"fr/cafe-de-la-gare.txt", "de/baeckerei.txt", "es/nino-y-el-mar.txt",
                            "most frequent words"})
    EXPECT_NE(demo.out.find(shown), std::string::npos) << shown;
}

// ---- Errors: each with its message and exit code ----

TEST_F(ZelidxTest, RefusesBadCommandLines) {
  const std::string index = Path("index").string();
  WriteBytes(Path("a.txt"), "alpha");
  ASSERT_EQ(RunTool({"build", "-o", index, Path("a.txt").string()}).code, 0);
  // Code 2 marks a wrong command line or query. The other tests expect 3 for a missing input, 4
  // for an unusable index and 5 for an index that cannot be written. In the case "alpha OR" the
  // fault is at position 9, one past its eight characters, so the caret follows two spaces of
  // indent and eight more.
  const std::vector<std::pair<std::vector<std::string>, Failure>> cases = {
      {{}, {2, "Usage"}},
      {{"search", "x"}, {2, "unknown command 'search'"}},
      {{"build", Path("a.txt").string()}, {2, "build needs the index to write: -o INDEX"}},
      {{"build", "-o", index}, {2, "build needs a file or directory to index"}},
      {{"build", "-o", index, "--encoding", "latin9", "x"}, {2, "unknown encoding 'latin9'"}},
      {{"build", "--colour", "-o", index, "x"}, {2, "unknown option --colour"}},
      {{"query", index}, {2, "query needs an INDEX and a QUERY"}},
      {{"query", "--limit", "-3", index, "a"}, {2, "option --limit needs a whole number"}},
      {{"query", index, "alpha", "OR"},
       {2,
        "bad query at position 9: expected a word, '(' or NOT after OR, found the end of the "
        "query\n  alpha OR\n          ^\n"}},
      {{"query", index, "(alpha"}, {2, "expected ')' to close the '(' at position 1"}},
      {{"query", index, "\"alpha beta\""},
       {2,
        "phrases and NEAR need word positions, which this index lacks: rebuild it with zelidx "
        "build --positions"}},
      {{"query", index, "alpha NEAR beta"}, {2, "rebuild it with zelidx build --positions"}},
      {{"stats"}, {2, "stats needs one INDEX"}},
      {{"help", "nothing"}, {2, "no help on 'nothing'"}},
  };
  for (const auto& [args, failure] : cases) ExpectFailure(RunTool(args), failure);
}

// Joins times copies of the term: ("b", 3, " ") gives "b b b". One copy is there from the start,
// so times should be at least 1.
std::string Repeated(const std::string& term, int times, const std::string& separator) {
  std::string text = term;
  for (int i = 1; i < times; ++i) text.append(separator).append(term);
  return text;
}

TEST_F(ZelidxTest, BoundsTheTermsOfAQuery) {
  // 1100 words that begin with W, 1000 of them with W1.
  std::string words;
  // The numbers run from 1000 to 2099, so "w1*" stands for 1000 words, "w20*" for 100 and "w*" for
  // 1100, on both sides of the limit of 1024.
  for (int i = 0; i < 1100; ++i) words.append("w").append(std::to_string(1000 + i)).append(" ");
  WriteBytes(Path("words.txt"), words);
  WriteBytes(Path("other.txt"), "other");
  const std::string index = Path("index").string();
  ASSERT_EQ(
      RunTool({"build", "-o", index, Path("words.txt").string(), Path("other.txt").string()}).code,
      0);
  const std::string found = Path("words.txt").string() + "\n";

  // Identical terms count once, however often they are named.
  EXPECT_EQ(RunTool({"query", index, Repeated("w1*", 1024, " OR ")}).out, found);
  // 512 pairs name 1024 terms, exactly as many as a query may hold, yet they come to only 1001
  // different words once expanded.
  EXPECT_EQ(RunTool({"query", index, Repeated("(w1* OR other)", 512, " ")}).out,
            found + Path("other.txt").string() + "\n");
  std::string distinct;
  // 1025 different words, with "other" added below as one more.
  for (int i = 0; i < 1025; ++i) distinct.append("x").append(std::to_string(i)).append(" OR ");
  // Two limits are tried. The terms as written may not pass 1024, even if all are alike, as the
  // last case shows; and the different words after expansion may not either, so "w1* w20*" fails
  // with 1000 + 100.
  const std::vector<std::pair<std::string, Failure>> cases = {
      {"w*",
       {2,
        "the query holds more than 1024 terms once its prefixes are expanded ('W*' stands for "
        "1100 words)"}},
      {"w1* w20*", {2, "the query holds more than 1024 terms once its prefixes are expanded"}},
      {distinct + "other", {2, "the query holds more than 1024 terms"}},
      {Repeated("other", 1025, " OR "), {2, "the query holds more than 1024 terms"}},
  };
  for (const auto& [query, failure] : cases) {
    SCOPED_TRACE(query.substr(0, 40));
    ExpectFailure(RunTool({"query", index, query}), failure);
  }
}

TEST_F(ZelidxTest, EchoesAtMost80CharactersOfABadQuery) {
  WriteBytes(Path("a.txt"), "alpha");
  const std::string index = Path("index").string();
  ASSERT_EQ(RunTool({"build", "-o", index, Path("a.txt").string()}).code, 0);
  // The fault, a ')' that closes nothing, far from either end; then near
  // each end.
  for (const std::string& query :
       {Repeated("\xC3\xA9t\xC3\xA9", 2000, " ") + " ) " + Repeated("b", 2000, " "),
        ") " + Repeated("b", 2000, " "), Repeated("b", 2000, " ") + " )"}) {
    // The error has three lines, read one by one below: the message, a cut-out of the query and
    // the caret.
    const Result result = RunTool({"query", index, query});
    EXPECT_EQ(result.code, 2);
    std::istringstream lines(result.err);
    std::string message, excerpt, caret;
    std::getline(lines, message);
    std::getline(lines, excerpt);
    std::getline(lines, caret);
    EXPECT_NE(message.find("')'"), std::string::npos) << message;
    // The caret stands under the ')', counting characters, not bytes.
    const std::string beforeFault = excerpt.substr(0, excerpt.find(')'));
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so an é of two bytes
    // counts as one column.
    const auto columns = std::count_if(beforeFault.begin(), beforeFault.end(),
                                       [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_EQ(caret, std::string(static_cast<std::size_t>(columns), ' ') + "^") << excerpt << "\n"
                                                                                << caret;
    // Two bytes of indent, room for three on either side and 80 characters of two bytes each: 168
    // in all, for a query of thousands.
    EXPECT_LE(excerpt.size(), 2 + 3 + 80 * 2 + 3) << excerpt;  // an é is two bytes
  }
}

TEST_F(ZelidxTest, NamesTheInputThatCannotBeRead) {
  const std::string index = Path("index").string();
  WriteBytes(Path("a.txt"), "alpha");
  ASSERT_EQ(RunTool({"build", "-o", index, Path("a.txt").string()}).code, 0);
  // The bytes of a good index, to show below that a failed build does not touch it.
  const std::string before = ReadBytes(index);

  std::string gzip;
  {
    gzFile gz = gzopen(Path("whole.gz").c_str(), "wb");
    const std::string text(5000, 'x');
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    gzclose(gz);
    // Read only after gzclose, when the file has its trailer. Its first half, written below, lacks
    // the trailer and ends too early.
    gzip = ReadBytes(Path("whole.gz"));
  }
  WriteBytes(Path("cut.gz"), gzip.substr(0, gzip.size() / 2));
  const std::string missing = Path("missing.txt").string();
  // An input that is named but does not exist stops the build with code 3, even though a.txt could
  // be indexed. A file that exists but turns out damaged is only left out, as the end of this test
  // shows.
  ExpectFailure(RunTool({"build", "-o", index, Path("a.txt").string(), missing}),
                {3, "cannot read '" + missing + "': No such file or directory"});
  ExpectFailure(
      RunTool({"build", "-o", Path("no/such/folder/index").string(), Path("a.txt").string()}),
      {5, "cannot write '" + Path("no/such/folder/index").string() + "'"});

  // The failed builds left the old index and nothing else behind.
  EXPECT_EQ(ReadBytes(index), before);
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
    left.push_back(entry.path().filename().string());
  // A directory_iterator promises no order, so the names are sorted before the comparison. A
  // temporary file left by a failed build would appear as an extra name.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "cut.gz", "index", "whole.gz"}));

  // A file that cannot be read is left out, and the rest is indexed.
  const Result partial =
      RunTool({"build", "-o", index, Path("cut.gz").string(), Path("a.txt").string()});
  EXPECT_EQ(partial.code, 8) << partial.err;
  EXPECT_NE(partial.err.find("zelidx: warning: cannot read '" + Path("cut.gz").string() +
                             "': damaged gzip data: unexpected end of file; it is left out\n"),
            std::string::npos)
      << partial.err;
  EXPECT_EQ(RunTool({"query", index, "alpha"}).out, Path("a.txt").string() + "\n");
}

TEST_F(ZelidxTest, ShowsTheMatchingLinesOfEachDocument) {
  const fs::path texts = Path("texts");
  fs::create_directory(texts);
  const std::string a = (texts / "a.txt").string();
  const std::string b = (texts / "b.txt.gz").string();
  WriteBytes(a, "GNU General Public License\nFree software foundation\nthe end\n");
  {
    const std::string text = "nothing here\nit is free software\n";
    gzFile gz = gzopen(b.c_str(), "wb");
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    gzclose(gz);
  }
  // Two indexes of the same texts, one by file and one by line, since the matches are laid out
  // differently for each.
  const std::string index = Path("index").string();
  const std::string lines = Path("lines").string();
  ASSERT_EQ(RunTool({"build", "--positions", "-o", index, texts.string()}).code, 0);
  ASSERT_EQ(RunTool({"build", "--lines", "-o", lines, texts.string()}).code, 0);

  EXPECT_EQ(RunTool({"query", "--show", index, "\"free software\""}).out,
            a + "\n  2: Free software foundation\n" + b + "\n  2: it is free software\n");
  // The escape sequences are those GNU grep uses by default for a match: bold red on, then reset,
  // each followed by an erase to the end of the line. The word keeps the spelling of the text,
  // GNU, though the query says gnu.
  EXPECT_EQ(RunTool({"query", "--show", "--color=always", index, "gnu OR nothing"}).out,
            a + "\n  1: \x1b[01;31m\x1b[KGNU\x1b[m\x1b[K General Public License\n" + b +
                "\n  1: \x1b[01;31m\x1b[Knothing\x1b[m\x1b[K here\n");
  // Here the line number is part of the document's name, so the text below it carries none.
  EXPECT_EQ(RunTool({"query", "--show", "--color=never", lines, "free"}).out,
            a + ":2\n  Free software foundation\n" + b + ":2\n  it is free software\n");

  // Drops a line but keeps the one with GNU. The index still lists the file, and the line would
  // still match, but the text is no longer the one indexed, so a note stands in its place.
  WriteBytes(a, "GNU General Public License\nthe end\n");
  EXPECT_EQ(RunTool({"query", "--show", index, "gnu"}).out,
            a + "\n  (changed since the index was built: not shown)\n");
  ExpectFailure(RunTool({"query", "--show", "--color=sometimes", index, "gnu"}),
                {2, "option --color takes auto, always or never, not 'sometimes'"});
}

// Where the section of the given kind ends in the bytes of an index: the
// header's table lists each section's kind, flags, offset and size.
std::size_t SectionEnd(std::string_view index, zelidx::SectionKind kind) {
  // Reads a little-endian number, highest byte first: the bytes 02 01 give 0 * 256 + 1, then 1 *
  // 256 + 2 = 258. The cast keeps a byte above 0x7F from being extended with its sign.
  const auto number = [&](std::size_t at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes; i-- > 0;)
      value = value << 8 | static_cast<unsigned char>(index[at + i]);
    return value;
  };
  // The number of sections stands at byte 48, and the entries of 24 bytes each follow from byte
  // 52: kind at 0, flags at 4, offset at 8 and size at 16. The third entry thus begins at 100.
  for (std::size_t i = 0; i < number(48, 4); ++i) {
    const std::size_t entry = 52 + 24 * i;
    if (number(entry, 4) == static_cast<std::uint32_t>(kind))
      return static_cast<std::size_t>(number(entry + 8, 8) + number(entry + 16, 8));
  }
  // No section can end at 0, since the header comes first, so this stands for a kind that the
  // table lacks.
  return 0;
}

// An index of a small collection and its bytes.
class DamagedIndexTest : public ZelidxTest {
 protected:
  void SetUp() override {
    ZelidxTest::SetUp();
    const fs::path texts = Path("texts");
    fs::create_directory(texts);
    // The three texts are made for query_: one.txt has beta and gamma without delta, two.txt
    // matches all but is shut out by delta, and three.txt has only gamma. The answer is one.txt
    // alone, and all operators take part in it.
    WriteBytes(texts / "one.txt", "alpha beta gamma");
    WriteBytes(texts / "two.txt", "beta gamma delta \xC3\xA9t\xC3\xA9");
    WriteBytes(texts / "three.txt", "gamma");
    index_ = Path("index").string();
    ASSERT_EQ(RunTool({"build", "-o", index_, texts.string()}).code, 0);
    bytes_ = ReadBytes(index_);
  }

  // Writes the index again with blocks of two words and two files, and
  // word positions in pieces of one document and frames of a few bytes, so
  // that every directory and every kind of block has several entries.
  void UseSmallBlocks(bool positions = false, zelidx::PieceLayout pieces = {1, 8}) {
    zelidx::IndexBuilder builder(positions);
    // The files are added in the order of their names, as a build of the folder lists them, so
    // documents get the same numbers either way.
    for (const char* name : {"one.txt", "three.txt", "two.txt"}) {
      const std::string path = (Path("texts") / name).string();
      zelidx::InputFile file(path);
      zelidx::ReadDocuments(file, builder.AddFile(path), {}, builder, [](std::size_t) {});
    }
    // Calls the writer directly, because the layout of blocks is given in its last argument.
    // bytes_ is read again afterwards, or the tests would go on with the index from SetUp.
    zelidx::WriteIndex(builder.Finish(), {}, index_, {2, 2, 1, pieces});
    bytes_ = ReadBytes(index_);
  }

  // Checks that stats reports every changed byte and every cut, and that the
  // query reports it or answers as before.
  void ExpectEveryChangeNoticed() {
    const auto [stats, query] = Use(bytes_);
    // The intact index must pass first; if it failed already, the checks for code 4 below would
    // say nothing about the changes.
    ASSERT_EQ(stats.code, 0) << stats.err;
    ASSERT_EQ(query.out, Path("texts").string() + "/one.txt\n");
    for (std::size_t at = 0; at < bytes_.size(); ++at) {
      std::string changed = bytes_;
      // The exclusive or with 0x41 flips two bits, so the byte differs from the original whatever
      // its value. Each round starts from a fresh copy, and only one byte is wrong at a time.
      changed[at] = static_cast<char>(changed[at] ^ 0x41);
      const auto [changedStats, changedQuery] = Use(changed);
      EXPECT_EQ(changedStats.code, 4) << "byte " << at << ": " << changedStats.out;
      // A query reads only the parts it needs and may miss damage elsewhere, so the old answer is
      // accepted. A different answer is not, nor is any other failure with different output.
      EXPECT_TRUE(changedQuery.code == 4 || changedQuery.out == query.out)
          << "byte " << at << ": " << changedQuery.out << changedQuery.err;
    }
    // Tries all lengths from the empty file to one byte short. Only the result of stats is checked
    // here.
    for (std::size_t size = 0; size < bytes_.size(); ++size)
      EXPECT_EQ(Use(bytes_.substr(0, size)).first.code, 4) << "cut at " << size;
  }

  // Runs stats and a query on the index with the given bytes.
  std::pair<Result, Result> Use(std::string_view bytes) {
    // Replaces the index on disk and does not restore it; bytes_ keeps the intact copy, and each
    // call writes what it needs. Stats runs before the query, as the order of the braced list
    // ensures.
    WriteBytes(index_, bytes);
    return {RunTool({"stats", index_}), RunTool({"query", index_, query_})};
  }

  // With word positions, and a query that reads them.
  void UsePositions() { query_ = "(\"beta gamma\" OR ete* NEAR delta) gamma -delta"; }

  // Needs no word positions, so it runs on an index built without them. UsePositions swaps in a
  // query that does need them and has the same answer, one.txt.
  std::string query_ = "(beta OR ete*) gamma -delta";
  std::string index_;
  // The intact index. A test that builds index_ anew must read this again before it calls
  // ExpectEveryChangeNoticed.
  std::string bytes_;
};

// The compressed form of the set {position} in a window of the whole
// position range, 2^26 chunks: a few bytes that a loader without bounds
// would take for 256 MiB to walk.
std::string HugeWindowForm(std::uint32_t position) {
  zel::TDynsetCodec codec;
  codec.EncodeBit(1);
  // Each number is coded as one more than its value: the start 0 as 1, the count of 2^31 as 2^31 +
  // 1, the single member as 2. With 2^26 chunks that is 32 positions or 4 bytes a chunk, hence the
  // 256 MiB.
  zel::DeltaEncode(codec, 1);                             // the window starts at 0
  zel::DeltaEncode(codec, (std::uint32_t{1} << 31) + 1);  // and holds 2^31 positions
  zel::DeltaEncode(codec, 2);                             // of which one is set
  zel::DeltaEncode(codec, position + 1);
  const auto bytes = codec.Bytes();
  return {bytes.begin(), bytes.end()};
}

std::string CompressedForm(std::int32_t position) {
  // The ordinary way to make a stored set, through the bitset's own writer, in contrast to the
  // form above that is put together by hand.
  zel::TDynamicBitset set;
  set.set(position, true);
  std::stringbuf buffer;
  zel::TBinaryOutStream out(&buffer);
  set.savecompressed(out);
  return buffer.str();
}

TEST_F(ZelidxTest, RejectsSetsWhoseWindowsPassTheDocumentsBeforeWalkingThem) {
  // Three documents; the words W000 to W999 each claim document 0 in a
  // window of the whole range, OK holds it in a window of one chunk.
  zelidx::Collection collection;
  // The collection is filled in by hand, without a builder, so what it must keep is up to the
  // test: words in ascending order, and one stored set for each word in the same order.
  collection.files = {"one.txt", "two.txt", "three.txt"};
  collection.documents = {{0, 0}, {1, 0}, {2, 0}};
  collection.words.push_back({"OK", {0}});
  zelidx::StoredSets stored;
  const auto store = [&](const std::string& form) { stored.Add(form); };
  store(CompressedForm(0));
  for (int i = 0; i < 1000; ++i) {
    // Takes 1000 to 1999 and overwrites the leading 1: i = 7 gives "1007" and then "W007". All
    // words have three digits and so ascend with i.
    std::string word = std::to_string(1000 + i);
    word[0] = 'W';
    collection.words.push_back({word, {0}});
    store(HugeWindowForm(0));
  }
  // One posting for OK and one for each of the thousand others.
  collection.postings = 1001;
  const std::string index = Path("crafted").string();
  // Written by the ordinary writer from the given forms, so the file is well formed apart from the
  // sets themselves, and the error has to come from checking a set against the number of
  // documents.
  zelidx::WriteIndex(collection, stored, {}, index);

  // The same message for all three calls: W000 is the first bad word in order, and the failure
  // names it whether the prefix, a nested query or stats comes upon it.
  const Failure damage{4, "is damaged: the set of the word 'W000' does not hold"};
  ExpectFailure(RunTool({"query", "--count", index, "w*"}), damage);
  ExpectFailure(RunTool({"query", index, "w000 OR (w000 OR (w000 OR ok))"}), damage);
  ExpectFailure(RunTool({"stats", index}), damage);
  // The other sets are not touched by a query that does not need them.
  EXPECT_EQ(RunTool({"query", index, "ok"}).out, "one.txt\n");
}

// A reader names each document alike in whatever order it is asked: in
// order, backwards and at random, across file blocks of three files whose
// names share prefixes of every length, for files and for lines.
TEST_F(ZelidxTest, NamesTheDocumentsInAnyOrder) {
  for (const bool perLine : {false, true}) {
    SCOPED_TRACE(perLine ? "lines" : "files");
    zelidx::Collection collection;
    std::vector<zelidx::IndexReader::DocumentPlace> expected;
    for (std::int32_t file = 0; file < 40; ++file) {
      // The number of x's goes round from 0 to 6, so neighbouring names share more or less of
      // their beginning, and a name decoded from the wrong predecessor comes out visibly wrong.
      collection.files.push_back("folder/" + std::string(static_cast<std::size_t>(file % 7), 'x') +
                                 std::to_string(file));
      for (std::int32_t line = perLine ? 1 : 0; line <= (perLine ? 1 + file % 3 : 0); ++line) {
        collection.documents.push_back({file, line});
        expected.push_back({file, collection.files.back(), line});
      }
    }
    // A single word is enough here, since the test reads only names and places.
    collection.words.push_back({"WORD", {0}});
    collection.postings = 1;
    const std::string index = Path("index").string();
    zelidx::WriteIndex(collection, {perLine}, index, {256, 3});

    std::vector<std::int32_t> order(expected.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::int32_t> backwards(order.rbegin(), order.rend());
    std::vector<std::int32_t> shuffled = order;
    // A fixed seed, so a failure comes back on the next run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(12));
    // One reader serves all three orders, so whatever it keeps from one request is still there for
    // the next and must not leak into its answer.
    zelidx::IndexReader reader(index);
    for (const auto& documents : {order, backwards, shuffled})
      for (const std::int32_t document : documents) {
        const auto& place = expected[static_cast<std::size_t>(document)];
        const std::string name =
            place.path + (perLine ? ":" + std::to_string(place.line) : std::string());
        // The name and the place are asked for in turn for the same document and must agree with
        // each other as well as with the expectation.
        ASSERT_EQ(reader.DocumentName(document), name);
        const zelidx::IndexReader::DocumentPlace read = reader.Place(document);
        ASSERT_EQ(read.file, place.file) << name;
        ASSERT_EQ(read.path, place.path) << name;
        ASSERT_EQ(read.line, place.line) << name;
      }
  }
}

TEST_F(DamagedIndexTest, ReportsEachKindOfUnusableIndex) {
  const std::string quoted = "'" + index_ + "'";
  std::string otherVersion = bytes_;
  // The version stands at byte 8. The header's checksum is not renewed, yet the message must name
  // the version: it has to be looked at first, as another version may lay out its header
  // differently.
  otherVersion[8] = 3;
  // What the first bytes of an index of format version 1 were.
  const std::string versionOne = std::string("ZELIDX\x1A\n\x01\0\0\0", 12) + std::string(56, '\0');
  std::string header = bytes_;
  // One bit inside the header, which its checksum covers; the version and the length of the file
  // stay right.
  header[20] ^= 1;
  std::string set = bytes_;
  // One bit near the end of the section of sets. The header is untouched, so only the checksum of
  // the sets themselves can tell.
  set[SectionEnd(set, zelidx::SectionKind::kSets) - 2] ^= 0x10;
  const std::vector<std::pair<std::string, Failure>> cases = {
      {"", {4, quoted + " is not a zelidx index"}},
      {"plain text, not an index", {4, quoted + " is not a zelidx index"}},
      {otherVersion, {4, quoted + " is an index of format version 3; this zelidx reads version 2"}},
      {versionOne,
       {4, quoted + " is an index of format version 1, which this zelidx no longer reads: build "
                    "it again with zelidx build"}},
      {bytes_.substr(0, 30), {4, quoted + " is truncated: it has 30 bytes, less than its header"}},
      {bytes_.substr(0, bytes_.size() - 1), {4, quoted + " is truncated: it has"}},
      {bytes_ + "x", {4, quoted + " is damaged: it has 1 bytes after its end"}},
      {header, {4, quoted + " is damaged: its header does not match its checksum"}},
      {set,
       {4, quoted + " is damaged: the sets of vocabulary block 0 do not match their checksum"}},
  };
  for (const auto& [bytes, failure] : cases) {
    SCOPED_TRACE(failure.message);
    const auto [stats, query] = Use(bytes);
    // Both commands must refuse with the same message, since these faults are met on opening the
    // index or in the one block of words that the query needs.
    ExpectFailure(stats, failure);
    ExpectFailure(query, failure);
  }
  const std::string missing = Path("missing").string();
  // An index that cannot be read gives code 4, whereas a missing input of a build gives 3.
  ExpectFailure(RunTool({"query", missing, "a"}),
                {4, "cannot read '" + missing + "': No such file or directory"});
  ExpectFailure(RunTool({"stats", folder_.string()}),
                {4, "cannot read '" + folder_.string() + "': it is a directory"});
}

// The index with the kinds of its sections of word positions changed to
// those of the earlier layout, and its header's checksum made anew.
std::string WithEarlyPositionKinds(std::string index) {
  const auto field = [&](std::size_t at) { return index.substr(at, 4); };
  // Writes the lowest byte first, the reverse of number below, which puts the four bytes together
  // from the highest.
  const auto store = [&](std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) index[at + i] = static_cast<char>(value >> (8 * i));
  };
  const auto number = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(field(at)[i]);
    return value;
  };
  const std::size_t sections = number(48);
  for (std::size_t i = 0; i < sections; ++i) {
    const std::uint32_t kind = number(52 + 24 * i);
    // Lowers the kinds from kDocumentWords upwards by 4, which turns them into their earlier
    // counterparts; smaller kinds stay. The distance depends on the values of SectionKind and must
    // follow them.
    if (kind >= static_cast<std::uint32_t>(zelidx::SectionKind::kDocumentWords))
      store(52 + 24 * i, kind - 4);  // kDocumentWords to kEarlyDocumentWords, and so on
  }
  // The checksum stands right after the table and covers all bytes before it: with 10 sections it
  // would be at 292. It has to be made after the kinds are changed, or the index would be refused
  // as damaged instead of outdated.
  const std::size_t checksum = 52 + 24 * sections;
  store(checksum, zelidx::Crc32(std::string_view(index).substr(0, checksum)));
  return index;
}

TEST_F(DamagedIndexTest, RefusesWordPositionsOfTheEarlierLayoutWithAClearMessage) {
  ASSERT_EQ(RunTool({"build", "--positions", "-o", index_, Path("texts").string()}).code, 0);
  WriteBytes(index_, WithEarlyPositionKinds(ReadBytes(index_)));
  const Failure early{4,
                      "the index keeps its word positions in the layout of an earlier zelidx, "
                      "which this one no longer reads: build it again with zelidx build "
                      "--positions"};
  ExpectFailure(RunTool({"query", index_, "\"beta gamma\""}), early);
  ExpectFailure(RunTool({"stats", index_}), early);
  // Queries that need no positions are answered as before.
  EXPECT_EQ(RunTool({"query", index_, "alpha"}).out, (Path("texts") / "one.txt").string() + "\n");
}

// Pieces of any number of documents and frames of any size give the same
// answers and the same counts.
TEST_F(DamagedIndexTest, AnswersAlikeWithEveryLayoutOfPieces) {
  const std::vector<std::string> queries = {"\"beta gamma\"",
                                            "\"gamma delta\"",
                                            "\"alpha beta gamma\"",
                                            "alpha NEAR/1 gamma",
                                            "\"gamma\" -\"beta gamma\"",
                                            "\"b* gamma\"",
                                            "gamma NEAR/0 beta",
                                            "\"gamma alpha\""};
  // The default layout gives the answers that the other layouts are measured by.
  UseSmallBlocks(true, {});
  std::vector<std::string> expected;
  for (const std::string& query : queries)
    expected.push_back(RunTool({"query", index_, query}).out);
  // Checks the reference itself once against the known texts; otherwise all layouts could agree on
  // the same wrong answer.
  EXPECT_EQ(expected[0], (Path("texts") / "one.txt").string() + "\n" +
                             (Path("texts") / "two.txt").string() + "\n");
  const std::string stats = RunTool({"stats", index_}).out;
  // The 40 characters that begin at the line of positions. The newline in the search makes sure
  // that the word opens a line, and the figures in it must not depend on the layout.
  const std::string counted = stats.substr(stats.find("\npositions "), 40);
  for (const zelidx::PieceLayout layout :
       {zelidx::PieceLayout{1, 1}, zelidx::PieceLayout{2, 8}, zelidx::PieceLayout{3, 64}}) {
    SCOPED_TRACE(std::to_string(layout.documentsPerPiece) + " documents per piece");
    UseSmallBlocks(true, layout);
    for (std::size_t i = 0; i < queries.size(); ++i)
      EXPECT_EQ(RunTool({"query", index_, queries[i]}).out, expected[i]) << queries[i];
    EXPECT_NE(RunTool({"stats", index_}).out.find(counted), std::string::npos);
    // The same from one reader that keeps two frames of many and the names
    // of two file blocks, query after query and twice over.
    zelidx::ReaderOptions options;
    // So few that frames have to be dropped and read again as the queries change, which tests the
    // replacing and not only the keeping.
    options.keptFrames = 2;
    options.keptNameBlocks = 2;
    // Opened after UseSmallBlocks has written the index for this layout; a reader from an earlier
    // round would belong to another file.
    zelidx::IndexReader reader(index_, options);
    // The second round starts with what the first one left in the reader and must give the same
    // lists.
    for (int round = 0; round < 2; ++round)
      for (std::size_t i = 0; i < queries.size(); ++i) {
        std::string listed;
        for (const std::int32_t d : zelidx::EvaluateQuery(zelidx::ParseQuery(queries[i]), reader))
          listed += reader.DocumentName(d) + "\n";
        EXPECT_EQ(listed, expected[i]) << queries[i];
      }
  }
}

// A reader that answers query after query keeps the piece records of a few
// vocabulary blocks; the words of blocks that take turns in its slots
// answer as a new reader's do.
TEST_F(ZelidxTest, AKeptReaderAnswersAlikeAsTheBlocksOfWordsTakeTurns) {
  // 24 words in blocks of two: twelve blocks, more than the reader keeps.
  std::vector<std::string> words;
  // The words w10 to w33 all have two digits, so their sorted order is that of the vector, and
  // each block holds two neighbours.
  for (int i = 10; i < 34; ++i) words.push_back(std::string(1, 'w').append(std::to_string(i)));
  std::string forward;
  for (const std::string& word : words) forward.append(word).append(" ");
  std::string backward;
  // The second text holds the same words in reverse, so the direction of a phrase decides which of
  // the two files matches.
  for (auto word = words.rbegin(); word != words.rend(); ++word) backward.append(*word).append(" ");
  const std::string forwardPath = Path("forward.txt").string();
  const std::string backwardPath = Path("backward.txt").string();
  WriteBytes(forwardPath, forward);
  WriteBytes(backwardPath, backward);
  zelidx::IndexBuilder builder(true);
  for (const std::string& path : {forwardPath, backwardPath}) {
    zelidx::InputFile file(path);
    zelidx::ReadDocuments(file, builder.AddFile(path), {}, builder, [](std::size_t) {});
  }
  const std::string index = Path("index").string();
  zelidx::WriteIndex(builder.Finish(), {}, index, {2, 2, 1, {1, 8}});

  // Each word beside the next one and beside the one 16 words on, whose
  // block is 8 blocks on.
  const auto phrase = [](const std::string& a, const std::string& b) {
    std::string text = "\"";
    text.append(a).append(" ").append(b).append("\"");
    return text;
  };
  const auto near = [](const std::string& a, int between, const std::string& b) {
    std::string text = a;
    text.append(" NEAR/").append(std::to_string(between)).append(" ").append(b);
    return text;
  };
  std::vector<std::pair<std::string, std::string>> cases;
  // Two neighbours follow each other in forward.txt and stand the other way round in backward.txt,
  // so each pair gives one phrase for either file.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    cases.emplace_back(phrase(words[i], words[i + 1]), forwardPath + "\n");
    cases.emplace_back(phrase(words[i + 1], words[i]), backwardPath + "\n");
  }
  // Words 16 places apart have 15 others between them: NEAR/15 finds both files, in the order they
  // were added, and NEAR/14 finds neither. i runs from 0 to 7, as 7 + 16 is the last of the 24
  // words.
  for (std::size_t i = 0; i + 16 < words.size(); ++i) {
    cases.emplace_back(near(words[i], 15, words[i + 16]), forwardPath + "\n" + backwardPath + "\n");
    cases.emplace_back(near(words[i + 16], 14, words[i]), "");
  }
  // Kept for all 62 queries and both rounds. The tool below opens the index anew for each query
  // and serves as the comparison.
  zelidx::IndexReader reader(index);
  for (int round = 0; round < 2; ++round)
    for (const auto& [query, expected] : cases) {
      std::string listed;
      for (const std::int32_t d : zelidx::EvaluateQuery(zelidx::ParseQuery(query), reader))
        listed += reader.DocumentName(d) + "\n";
      EXPECT_EQ(listed, expected) << query;
      EXPECT_EQ(RunTool({"query", index, query}).out, expected) << query;
    }
}

TEST_F(DamagedIndexTest, NoticesEveryChangedByteAndEveryCut) { ExpectEveryChangeNoticed(); }

TEST_F(DamagedIndexTest, NoticesEveryChangedByteAndEveryCutAcrossBlocks) {
  UseSmallBlocks();
  ExpectEveryChangeNoticed();
}

TEST_F(DamagedIndexTest, NoticesEveryChangedByteAndEveryCutOfPositions) {
  ASSERT_EQ(RunTool({"build", "--positions", "-o", index_, Path("texts").string()}).code, 0);
  // bytes_ still held the index without positions from SetUp; it must be the new one before
  // UsePositions picks a query that needs them.
  bytes_ = ReadBytes(index_);
  UsePositions();
  ExpectEveryChangeNoticed();
}

TEST_F(DamagedIndexTest, NoticesEveryChangedByteAndEveryCutOfPositionsAcrossBlocks) {
  // The same damage with small blocks and pieces: more directories and checksums lie between the
  // data, and each of their bytes is changed in turn too.
  UseSmallBlocks(true);
  UsePositions();
  ExpectEveryChangeNoticed();
}

}  // namespace
