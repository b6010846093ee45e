// SPDX-License-Identifier: MIT
// zelidx demo: build an index of the sample collection in a temporary
// folder, run a few queries on it, show its statistics, remove the folder.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "zelidx/command_line.h"
#include "zelidx/commands.h"
#include "zelidx/exit_codes.h"
#include "zelidx/help_texts.h"
#include "zelidx/input_files.h"
#include "zelidx/pending_file.h"

// Where the sample collection lies: in the source tree the program was built
// from, and, relative to the folder of an installed program, where the
// install put it.
#ifndef ZELIDX_SAMPLE_DIR
#define ZELIDX_SAMPLE_DIR "data/sample"
#endif
#ifndef ZELIDX_INSTALLED_SAMPLE_DIR
#define ZELIDX_INSTALLED_SAMPLE_DIR "../share/zelidx/sample"
#endif

namespace zelidx {
namespace {

namespace fs = std::filesystem;

constexpr OptionSpec kDemoOptions[] = {
    {"data", 0, true},
    {"help", 'h', false},
};

struct DemoQuery {
  std::vector<std::string> options;
  std::string query;
  const char* shows;
};

const DemoQuery kDemoQueries[] = {
    {{}, "cafe", "case and accents are ignored: caf\u00e9, Caf\u00e9 and cafe are one word"},
    {{}, "ECOLE OR schule OR escuela OR school", "OR: a school in any of the four languages"},
    {{}, "natur*", "a prefix: Natur, nature and naturaleza"},
    {{},
     "(musique OR musik OR musica OR music) -concert",
     "parentheses and NOT: music, but no concert"},
    {{},
     "backerei OR nino",
     "two of the files in Windows-1252, B\u00e4ckerei and ni\u00f1o, found like the rest"},
    {{"--count"}, "-cafe", "--count: how many documents do not mention a caf\u00e9"},
};

// The argument as a shell would need it: quoted unless it is a plain word.
std::string ShellQuoted(const std::string& argument) {
  const bool plain = std::all_of(argument.begin(), argument.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
  });
  return plain ? argument : "'" + argument + "'";
}

// A temporary folder, removed with its content when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "zelidx-demo-XXXXXX").string();
    if (error || mkdtemp(pattern.data()) == nullptr)
      throw OutputError(pattern, std::strerror(errno));
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Runs a command with its results written to out with prefix removed from
// the start of every line, so that documents are named from the
// collection's folder; returns the exit code.
int RunShowing(int (*command)(const std::vector<std::string>&, Console&),
               const std::vector<std::string>& args, const std::string& prefix, Console& console) {
  std::ostringstream captured;
  Console capturing{captured, console.err, console.errIsTerminal};
  const int code = command(args, capturing);
  std::istringstream lines(captured.str());
  for (std::string line; std::getline(lines, line);)
    console.out << "  " << (line.starts_with(prefix) ? line.substr(prefix.size()) : line) << "\n";
  return code;
}

// The installed sample collection beside an installed program, else the one
// of the source tree.
std::string DefaultSampleDir() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path installed = program.parent_path() / ZELIDX_INSTALLED_SAMPLE_DIR;
    if (fs::is_directory(installed, error)) return installed.lexically_normal().string();
  }
  return ZELIDX_SAMPLE_DIR;
}

}  // namespace

int RunDemo(const std::vector<std::string>& args, Console& console) {
  const Arguments arguments(args, kDemoOptions);
  if (arguments.Has("help")) {
    console.out << kDemoHelp;
    return kExitSuccess;
  }
  if (!arguments.Positionals().empty()) throw UsageError("demo takes no arguments");
  const std::string data = arguments.Value("data").value_or(DefaultSampleDir());
  std::error_code error;
  if (!fs::is_directory(data, error))
    throw InputError(data, "no such folder; name the collection with --data DIR");

  const TemporaryFolder folder;
  const std::string index = (folder.Path() / "sample.zelidx").string();
  std::string prefix = fs::path(data).lexically_normal().string();
  if (!prefix.ends_with('/')) prefix += '/';
  console.out << "$ zelidx build -o " << index << " --encoding auto " << data << "\n";
  int code = RunShowing(&RunBuild, {"-o", index, "--encoding", "auto", data}, prefix, console);
  if (code != kExitSuccess) return code;

  for (const DemoQuery& query : kDemoQueries) {
    std::vector<std::string> queryArgs = query.options;
    queryArgs.push_back(index);
    queryArgs.push_back(query.query);
    std::string shown;
    for (const std::string& option : query.options) shown += " " + option;
    console.out << "\n# " << query.shows << "\n$ zelidx query" << shown << " INDEX "
                << ShellQuoted(query.query) << "\n";
    code = RunShowing(&RunQuery, queryArgs, prefix, console);
    if (code != kExitSuccess) return code;
  }
  console.out << "\n$ zelidx stats INDEX\n";
  return RunShowing(&RunStats, {index}, prefix, console);
}

}  // namespace zelidx
