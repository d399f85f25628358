// tarvik: compress or encrypt an HTML page from the shell.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "messages.h"
#include "operations.h"
#include "stop_signals.h"
#include "wake_signals.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  using namespace tarvik;
  cli::ParseResult parsed = cli::Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::fprintf(stderr, "tarvik: %s\n%s\n", text::ToLocale(parsed.error).c_str(),
                 text::ToLocale(text::kSeeHelp).c_str());
    return 2;
  }
  const cli::Invocation& inv = parsed.invocation;
  switch (inv.command) {
    case cli::Command::kHelp:
      std::fputs(text::ToLocale(cli::Usage()).c_str(), stdout);
      return 0;
    case cli::Command::kVersion:
      std::printf("tarvik %s\n", TARVIK_VERSION);
      return 0;
    default:
      break;
  }

  CancelFlag cancel = 0;
  cli::CatchStopSignals(&cancel);
  Options options;
  options.charset = inv.charset;
  options.dash_is_stdio = true;
  options.cancel = &cancel;
  ByteSource in;
  ByteSink out;
  // A reader that closes the output pipe ends the run by SIGPIPE, quietly,
  // as it ends cat: every file of ours is unnamed, so nothing stays behind.
  // Where SIGPIPE was ignored the write fails with EPIPE instead; the end is
  // the same.
  Result result = inv.command == cli::Command::kCompress
                      ? CompressFile(in, out, inv.source, inv.destination, options)
                      : EncryptPlan(in, out, inv.source, inv.destination, inv.level, options);
  cli::StopWaking();
  if (result.where == FailedAt::kDestination && result.error == EPIPE) DieOfSignal(SIGPIPE);

  if (!result.ok()) {
    std::fprintf(stderr, "tarvik: %s\n", text::FailureLine(result).c_str());
  } else if (result.cut_at >= 0) {
    std::fprintf(stderr, "tarvik: %s\n", text::ToLocale(text::CutWarning(result.cut_at)).c_str());
  }
  // Everything is cleaned up; end the way the signal would have.
  if (int sig = cli::CaughtSignal(); sig != 0) DieOfSignal(sig);
  return result.ok() ? 0 : 1;
}
