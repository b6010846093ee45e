// SPDX-License-Identifier: MIT
// Saving and loading compressed sets.
//
// Three sets of positions are stored one after the other in a file, each in
// its compressed form (or the plain one where compression would not pay),
// behind a small table of their offsets; then each is loaded back by its
// offset alone, and the three are combined.
//
//     compressed_sets [FILE]     (default: sets.bin in the current folder)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"

namespace {

constexpr int kSets = 3;

// Writes the sets behind a table of their offsets, which it also stores in
// offsets; returns the file size, or -1.
long SaveSets(const char* path, const zel::TDynamicBitset (&sets)[kSets], long (&offsets)[kSets]) {
  std::filebuf file;
  if (file.open(path, std::ios::out | std::ios::binary | std::ios::trunc) == nullptr) return -1;
  zel::TBinaryOutStream out(&file);
  out.seekp(4 * kSets);  // the table comes first, once the offsets are known
  for (int i = 0; i < kSets; ++i) {
    offsets[i] = out.tellp();
    sets[i].savecompressed(out);  // the plain form where compression would not pay
  }
  const long size = out.tellp();
  out.seekp(0);
  for (long offset : offsets) out << offset;
  return out.good() ? size : -1;
}

// Loads set number i of the file.
bool LoadSet(const char* path, int i, zel::TDynamicBitset& set) {
  std::filebuf file;
  if (file.open(path, std::ios::in | std::ios::binary) == nullptr) return false;
  zel::TBinaryInStream in(&file);
  in.seekg(4 * i);
  long offset = 0;
  in >> offset;
  in.seekg(offset);
  set.load(in);
  return in.good();
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "sets.bin";

  zel::TDynamicBitset sets[kSets];
  for (std::int32_t i = 0; i < 20000; ++i) sets[0].set(i * 37 % 1000003 * 7, true);  // scattered
  for (std::int32_t p = 0; p < 1000000; p += 5) sets[1].set(p, true);      // multiples of 5
  for (std::int32_t p = 400002; p < 600000; p += 7) sets[2].set(p, true);  // in a band

  long offsets[kSets] = {};
  const long size = SaveSets(path, sets, offsets);
  if (size < 0) {
    std::perror(path);
    return 1;
  }
  std::printf("%s: %ld bytes\n", path, size);
  for (int i = 0; i < kSets; ++i)
    std::printf("  set %d: %6d positions in %6ld bytes\n", i,
                sets[i].count(0, zel::TDynamicBitset::MaxPosition),
                (i + 1 < kSets ? offsets[i + 1] : size) - offsets[i]);

  zel::TDynamicBitset loaded[kSets];
  for (int i = 0; i < kSets; ++i) {
    if (!LoadSet(path, i, loaded[i])) {
      std::fprintf(stderr, "%s: cannot load set %d\n", path, i);
      return 1;
    }
    if (!(loaded[i] == sets[i])) {
      std::fprintf(stderr, "%s: set %d came back changed\n", path, i);
      return 1;
    }
  }

  // The scattered positions that are multiples of 5 but not in the third set.
  zel::TDynamicBitset found = loaded[0] & loaded[1];
  found.andnot(loaded[2]);
  std::printf("scattered multiples of 5 not in set 2: %lld; the first ones:",
              static_cast<long long>(found.count()));
  int shown = 0;
  for (const std::int32_t p : found) {
    if (shown++ == 5) break;
    std::printf(" %d", p);
  }
  std::printf("; the 100th: %d\n", found.get(99));

  // The first five of them as a set of their own, built from a range of
  // positions; a set prints with its runs as first-last.
  std::vector<std::int32_t> firstPositions;
  for (auto p = found.begin(); p != found.end() && firstPositions.size() < 5; ++p)
    firstPositions.push_back(*p);
  zel::TDynamicBitset firstFive(firstPositions);
  std::cout << "the first five: " << firstFive;
  firstFive.set(10, 20, true);
  std::cout << "; with 10 to 29 added: " << firstFive << '\n';
  return 0;
}
