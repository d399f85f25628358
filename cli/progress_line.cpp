#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cwchar>

namespace tarvik::cli {

namespace {

// The longest start of `text` that fits in `columns` terminal cells. Wide
// (CJK) characters take two cells; text the locale cannot decode is cut by
// bytes.
std::string Fitted(const std::string& text, int columns) {
  std::mbstate_t state{};
  std::size_t at = 0;
  int used = 0;
  while (at < text.size()) {
    wchar_t wc;
    std::size_t n = std::mbrtowc(&wc, text.data() + at, text.size() - at, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      return text.substr(0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(columns)));
    }
    int width = ::wcwidth(wc);
    if (used + (width < 0 ? 0 : width) > columns) break;
    used += width < 0 ? 0 : width;
    at += n == 0 ? 1 : n;
  }
  return text.substr(0, at);
}

int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string Duration(double seconds) {
  long s = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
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
  if (wake_.wait_until(lock, start_ + delay, [this] { return stop_; })) return;
  while (!stop_) {
    // The last column stays free: writing there wraps some terminals.
    std::string line = Fitted(describe_(Elapsed()), TerminalColumns() - 1);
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
