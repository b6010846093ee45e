// SPDX-License-Identifier: MIT
// Option parsing of the zelidx commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelidx/command_line.h"

namespace {

using zelidx::Arguments;
using zelidx::OptionSpec;
using zelidx::UsageError;
using Strings = std::vector<std::string>;

// Each entry gives the long name, the short letter or 0 for none, and whether a value follows. The
// '0' of null is the digit, so -0 is an option.
constexpr OptionSpec kOptions[] = {
    {"output", 'o', true}, {"count", 0, false},  {"limit", 0, true},
    {"quiet", 'q', false}, {"null", '0', false}, {"help", 'h', false},
};

TEST(Arguments, SortsOptionsFromTheRest) {
  // The word -dog is not made of known options, but it comes after the positional index and so is
  // kept as a positional itself. After -- even --cat is one.
  const Arguments args({"-o", "out", "index", "--limit=3", "-dog", "--count", "--", "--cat"},
                       kOptions);
  EXPECT_EQ(args.Value("output"), "out");
  EXPECT_EQ(args.Number("limit", 10, 0, 100), 3);
  EXPECT_TRUE(args.Has("count"));
  EXPECT_FALSE(args.Has("help"));
  EXPECT_EQ(args.Positionals(), (Strings{"index", "-dog", "--cat"}));
}

TEST(Arguments, TakesShortOptionsAnywhereBeforeTheEnd) {
  // A value may be joined to its letter, as in -ofile, and letters without values may be grouped,
  // as in -qh. A lone - is a positional.
  const Arguments args({"dir", "-ofile", "-qh", "-", "-dog", "-q0x", "--", "-q"}, kOptions);
  EXPECT_EQ(args.Value("output"), "file");
  EXPECT_TRUE(args.Has("quiet"));
  EXPECT_TRUE(args.Has("help"));
  EXPECT_FALSE(args.Has("null"));  // -q0x is not made of options: a term
  EXPECT_EQ(args.Positionals(), (Strings{"dir", "-", "-dog", "-q0x", "-q"}));
  EXPECT_EQ(Arguments({"index", "-o", "x"}, kOptions).Value("output"), "x");
  EXPECT_TRUE(Arguments({"-0"}, kOptions).Has("null"));
}

TEST(Arguments, TakesTheLastValueAndTheFallback) {
  const Arguments args({"--limit", "4", "--limit", "5"}, kOptions);
  EXPECT_EQ(args.Number("limit", 10, 0, 100), 5);
  EXPECT_EQ(Arguments({}, kOptions).Number("limit", 10, 0, 100), 10);
}

TEST(Arguments, RefusesWhatItCannotTake) {
  struct Refusal {
    Strings args;
    const char* message;
  };
  // Unlike -q0x above, -qy is refused: no positional comes before it.
  const Refusal refusals[] = {
      {{"--colour"}, "unknown option --colour"},          {{"-x"}, "unknown option -x"},
      {{"--limit"}, "option --limit needs a value"},      {{"-o"}, "option -o needs a value"},
      {{"--count=yes"}, "option --count takes no value"}, {{"-qy"}, "unknown option -qy"},
      {{"index", "-o"}, "option -o needs a value"},
  };
  for (const Refusal& refusal : refusals) {
    try {
      Arguments(refusal.args, kOptions);
      // Reached only when the constructor accepts the arguments.
      ADD_FAILURE() << refusal.message;
    } catch (const UsageError& error) {
      EXPECT_STREQ(error.what(), refusal.message);
    }
  }
  for (const char* bad : {"", "x", "3x", "-1", "101", "99999999999999999999"}) {
    // The constructor stores the text unchecked, even -1 with its dash; only Number parses it and
    // applies the limits 0 and 100.
    const Arguments args({"--limit", bad}, kOptions);
    EXPECT_THROW(args.Number("limit", 10, 0, 100), UsageError) << bad;
  }
}

}  // namespace
