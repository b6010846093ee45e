// SPDX-License-Identifier: MIT
// The stored form of a set of word positions, made from the positions
// themselves.
//
// TDynamicBitset::savecompressed writes a set as the codec's compressed
// form: a short header and the gaps between the set positions in a Golomb
// code. Making the bitset first costs time in proportion to its window,
// from its first position to its last, and a word that occurs twice in a
// collection of 50 million words has a window of megabytes. This writes the
// same form from the sorted positions, in time proportional to their
// number, with the library's codes; TDynamicBitset::load reads it back.
//
//     const std::string form = zelidx::StoredPositionSet(std::vector<std::int32_t>{7, 40000000});
//     zel::TDynamicBitset set;  // set.load(in) of form: {7, 40000000}
#ifndef ZELIDX_POSITION_SETS_H
#define ZELIDX_POSITION_SETS_H

#include <cstdint>
#include <span>
#include <string>

namespace zelidx {

// The compressed stored form of the set of positions, which must increase
// and lie in 0 to 2147483646, with at least one of them. It is byte for
// byte what savecompressed writes for the same set whenever that writes the
// compressed form; where savecompressed would fall back to the plain form
// (a set dense in its window), this still writes the compressed one, which
// load reads all the same.
std::string StoredPositionSet(std::span<const std::int32_t> positions);

}  // namespace zelidx

#endif  // ZELIDX_POSITION_SETS_H
