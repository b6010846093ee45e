// SPDX-License-Identifier: MIT
// Phrase and proximity matching over sets of word positions.
//
// Every word of a collection has a number, its position: the words of the
// first document are numbered 0, 1, 2, ..., and each following document
// goes on from where the one before it ended. An index with positions keeps,
// for every word, the set of its positions (a TDynamicBitset), and for every
// document its first position (DocumentStarts).
//
// A phrase "a b c" is then the set of positions p where a stands at p, b at
// p + 1 and c at p + 2: A & (B >> 1) & (C >> 2), computed a chunk at a time
// by the bitset's shifts and algebra. Proximity is built from the same
// operations. Since positions run on from one document into the next, the
// last step maps the matches to their documents and drops every match that
// crosses a document's end.
//
//     zelidx::DocumentStarts starts({0, 4}, 9);  // words 0-3 and 4-8
//     const zel::TDynamicBitset words[] = {free, software};
//     zel::TDynamicBitset documents = zelidx::PhraseDocuments(
//         zelidx::PhraseStarts(2, [&](std::int32_t i) { return words[i]; }), 2, starts);
#ifndef ZELIDX_WORD_POSITIONS_H
#define ZELIDX_WORD_POSITIONS_H

#include <cstdint>
#include <functional>
#include <vector>

#include "zelutils/dynbset.h"

namespace zelidx {

// The first position of every document and the number of positions of the
// whole collection; document d holds the positions [Start(d), End(d)).
class DocumentStarts {
 public:
  // No documents, no positions.
  DocumentStarts() = default;
  // starts must begin at 0 (unless empty), never decrease and stay at or
  // below positions; an empty document starts where the next one does.
  DocumentStarts(std::vector<std::int32_t> starts, std::int32_t positions);

  std::int32_t Documents() const { return static_cast<std::int32_t>(starts_.size()); }
  std::int32_t Positions() const { return positions_; }
  std::int32_t Start(std::int32_t document) const {
    return starts_[static_cast<std::size_t>(document)];
  }
  // One past the last position of document.
  std::int32_t End(std::int32_t document) const;
  // The document that holds position, 0 <= position < Positions(), looking
  // only at documents from `from` on (which must not lie past it).
  std::int32_t DocumentAt(std::int32_t position, std::int32_t from = 0) const;

 private:
  std::vector<std::int32_t> starts_;
  std::int32_t positions_ = 0;
};

// Stretches of words around the occurrences of one word, numbered as one
// run: the words of the first stretch, then those of the second, and so on.
// A phrase or NEAR match holds an occurrence of each of its words, so that
// all of it lies within reach of an occurrence of its rarest word: taking
// the stretches around those, each inside its document, as the documents
// of PhraseDocuments and NearDocuments finds the same matches in sets a few
// bits per occurrence long instead of a document's length.
//
//     // "free software" around the occurrences of "free", its first word
//     zelidx::Stretches around(freePositions, 0, 1, documents);
//     zel::TDynamicBitset free = around.Positions(freePositions);
//     zel::TDynamicBitset software = around.Positions(softwarePositions);
//     // ... PhraseDocuments of them over around.Starts(), then around.Documents
//     // (PhraseDocumentsAround does all of it)
class Stretches {
 public:
  // The stretches from `before` words before each of anchors (ascending
  // positions of documents, below documents.Positions()) to `after` words after it, cut at its
  // document's ends; stretches that meet inside a document are joined.
  Stretches(const std::vector<std::int32_t>& anchors, std::int32_t before, std::int32_t after,
            const DocumentStarts& documents);

  // The first position of each stretch in their numbering.
  const DocumentStarts& Starts() const { return starts_; }
  // The positions (ascending, of the documents) that lie in a stretch, in
  // the stretches' numbering.
  zel::TDynamicBitset Positions(const std::vector<std::int32_t>& positions) const;
  // The documents that hold the stretches in found (numbered 0, 1, ...).
  zel::TDynamicBitset Documents(const zel::TDynamicBitset& found) const;

 private:
  struct Stretch {
    std::int32_t first, last;  // positions of the documents
    std::int32_t document;
    std::int32_t shift;  // from a position of the documents to the stretches' numbering
  };
  std::vector<Stretch> stretches_;
  DocumentStarts starts_;
};

// The positions p at which word(i) holds p + i for every i from 0 to
// length - 1: the starts of the phrase whose i-th word has the positions
// word(i). The words' sets are asked for one at a time, in order, and only
// while the starts found so far are not empty, so that at most two sets are
// held at once. A length of 0 gives the empty set.
zel::TDynamicBitset PhraseStarts(std::int32_t length,
                                 const std::function<zel::TDynamicBitset(std::int32_t)>& word);

// The documents in which a phrase of length words starts at a position of
// starts and ends inside the same document.
zel::TDynamicBitset PhraseDocuments(const zel::TDynamicBitset& starts, std::int32_t length,
                                    const DocumentStarts& documents);

// The documents in which a position of a and a position of b, not the same
// one, have at most `between` other words between them, in either order.
zel::TDynamicBitset NearDocuments(const zel::TDynamicBitset& a, const zel::TDynamicBitset& b,
                                  std::int32_t between, const DocumentStarts& documents);

// PhraseDocuments of the phrase whose i-th word has the positions words[i]
// (each ascending, below documents.Positions()), found in the stretches
// around the positions of its rarest word.
zel::TDynamicBitset PhraseDocumentsAround(const std::vector<std::vector<std::int32_t>>& words,
                                          const DocumentStarts& documents);

// NearDocuments of the words with the positions a and b (ascending, below
// documents.Positions()), found in the stretches around the rarer one.
zel::TDynamicBitset NearDocumentsAround(const std::vector<std::int32_t>& a,
                                        const std::vector<std::int32_t>& b, std::int32_t between,
                                        const DocumentStarts& documents);

}  // namespace zelidx

#endif  // ZELIDX_WORD_POSITIONS_H
