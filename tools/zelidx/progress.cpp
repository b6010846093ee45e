// SPDX-License-Identifier: MIT
// Drawing with a carriage return and padding over the previous line.
#include "zelidx/progress.h"

namespace zelidx {
namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

double Progress::Seconds() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

bool Progress::Due() const {
  if (!console_.errIsTerminal) return false;
  const Clock::time_point now = Clock::now();
  return now - start_ > kQuietStart && now - lastShown_ >= kRedrawInterval;
}

void Progress::Show(const std::string& line) {
  if (!Due()) return;
  lastShown_ = Clock::now();
  const std::size_t padding = shownWidth_ > line.size() ? shownWidth_ - line.size() : 0;
  console_.err << '\r' << line << std::string(padding, ' ') << std::flush;
  shownWidth_ = line.size();
}

void Progress::Finish() {
  if (shownWidth_ == 0) return;
  console_.err << '\r' << std::string(shownWidth_, ' ') << '\r' << std::flush;
  shownWidth_ = 0;
}

}  // namespace zelidx
