// SPDX-License-Identifier: MIT
// The zelidx command line: the whole tool as a function, so that tests can
// run it in-process.
//
//     std::ostringstream out, err;
//     zelidx::Console console{out, err};
//     int code = zelidx::RunZelidx({"query", "notes.zelidx", "cafe"}, console);
#ifndef ZELIDX_ZELIDX_H
#define ZELIDX_ZELIDX_H

#include <string>
#include <vector>

#include "zelidx/console.h"

namespace zelidx {

// Runs the command that args name (without the program name) and returns
// the exit code. Nothing is thrown: every failure becomes a message on
// console.err and an exit code.
int RunZelidx(const std::vector<std::string>& args, Console& console);

// Makes running out of memory anywhere, in the library or in the tool, end
// the process with "zelidx: out of memory" on standard error and exit code
// 1 (kExitOtherFailure). For the program, before anything else.
void InstallOutOfMemoryHandlers();

}  // namespace zelidx

#endif  // ZELIDX_ZELIDX_H
