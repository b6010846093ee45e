// SPDX-License-Identifier: MIT
// Evaluating a query tree against an index: the set of the documents that
// match.
//
// Each term's set is loaded from the index once, however often the query
// names it, and a query too large for the limits of query_terms.h is
// refused before any set is loaded; the sets are combined with the
// bitset's &=, |= and andnot. NOT is taken against the set of all the
// index's documents, and within an AND a negated operand is removed from
// the others with andnot directly. A word that the index lacks stands for
// the empty set; a prefix for the union of the sets of every word in the
// vocabulary range that begins with it.
//
//     zel::TDynamicBitset documents =
//         zelidx::EvaluateQuery(zelidx::ParseQuery("caf\xC3\xA9 -th\xC3\xA9"), index);
#ifndef ZELIDX_QUERY_EVALUATOR_H
#define ZELIDX_QUERY_EVALUATOR_H

#include <stdexcept>

#include "zelidx/index_reader.h"
#include "zelidx/query_parser.h"
#include "zelutils/dynbset.h"

namespace zelidx {

// A query with a phrase or NEAR on an index without word positions.
class NoPositionsError : public std::runtime_error {
 public:
  NoPositionsError()
      : std::runtime_error(
            "phrases and NEAR need word positions, which this index lacks: rebuild it with "
            "zelidx build --positions") {}
};

// The documents of index that match query; throws IndexError when a set
// that the query needs is damaged, NoPositionsError when the query needs
// word positions that the index lacks, QueryLimitError when the query holds
// too many terms.
zel::TDynamicBitset EvaluateQuery(const QueryNode& query, IndexReader& index);

}  // namespace zelidx

#endif  // ZELIDX_QUERY_EVALUATOR_H
