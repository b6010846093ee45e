// SPDX-License-Identifier: MIT
// The commands of zelidx. Each takes the arguments after its name, writes
// to the console, and returns the exit code (exit_codes.h). A command throws
// UsageError, InputError, IndexError and OutputError, which RunZelidx
// reports with their exit codes; a bad query it reports itself.
#ifndef ZELIDX_COMMANDS_H
#define ZELIDX_COMMANDS_H

#include <string>
#include <vector>

#include "zelidx/console.h"

namespace zelidx {

int RunBuild(const std::vector<std::string>& args, Console& console);
int RunQuery(const std::vector<std::string>& args, Console& console);
int RunStats(const std::vector<std::string>& args, Console& console);
int RunDemo(const std::vector<std::string>& args, Console& console);

}  // namespace zelidx

#endif  // ZELIDX_COMMANDS_H
