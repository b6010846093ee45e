// SPDX-License-Identifier: MIT
// Query evaluation by recursion over the tree, whose depth the parser
// bounds.
#include "zelidx/query_evaluator.h"

#include <optional>
#include <utility>

#include "zelidx/query_terms.h"

namespace zelidx {
namespace {

class Evaluator {
 public:
  Evaluator(const QueryNode& query, IndexReader& index) : index_(index), terms_(query, index) {}

  zel::TDynamicBitset Evaluate(const QueryNode& node) {
    switch (node.kind) {
      case QueryNode::Kind::kWord:
      case QueryNode::Kind::kPrefix:
        return terms_.Set(node);
      case QueryNode::Kind::kNot:
        return AllBut(node.operands.front());
      case QueryNode::Kind::kOr:
        return Union(node.operands);
      case QueryNode::Kind::kAnd:
        return Intersection(node.operands);
      case QueryNode::Kind::kPhrase:
      case QueryNode::Kind::kNear:
        throw NoPositionsError();
    }
    return {};
  }

 private:
  zel::TDynamicBitset Everything() const {
    zel::TDynamicBitset all;
    all.set(0, index_.Header().documents, true);
    return all;
  }

  zel::TDynamicBitset AllBut(const QueryNode& negated) {
    zel::TDynamicBitset all = Everything();
    all.andnot(Evaluate(negated));
    return all;
  }

  zel::TDynamicBitset Union(const std::vector<QueryNode>& operands) {
    zel::TDynamicBitset any;
    for (const QueryNode& operand : operands) any |= Evaluate(operand);
    return any;
  }

  zel::TDynamicBitset Intersection(const std::vector<QueryNode>& operands) {
    std::optional<zel::TDynamicBitset> all;
    for (const QueryNode& operand : operands) {
      if (operand.kind == QueryNode::Kind::kNot) continue;
      if (all && all->none()) return std::move(*all);
      if (all)
        *all &= Evaluate(operand);
      else
        all = Evaluate(operand);
    }
    if (!all) all = Everything();
    for (const QueryNode& operand : operands)
      if (operand.kind == QueryNode::Kind::kNot) all->andnot(Evaluate(operand.operands.front()));
    return std::move(*all);
  }

  IndexReader& index_;
  QueryTerms terms_;
};

}  // namespace

zel::TDynamicBitset EvaluateQuery(const QueryNode& query, IndexReader& index) {
  return Evaluator(query, index).Evaluate(query);
}

}  // namespace zelidx
