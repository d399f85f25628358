// What the three commands share: one page, with its progress line, or a
// whole folder; failures and signals turned into the exit status.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "commands.h"
#include "language.h"
#include "messages.h"
#include "progress_line.h"
#include "site_walk.h"
#include "stop_signals.h"
#include "wake_signals.h"

namespace tarvik::cli {

namespace {

constexpr double kMegabyte = 1e6;

// "37%  512.3 MB/s  0:02 left", or bytes and rate while the size is unknown.
std::string DescribePage(const Progress& progress, double seconds) {
  double fraction = progress.Fraction();
  if (fraction < 0) {
    double megabytes = static_cast<double>(progress.read()) / kMegabyte;
    return text::StreamProgress(megabytes, seconds > 0 ? megabytes / seconds : 0);
  }
  double rate = seconds > 0 ? fraction * static_cast<double>(progress.source_size()) / kMegabyte / seconds : 0;
  double left = fraction > 0 ? seconds * (1 - fraction) / fraction : -1;
  return text::PageProgress(Localized, fraction, rate, left < 0 ? std::string() : Duration(left));
}

int RunOnePage(const Invocation& invocation, const PageOperation& operation) {
  CancelFlag cancel = 0;
  CatchStopSignals(&cancel);
  Progress progress;
  Options options = OptionsFor(invocation);
  options.dash_is_stdio = true;
  options.cancel = &cancel;
  options.progress = &progress;
  ByteSource in;
  ByteSink out;
  ProgressLine line(!invocation.quiet, [&](double seconds) { return DescribePage(progress, seconds); });
  // A reader that closes the output pipe ends the run by SIGPIPE, quietly,
  // as it ends cat: every file of ours is unnamed, so nothing stays behind.
  // Where SIGPIPE was ignored the write fails with EPIPE instead; the end is
  // the same.
  Result result = operation(in, out, invocation.source, invocation.destination, options);
  StopWaking();
  line.Stop();
  if (result.where == FailedAt::kDestination && result.error == EPIPE) DieOfSignal(SIGPIPE);

  if (!result.ok()) {
    std::fprintf(stderr, "tarvik: %s\n", text::FailureLine(Localized, result).c_str());
  } else if (result.cut_at >= 0) {
    std::fprintf(stderr, "tarvik: %s\n", text::CutWarning(Localized, result.cut_at).c_str());
  }
  // Everything is cleaned up; end the way the signal would have.
  if (int sig = CaughtSignal(); sig != 0) DieOfSignal(sig);
  return result.ok() ? 0 : 1;
}

}  // namespace

Options OptionsFor(const Invocation& invocation) {
  Options options;
  options.charset = invocation.charset;
  options.crlf = invocation.crlf;
  options.keep_doctype = invocation.keep_doctype;
  options.keep_pre = invocation.keep_pre;
  return options;
}

int RunPageCommand(const Invocation& invocation, const PageOperation& operation) {
  struct stat st;
  bool folder = invocation.source != "-" && ::stat(invocation.source.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return folder ? RunSite(invocation, operation) : RunOnePage(invocation, operation);
}

}  // namespace tarvik::cli
