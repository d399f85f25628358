#include "site_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "destination.h"
#include "language.h"
#include "messages.h"
#include "progress_line.h"
#include "stop_signals.h"
#include "wake_signals.h"

namespace tarvik::cli {

namespace {

constexpr double kMegabyte = 1e6;

enum class Kind { kFolder, kPage, kFile, kLink, kSpecial };

struct Entry {
  std::string path;  // relative to the site's root; empty for the root
  Kind kind;
  std::int64_t size;
  mode_t mode;
};

std::string Joined(const std::string& folder, const std::string& relative) {
  if (relative.empty()) return folder;
  if (!folder.empty() && folder.back() == '/') return folder + relative;
  return folder + "/" + relative;
}

bool IsPageName(const std::string& name) {
  auto ends_with = [&name](std::string_view suffix) {
    if (name.size() <= suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
      char c = name[name.size() - suffix.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != suffix[i]) return false;
    }
    return true;
  };
  return ends_with(".html") || ends_with(".htm");
}

Kind KindOf(const struct stat& st, const std::string& name) {
  if (S_ISDIR(st.st_mode)) return Kind::kFolder;
  if (S_ISLNK(st.st_mode)) return Kind::kLink;
  if (!S_ISREG(st.st_mode)) return Kind::kSpecial;
  return IsPageName(name) ? Kind::kPage : Kind::kFile;
}

// Everything under `root`, folders before what they hold, names sorted so
// that two runs go the same way. Links are listed, never followed.
// `unreadable` gets the folders that could not be listed.
std::vector<Entry> Scan(const std::string& root, std::vector<Result>& unreadable, const CancelFlag& cancel) {
  std::vector<Entry> entries;
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) {
    unreadable.push_back({FailedAt::kSource, root, errno});
    return entries;
  }
  entries.push_back({"", Kind::kFolder, 0, st.st_mode});
  for (std::size_t at = 0; at < entries.size() && !Cancelled(&cancel); ++at) {
    if (entries[at].kind != Kind::kFolder) continue;
    const std::string folder = entries[at].path;
    const std::string full = Joined(root, folder);
    int fd = ::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.empty() ? 0 : O_NOFOLLOW));
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      unreadable.push_back({FailedAt::kSource, full, errno});
      if (fd >= 0) ::close(fd);
      continue;
    }
    std::vector<Entry> found;
    errno = 0;
    while (dirent* d = ::readdir(dir)) {
      std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        unreadable.push_back({FailedAt::kSource, Joined(full, name), errno});
        continue;
      }
      found.push_back({folder.empty() ? name : folder + "/" + name, KindOf(st, name), st.st_size, st.st_mode});
    }
    if (errno != 0) unreadable.push_back({FailedAt::kSource, full, errno});
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    entries.insert(entries.end(), found.begin(), found.end());
  }
  return entries;
}

// `path` with every link resolved, also when its last parts do not exist
// yet; empty when that cannot be worked out.
std::string Resolved(const std::string& path) {
  std::string existing = path, rest;
  while (true) {
    if (char* real = ::realpath(existing.c_str(), nullptr)) {
      std::string out = real;
      std::free(real);
      if (rest.empty()) return out;
      if (out != "/") out += '/';
      out += rest;
      return out;
    }
    if (errno != ENOENT) return {};
    std::size_t slash = existing.find_last_not_of('/');
    slash = slash == std::string::npos ? std::string::npos : existing.rfind('/', slash);
    std::string last = existing.substr(slash == std::string::npos ? 0 : slash + 1);
    while (!last.empty() && last.back() == '/') last.pop_back();
    if (last == ".." || last == ".") return {};  // a missing folder has no parent to go back to
    if (!rest.empty()) last += '/';
    rest = last.append(rest);
    if (slash == std::string::npos) {
      existing.assign(1, '.');
    } else {
      existing = existing.substr(0, slash);
      if (existing.empty()) existing.assign(1, '/');
    }
  }
}

// Whether the folder `inner` is `outer` or lies inside it: by name, and by
// identity for every folder on the way up (a bind mount shows one folder
// under two names).
bool Inside(const std::string& inner, const std::string& outer) {
  if (inner == outer || outer == "/") return true;
  if (inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/') return true;
  struct stat o;
  if (::stat(outer.c_str(), &o) != 0) return false;
  std::string at = inner;
  while (true) {
    struct stat st;
    if (::stat(at.c_str(), &st) == 0 && st.st_dev == o.st_dev && st.st_ino == o.st_ino) return true;
    if (at == "/" || at.empty()) return false;
    std::size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
}

// Counters that the workers add to and the progress line reads.
struct Tally {
  std::atomic<std::int64_t> files_done{0};
  std::atomic<std::int64_t> bytes_done{0};
  std::atomic<std::int64_t> pages{0};
  std::atomic<std::int64_t> copied{0};
  std::atomic<std::int64_t> skipped{0};
  std::atomic<std::int64_t> failed{0};
  std::atomic<std::int64_t> bytes_out{0};
};

// The link `source` made again at `destination`, pointing where it points;
// whatever held that name before is replaced at once.
Result CopyLink(const std::string& source, const std::string& destination, std::int64_t size) {
  std::string target(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)) + 1, '\0');
  while (true) {
    ssize_t n = ::readlink(source.c_str(), target.data(), target.size());
    if (n < 0) return {FailedAt::kSource, source, errno};
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  std::size_t slash = destination.rfind('/');
  std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
  std::random_device random;
  for (int tries = 0; tries < 100; ++tries) {
    std::string staged = folder + "." + name + ".tarvik-" + std::to_string(random() % 1000000000u);
    if (::symlink(target.c_str(), staged.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return {FailedAt::kDestination, destination, errno};
    }
    if (::rename(staged.c_str(), destination.c_str()) != 0) {
      int error = errno;
      ::unlink(staged.c_str());
      return {FailedAt::kDestination, destination, error};
    }
    return {};
  }
  return {FailedAt::kDestination, destination, EEXIST};
}

// Makes `path` and its missing parents, as mkdir -p does.
bool MakeFolders(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  std::size_t slash = path.find_last_not_of('/');
  slash = slash == std::string::npos ? std::string::npos : path.rfind('/', slash);
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), 0777)) return false;
  return ::mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

int CoresAvailable() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void Say(ProgressLine& line, const std::string& message) { line.Print("tarvik: " + message); }

}  // namespace

bool FoldersOverlap(const std::string& source, const std::string& destination) {
  std::string src = Resolved(source), dst = Resolved(destination);
  // What cannot be resolved cannot be shown apart: refuse rather than risk it.
  if (src.empty() || dst.empty()) return true;
  return Inside(dst, src) || Inside(src, dst);
}

int RunSite(const Invocation& invocation, const PageOperation& operation) {
  const std::string& source = invocation.source;
  const std::string& destination = invocation.destination;
  auto refuse = [](const std::string& message) {
    std::fprintf(stderr, "tarvik: %s\n", message.c_str());
    return 1;
  };
  struct stat st;
  if (destination == "-" || (::stat(destination.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)))
    return refuse(text::FolderToStream(Localized, source));
  if (FoldersOverlap(source, destination)) return refuse(text::FoldersOverlap(Localized, source, destination));

  CancelFlag cancel = 0;
  CatchStopSignals(&cancel);
  Tally tally;
  std::vector<Result> unreadable;
  std::vector<Entry> entries = Scan(source, unreadable, cancel);
  std::int64_t files = 0, bytes = 0;
  for (const Entry& e : entries) {
    if (e.kind == Kind::kFolder) continue;
    ++files;
    if (e.kind != Kind::kLink) bytes += e.size;
  }

  ProgressLine line(!invocation.quiet, [&](double seconds) {
    double done = static_cast<double>(tally.bytes_done.load(std::memory_order_relaxed));
    double rate = seconds > 0 ? done / kMegabyte / seconds : 0;
    double left = done > 0 ? seconds * (static_cast<double>(bytes) - done) / done : -1;
    return text::SiteProgress(Localized, tally.files_done.load(std::memory_order_relaxed), files, done / kMegabyte,
                              static_cast<double>(bytes) / kMegabyte, rate,
                              left < 0 ? std::string() : Duration(left));
  });
  for (const Result& r : unreadable) {
    line.Print("tarvik: " + text::FailureLine(Localized, r));
    tally.failed.fetch_add(1);
  }

  // The folders first, in order, so the workers only make files. A folder
  // that cannot be made takes what it would have held with it.
  std::vector<std::string> lost_folders;
  for (const Entry& e : entries) {
    if (e.kind != Kind::kFolder || Cancelled(&cancel)) continue;
    std::string made = Joined(destination, e.path);
    if (!MakeFolders(made, (e.mode & 07777) | S_IRWXU)) {
      line.Print("tarvik: " + text::FailureLine(Localized, {FailedAt::kDestination, made, errno}));
      lost_folders.push_back(e.path + "/");
      tally.failed.fetch_add(1);
    }
  }
  auto lost = [&lost_folders](const std::string& path) {
    for (const std::string& folder : lost_folders)
      if (folder == "/" || path.compare(0, folder.size(), folder) == 0) return true;
    return false;
  };

  std::atomic<std::size_t> next{0};
  auto work = [&] {
    ByteSource in;
    ByteSink out;
    while (!Cancelled(&cancel)) {
      std::size_t at = next.fetch_add(1);
      if (at >= entries.size()) break;
      const Entry& e = entries[at];
      if (e.kind == Kind::kFolder) continue;
      const std::string from = Joined(source, e.path), to = Joined(destination, e.path);
      Result result;
      Options options = OptionsFor(invocation);
      options.cancel = &cancel;
      options.new_file_mode = e.mode & 0777;
      options.flush_each = false;
      if (lost(e.path)) {
        tally.failed.fetch_add(1);
      } else if (e.kind == Kind::kSpecial) {
        if (!invocation.quiet) Say(line, text::SkippedSpecial(Localized, from));
        tally.skipped.fetch_add(1);
      } else {
        result = e.kind == Kind::kPage   ? operation(in, out, from, to, options)
                 : e.kind == Kind::kFile ? CopyFile(in, out, from, to, options)
                                         : CopyLink(from, to, e.size);
        if (result.where == FailedAt::kCancelled) break;
        if (!result.ok()) {
          line.Print("tarvik: " + text::FailureLine(Localized, result));
          tally.failed.fetch_add(1);
        } else {
          (e.kind == Kind::kPage ? tally.pages : tally.copied).fetch_add(1);
          struct stat st;
          if (e.kind == Kind::kFile) {
            tally.bytes_out.fetch_add(e.size);
          } else if (e.kind == Kind::kPage && ::stat(to.c_str(), &st) == 0) {
            tally.bytes_out.fetch_add(st.st_size);
          }
          if (result.cut_at >= 0)
            Say(line, text::TerminalName(from) + ": " + text::CutWarning(Localized, result.cut_at));
        }
      }
      tally.files_done.fetch_add(1, std::memory_order_relaxed);
      if (e.kind != Kind::kLink) tally.bytes_done.fetch_add(e.size, std::memory_order_relaxed);
    }
  };
  int jobs = invocation.jobs > 0 ? invocation.jobs : CoresAvailable();
  std::vector<std::thread> workers;
  for (int i = 1; i < jobs; ++i) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  StopWaking();

  // The results were named without waiting for the disk; wait for it once,
  // for all of them, before saying they are done.
  if (int fd = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    if (::syncfs(fd) != 0) {
      line.Print("tarvik: " + text::FailureLine(Localized, {FailedAt::kDestination, destination, errno}));
      tally.failed.fetch_add(1);
    }
    ::close(fd);
  }
  double seconds = line.Elapsed();
  line.Stop();
  if (int sig = CaughtSignal(); sig != 0) DieOfSignal(sig);
  if (!invocation.quiet) {
    std::fprintf(stderr, "tarvik: %s\n",
                 text::SiteSummary(Localized, tally.pages, tally.copied, tally.skipped, tally.failed,
                                   static_cast<double>(bytes) / kMegabyte,
                                   static_cast<double>(tally.bytes_out) / kMegabyte, seconds)
                     .c_str());
  }
  return tally.failed > 0 ? 1 : 0;
}

}  // namespace tarvik::cli
