// SPDX-License-Identifier: MIT
// The manual page of zelidx, made from its help texts, so that the page
// and --help never disagree. The build writes it as zelidx.1 and installs
// it with the tool.
//
//     std::cout << zelidx::ManualPage("1.0.0");   // roff, for man -l
#ifndef ZELIDX_MANUAL_PAGE_H
#define ZELIDX_MANUAL_PAGE_H

#include <string>
#include <string_view>

namespace zelidx {

// The page in the man macros of roff, for the given version.
std::string ManualPage(std::string_view version);

// text as roff shows it literally: backslashes escaped, and a line that
// begins with '.' or '\'' protected from being read as a request.
std::string RoffLiteral(std::string_view text);

}  // namespace zelidx

#endif  // ZELIDX_MANUAL_PAGE_H
