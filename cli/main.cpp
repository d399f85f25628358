// tarvik: compress or encrypt an HTML page from the shell.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "operations.h"

namespace {

tarvik::CancelFlag g_cancel = 0;
volatile std::sig_atomic_t g_signal = 0;

// Stops the running pass at its next buffer; it then cleans up after itself.
void OnSignal(int sig) {
  g_signal = sig;
  g_cancel = 1;
}

void InstallHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe becomes a write error we report
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  using namespace tarvik;
  cli::ParseResult parsed = cli::Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::fprintf(stderr, "tarvik: %s\n用 tarvik --help 查看用法。\n", parsed.error.c_str());
    return 2;
  }
  const cli::Invocation& inv = parsed.invocation;
  switch (inv.command) {
    case cli::Command::kHelp:
      std::fputs(cli::kUsage, stdout);
      return 0;
    case cli::Command::kVersion:
      std::printf("tarvik %s\n", TARVIK_VERSION);
      return 0;
    default:
      break;
  }

  InstallHandlers();
  Options options;
  options.charset = inv.charset;
  options.dash_is_stdio = true;
  options.cancel = &g_cancel;
  ByteSource in;
  ByteSink out;
  Result result = inv.command == cli::Command::kCompress
                      ? CompressFile(in, out, inv.source, inv.destination, options)
                      : EncryptPlan(in, out, inv.source, inv.destination, inv.level, options);
  if (result.ok()) return 0;

  std::string line = FailureHeadline(result.where);
  if (!result.path.empty()) line += " " + result.path;
  if (result.error != 0) line += (result.path.empty() ? " " : ": ") + result.reason();
  std::fprintf(stderr, "tarvik: %s\n", line.c_str());
  if (g_signal != 0) {
    // Everything is cleaned up; end the way the signal would have.
    std::signal(g_signal, SIG_DFL);
    std::raise(g_signal);
  }
  return 1;
}
