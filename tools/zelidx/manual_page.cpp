// SPDX-License-Identifier: MIT
// Each help text becomes a section of the page, kept as it is laid out
// (no filling), since the texts are already formatted for a terminal.
#include "zelidx/manual_page.h"

#include "zelidx/help_texts.h"

namespace zelidx {
namespace {

struct PageSection {
  const char* title;
  std::string_view help;
};

const PageSection kSections[] = {
    {"DESCRIPTION", kToolHelp}, {"BUILD", kBuildHelp}, {"QUERY", kQueryHelp},
    {"STATS", kStatsHelp},      {"DEMO", kDemoHelp},
};

}  // namespace

std::string RoffLiteral(std::string_view text) {
  std::string roff;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && (c == '.' || c == '\'')) roff += "\\&";
    if (c == '\\')
      roff += "\\e";
    else if (c == '-')
      roff += "\\-";  // a minus sign, which man shows as the '-' of an option
    else
      roff += c;
    lineStart = c == '\n';
  }
  return roff;
}

std::string ManualPage(std::string_view version) {
  std::string page = ".TH ZELIDX 1 \"\" \"zelidx " + std::string(version) +
                     "\" \"User Commands\"\n"
                     ".SH NAME\n"
                     "zelidx \\- a compressed full-text index: build, query and check it\n";
  for (const PageSection& section : kSections) {
    page += ".SH " + std::string(section.title) + "\n.nf\n";
    page += RoffLiteral(section.help);
    if (!page.ends_with('\n')) page += '\n';
    page += ".fi\n";
  }
  return page;
}

}  // namespace zelidx
