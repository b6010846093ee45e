// SPDX-License-Identifier: MIT
// Command dispatch and the last line of error handling.
#include "zelidx/zelidx.h"

#include <unistd.h>

#include <cstddef>
#include <exception>
#include <new>

#include "zelidx/command_line.h"
#include "zelidx/commands.h"
#include "zelidx/exit_codes.h"
#include "zelidx/help_texts.h"
#include "zelidx/index_format.h"
#include "zelidx/input_files.h"
#include "zelidx/pending_file.h"
#include "zelutils/allocation.h"

namespace zelidx {
namespace {

using Command = int (*)(const std::vector<std::string>&, Console&);

// One row of the command table: Dispatch matches name and calls run, and Help prints help without
// running anything.
struct NamedCommand {
  std::string_view name;
  Command run;
  std::string_view help;
};

const NamedCommand kCommands[] = {
    {"build", &RunBuild, kBuildHelp},
    {"query", &RunQuery, kQueryHelp},
    {"stats", &RunStats, kStatsHelp},
    {"demo", &RunDemo, kDemoHelp},
};

// Compares whole names, case included, and returns a pointer into the constant table, or null when
// no row matches; each caller turns null into its own UsageError.
const NamedCommand* FindCommand(std::string_view name) {
  for (const NamedCommand& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

// Only the first topic is looked up; further ones are ignored. Help that was asked for goes to
// console.out with success, unlike the same text in Dispatch for an empty command line.
int Help(const std::vector<std::string>& topics, Console& console) {
  if (topics.empty()) {
    console.out << kToolHelp;
    return kExitSuccess;
  }
  if (const NamedCommand* command = FindCommand(topics.front())) {
    console.out << command->help;
    return kExitSuccess;
  }
  throw UsageError("no help on '" + topics.front() + "'");
}

// For {"query", "notes.zelidx", "cafe"}, name is "query" and the command receives {"notes.zelidx",
// "cafe"}.
int Dispatch(const std::vector<std::string>& args, Console& console) {
  if (args.empty()) {
    console.err << kToolHelp;
    return kExitUsage;
  }
  const std::string& name = args.front();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // These names are tested before the table, so a row called "help" in kCommands would never be
  // reached.
  if (name == "help" || name == "--help" || name == "-h") return Help(rest, console);
  if (name == "--version") {
    console.out << "zelidx " << ZELIDX_VERSION << "\n";
    return kExitSuccess;
  }
  const NamedCommand* command = FindCommand(name);
  if (command == nullptr) throw UsageError("unknown command '" + name + "'");
  return command->run(rest, console);
}

[[noreturn]] void OutOfMemory() {
  static constexpr char kMessage[] = "zelidx: out of memory\n";
  // Nothing that needs memory: the message goes out in one system call.
  const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  // A failed write has nowhere left to be reported, so its result is dropped.
  static_cast<void>(written);
  // Unlike exit, _exit runs no destructors or atexit functions, which might ask for memory again;
  // output still buffered is lost.
  _exit(kExitOtherFailure);
}

void LibraryOutOfMemory(std::size_t) { OutOfMemory(); }

}  // namespace

// Two routes need covering: the library reports its own failed allocations to its handler, while a
// failing operator new calls the new-handler before it would throw std::bad_alloc.
void InstallOutOfMemoryHandlers() {
  zel::SetAllocationFailureHandler(&LibraryOutOfMemory);
  std::set_new_handler(&OutOfMemory);
}

int RunZelidx(const std::vector<std::string>& args, Console& console) {
  // Handlers are tried in order, so the one for std::exception has to stay last or it would take
  // the errors that have exit codes of their own.
  try {
    const int code = Dispatch(args, console);
    // Buffered results may fail to reach their destination only here, so the flush comes before
    // the code is returned, and its failure replaces whatever code the command gave.
    if (!console.out.flush()) {
      console.err << "zelidx: cannot write the results\n";
      return kExitOutput;
    }
    return code;
  } catch (const UsageError& error) {
    console.err << "zelidx: " << error.what() << "\n(zelidx --help shows the usage)\n";
    return kExitUsage;
  } catch (const InputError& error) {
    console.err << "zelidx: " << error.what() << "\n";
    return kExitInput;
  } catch (const IndexError& error) {
    console.err << "zelidx: " << error.what() << "\n";
    return kExitIndex;
  } catch (const OutputError& error) {
    console.err << "zelidx: " << error.what() << "\n";
    return kExitOutput;
  } catch (const std::bad_alloc&) {
    console.err << "zelidx: out of memory\n";
    return kExitOtherFailure;
  } catch (const std::exception& error) {
    console.err << "zelidx: " << error.what() << "\n";
    return kExitOtherFailure;
  }
}

}  // namespace zelidx
