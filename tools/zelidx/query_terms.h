// SPDX-License-Identifier: MIT
// The terms of a query (its words and prefixes) resolved against an index,
// with the limits that keep any query's work bounded, and the sets of the
// terms, each loaded from the index once however often the query names it.
//
// A query may name at most kMaxQueryTerms terms, and its distinct terms
// may stand for at most kMaxQueryTerms words of the vocabulary, a prefix
// counting for every word that begins with it. Both limits are checked
// before any set is loaded.
//
//     zelidx::QueryTerms terms(query, index);  // throws QueryLimitError
//     zel::TDynamicBitset cats = terms.Set(query.operands[0]);
#ifndef ZELIDX_QUERY_TERMS_H
#define ZELIDX_QUERY_TERMS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "zelidx/index_reader.h"
#include "zelidx/query_parser.h"
#include "zelutils/dynbset.h"

namespace zelidx {

// The most terms a query may name, and the most words its terms may stand
// for once its prefixes are expanded.
inline constexpr std::size_t kMaxQueryTerms = 1024;

// A query beyond those limits; the message says which.
class QueryLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class QueryTerms {
 public:
  // Resolves every word and prefix of query in the vocabulary of index;
  // throws QueryLimitError when the query is too large, IndexError when the
  // vocabulary is damaged.
  QueryTerms(const QueryNode& query, IndexReader& index);

  // The documents of term, a kWord or kPrefix node of the query: the union
  // of the sets of the words it stands for. A term named more than once is
  // loaded once and kept, compressed, until its last use.
  zel::TDynamicBitset Set(const QueryNode& term);

  // The half-open vocabulary range of the words that term, a kWord or
  // kPrefix node of the query, stands for.
  std::pair<std::int32_t, std::int32_t> Words(const QueryNode& term) const {
    return terms_.at(KeyOf(term)).words;
  }

 private:
  // What one distinct term stands for.
  struct Term {
    std::pair<std::int32_t, std::int32_t> words;  // a half-open vocabulary range
    std::size_t usesLeft = 0;                     // the uses Set has still to serve
    std::optional<zel::TDynamicBitset> kept;      // compressed, while uses are left
  };
  using Key = std::pair<bool, std::string>;  // whether a prefix, the folded word

  static Key KeyOf(const QueryNode& term);
  void Collect(const QueryNode& node, std::size_t& named);
  zel::TDynamicBitset Load(const Term& term);

  IndexReader& index_;
  std::map<Key, Term> terms_;
};

}  // namespace zelidx

#endif  // ZELIDX_QUERY_TERMS_H
