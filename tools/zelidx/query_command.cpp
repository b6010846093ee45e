// SPDX-License-Identifier: MIT
// zelidx query: parse the query, evaluate it against the index, list the
// documents.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "zelidx/command_line.h"
#include "zelidx/commands.h"
#include "zelidx/exit_codes.h"
#include "zelidx/help_texts.h"
#include "zelidx/index_reader.h"
#include "zelidx/matching_lines.h"
#include "zelidx/optional_sections.h"
#include "zelidx/query_evaluator.h"
#include "zelidx/query_parser.h"
#include "zelidx/query_terms.h"
#include "zelidx/text_decoder.h"

namespace zelidx {
namespace {

constexpr OptionSpec kQueryOptions[] = {
    {"count", 0, false}, {"limit", 0, true},    {"offset", 0, true},  {"show", 0, false},
    {"color", 0, true},  {"quiet", 'q', false}, {"null", '0', false}, {"help", 'h', false},
};

constexpr std::int64_t kLargestCount = zel::TDynamicBitset::MaxPosition;

std::string JoinWithSpaces(std::vector<std::string>::const_iterator first,
                           std::vector<std::string>::const_iterator last) {
  std::string joined;
  for (auto it = first; it != last; ++it) joined += (it == first ? "" : " ") + *it;
  return joined;
}

// The most characters of a bad query shown around the fault.
constexpr std::size_t kExcerptCharacters = 80;

// Where each character of the query begins, as the parser counts them: the
// byte offsets, and one past the last byte at the end.
std::vector<std::size_t> CharacterStarts(std::string_view query) {
  std::vector<std::size_t> starts;
  TextDecoder decoder(Encoding::kAuto);
  std::string decoded;
  std::size_t pending = 0;  // the first byte not yet part of a character
  for (std::size_t i = 0; i < query.size(); ++i) {
    const std::size_t before = decoded.size();
    decoder.Decode(query.substr(i, 1), decoded);
    for (std::size_t c = before; c < decoded.size(); ++c)
      starts.push_back(c == before ? pending : i);
    if (decoded.size() > before) pending = i + 1;
  }
  const std::size_t before = decoded.size();
  decoder.Finish(decoded);
  for (std::size_t c = before; c < decoded.size(); ++c) starts.push_back(pending);
  starts.push_back(query.size());
  return starts;
}

// Reports a bad query, with a caret under the position, showing at most
// kExcerptCharacters characters of the query around it.
int ReportBadQuery(const std::string& query, const QueryError& error, Console& console) {
  const std::vector<std::size_t> starts = CharacterStarts(query);
  const std::size_t characters = starts.size() - 1;
  const std::size_t fault = std::min(error.Position() - 1, characters);
  const std::size_t first =
      std::min(fault > kExcerptCharacters / 2 ? fault - kExcerptCharacters / 2 : 0,
               characters > kExcerptCharacters ? characters - kExcerptCharacters : 0);
  const std::size_t last = std::min(characters, first + kExcerptCharacters);
  const std::string before = first > 0 ? "..." : "";
  const std::string after = last < characters ? "..." : "";
  console.err << "zelidx: bad query at position " << error.Position() << ": " << error.what()
              << "\n  " << before << query.substr(starts[first], starts[last] - starts[first])
              << after << "\n  " << std::string(before.size() + fault - first, ' ') << "^\n";
  return kExitUsage;
}

// Calls visit with each document to list: those of documents from the
// offset-th on, at most limit of them.
template <class Visit>
void ForEachListed(const zel::TDynamicBitset& documents, std::int64_t offset, std::int64_t limit,
                   Visit&& visit) {
  std::int64_t listed = 0;
  for (auto document = offset == 0 ? documents.nextbitset(0)
                                   : documents.get(static_cast<std::int32_t>(offset));
       document != -1 && listed < limit; document = documents.nextbitset(document + 1), ++listed)
    visit(static_cast<std::int32_t>(document));
}

// Whether --color (auto, the default, always or never) turns colour on.
bool ColorWanted(const Arguments& arguments, const Console& console) {
  const std::string when = arguments.Value("color").value_or("auto");
  if (when == "always") return true;
  if (when == "never") return false;
  if (when == "auto") return console.outIsTerminal;
  throw UsageError("option --color takes auto, always or never, not '" + when + "'");
}

// What --show needs of each listed document: its place, its file's stamp
// and its number of words, where the index records them.
class ShowSource {
 public:
  explicit ShowSource(IndexReader& index)
      : index_(index), stamps_(ReadFileStamps(index)), positions_(index) {}

  DocumentToShow Document(std::int32_t document) {
    IndexReader::DocumentPlace place = index_.Place(document);
    DocumentToShow shown{std::move(place.path), place.line, *index_.Header().TextEncoding(),
                         std::nullopt, std::nullopt};
    // A stamp of nothing stands for a file whose stamp the build could not take.
    if (stamps_ && (*stamps_)[static_cast<std::size_t>(place.file)] != FileStamp{})
      shown.stamp = (*stamps_)[static_cast<std::size_t>(place.file)];
    if (positions_.Present())
      shown.words = positions_.Starts().End(document) - positions_.Starts().Start(document);
    return shown;
  }

 private:
  IndexReader& index_;
  std::optional<std::vector<FileStamp>> stamps_;
  PositionReader positions_;
};

}  // namespace

int RunQuery(const std::vector<std::string>& args, Console& console) {
  const Arguments arguments(args, kQueryOptions);
  if (arguments.Has("help")) {
    console.out << kQueryHelp;
    return kExitSuccess;
  }
  const std::vector<std::string>& positionals = arguments.Positionals();
  if (positionals.size() < 2) throw UsageError("query needs an INDEX and a QUERY");
  const std::int64_t limit = arguments.Number("limit", kLargestCount, 0, kLargestCount);
  const std::int64_t offset = arguments.Number("offset", 0, 0, kLargestCount);
  const bool color = ColorWanted(arguments, console);
  const char separator = arguments.Has("null") ? '\0' : '\n';
  if (arguments.Has("null") && arguments.Has("show"))
    throw UsageError("--null and --show do not go together");

  const std::string text = JoinWithSpaces(positionals.begin() + 1, positionals.end());
  QueryNode query;
  try {
    query = ParseQuery(text);
  } catch (const QueryError& error) {
    return ReportBadQuery(text, error, console);
  }

  IndexReader index(positionals.front());
  zel::TDynamicBitset documents;
  try {
    documents = EvaluateQuery(query, index);
  } catch (const NoPositionsError& error) {
    console.err << "zelidx: " << error.what() << "\n";
    return kExitUsage;
  } catch (const QueryLimitError& error) {
    console.err << "zelidx: " << error.what() << "\n";
    return kExitUsage;
  }
  if (arguments.Has("quiet")) return documents.none() ? kExitNothingFound : kExitSuccess;
  if (arguments.Has("count")) {
    console.out << documents.count(0, kLargestCount) << "\n";
    return kExitSuccess;
  }
  if (arguments.Has("show")) {
    ShowSource source(index);
    MatchingLines lines(query, color);
    ForEachListed(documents, offset, limit, [&](std::int32_t document) {
      console.out << index.DocumentName(document) << "\n";
      lines.Show(source.Document(document), console.out);
    });
    return kExitSuccess;
  }
  // The names go out in pieces of about 64 KB, gathered in a buffer made
  // large enough at once for a piece and the name that completes it, so
  // that it is not grown and copied as it fills.
  constexpr std::size_t kPiece = 1 << 16;
  std::string names;
  names.reserve(kPiece + kPiece / 2);
  ForEachListed(documents, offset, limit, [&](std::int32_t document) {
    index.AppendDocumentName(document, names);
    names += separator;
    if (names.size() >= kPiece) {
      console.out.write(names.data(), static_cast<std::streamsize>(names.size()));
      names.clear();
    }
  });
  console.out.write(names.data(), static_cast<std::streamsize>(names.size()));
  return kExitSuccess;
}

}  // namespace zelidx
