// SPDX-License-Identifier: MIT
// Matching lines: the document's text cut into characters that keep their
// bytes (for showing them as they are) and their Windows-1252 meaning (for
// finding the words), the words marked where the query's parts match, and
// the lines with a marked word written out.
#include "zelidx/matching_lines.h"

#include <algorithm>
#include <string_view>

#include "zelidx/input_files.h"
#include "zelidx/tokenizer.h"

namespace zelidx {
namespace {

// grep's codes: bold red on, and off again.
constexpr std::string_view kColorOn = "\x1b[01;31m\x1b[K";
constexpr std::string_view kColorOff = "\x1b[m\x1b[K";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kChanged = "  (changed since the index was built: not shown)\n";

// One character of the text: its bytes and what it means.
struct Character {
  std::size_t begin, end;  // its bytes
  char meaning;            // in Windows-1252
  bool wellFormed;         // a well-formed UTF-8 sequence, in a text that is not Windows-1252
};

// The characters of bytes as the decoder of the encoding reads them. The
// decoder takes an ill-formed sequence as one character where these are one
// per byte, but both separate words alike.
std::vector<Character> CharactersOf(std::string_view bytes, std::size_t offset, Encoding encoding) {
  std::vector<Character> characters;
  characters.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    char meaning = bytes[at];
    std::size_t length = 1;
    bool wellFormed = false;
    if (encoding != Encoding::kCp1252) {
      length = DecodeUtf8Character(bytes.substr(at), meaning);
      wellFormed = length > 0;
      if (!wellFormed) {
        length = 1;
        meaning = encoding == Encoding::kAuto ? bytes[at] : TextDecoder::kNoCharacter;
      }
    }
    characters.push_back({offset + at, offset + at + length, meaning, wellFormed});
    at += length;
  }
  return characters;
}

}  // namespace

// A word of the text: its folded form, its characters, its line.
struct MatchingLines::Token {
  std::string folded;
  std::size_t first, end;  // characters
  std::size_t line;        // counting from 0 in the text shown
};

bool MatchingLines::Pattern::Matches(const std::string& token) const {
  return prefix ? token.starts_with(word) : token == word;
}

MatchingLines::MatchingLines(const QueryNode& query, bool color) : color_(color) {
  Collect(query, false);
}

void MatchingLines::Collect(const QueryNode& node, bool negated) {
  const auto pattern = [](const QueryNode& term) {
    return Pattern{term.word, term.kind == QueryNode::Kind::kPrefix};
  };
  switch (node.kind) {
    case QueryNode::Kind::kWord:
    case QueryNode::Kind::kPrefix:
      if (!negated) sequences_.push_back({pattern(node)});
      return;
    case QueryNode::Kind::kPhrase:
      if (negated) return;
      sequences_.emplace_back();
      for (const QueryNode& word : node.operands) sequences_.back().push_back(pattern(word));
      return;
    case QueryNode::Kind::kNear:
      if (!negated)
        nearPairs_.push_back(
            {pattern(node.operands.front()), pattern(node.operands.back()), node.distance});
      return;
    case QueryNode::Kind::kNot:
      Collect(node.operands.front(), !negated);
      return;
    case QueryNode::Kind::kAnd:
    case QueryNode::Kind::kOr:
      for (const QueryNode& operand : node.operands) Collect(operand, negated);
      return;
  }
}

bool MatchingLines::Load(const std::string& path, std::ostream& out) {
  if (path == path_) return true;
  path_.clear();
  bytes_.clear();
  try {
    InputFile file(path);
    for (std::string chunk; file.Read(chunk);) bytes_ += chunk;
  } catch (const InputError& error) {
    out << "  (" << error.what() << ")\n";
    return false;
  }
  lineStarts_.assign(1, 0);
  for (std::size_t at = bytes_.find('\n'); at != std::string::npos && at + 1 < bytes_.size();
       at = bytes_.find('\n', at + 1))
    lineStarts_.push_back(at + 1);
  path_ = path;
  return true;
}

std::vector<MatchingLines::Span> MatchingLines::Find(const std::vector<Token>& tokens) const {
  std::vector<Span> found;
  for (const std::vector<Pattern>& sequence : sequences_) {
    for (std::size_t start = 0; start + sequence.size() <= tokens.size(); ++start) {
      std::size_t i = 0;
      while (i < sequence.size() && sequence[i].Matches(tokens[start + i].folded)) ++i;
      if (i == sequence.size()) found.push_back({start, start + i});
    }
  }
  for (const NearPair& pair : nearPairs_) {
    const auto reach = static_cast<std::size_t>(pair.distance) + 1;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (!pair.first.Matches(tokens[i].folded)) continue;
      const std::size_t last = std::min(tokens.size() - 1, i + reach);
      for (std::size_t j = i > reach ? i - reach : 0; j <= last; ++j) {
        if (j == i || !pair.second.Matches(tokens[j].folded)) continue;
        found.push_back({i, i + 1});
        found.push_back({j, j + 1});
      }
    }
  }
  return found;
}

void MatchingLines::Show(const DocumentToShow& document, std::ostream& out) {
  if (document.path == "-") {  // what was read then cannot be read again
    out << "  (read from standard input: not shown)\n";
    return;
  }
  if (document.stamp) {
    const std::optional<FileStamp> now = StampOf(document.path);
    if (now && *now != *document.stamp) {
      out << kChanged;
      return;
    }
  }
  if (!Load(document.path, out)) return;
  std::size_t begin = 0;
  std::size_t end = bytes_.size();
  if (document.line > 0) {
    const auto line = static_cast<std::size_t>(document.line);
    if (line > lineStarts_.size()) {
      out << kChanged;
      return;
    }
    begin = lineStarts_[line - 1];
    end = std::min(bytes_.find('\n', begin), bytes_.size());
  }
  const std::vector<Character> characters =
      CharactersOf(std::string_view(bytes_).substr(begin, end - begin), begin, document.encoding);

  // The words, as the tokenizer finds them, and where each line starts.
  std::vector<Token> tokens;
  std::vector<std::size_t> lines = {0};  // the first character of each line
  for (std::size_t i = 0; i < characters.size();) {
    if (!IsWordCharacter(characters[i].meaning)) {
      if (characters[i].meaning == '\n') lines.push_back(i + 1);
      ++i;
      continue;
    }
    Token token{{}, i, i, lines.size() - 1};
    for (; i < characters.size() && IsWordCharacter(characters[i].meaning); ++i)
      token.folded += FoldCharacter(characters[i].meaning);
    token.end = i;
    if (token.folded.size() <= kMaxWordLength) tokens.push_back(std::move(token));
  }
  lines.push_back(characters.size() + 1);
  if (document.words && static_cast<std::size_t>(*document.words) != tokens.size()) {
    out << kChanged;
    return;
  }

  // A phrase is highlighted whole, from its first word to its last.
  std::vector<bool> highlighted(characters.size());
  std::vector<bool> shown(lines.size());
  for (const Span& span : Find(tokens)) {
    for (std::size_t t = span.first; t < span.end; ++t) shown[tokens[t].line] = true;
    std::fill(highlighted.begin() + static_cast<std::ptrdiff_t>(tokens[span.first].first),
              highlighted.begin() + static_cast<std::ptrdiff_t>(tokens[span.end - 1].end), true);
  }
  for (std::size_t line = 0; line + 1 < lines.size(); ++line) {
    if (!shown[line]) continue;
    std::size_t last = std::min(lines[line + 1] - 1, characters.size());  // the '\n' or the end
    if (last > lines[line] && characters[last - 1].meaning == '\r') --last;
    std::string text = "  ";
    if (document.line == 0) text += std::to_string(line + 1) + ": ";
    bool on = false;
    for (std::size_t i = lines[line]; i < last; ++i) {
      if (color_ && highlighted[i] != on) {
        on = highlighted[i];
        text += on ? kColorOn : kColorOff;
      }
      const Character& c = characters[i];
      if (c.wellFormed)
        text.append(bytes_, c.begin, c.end - c.begin);
      else if (c.meaning == TextDecoder::kNoCharacter && document.encoding == Encoding::kUtf8)
        text += kReplacement;
      else
        text += Utf8FromCp1252(std::string_view(&c.meaning, 1));
    }
    if (on) text += kColorOff;
    out << text << "\n";
  }
}

}  // namespace zelidx
