// SPDX-License-Identifier: MIT
// Term resolution by one walk over the query tree, whose depth the parser
// bounds, and a cache of the term sets counted down by their uses.
#include "zelidx/query_terms.h"

#include "zelidx/text_decoder.h"

namespace zelidx {
namespace {

// Counts how often the query names each distinct term, finds the vocabulary range of each, and
// then serves their sets on request. The constructor does the counting and the range lookup, so
// both limits are settled before Set loads anything; Set counts the uses down to know when a kept
// copy can go.
const std::string kLimit = std::to_string(kMaxQueryTerms);

bool IsTerm(const QueryNode& node) {
  return node.kind == QueryNode::Kind::kWord || node.kind == QueryNode::Kind::kPrefix;
}

std::int32_t Width(std::pair<std::int32_t, std::int32_t> range) {
  return range.second - range.first;
}

}  // namespace

QueryTerms::QueryTerms(const QueryNode& query, IndexReader& index) : index_(index) {
  std::size_t named = 0;
  Collect(query, named);

  std::size_t words = 0;
  const std::pair<const Key, Term>* widest = nullptr;
  for (auto& entry : terms_) {
    auto& [key, term] = entry;
    if (key.first) {
      term.words = index_.FindPrefix(key.second);
    } else if (const std::optional<std::int32_t> found = index_.FindWord(key.second)) {
      term.words = {*found, *found + 1};
    }
    // Ranges are added per term, so words shared by "ca*" and "cat*" count twice. A word that the
    // index lacks keeps the empty range and adds nothing.
    words += static_cast<std::size_t>(Width(term.words));
    if (widest == nullptr || Width(term.words) > Width(widest->second.words)) widest = &entry;
  }
  // At most 1024 terms exceed 1024 words only if one stands for several, so widest is set and is a
  // prefix.
  if (words > kMaxQueryTerms)
    throw QueryLimitError(
        "the query holds more than " + kLimit + " terms once its prefixes are expanded ('" +
        Utf8FromCp1252(widest->first.second) + (widest->first.first ? "*" : "") + "' stands for " +
        std::to_string(Width(widest->second.words)) + " words)");
}

QueryTerms::Key QueryTerms::KeyOf(const QueryNode& term) {
  return {term.kind == QueryNode::Kind::kPrefix, term.word};
}

void QueryTerms::Collect(const QueryNode& node, std::size_t& named) {
  if (IsTerm(node)) {
    if (++named > kMaxQueryTerms)
      throw QueryLimitError("the query holds more than " + kLimit + " terms");
    ++terms_[KeyOf(node)].usesLeft;
  }
  for (const QueryNode& operand : node.operands) Collect(operand, named);
}

zel::TDynamicBitset QueryTerms::Set(const QueryNode& term) {
  Term& found = terms_.at(KeyOf(term));
  zel::TDynamicBitset set;
  if (found.kept) {
    set = *found.kept;
    set.uncompress();
  } else {
    set = Load(found);
  }
  // A term named three times is loaded and kept at the first call, copied at the second, and
  // copied and dropped at the third.
  if (found.usesLeft > 0) --found.usesLeft;
  if (found.usesLeft == 0) {
    found.kept.reset();
  } else if (!found.kept) {
    found.kept = set;
    found.kept->compress();
  }
  return set;
}

zel::TDynamicBitset QueryTerms::Load(const Term& term) {
  zel::TDynamicBitset all;
  for (std::int32_t i = term.words.first; i < term.words.second; ++i) {
    zel::TDynamicBitset set;
    index_.LoadSet(index_.Word(i), set);
    all |= set;
  }
  return all;
}

}  // namespace zelidx
