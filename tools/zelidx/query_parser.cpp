// SPDX-License-Identifier: MIT
// A lexer that turns the query into tokens with their positions, and a
// recursive-descent parser over them: or := and {OR and}, and := unary
// {[AND] unary}, unary := NOT unary | '(' or ')' | term [NEAR term], term :=
// word | phrase. The lexer reads a phrase whole, quotes to quotes.
#include "zelidx/query_parser.h"

#include <optional>
#include <utility>

#include "zelidx/text_decoder.h"
#include "zelidx/tokenizer.h"

namespace zelidx {
namespace {

// Turns query text into a QueryNode tree in two passes. ParseQuery decodes the text, Lexer::Tokens
// goes over it once from left to right, and Parser then walks the finished token list with one
// token of lookahead. The passes share nothing but these tokens: each carries the position that
// error messages need, and a phrase travels as one token with its word nodes inside. As the first
// pass ends before the second begins, a badly written token is reported ahead of a grammar error,
// even one further left. DescribeQuery and UsesPositions walk the resulting tree recursively.
struct Token {
  enum class Kind { kWord, kPrefix, kPhrase, kNear, kOpen, kClose, kAnd, kOr, kNot, kEnd };

  Kind kind;
  std::size_t position;               // of the first character, counting from 1
  std::string word;                   // folded, for kWord and kPrefix
  std::vector<QueryNode> words = {};  // for kPhrase: kWord and kPrefix nodes
  std::int32_t distance = 0;          // for kNear
};

// Takes kWord and kPrefix tokens only; a token of another kind would come out as a prefix node.
QueryNode TermNode(const Token& token) {
  return {token.kind == Token::Kind::kWord ? QueryNode::Kind::kWord : QueryNode::Kind::kPrefix,
          token.word,
          {}};
}

bool IsSpace(char c) { return zel::CharConvert::IsSpace(c) != 0; }

// Splits the decoded query into tokens.
class Lexer {
 public:
  explicit Lexer(std::string text) : text_(std::move(text)) {}

  std::vector<Token> Tokens() {
    std::vector<Token> tokens;
    // Every branch either throws or moves next_ forward, which is what ends the loop. A '-' inside
    // a word, as in "e-mail", fails StartsTerm and drops to the last branch as a separator.
    while (next_ < text_.size()) {
      const char c = text_[next_];
      if (c == '(' || c == ')') {
        tokens.push_back({c == '(' ? Token::Kind::kOpen : Token::Kind::kClose, Position(), {}});
        ++next_;
      } else if (c == '-' && StartsTerm()) {
        // "cat - dog" is an error here, not a search for both words. The position is that of the
        // character after the '-', or one past the end when the '-' is last.
        if (!CanFollowNot(next_ + 1))
          throw QueryError(next_ + 2, "expected a word or '(' after '-'" + Found(next_ + 1));
        tokens.push_back({Token::Kind::kNot, Position(), {}});
        // Remembers this '-' so that another directly after it is a NOT too: in "--cat" notDash_
        // is 0 when next_ is 1, and StartsTerm accepts the second '-'.
        notDash_ = next_++;
      } else if (c == '"') {
        tokens.push_back(Phrase());
      } else if (c == '*') {
        throw QueryError(Position(), "a '*' must follow a word");
      } else if (IsWordCharacter(c)) {
        tokens.push_back(Word());
      } else {
        ++next_;  // white space, or punctuation that separates words
      }
    }
    // For "cat" this token has position 4. The parser relies on it as the last element, because
    // Peek does not check bounds.
    tokens.push_back({Token::Kind::kEnd, text_.size() + 1, {}});
    return tokens;
  }

 private:
  // The decoded text has one byte per character, so an index plus one is a character position even
  // after an accented letter that took two bytes in UTF-8.
  std::size_t Position() const { return next_ + 1; }

  // The end of the text delimits as well. Other punctuation does not, so the AND in
  // "rock-AND-roll" stays an ordinary word.
  bool IsDelimiter(std::size_t at) const {
    return at >= text_.size() || IsSpace(text_[at]) || text_[at] == '(' || text_[at] == ')' ||
           text_[at] == '"';
  }

  // Whether the character at next_ begins a term: it follows the start,
  // white space, a parenthesis, a closing quote or a '-' that stands for
  // NOT.
  bool StartsTerm() const {
    if (next_ == 0) return true;
    const char before = text_[next_ - 1];
    return IsSpace(before) || before == '(' || before == ')' || before == '"' ||
           (notDash_ && *notDash_ + 1 == next_);
  }

  // Whether the character at at may follow a NOT '-'.
  bool CanFollowNot(std::size_t at) const {
    if (at >= text_.size()) return false;
    const char c = text_[at];
    return IsWordCharacter(c) || c == '(' || c == '-' || c == '"';
  }

  // A word, or an operator spelled as one.
  Token Word() {
    const std::size_t start = next_;
    Token word = WordOrPrefix();
    // A prefix is never an operator: "AND*" finds the words that begin with AND.
    if (word.kind == Token::Kind::kPrefix) return word;
    // The operators are compared with the text as typed, since folding ignores case and would make
    // "or" and "OR" alike.
    const std::string_view raw = std::string_view(text_).substr(start, next_ - start);
    const bool delimited = (start == 0 || IsDelimiter(start - 1)) && IsDelimiter(next_);
    if (delimited && raw == "AND") return {Token::Kind::kAnd, start + 1, {}};
    if (delimited && raw == "OR") return {Token::Kind::kOr, start + 1, {}};
    if (delimited && raw == "NOT") return {Token::Kind::kNot, start + 1, {}};
    // Only the left side is tested at first, because the '/' of "NEAR/5" is no delimiter. With
    // anything else after it, as in "NEAR-by", NEAR is a plain word.
    if ((start == 0 || IsDelimiter(start - 1)) && raw == "NEAR") {
      if (IsDelimiter(next_)) return {Token::Kind::kNear, start + 1, {}, {}, kDefaultNearDistance};
      if (text_[next_] == '/') return {Token::Kind::kNear, start + 1, {}, {}, NearDistance()};
    }
    return word;
  }

  // The k of "NEAR/k", with next_ on the '/'; moves past it.
  std::int32_t NearDistance() {
    const std::size_t first = next_ + 1;
    std::size_t at = first;
    std::int32_t distance = 0;
    for (; at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; ++at) {
      distance = distance * 10 + (text_[at] - '0');
      // Testing after each digit keeps distance at 1000 or less before the next multiplication, so
      // it cannot overflow: "NEAR/99999" stops at 9999.
      if (distance > kMaxNearDistance)
        throw QueryError(first + 1, "NEAR/ takes at most " + std::to_string(kMaxNearDistance) +
                                        " words between");
    }
    // Refuses both "NEAR/" without a digit and "NEAR/5x" with something stuck to the number.
    if (at == first || !IsDelimiter(at))
      throw QueryError(first + 1, "expected the number of words after NEAR/, such as NEAR/5");
    next_ = at;
    return distance;
  }

  // A quoted phrase, with next_ on its opening quote.
  Token Phrase() {
    const std::size_t open = next_++;
    std::vector<QueryNode> words;
    // Words are read with WordOrPrefix, not Word, so AND, OR, NOT and NEAR are plain words between
    // quotes, and a '-' is mere punctuation.
    while (next_ < text_.size() && text_[next_] != '"') {
      if (text_[next_] == '*') throw QueryError(Position(), "a '*' must follow a word");
      if (!IsWordCharacter(text_[next_])) {
        ++next_;  // white space or punctuation, which separate words
        continue;
      }
      const Token word = WordOrPrefix();
      // Tested once a further word has been read, so 64 words pass and the error points at the
      // 65th.
      if (words.size() == kMaxPhraseWords)
        throw QueryError(word.position,
                         "a phrase may have at most " + std::to_string(kMaxPhraseWords) + " words");
      words.push_back(TermNode(word));
    }
    // The loop ends on a closing quote or at the end of the text, and only the latter leaves next_
    // equal to the size.
    if (next_ == text_.size())
      throw QueryError(open + 1,
                       "the '\"' at position " + std::to_string(open + 1) + " has no closing '\"'");
    ++next_;
    // Reached by an empty pair of quotes and by one that holds only spaces or punctuation.
    if (words.empty()) throw QueryError(open + 1, "a phrase needs a word between its quotes");
    return {Token::Kind::kPhrase, open + 1, {}, std::move(words)};
  }

  // A run of word characters, with a '*' after it for a prefix.
  Token WordOrPrefix() {
    const std::size_t start = next_;
    std::string folded;
    while (next_ < text_.size() && IsWordCharacter(text_[next_]))
      folded += FoldCharacter(text_[next_++]);
    // The limit applies to the folded word, the form in which it is looked up.
    if (folded.size() > kMaxWordLength)
      throw QueryError(start + 1, "a word may have at most " + std::to_string(kMaxWordLength) +
                                      " letters and digits");
    if (next_ < text_.size() && text_[next_] == '*') {
      ++next_;
      // next_ is already past the '*', so taken as a position counting from 1 it names the '*'
      // itself: 4 in "nat*x".
      if (next_ < text_.size() && (IsWordCharacter(text_[next_]) || text_[next_] == '*'))
        throw QueryError(next_, "a '*' may only end a word");
      return {Token::Kind::kPrefix, start + 1, std::move(folded)};
    }
    return {Token::Kind::kWord, start + 1, std::move(folded)};
  }

  // ", found ..." for the character at at, as the end of an error message.
  std::string Found(std::size_t at) const {
    if (at >= text_.size()) return ", found the end of the query";
    if (IsSpace(text_[at])) return ", found a space";
    return {};
  }

  std::string text_;
  std::size_t next_ = 0;
  std::optional<std::size_t> notDash_;  // where the last '-' that stands for NOT is
};

std::string Describe(const Token& token) {
  switch (token.kind) {
    case Token::Kind::kWord:
    case Token::Kind::kPrefix:
      return "a word";
    case Token::Kind::kPhrase:
      return "a phrase";
    case Token::Kind::kNear:
      return "NEAR";
    case Token::Kind::kOpen:
      return "'('";
    case Token::Kind::kClose:
      return "')'";
    case Token::Kind::kAnd:
      return "AND";
    case Token::Kind::kOr:
      return "OR";
    case Token::Kind::kNot:
      return "NOT";
    case Token::Kind::kEnd:
      return "the end of the query";
  }
  return "?";
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  QueryNode Query() {
    if (Peek().kind == Token::Kind::kEnd)
      throw QueryError(Peek().position, "the query is empty: expected a word");
    QueryNode query = Or("at the start of the query");
    if (Peek().kind == Token::Kind::kClose)
      throw QueryError(Peek().position, "unexpected ')': no '(' is open");
    return query;
  }

 private:
  // The references that Peek and Take return stay valid throughout parsing, as tokens_ is not
  // changed after construction. Take is called only when Peek has shown a token other than kEnd,
  // so next_ stays within the list.
  const Token& Peek() const { return tokens_[next_]; }
  const Token& Take() { return tokens_[next_++]; }

  // A lone operand is returned as it is, without a node around it, which keeps the rule that kOr
  // has two or more operands. The context only words the error for a missing first operand.
  QueryNode Or(const std::string& context) {
    QueryNode first = And(context);
    if (Peek().kind != Token::Kind::kOr) return first;
    QueryNode any{QueryNode::Kind::kOr, {}, {}};
    any.operands.push_back(std::move(first));
    while (Peek().kind == Token::Kind::kOr) {
      Take();
      any.operands.push_back(And("after OR"));
    }
    return any;
  }

  // Operands of one level go into one flat node, whether AND is written or implied: "a b AND c"
  // gives a single kAnd with three operands.
  QueryNode And(const std::string& context) {
    QueryNode first = Unary(context);
    if (!StartsOperand(Peek().kind) && Peek().kind != Token::Kind::kAnd) return first;
    QueryNode all{QueryNode::Kind::kAnd, {}, {}};
    all.operands.push_back(std::move(first));
    while (StartsOperand(Peek().kind) || Peek().kind == Token::Kind::kAnd) {
      if (Peek().kind == Token::Kind::kAnd) {
        Take();
        all.operands.push_back(Unary("after AND"));
      } else {
        all.operands.push_back(Unary(context));
      }
    }
    return all;
  }

  // Must name the same kinds that Unary handles before its default case. That is why an implied
  // operand never fails on its first token, and the context passed for it does not show up in a
  // message.
  static bool StartsOperand(Token::Kind kind) {
    return kind == Token::Kind::kWord || kind == Token::Kind::kPrefix ||
           kind == Token::Kind::kPhrase || kind == Token::Kind::kOpen || kind == Token::Kind::kNot;
  }

  QueryNode Unary(const std::string& context) {
    const Token& token = Peek();
    switch (token.kind) {
      case Token::Kind::kWord:
      case Token::Kind::kPrefix:
      case Token::Kind::kPhrase: {
        QueryNode term = Term(Take());
        // NEAR is taken here, before a NOT around the term is completed, so "NOT cat NEAR dog"
        // becomes (NOT (NEAR/10 CAT DOG)).
        return Peek().kind == Token::Kind::kNear ? NearPair(std::move(term)) : term;
      }
      case Token::Kind::kNot: {
        Take();
        // The guard needs a name to live until the return and so cover the recursive call. Each
        // NOT and each '(' counts one level.
        const DepthGuard guard(*this, token.position);
        QueryNode negated{QueryNode::Kind::kNot, {}, {}};
        negated.operands.push_back(Unary("after NOT"));
        return negated;
      }
      case Token::Kind::kOpen: {
        Take();
        const DepthGuard guard(*this, token.position);
        QueryNode inner = Or("after '('");
        if (Peek().kind != Token::Kind::kClose)
          throw QueryError(Peek().position, "expected ')' to close the '(' at position " +
                                                std::to_string(token.position) + ", found " +
                                                Describe(Peek()));
        Take();
        // Parentheses leave no node of their own: "((cat))" is just the word.
        return inner;
      }
      default:
        throw QueryError(token.position,
                         "expected a word, '(' or NOT " + context + ", found " + Describe(token));
    }
  }

  // A word or a phrase; a phrase of one word is that word.
  static QueryNode Term(const Token& token) {
    if (token.kind != Token::Kind::kPhrase) return TermNode(token);
    // A quoted single word therefore needs no word positions and may stand beside NEAR.
    if (token.words.size() == 1) return token.words.front();
    return {QueryNode::Kind::kPhrase, {}, token.words};
  }

  // first NEAR second, with NEAR next.
  QueryNode NearPair(QueryNode first) {
    const Token& near = Take();
    const Token& next = Peek();
    const bool word = next.kind == Token::Kind::kWord || next.kind == Token::Kind::kPrefix ||
                      next.kind == Token::Kind::kPhrase;
    if (!word)
      throw QueryError(next.position, "expected a word after NEAR, found " + Describe(next));
    QueryNode second = Term(Take());
    // Tests the nodes rather than the tokens, so that a phrase of one word, already reduced by
    // Term, is let through.
    if (first.kind == QueryNode::Kind::kPhrase || second.kind == QueryNode::Kind::kPhrase)
      throw QueryError(near.position, "NEAR joins two words, not phrases");
    if (Peek().kind == Token::Kind::kNear)
      throw QueryError(Peek().position, "NEAR joins two words only: combine pairs with AND");
    QueryNode pair{QueryNode::Kind::kNear, {}, {std::move(first), std::move(second)}};
    pair.distance = near.distance;
    return pair;
  }

  // Counts one level of nesting while it lives.
  class DepthGuard {
   public:
    // Level 100 is accepted and level 101 throws. The destructor does not run after that throw, so
    // depth_ stays raised, but the exception ends the parse and the Parser with it.
    DepthGuard(Parser& parser, std::size_t position) : parser_(parser) {
      if (++parser_.depth_ > kMaxQueryDepth)
        throw QueryError(
            position, "the query nests deeper than " + std::to_string(kMaxQueryDepth) + " levels");
    }
    ~DepthGuard() { --parser_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    Parser& parser_;
  };

  std::vector<Token> tokens_;
  std::size_t next_ = 0;
  int depth_ = 0;
};

}  // namespace

QueryNode ParseQuery(std::string_view query) {
  TextDecoder decoder(Encoding::kAuto);
  std::string text;
  decoder.Decode(query, text);
  decoder.Finish(text);
  return Parser(Lexer(std::move(text)).Tokens()).Query();
}

std::string DescribeQuery(const QueryNode& node) {
  if (node.kind == QueryNode::Kind::kWord) return node.word;
  if (node.kind == QueryNode::Kind::kPrefix) return node.word + "*";
  if (node.kind == QueryNode::Kind::kPhrase) {
    std::string text;
    for (const QueryNode& word : node.operands) {
      // The first word finds text empty and gets the opening quote; later ones get a space.
      text += text.empty() ? '"' : ' ';
      text += DescribeQuery(word);
    }
    return text + '"';
  }
  if (node.kind == QueryNode::Kind::kNear)
    return "(NEAR/" + std::to_string(node.distance) + " " + DescribeQuery(node.operands[0]) + " " +
           DescribeQuery(node.operands[1]) + ")";
  // Word, prefix, phrase and NEAR have returned above, so what is neither NOT nor AND here is OR.
  std::string text = node.kind == QueryNode::Kind::kNot   ? "(NOT"
                     : node.kind == QueryNode::Kind::kAnd ? "(AND"
                                                          : "(OR";
  for (const QueryNode& operand : node.operands) {
    text += ' ';
    text += DescribeQuery(operand);
  }
  text += ')';
  return text;
}

bool UsesPositions(const QueryNode& node) {
  if (node.kind == QueryNode::Kind::kPhrase || node.kind == QueryNode::Kind::kNear) return true;
  for (const QueryNode& operand : node.operands)
    if (UsesPositions(operand)) return true;
  return false;
}

}  // namespace zelidx
