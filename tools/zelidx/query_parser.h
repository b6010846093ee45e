// SPDX-License-Identifier: MIT
// The query language of zelidx and its parser.
//
//     cat dog            documents with both words (AND is implied)
//     cat AND dog        the same
//     cat OR dog         documents with either word
//     cat NOT dog        documents with cat and without dog
//     cat -dog           the same: a leading '-' stands for NOT
//     (cat OR dog) food  parentheses group
//     nat*               documents with any word that begins with nat
//     "free software"    documents with the words one right after the other
//     "free soft*"       a phrase may end (or hold) prefix words
//     cat NEAR dog       documents with the two words at most 10 other words
//                        apart, in either order
//     cat NEAR/3 dog     the same with at most 3 words between them
//
// The operators are recognised in capitals only, as words of their own: "or"
// and "Or" are ordinary words, so the French word for gold can be searched.
// NEAR binds tightest, joining two words or prefixes; then NOT, then AND,
// then OR: "a OR b c" is "a OR (b AND c)". Inside quotes every word is a
// word of the phrase: "to be or not to be" holds no operators.
// Words are folded like the indexed text (case and accents ignored), and
// characters that are neither letters nor digits separate words, as they do
// in the text: "e-mail" is "e AND mail". A '-' counts as NOT only at the
// start of a term.
//
// The query is UTF-8; a byte that is not part of a UTF-8 sequence is taken
// as a Windows-1252 character. Positions in errors count characters from 1.
//
//     zelidx::QueryNode query = zelidx::ParseQuery("caf\xC3\xA9 -(th\xC3\xA9 OR tea*)");
//     zelidx::DescribeQuery(query);  // "(AND CAFE (NOT (OR THE TEA*)))"
//
// Phrases and NEAR need an index with word positions (UsesPositions).
#ifndef ZELIDX_QUERY_PARSER_H
#define ZELIDX_QUERY_PARSER_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelidx {

// A query as a tree.
struct QueryNode {
  enum class Kind {
    kWord,    // the documents that hold word
    kPrefix,  // the documents that hold some word beginning with word
    kAnd,     // the documents in every operand (two or more)
    kOr,      // the documents in some operand (two or more)
    kNot,     // the documents not in the one operand
    kPhrase,  // the documents with the operands (kWord, kPrefix; two or more) in a row
    kNear,    // the documents with the two operands (kWord, kPrefix) close together
  };

  Kind kind = Kind::kWord;
  std::string word;  // folded Windows-1252 characters, for kWord and kPrefix
  std::vector<QueryNode> operands;
  std::int32_t distance = 0;  // for kNear: the most words between the operands
};

// A query that does not parse: where (the character position, from 1) and
// what was expected there.
class QueryError : public std::runtime_error {
 public:
  QueryError(std::size_t position, const std::string& message)
      : std::runtime_error(message), position_(position) {}

  // The position of the offending character, or one past the last character
  // when the query ended too early.
  std::size_t Position() const { return position_; }

 private:
  std::size_t position_;
};

// The deepest nesting of parentheses and NOTs that a query may have.
inline constexpr int kMaxQueryDepth = 100;

// The most words of one phrase.
inline constexpr std::size_t kMaxPhraseWords = 64;

// The distance of NEAR without one, and the largest that NEAR/k may give.
inline constexpr std::int32_t kDefaultNearDistance = 10;
inline constexpr std::int32_t kMaxNearDistance = 1000;

// The tree of query; throws QueryError when it is not a valid query.
QueryNode ParseQuery(std::string_view query);

// The tree in prefix notation, words folded: "(AND CAFE (NOT THE))",
// phrases quoted ("\"FREE SOFT*\""), "(NEAR/10 CAT DOG)".
std::string DescribeQuery(const QueryNode& node);

// Whether the query holds a phrase or NEAR, which need word positions.
bool UsesPositions(const QueryNode& node);

}  // namespace zelidx

#endif  // ZELIDX_QUERY_PARSER_H
