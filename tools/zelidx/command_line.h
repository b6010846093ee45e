// SPDX-License-Identifier: MIT
// The arguments of one zelidx command: options and the rest.
//
// Options are recognised anywhere before a "--", which ends them. Long
// options are "--name", "--name=value" or "--name value". Short options are
// "-o FILE" or "-oFILE" for one that takes a value, and "-q", or several
// together as in "-q0", for flags. An argument that begins with '-' but is
// not made of known short options is an error before the first other
// argument and an ordinary argument after it, so that query terms such as
// "-dog" stay terms; "-" alone is always an ordinary argument.
//
//     const zelidx::OptionSpec options[] = {{"count", 0, false}, {"limit", 0, true}};
//     zelidx::Arguments args({"index", "--limit", "5", "cat"}, options);
//     args.Has("count");                        // false
//     args.Number("limit", 10, 0, 1000);        // 5
//     args.Positionals();                       // {"index", "cat"}
#ifndef ZELIDX_COMMAND_LINE_H
#define ZELIDX_COMMAND_LINE_H

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelidx {

// A command line that the command cannot accept; the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string_view name;  // the long name, without "--"
  char shortName;         // the one-letter name, or 0
  bool takesValue;
};

class Arguments {
 public:
  // Sorts args into options and positional arguments; throws UsageError for
  // an unknown option, a missing value, or a value given to a flag.
  Arguments(const std::vector<std::string>& args, std::span<const OptionSpec> options);

  // Whether the option was given.
  bool Has(std::string_view name) const;

  // The value given last to the option, or nothing.
  std::optional<std::string> Value(std::string_view name) const;

  // Every value given to the option, in order.
  std::vector<std::string> Values(std::string_view name) const;

  // The option's value as a whole number in [minimum, maximum], or fallback
  // when the option is absent; throws UsageError for any other value.
  std::int64_t Number(std::string_view name, std::int64_t fallback, std::int64_t minimum,
                      std::int64_t maximum) const;

  // The arguments that are not options, in order.
  const std::vector<std::string>& Positionals() const { return positionals_; }

 private:
  // The values given to each option, in order; "" for a flag.
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
  std::vector<std::string> positionals_;
};

}  // namespace zelidx

#endif  // ZELIDX_COMMAND_LINE_H
