// SPDX-License-Identifier: MIT
// Query evaluation by recursion over the tree, whose depth the parser
// bounds.
#include "zelidx/query_evaluator.h"

#include <algorithm>
#include <optional>
#include <span>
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
    const std::vector<QueryNode>& terms = phrase.operands;
    std::vector<std::int64_t> documents;
    for (const QueryNode& term : terms) documents.push_back(Documents(term));
    std::vector<std::size_t> order(terms.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return documents[a] < documents[b]; });
    const std::size_t anchor = order.front();
    std::vector<Occurrence> anchors = Anchors(phrase, terms[anchor]);
    for (std::size_t k = 1; k < order.size() && !anchors.empty(); ++k) {
      PhraseFilter filter(anchors,
                          static_cast<std::int32_t>(order[k]) - static_cast<std::int32_t>(anchor));
      Filter(terms[order[k]], anchors, filter);
    }
    return DocumentsOf(anchors);
  }

  // The documents with the two terms close together; as for a phrase, the
  // occurrences of the rarer one in the documents that hold both are the
  // anchors, which the other one filters.
  zel::TDynamicBitset Near(const QueryNode& near) {
    const std::vector<QueryNode>& terms = near.operands;
    const bool frontRarer = Documents(terms.front()) <= Documents(terms.back());
    std::vector<Occurrence> anchors = Anchors(near, frontRarer ? terms.front() : terms.back());
    if (!anchors.empty()) {
      NearFilter filter(anchors, near.distance + 1);
      Filter(frontRarer ? terms.back() : terms.front(), anchors, filter);
    }
    return DocumentsOf(anchors);
  }

  // The number of documents of the words that term stands for, counted
  // once for each word: how rare the term is.
  std::int64_t Documents(const QueryNode& term) {
    const auto [first, last] = terms_.Words(term);
    std::int64_t documents = 0;
    for (std::int32_t i = first; i < last; ++i) documents += index_.Word(i).documentCount;
    return documents;
  }

  // The documents of the word with the given vocabulary index, ascending.
  std::vector<std::int32_t> DocumentsOfWord(std::int32_t word) {
    zel::TDynamicBitset documents;
    index_.LoadSet(index_.Word(word), documents);
    return Members(documents);
  }

  // The occurrences of the term anchor of a phrase or NEAR inside the
  // documents that hold all of its terms, ascending.
  std::vector<Occurrence> Anchors(const QueryNode& node, const QueryNode& anchor) {
    PositionReader& positions = Positions();
    const zel::TDynamicBitset candidates = Intersection(node.operands);
    if (candidates.none()) return {};
    const auto [first, last] = terms_.Words(anchor);
    if (last - first == 1)
      return OccurrencesIn(positions, first, DocumentsOfWord(first), candidates);
    std::vector<Occurrence> anchors;
    for (std::int32_t word = first; word < last; ++word) {
      const std::vector<Occurrence> found =
          OccurrencesIn(positions, word, DocumentsOfWord(word), candidates);
      anchors.insert(anchors.end(), found.begin(), found.end());
    }
    // The words hold different positions: sorted once, not merged word by
    // word, however many words a prefix stands for.
    std::sort(anchors.begin(), anchors.end());
    return anchors;
  }

  // Filters anchors by the occurrences of the words that term stands for,
  // one run per word.
  template <class AnchorFilter>
  void Filter(const QueryNode& term, std::vector<Occurrence>& anchors, AnchorFilter& filter) {
    const std::vector<std::int32_t> wanted = DistinctDocuments(anchors);
    const auto [first, last] = terms_.Words(term);
    for (std::int32_t word = first; word < last; ++word) {
      filter.Run();
      ForEachOccurrence(Positions(), word, DocumentsOfWord(word), &wanted,
                        [&](std::span<const Occurrence> piece) { return filter.Add(piece); });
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
