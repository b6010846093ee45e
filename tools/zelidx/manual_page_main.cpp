// SPDX-License-Identifier: MIT
// Writes the manual page of zelidx to the file its argument names; run by
// the build.
#include <fstream>
#include <iostream>

#include "zelidx/manual_page.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zelidx_manual_page OUTPUT\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << zelidx::ManualPage(ZELIDX_VERSION);
  out.close();
  if (!out) {
    std::cerr << "zelidx_manual_page: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
