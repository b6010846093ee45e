// SPDX-License-Identifier: MIT
// The decoding and the coding tables of the Golomb code, built once per
// parameter and shared by every reader and writer in the process.
//
// Internal to the library; not installed.
//
// Building a table takes about as long as decoding a few hundred codewords
// with it, so a reader of many small forms (the positions of a word in each
// of many documents) would spend much of its time building tables. Instead
// the table of each parameter is built on first use, published through one
// atomic pointer per parameter and kept until the process ends:
//
//     const GolombDecodingTable table(range, gaps);
//     if (table.codewords != nullptr) ...   // whole codewords, one lookup
//     else if (table.offsets != nullptr) ... // the offsets after the unary part
//
// Memory stays bounded: the tables kept take at most kSharedTableBytes
// (4 MiB) beside 48 KiB of pointers. Past that, a reader builds its own
// table where it pays for itself, and drops it when done.
//
// Writers of many small forms pay the same way for their coding tables,
// which are shared alike, in a room of their own (kSharedCodeBytes, 4 MiB,
// beside 36 KiB of pointers):
//
//     const GolombEncoding encoding(b, gaps);
//     writer.GolombGapRun(ascending, count, encoding.codes);
//
// Threads: the library has none, but callers may decode different forms on
// different threads at once. A table is published only once it is
// complete (a release exchange that every reader's acquire load pairs
// with), and a thread that loses the race to publish the same parameter
// drops its own and takes the one published.
#ifndef ZELUTILS_GOLOMB_TABLES_H
#define ZELUTILS_GOLOMB_TABLES_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zelutils/minimal_binary.h"
#include "zelutils/packed_bits.h"

namespace zel::detail {

// The most bytes of entries kept for all readers together.
inline constexpr std::size_t kSharedTableBytes = std::size_t{4} << 20;

// The table with which to decode count Golomb codewords of the range b: at
// most one of the two pointers is set, and neither when no table pays.
// Large runs get whole codewords, whose table of 16 KiB serves ranges up to
// 2^11; smaller ones the offsets' table of 2^ceil(log2 b) entries, whose
// lookups stay among few cache lines.
class GolombDecodingTable {
 public:
  GolombDecodingTable(const MinimalBinaryRange& b, std::uint32_t count);

  const GolombCodewordTable* codewords = nullptr;
  const GolombOffsetTable* offsets = nullptr;

 private:
  // A table of the reader's own, once the shared ones take all the room.
  std::unique_ptr<GolombCodewordTable> ownCodewords_;
  std::unique_ptr<GolombOffsetTable> ownOffsets_;
};

// The most bytes of coding tables kept for all writers together.
inline constexpr std::size_t kSharedCodeBytes = std::size_t{4} << 20;

// The codes with which to write count Golomb codewords of the parameter b:
// the parameter, with the whole codewords' table where b is small enough,
// else the offsets' table where one serves b, when the codewords are many
// enough beside the table's size that building it would pay, or when it is
// there already.
class GolombEncoding {
 public:
  GolombEncoding(std::uint32_t b, std::size_t count);

  GolombCodes codes;

 private:
  // A table of the writer's own, once the shared ones take all the room.
  std::unique_ptr<GolombValueCodes> ownValues_;
  std::unique_ptr<GolombOffsetCodes> ownOffsets_;
};

}  // namespace zel::detail

#endif  // ZELUTILS_GOLOMB_TABLES_H
