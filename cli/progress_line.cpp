/*
 * Draws a status line on standard error that rewrites itself from a background thread. The
 * constructor starts Run only when the line is enabled and standard error is a terminal. Run waits
 * out the delay, then every 250 ms asks describe_ for fields, fits them to the terminal width and
 * redraws. mutex_ guards stop_ and shown_, so Print and Stop wipe the line before writing. Stop
 * wakes and joins the thread, and the destructor calls it.
 */
#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <numeric>
#include <vector>

namespace tarvik::cli {

namespace {

// Between two fields.
constexpr char kGap[] = "  ";
constexpr int kGapCells = 2;

// The terminal cells `text` takes. Text the locale cannot decode counts a
// cell a byte.
int Cells(const std::string& text) {
  std::mbstate_t state{};
  int cells = 0;
  for (std::size_t at = 0; at < text.size();) {
    wchar_t wc;
    std::size_t n = std::mbrtowc(&wc, text.data() + at, text.size() - at, &state);
    // Invalid, incomplete or null input counts as one byte and one cell, and the state is reset.
    // Advancing by 1 also keeps a null byte (n == 0) from looping forever.
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      n = 1;
      state = std::mbstate_t{};
      ++cells;
    } else {
      // wcwidth gives -1 for unprintable characters, which is clamped to 0.
      cells += std::max(::wcwidth(wc), 0);
    }
    at += n;
  }
  return cells;
}

int TerminalColumns() {
  winsize size{};
  // Falls back to 80 when the ioctl fails or reports a width of 0.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string Duration(double seconds) {
  // Rounds to the nearest second: 3725.4 becomes 3725, shown as "1:02:05".
  long s = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

std::string FittedLine(const text::ProgressFields& fields, int columns) {
  // The most important fields that fit, taken in the order of their rank.
  std::vector<std::size_t> by_rank(fields.size());
  std::iota(by_rank.begin(), by_rank.end(), 0);
  std::stable_sort(by_rank.begin(), by_rank.end(),
                   [&fields](std::size_t a, std::size_t b) { return fields[a].rank < fields[b].rank; });
  std::vector<bool> shown(fields.size(), false);
  // Starts at -2 so the first field pays no gap: fields of 5 and 6 cells need 5+2+6=13.
  int used = -kGapCells;
  for (std::size_t i : by_rank) {
    used += kGapCells + Cells(fields[i].text);
    // The first field that misses ends the fitting, so a shorter field ranked below it is never
    // tried.
    if (used > columns) break;
    shown[i] = true;
  }
  // Shown in their own order.
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!shown[i]) continue;
    if (!line.empty()) line += kGap;
    line += fields[i].text;
  }
  return line;
}

ProgressLine::ProgressLine(bool enabled, Describe describe, std::chrono::milliseconds delay)
    : describe_(std::move(describe)), start_(std::chrono::steady_clock::now()) {
  if (enabled && ::isatty(STDERR_FILENO)) thread_ = std::thread(&ProgressLine::Run, this, delay);
}

ProgressLine::~ProgressLine() { Stop(); }

double ProgressLine::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressLine::Run(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // True when stop_ was set before the delay ran out, so nothing is ever drawn.
  if (wake_.wait_until(lock, start_ + delay, [this] { return stop_; })) return;
  while (!stop_) {
    // The last column stays free: writing there wraps some terminals.
    std::string line = FittedLine(describe_(Elapsed()), TerminalColumns() - 1);
    // \r returns to column 0 and ESC[K clears what a longer earlier line left behind.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    shown_ = true;
    wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; });
  }
}

void ProgressLine::Wipe() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", stderr);
  shown_ = false;
}

void ProgressLine::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    Wipe();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ProgressLine::Print(const std::string& text) {
  std::lock_guard lock(mutex_);
  Wipe();
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace tarvik::cli
