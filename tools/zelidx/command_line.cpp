// SPDX-License-Identifier: MIT
// Option parsing for the commands.
#include "zelidx/command_line.h"

#include <algorithm>
#include <charconv>

namespace zelidx {
namespace {

const OptionSpec* FindLong(std::span<const OptionSpec> options, std::string_view name) {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [&](const OptionSpec& option) { return option.name == name; });
  return found == options.end() ? nullptr : &*found;
}

const OptionSpec* FindShort(std::span<const OptionSpec> options, char name) {
  const auto found = std::find_if(options.begin(), options.end(), [&](const OptionSpec& option) {
    return option.shortName != 0 && option.shortName == name;
  });
  return found == options.end() ? nullptr : &*found;
}

}  // namespace

Arguments::Arguments(const std::vector<std::string>& args, std::span<const OptionSpec> options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const OptionSpec* option = nullptr;
    std::optional<std::string> inlineValue;
    std::string spelling;
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      spelling = arg.substr(0, equals);
      option = FindLong(options, std::string_view(spelling).substr(2));
      if (option == nullptr) throw UsageError("unknown option " + spelling);
      if (equals != std::string::npos) inlineValue = arg.substr(equals + 1);
    } else if (!optionsEnded && positionals_.empty() && arg.size() == 2 && arg[0] == '-' &&
               arg[1] != '-') {
      spelling = arg;
      option = FindShort(options, arg[1]);
      if (option == nullptr) throw UsageError("unknown option " + spelling);
    } else {
      positionals_.push_back(arg);
      continue;
    }
    std::string value;
    if (option->takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        throw UsageError("option " + spelling + " needs a value");
      }
    } else if (inlineValue) {
      throw UsageError("option " + spelling + " takes no value");
    }
    values_[std::string(option->name)] = value;
  }
}

bool Arguments::Has(std::string_view name) const { return values_.find(name) != values_.end(); }

std::optional<std::string> Arguments::Value(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::int64_t Arguments::Number(std::string_view name, std::int64_t fallback, std::int64_t minimum,
                               std::int64_t maximum) const {
  const std::optional<std::string> text = Value(name);
  if (!text) return fallback;
  std::int64_t number = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, number);
  if (text->empty() || error != std::errc() || stop != end || number < minimum || number > maximum)
    throw UsageError("option --" + std::string(name) + " needs a whole number from " +
                     std::to_string(minimum) + " to " + std::to_string(maximum) + ", not '" +
                     *text + "'");
  return number;
}

}  // namespace zelidx
