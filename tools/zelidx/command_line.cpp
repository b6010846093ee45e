// SPDX-License-Identifier: MIT
// Option parsing for the commands.
#include "zelidx/command_line.h"

#include <algorithm>
#include <charconv>

namespace zelidx {
namespace {

// Turns a command's argument list into option values and positionals, using the table of options
// the command passes in. The constructor does all the sorting, with helpers that look up long
// names, short names and runs of short letters; the const accessors then read only what it stored.
// Options are looked up by long name afterwards, however they were spelled, and the pointers the
// helpers return point into the caller's table.
const OptionSpec* FindLong(std::span<const OptionSpec> options, std::string_view name) {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [&](const OptionSpec& option) { return option.name == name; });
  return found == options.end() ? nullptr : &*found;
}

// A shortName of 0 marks an option without a short form, so it is ruled out before the letters are
// compared.
const OptionSpec* FindShort(std::span<const OptionSpec> options, char name) {
  const auto found = std::find_if(options.begin(), options.end(), [&](const OptionSpec& option) {
    return option.shortName != 0 && option.shortName == name;
  });
  return found == options.end() ? nullptr : &*found;
}

// The options that a short-option argument such as "-q0" or "-oFILE"
// stands for: flags, or one option that takes the rest as its value; or
// nothing when its letters are not such options.
std::optional<std::vector<const OptionSpec*>> ShortCluster(std::span<const OptionSpec> options,
                                                           std::string_view arg) {
  std::vector<const OptionSpec*> cluster;
  for (std::size_t i = 1; i < arg.size(); ++i) {
    const OptionSpec* option = FindShort(options, arg[i]);
    if (option == nullptr) return std::nullopt;
    // An option with a value counts only as the first letter: "-oFILE" yields o alone, the rest
    // being its value, while "-qoFILE" is no cluster at all.
    if (option->takesValue) {
      if (i > 1) return std::nullopt;
      return std::vector<const OptionSpec*>{option};
    }
    cluster.push_back(option);
  }
  return cluster;
}

}  // namespace

Arguments::Arguments(const std::vector<std::string>& args, std::span<const OptionSpec> options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the value of option, written as spelling, from the rest of the
    // argument if there is one, else from the next argument.
    const auto take = [&](const OptionSpec& option, const std::string& spelling,
                          std::optional<std::string> attached) {
      std::string value;
      if (option.takesValue) {
        if (attached) {
          value = *attached;
        } else if (i + 1 < args.size()) {
          // Advancing i consumes the next argument whatever it looks like, so "--limit --count"
          // gives limit the value "--count".
          value = args[++i];
        } else {
          throw UsageError("option " + spelling + " needs a value");
        }
      } else if (attached) {
        throw UsageError("option " + spelling + " takes no value");
      }
      // A flag stores "" so that Has finds it, and every entry holds at least one value, which
      // Value relies on.
      values_[std::string(option.name)].push_back(value);
    };
    // "-" has to be caught here: ShortCluster would return an empty cluster for it and the
    // argument would vanish.
    if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
      positionals_.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg.starts_with("--")) {
      // The first '=' splits, so "--exclude=a=b" gives "a=b", and "--exclude=" gives an empty
      // value rather than taking the next argument.
      const std::size_t equals = arg.find('=');
      const std::string spelling = arg.substr(0, equals);
      const OptionSpec* option = FindLong(options, std::string_view(spelling).substr(2));
      if (option == nullptr) throw UsageError("unknown option " + spelling);
      take(*option, spelling,
           equals == std::string::npos ? std::nullopt : std::optional(arg.substr(equals + 1)));
    } else if (const std::optional<std::vector<const OptionSpec*>> cluster =
                   ShortCluster(options, arg)) {
      for (const OptionSpec* option : *cluster)
        take(*option, std::string("-") + option->shortName,
             option->takesValue && arg.size() > 2 ? std::optional(arg.substr(2)) : std::nullopt);
    } else if (positionals_.empty()) {
      throw UsageError("unknown option " + arg);
    } else {
      // After a first positional, "-dog" is kept as a term, unless ShortCluster accepted it above.
      positionals_.push_back(arg);
    }
  }
}

bool Arguments::Has(std::string_view name) const { return values_.find(name) != values_.end(); }

std::optional<std::string> Arguments::Value(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  // The last value wins: "--limit 5 --limit 9" gives "9".
  return found->second.back();
}

std::vector<std::string> Arguments::Values(std::string_view name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? std::vector<std::string>() : found->second;
}

std::int64_t Arguments::Number(std::string_view name, std::int64_t fallback, std::int64_t minimum,
                               std::int64_t maximum) const {
  const std::optional<std::string> text = Value(name);
  // The fallback is returned as it is, without a check against the range.
  if (!text) return fallback;
  std::int64_t number = 0;
  const char* end = text->data() + text->size();
  // from_chars reports overflow through error and stops at the first character that is no digit,
  // so "12x" leaves stop short of end and is refused.
  const auto [stop, error] = std::from_chars(text->data(), end, number);
  if (text->empty() || error != std::errc() || stop != end || number < minimum || number > maximum)
    throw UsageError("option --" + std::string(name) + " needs a whole number from " +
                     std::to_string(minimum) + " to " + std::to_string(maximum) + ", not '" +
                     *text + "'");
  return number;
}

}  // namespace zelidx
