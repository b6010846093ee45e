// SPDX-License-Identifier: MIT
// Where a command writes: its results, its messages, and whether they go to
// a terminal (which decides whether progress is shown, and colour).
#ifndef ZELIDX_CONSOLE_H
#define ZELIDX_CONSOLE_H

#include <ostream>

namespace zelidx {

struct Console {
  std::ostream& out;           // results
  std::ostream& err;           // errors, warnings and progress
  bool errIsTerminal = false;  // err is shown on a terminal as it is written
  bool outIsTerminal = false;  // out is shown on a terminal
  unsigned errColumns = 0;     // the width of err's terminal, or 0 when unknown
};

}  // namespace zelidx

#endif  // ZELIDX_CONSOLE_H
