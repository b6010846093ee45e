// SPDX-License-Identifier: MIT
// Drawing with a carriage return and padding over the previous line.
#include "zelidx/progress.h"

#include <string_view>

namespace zelidx {
namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// The width of a terminal that does not say.
constexpr std::size_t kAssumedColumns = 80;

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
  // One column stays free: a line that fills the terminal would wrap, and
  // each redraw would leave a stale line behind.
  const std::size_t columns = console_.errColumns != 0 ? console_.errColumns : kAssumedColumns;
  const std::string_view shown = std::string_view(line).substr(0, columns - 1);
  const std::size_t padding = shownWidth_ > shown.size() ? shownWidth_ - shown.size() : 0;
  console_.err << '\r' << shown << std::string(padding, ' ') << std::flush;
  shownWidth_ = shown.size();
}

void Progress::Finish() {
  if (shownWidth_ == 0) return;
  console_.err << '\r' << std::string(shownWidth_, ' ') << '\r' << std::flush;
  shownWidth_ = 0;
}

}  // namespace zelidx
