// SPDX-License-Identifier: MIT
// The progress line of a long command.
//
// The line is shown on the console's error stream, only when that is a
// terminal and only once the command has run for more than a second; it is
// redrawn at most ten times a second, cut to fit the terminal's width, and
// erased by Finish.
//
//     zelidx::Progress progress(console);
//     for (...) progress.Show("indexing: 120 of 4758 files");
//     progress.Finish();
#ifndef ZELIDX_PROGRESS_H
#define ZELIDX_PROGRESS_H

#include <chrono>
#include <string>

#include "zelidx/console.h"

namespace zelidx {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Progress(Console& console) : console_(console) {}
  ~Progress() { Finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The seconds since the progress began.
  double Seconds() const;

  // Whether Show would draw now; lets a caller skip building the line.
  bool Due() const;

  // Draws line in place of the previous one, if due.
  void Show(const std::string& line);

  // Erases the line, if one was drawn.
  void Finish();

 private:
  Console& console_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastShown_{};
  std::size_t shownWidth_ = 0;  // 0 while no line is shown
};

}  // namespace zelidx

#endif  // ZELIDX_PROGRESS_H
