// SPDX-License-Identifier: MIT
// The help of zelidx and of each of its commands.
#ifndef ZELIDX_HELP_TEXTS_H
#define ZELIDX_HELP_TEXTS_H

#include <string_view>

namespace zelidx {

extern const std::string_view kToolHelp;
extern const std::string_view kBuildHelp;
extern const std::string_view kQueryHelp;
extern const std::string_view kStatsHelp;
extern const std::string_view kDemoHelp;

}  // namespace zelidx

#endif  // ZELIDX_HELP_TEXTS_H
