// Evaluating a query tree against an index: the set of the documents that
// match.
//
// Each word's set is loaded from the index; the sets are combined with the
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

#include "zelidx/index_reader.h"
#include "zelidx/query_parser.h"
#include "zelutils/dynbset.h"

namespace zelidx {

// The documents of index that match query; throws IndexError when a set
// that the query needs is damaged.
zel::TDynamicBitset EvaluateQuery(const QueryNode& query, IndexReader& index);

}  // namespace zelidx

#endif  // ZELIDX_QUERY_EVALUATOR_H
