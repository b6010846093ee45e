// SPDX-License-Identifier: MIT
// zelidx stats: read every record and set of the index, check them, and
// describe the index.
#include <algorithm>
#include <string>
#include <vector>

#include "zelidx/candidate_positions.h"
#include "zelidx/command_line.h"
#include "zelidx/commands.h"
#include "zelidx/exit_codes.h"
#include "zelidx/help_texts.h"
#include "zelidx/index_reader.h"
#include "zelidx/number_text.h"
#include "zelidx/optional_sections.h"
#include "zelidx/text_decoder.h"
#include "zelutils/charconv.h"

namespace zelidx {
namespace {

// Checks a whole index by reading it and then prints a report on it. RunStats reads the document
// names, the file stamps and, through TallyVocabulary, each word with its set and positions, while
// a Tally gathers the sums. Those sums are compared with the totals that the index itself records.
// Printing starts only after all this, so an IndexError on the way leaves no partial report.
constexpr OptionSpec kStatsOptions[] = {
    {"help", 'h', false},
};

constexpr std::size_t kFrequentWords = 10;

struct Frequent {
  std::int32_t documents;
  std::int32_t index;  // in the vocabulary, which breaks ties
  std::string word;
};

// The sums of one pass over the vocabulary. The two set counters add up to the number of words, as
// each word has one set counted as one or the other.
struct Tally {
  std::int64_t postings = 0;
  std::int32_t compressedSets = 0;
  std::int32_t plainSets = 0;
  std::vector<Frequent> frequent;  // the most frequent words, most frequent first
  std::int64_t positions = 0;      // held by the position sets
};

// Keeps the list sorted and at most ten long by inserting the candidate in its place and dropping
// the last. With equal document counts the lower index goes first, so the order is the same on
// each run.
void KeepIfFrequent(Frequent candidate, std::vector<Frequent>& frequent) {
  const auto before = [](const Frequent& a, const Frequent& b) {
    return a.documents != b.documents ? a.documents > b.documents : a.index < b.index;
  };
  // std::move is only a cast here: the word is not moved out until insert runs, after upper_bound
  // has compared the candidate.
  frequent.insert(std::upper_bound(frequent.begin(), frequent.end(), candidate, before),
                  std::move(candidate));
  if (frequent.size() > kFrequentWords) frequent.pop_back();
}

// Reads and checks every word, its set and its positions, if any, and the
// order of the words.
Tally TallyVocabulary(IndexReader& index, PositionReader& positions) {
  Tally tally;
  std::string previous;
  for (std::int32_t i = 0; i < index.Header().words; ++i) {
    WordEntry entry = index.Word(i);
    // Equal neighbours are damage too, so a word may occur only once. The first record has nothing
    // before it to compare with.
    if (i > 0 && zel::CharConvert::StrLexCmp(previous.c_str(), entry.word.c_str()) >= 0)
      index.Damaged("the vocabulary is out of order at record " + std::to_string(i));
    zel::TDynamicBitset set;
    // The set has to be loaded before CountPositions, which takes it to count the positions of
    // this word.
    index.LoadSet(entry, set);
    ++(index.IsStoredCompressed(entry) ? tally.compressedSets : tally.plainSets);
    // Adds the count stored in the word's record; the total is compared with the header after the
    // loop.
    tally.postings += entry.documentCount;
    if (positions.Present()) {
      tally.positions += CountPositions(positions, i, set);
    }
    // Once the list is full, a tie with its last entry is skipped: indexes rise through the loop,
    // so the newcomer would sort behind that entry and be dropped at once.
    if (tally.frequent.size() < kFrequentWords ||
        entry.documentCount > tally.frequent.back().documents)
      KeepIfFrequent({entry.documentCount, i, entry.word}, tally.frequent);
    // Moves the word out of entry, so this has to stay the last use of it in the loop; the
    // frequent list took a copy.
    previous = std::move(entry.word);
  }
  if (tally.postings != index.Header().postings)
    index.Damaged("its sets hold " + std::to_string(tally.postings) + " postings, not " +
                  std::to_string(index.Header().postings));
  // Without positions the tally stays 0 and there is no total to hold it against.
  if (positions.Present() && tally.positions != positions.Starts().Positions())
    index.Damaged("its position sets hold " + std::to_string(tally.positions) + " positions, not " +
                  std::to_string(positions.Starts().Positions()));
  return tally;
}

}  // namespace

int RunStats(const std::vector<std::string>& args, Console& console) {
  const Arguments arguments(args, kStatsOptions);
  // Comes before the count of arguments, so that --help works without an INDEX.
  if (arguments.Has("help")) {
    console.out << kStatsHelp;
    return kExitSuccess;
  }
  if (arguments.Positionals().size() != 1) throw UsageError("stats needs one INDEX");
  const std::string& path = arguments.Positionals().front();

  IndexReader index(path);
  const IndexHeader& header = index.Header();
  // The name is thrown away: reading it is the check. The same goes for the file stamps below.
  for (std::int32_t document = 0; document < header.documents; ++document)
    index.DocumentName(document);
  ReadFileStamps(index);
  PositionReader positions(index);
  const Tally tally = TallyVocabulary(index, positions);

  const auto postings = static_cast<double>(header.postings);
  const auto fileSize = static_cast<double>(header.FileSize());
  // A section that the index does not have counts as 0 bytes, so an index without positions still
  // gets its line in the size table.
  const auto sectionBytes = [&](SectionKind kind) {
    const Section* section = header.Find(kind);
    return section == nullptr ? std::uint64_t{0} : section->size;
  };
  // The space for positions is spread over four sections; their sum is also the basis of the bits
  // per position below.
  const std::uint64_t positionBytes =
      sectionBytes(SectionKind::kDocumentWords) + sectionBytes(SectionKind::kPieceDirectory) +
      sectionBytes(SectionKind::kPieceRecords) + sectionBytes(SectionKind::kPieceFrames);
  // The bits per posting are taken from the size of the whole file, not of the sets alone: 1000
  // bytes for 4000 postings give 2.0.
  console.out << "index          " << path << "\n"
              << "documents      " << header.documents
              << (header.PerLine() ? ", one per line of " : ", one per file of ")
              << Counted(static_cast<std::uint64_t>(header.files), "file") << "\n"
              << "text           " << header.textBytes << " bytes, read as "
              << EncodingName(*header.TextEncoding()) << "\n"
              << "words          " << header.words << "\n"
              << "postings       " << header.postings << "\n"
              << "index size     " << header.FileSize() << " bytes, "
              << FixedPoint(100.0 * Ratio(fileSize, static_cast<double>(header.textBytes)), 1)
              << "% of the text\n"
              << "  files        "
              << sectionBytes(SectionKind::kFileDirectory) + sectionBytes(SectionKind::kFileBlocks)
              << " bytes\n"
              << "  vocabulary   "
              << sectionBytes(SectionKind::kVocabularyDirectory) +
                     sectionBytes(SectionKind::kVocabularyBlocks)
              << " bytes\n"
              << "  sets         " << sectionBytes(SectionKind::kSets) << " bytes\n"
              << "  positions    " << positionBytes << " bytes\n"
              << "bits/posting   " << FixedPoint(Ratio(8.0 * fileSize, postings), 1) << "\n"
              << "sets           " << tally.compressedSets << " stored compressed, "
              << tally.plainSets << " plain\n"
              << "positions      "
              << (positions.Present()
                      ? std::to_string(tally.positions) + " word positions of " +
                            std::to_string(header.words) + " words in pieces of " +
                            std::to_string(positions.DocumentsPerPiece()) + " documents, " +
                            std::to_string(sectionBytes(SectionKind::kPieceFrames)) +
                            " bytes of frames, " +
                            FixedPoint(Ratio(8.0 * static_cast<double>(positionBytes),
                                             static_cast<double>(tally.positions)),
                                       1) +
                            " bits per position"
                      : std::string("none (zelidx build --positions keeps them)"))
              << "\n"
              << "most frequent words (documents):\n";
  // Pads words to a column of 14: a word of 5 characters gets 9 spaces, one of 14 or more gets a
  // single space. The width is taken before the conversion to UTF-8, where a character may need
  // several bytes and would upset the column.
  for (const Frequent& word : tally.frequent)
    console.out << "  " << Utf8FromCp1252(word.word)
                << std::string(word.word.size() < 14 ? 14 - word.word.size() : 1, ' ')
                << word.documents << "\n";
  return kExitSuccess;
}

}  // namespace zelidx
