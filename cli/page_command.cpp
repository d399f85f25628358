// What the three commands share: where each SRC goes, the way cp has it;
// one page, with its progress line, or a whole folder; failures and signals
// turned into the exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>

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
text::ProgressFields DescribePage(const Progress& progress, double seconds) {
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

bool IsFolder(const std::string& path) {
  struct stat st;
  return path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A symbolic link that another user (not root) made: it could lead into any
// folder we may write, so it is not followed into one, as the destination
// refuses such a link to a file.
bool ForeignLink(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() && st.st_uid != 0;
}

int RefuseForeignLink(const std::string& path) {
  std::fprintf(stderr, "tarvik: %s\n", text::FailureLine(Localized, {FailedAt::kForeignLink, path, 0}).c_str());
  return 1;
}

// The name a source takes in a folder: its last part, as cp gives it, or for
// "." and ".." the name of the folder they stand for. Empty for standard
// input and for the root.
std::string NameOf(const std::string& source) {
  if (source == "-") return {};
  std::string path = source;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string name = path.substr(path.rfind('/') + 1);
  if (name != "." && name != "..") return name;
  char* real = ::realpath(source.c_str(), nullptr);
  if (real == nullptr) return {};
  path = real;
  std::free(real);
  return path.substr(path.rfind('/') + 1);
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// One source into `destination`: a folder's site mirrored there, a page
// written there.
int RunOne(const Invocation& invocation, const std::string& source, const std::string& destination,
           const PageOperation& operation) {
  Invocation one = invocation;
  one.source = source;
  one.destination = destination;
  return IsFolder(source) ? RunSite(one, operation) : RunOnePage(one, operation);
}

}  // namespace

Options OptionsFor(const Invocation& invocation) {
  Options options;
  options.charset = invocation.charset;
  options.crlf = invocation.crlf;
  options.layers = invocation.layers;
  options.keep_doctype = invocation.keep_doctype;
  options.keep_pre = invocation.keep_pre;
  return options;
}

int RunPageCommand(const Invocation& invocation, const PageOperation& operation) {
  const std::string& destination = invocation.destination;
  if (invocation.sources.size() <= 1) {
    // A page into an existing folder takes its own name there (standard
    // input has none: refused as a folder); a folder's site goes into DST
    // itself, which need not exist. Either way DST is a folder, which a
    // link another user made must not choose.
    const std::string& source = invocation.source;
    const bool site = IsFolder(source);
    std::string name = !site && IsFolder(destination) ? NameOf(source) : std::string();
    if ((site || !name.empty()) && ForeignLink(destination)) return RefuseForeignLink(destination);
    return RunOne(invocation, source, name.empty() ? destination : Joined(destination, name), operation);
  }

  if (!IsFolder(destination)) {
    std::fprintf(stderr, "tarvik: %s\n%s\n", text::SeveralNeedFolder(Localized, destination).c_str(),
                 text::SeeHelp(Localized));
    return 2;
  }
  if (ForeignLink(destination)) return RefuseForeignLink(destination);
  // Each source on its own, the others going on after a failure; a stop
  // signal ends them all.
  int status = 0;
  std::set<std::string> names;
  for (const std::string& source : invocation.sources) {
    if (int sig = CaughtSignal(); sig != 0) DieOfSignal(sig);
    std::string name = NameOf(source);
    std::string target = Joined(destination, name);
    // Two sources of one name would leave only the last one's result.
    if (!names.insert(name).second) {
      std::fprintf(stderr, "tarvik: %s\n", text::NameTaken(Localized, target, source).c_str());
      status = 1;
      continue;
    }
    if (RunOne(invocation, source, target, operation) != 0) status = 1;
  }
  return status;
}

}  // namespace tarvik::cli
