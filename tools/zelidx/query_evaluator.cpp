// SPDX-License-Identifier: MIT
// Query evaluation by recursion over the tree, whose depth the parser
// bounds.
#include "zelidx/query_evaluator.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "zelidx/candidate_positions.h"
#include "zelidx/position_sections.h"
#include "zelidx/query_terms.h"
#include "zelidx/word_positions.h"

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
        return Phrase(node);
      case QueryNode::Kind::kNear:
        return Near(node);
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

  // The documents with the phrase's words in a row. The documents that
  // hold all of its words come first: when there are none, no position is
  // read, and otherwise only the positions inside them. The matches are
  // then sought in the stretches around the rarest word's positions.
  zel::TDynamicBitset Phrase(const QueryNode& phrase) {
    PositionReader& positions = Positions();
    const zel::TDynamicBitset candidates = Intersection(phrase.operands);
    if (candidates.none()) return candidates;
    const CandidateNumbering numbering(candidates, positions.Starts());
    std::vector<std::vector<std::int32_t>> words;
    for (const QueryNode& word : phrase.operands) words.push_back(PositionsOf(word, numbering));
    return numbering.Documents(PhraseDocumentsAround(words, numbering.Starts()));
  }

  // The documents with the two words close together; as for a phrase, the
  // documents that hold both come first, and the pairs are sought around
  // the rarer word.
  zel::TDynamicBitset Near(const QueryNode& near) {
    PositionReader& positions = Positions();
    const zel::TDynamicBitset candidates = Intersection(near.operands);
    if (candidates.none()) return candidates;
    const CandidateNumbering numbering(candidates, positions.Starts());
    return numbering.Documents(NearDocumentsAround(PositionsOf(near.operands.front(), numbering),
                                                   PositionsOf(near.operands.back(), numbering),
                                                   near.distance, numbering.Starts()));
  }

  // The positions of the words that term stands for inside the candidates,
  // in their numbering, ascending.
  std::vector<std::int32_t> PositionsOf(const QueryNode& term,
                                        const CandidateNumbering& numbering) {
    const auto [first, last] = terms_.Words(term);
    const auto positionsOf = [&](std::int32_t word) {
      zel::TDynamicBitset documents;
      index_.LoadSet(index_.Word(word), documents);
      return CandidatePositions(Positions(), word, documents, numbering);
    };
    if (last - first == 1) return positionsOf(first);
    std::vector<std::int32_t> all;
    for (std::int32_t i = first; i < last; ++i) {
      const std::vector<std::int32_t> positions = positionsOf(i);
      all.insert(all.end(), positions.begin(), positions.end());
    }
    // The words hold different positions: sorted once, not merged word by
    // word, however many words the prefix stands for.
    std::sort(all.begin(), all.end());
    return all;
  }

  // The index's positions; throws NoPositionsError when it has none.
  PositionReader& Positions() {
    if (!positions_) positions_.emplace(index_);
    if (!positions_->Present()) throw NoPositionsError();
    return *positions_;
  }

  IndexReader& index_;
  QueryTerms terms_;
  std::optional<PositionReader> positions_;
};

}  // namespace

zel::TDynamicBitset EvaluateQuery(const QueryNode& query, IndexReader& index) {
  return Evaluator(query, index).Evaluate(query);
}

}  // namespace zelidx
