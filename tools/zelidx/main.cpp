// SPDX-License-Identifier: MIT
// The zelidx program.
#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "zelidx/zelidx.h"

// Hands the arguments after the program name and a console describing both output streams to
// RunZelidx, whose result becomes the exit status.
int main(int argc, char** argv) {
  zelidx::InstallOutOfMemoryHandlers();
  // Must come before any stream input or output to take effect reliably.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  struct winsize size {};
  // Stays 0 when standard error is no terminal, since the ioctl then fails.
  const unsigned columns =
      ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? static_cast<unsigned>(size.ws_col) : 0;
  zelidx::Console console{std::cout, std::cerr, isatty(STDERR_FILENO) != 0,
                          isatty(STDOUT_FILENO) != 0, columns};
  const int code = zelidx::RunZelidx(args, console);
  std::cout.flush();
  return code;
}
