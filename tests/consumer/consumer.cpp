// SPDX-License-Identifier: MIT
// Uses the installed library through its public headers only: a set saved
// compressed and loaded back through the binary streams, and the text
// tables.
#include <zelutils/binstream.h>
#include <zelutils/charconv.h>
#include <zelutils/dynbset.h>

#include <cstdio>
#include <sstream>

int main() {
  zel::TDynamicBitset documents;
  for (std::int32_t d = 10; d < 100000; d += 97) documents.set(d, true);

  std::stringbuf file;
  zel::TBinaryOutStream out(&file);
  documents.savecompressed(out);
  zel::TBinaryInStream in(&file);
  zel::TDynamicBitset loaded;
  loaded.load(in);

  char word[] = "\xC9T\xC9";  // "ÉTÉ" in code page 1252
  zel::CharConvert::StripAccentsToUpper(word);
  const bool same =
      !in.fail() && loaded == documents && zel::CharConvert::StriCmp(word, "ete") == 0;
  std::printf("%zu bytes for %d positions; round trip %s\n", file.str().size(),
              documents.count(0, zel::TDynamicBitset::MaxPosition), same ? "exact" : "FAILED");
  return same ? 0 : 1;
}
