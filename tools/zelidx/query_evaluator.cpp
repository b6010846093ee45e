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
  // read. The occurrences of its rarest term inside them are the anchors,
  // which each other term filters in turn, the rarer ones first; a term
  // reads only the pieces that hold a document with an anchor left.
  zel::TDynamicBitset Phrase(const QueryNode& phrase) {
    const Terms terms = TermsOf(phrase);
    if (terms.all.none()) return {};
    std::vector<std::int64_t> rareness;
    for (const QueryNode& term : phrase.operands) rareness.push_back(Documents(term));
    std::vector<std::size_t> order(rareness.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rareness[a] < rareness[b]; });
    const std::size_t anchor = order.front();
    std::vector<Occurrence> anchors = Anchors(terms, anchor);
    for (std::size_t k = 1; k < order.size() && !anchors.empty(); ++k) {
      PhraseFilter filter(anchors,
                          static_cast<std::int32_t>(order[k]) - static_cast<std::int32_t>(anchor));
      Filter(terms, order[k], anchors, filter);
    }
    return DocumentsOf(anchors);
  }

  // The documents with the two terms close together; as for a phrase, the
  // occurrences of the rarer one in the documents that hold both are the
  // anchors, which the other one filters.
  zel::TDynamicBitset Near(const QueryNode& near) {
    const Terms terms = TermsOf(near);
    if (terms.all.none()) return {};
    const std::size_t rarer =
        Documents(near.operands.front()) <= Documents(near.operands.back()) ? 0 : 1;
    std::vector<Occurrence> anchors = Anchors(terms, rarer);
    if (!anchors.empty()) {
      NearFilter filter(anchors, near.distance + 1);
      Filter(terms, 1 - rarer, anchors, filter);
    }
    return DocumentsOf(anchors);
  }

  // The terms of a phrase or NEAR, each with its documents, and the
  // documents that hold all of them (empty as soon as some terms have none
  // in common, the sets of the others then left unread).
  struct Terms {
    const std::vector<QueryNode>& nodes;
    std::vector<zel::TDynamicBitset> documents;
    zel::TDynamicBitset all;
  };

  Terms TermsOf(const QueryNode& node) {
    Positions();  // an index without positions answers none
    Terms terms{node.operands, {}, {}};
    for (const QueryNode& term : node.operands) {
      terms.documents.push_back(terms_.Set(term));
      if (terms.documents.size() == 1)
        terms.all = terms.documents.back();
      else
        terms.all &= terms.documents.back();
      if (terms.all.none()) break;
    }
    return terms;
  }

  // The number of documents of the words that term stands for, counted
  // once for each word: how rare the term is.
  std::int64_t Documents(const QueryNode& term) {
    const auto [first, last] = terms_.Words(term);
    std::int64_t documents = 0;
    for (std::int32_t i = first; i < last; ++i) documents += index_.Word(i).documentCount;
    return documents;
  }

  // The documents, ascending, of the word with the given vocabulary index,
  // one of those that term i stands for.
  std::vector<std::int32_t> DocumentsOfWord(const Terms& terms, std::size_t i, std::int32_t word) {
    const auto [first, last] = terms_.Words(terms.nodes[i]);
    if (last - first == 1) return Members(terms.documents[i]);
    zel::TDynamicBitset documents;
    index_.LoadSet(index_.Word(word), documents);
    return Members(documents);
  }

  // The occurrences of term i inside the documents that hold all terms,
  // ascending.
  std::vector<Occurrence> Anchors(const Terms& terms, std::size_t i) {
    PositionReader& positions = Positions();
    const auto [first, last] = terms_.Words(terms.nodes[i]);
    if (last - first == 1)
      return OccurrencesIn(positions, first, DocumentsOfWord(terms, i, first), terms.all);
    std::vector<Occurrence> anchors;
    for (std::int32_t word = first; word < last; ++word) {
      const std::vector<Occurrence> found =
          OccurrencesIn(positions, word, DocumentsOfWord(terms, i, word), terms.all);
      anchors.insert(anchors.end(), found.begin(), found.end());
    }
    // The words hold different positions: sorted once, not merged word by
    // word, however many words a prefix stands for.
    std::sort(anchors.begin(), anchors.end());
    return anchors;
  }

  // Filters anchors by the occurrences of the words that term i stands
  // for, one run per word.
  template <class AnchorFilter>
  void Filter(const Terms& terms, std::size_t i, std::vector<Occurrence>& anchors,
              AnchorFilter& filter) {
    const std::vector<std::int32_t> wanted = DistinctDocuments(anchors);
    const auto [first, last] = terms_.Words(terms.nodes[i]);
    for (std::int32_t word = first; word < last; ++word) {
      filter.Run();
      ForEachOccurrence(Positions(), word, DocumentsOfWord(terms, i, word), wanted,
                        [&](Occurrence occurrence) { return filter.Add(occurrence); });
    }
    filter.Finish();
  }

  // The index's positions; throws NoPositionsError when it has none.
  PositionReader& Positions() {
    PositionReader& positions = index_.Positions();
    if (!positions.Present()) throw NoPositionsError();
    return positions;
  }

  IndexReader& index_;
  QueryTerms terms_;
};

}  // namespace

zel::TDynamicBitset EvaluateQuery(const QueryNode& query, IndexReader& index) {
  return Evaluator(query, index).Evaluate(query);
}

}  // namespace zelidx
