// A line on standard error that rewrites itself while long work runs: shown
// only on a terminal, only after the work has run for a while, and wiped
// before anything else is written there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "messages.h"

namespace tarvik::cli {

class ProgressLine {
 public:
  // Builds the line's fields from the seconds since the start; called on
  // the line's own thread, so it reads only what another thread may be
  // writing safely.
  using Describe = std::function<text::ProgressFields(double seconds)>;

  // Nothing is drawn when `enabled` is false or standard error is no
  // terminal; else `describe` is drawn every quarter second from `delay` on.
  ProgressLine(bool enabled, Describe describe, std::chrono::milliseconds delay = std::chrono::seconds(1));
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Wipes the line and draws no more.
  void Stop();
  // Writes `text` and a line break to standard error, above the line.
  void Print(const std::string& text);

  // Seconds since the line was made.
  double Elapsed() const;

 private:
  void Run(std::chrono::milliseconds delay);
  void Wipe();  // with mutex_ held

  Describe describe_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool shown_ = false;
  std::thread thread_;
};

// "1:05", "12:00:03": a duration for a person.
std::string Duration(double seconds);

// The fields, two spaces apart, that fit in `columns` terminal cells: the
// field of the highest rank goes first until the rest fit, so a number is
// never cut. Wide (CJK) characters take two cells.
std::string FittedLine(const text::ProgressFields& fields, int columns);

}  // namespace tarvik::cli
