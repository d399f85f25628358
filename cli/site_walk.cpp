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

// The folder an entry's path lies in ("" for the root's own entries), and
// its name there.
std::string FolderPart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NamePart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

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

// Below the two folders the user named, every folder is reached from its
// parent's descriptor and never through a link: one swapped in at any
// moment fails the open (ELOOP or ENOTDIR) instead of leading elsewhere.
// O_PATH where the folder is only a place to open and make names in, which
// needs no permission to read it.
constexpr int kFolderFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder `relative` ("a/b", "" for `root` itself) below the open folder
// `root`, opened with `access` (O_PATH, or O_RDONLY to list it); -1 with
// errno set when it cannot be.
int OpenBelow(int root, const std::string& relative, int access) {
  int fd = ::openat(root, ".", (relative.empty() ? access : O_PATH) | kFolderFlags);
  for (std::size_t from = 0; fd >= 0 && from < relative.size();) {
    std::size_t slash = relative.find('/', from);
    if (slash == std::string::npos) slash = relative.size();
    const std::string name = relative.substr(from, slash - from);
    int next = ::openat(fd, name.c_str(), (slash == relative.size() ? access : O_PATH) | kFolderFlags);
    int error = errno;
    ::close(fd);
    errno = error;
    fd = next;
    from = slash + 1;
  }
  return fd;
}

// One folder below a root, kept open while the entries taken one after
// another lie in it: they come folder by folder.
class FolderAt {
 public:
  explicit FolderAt(int root) : root_(root) {}
  // The open folder, or -1 with errno set.
  int Open(const std::string& relative) {
    if (!fd_ || relative != relative_) {
      fd_.reset(OpenBelow(root_, relative, O_PATH));
      error_ = errno;
      relative_ = relative;
    }
    errno = error_;
    return fd_.get();
  }

 private:
  int root_;
  std::string relative_;
  UniqueFd fd_;
  int error_ = 0;
};

// Everything below the open folder `root`, folders before what they hold,
// names sorted so that two runs go the same way. Links are listed, never
// followed. `unreadable` gets the folders that could not be listed, named
// under `root_path`.
std::vector<Entry> Scan(int root, const std::string& root_path, std::vector<Result>& unreadable,
                        const CancelFlag& cancel) {
  std::vector<Entry> entries;
  struct stat st;
  if (::fstat(root, &st) != 0) {
    unreadable.push_back({FailedAt::kSource, root_path, errno});
    return entries;
  }
  entries.push_back({"", Kind::kFolder, 0, st.st_mode});
  for (std::size_t at = 0; at < entries.size() && !Cancelled(&cancel); ++at) {
    if (entries[at].kind != Kind::kFolder) continue;
    const std::string folder = entries[at].path;
    const std::string full = Joined(root_path, folder);
    int fd = OpenBelow(root, folder, O_RDONLY);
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

// An entry of SRC as it is when opened, which need not be what the listing
// said: a file may have become a link since, or a link a file.
struct Found {
  Kind kind = Kind::kSpecial;  // kPage, kFile, kLink or kSpecial
  UniqueFd file;               // kPage, kFile: open for reading
  struct stat st {};           // kPage, kFile
  std::string target;          // kLink
};

// Opens the entry `name` of the open folder `folder`, listed as `listed`,
// without ever following a link: a regular file is opened, a link read, a
// special file left closed (a FIFO is neither waited on nor read). A folder
// where a file was listed fails with EISDIR: nothing in it was listed.
// False with errno set when the entry cannot be had.
bool OpenEntry(int folder, const std::string& name, Kind listed, Found& found) {
  if (listed == Kind::kSpecial) return true;
  if (listed == Kind::kLink) {
    if (ReadLinkAt(folder, name, found.target)) {
      found.kind = Kind::kLink;
      return true;
    }
    if (errno != EINVAL) return false;  // else it is no longer a link
  }
  found.file.reset(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!found.file) {
    if (errno == ENXIO) return true;  // a socket
    if (errno != ELOOP || !ReadLinkAt(folder, name, found.target)) return false;
    found.kind = Kind::kLink;
    return true;
  }
  if (::fstat(found.file.get(), &found.st) != 0) return false;
  if (S_ISDIR(found.st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (!S_ISREG(found.st.st_mode)) {
    found.file.reset();
    return true;
  }
  // A regular file: reads wait as usual from here on.
  int flags = ::fcntl(found.file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(found.file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
  found.kind = IsPageName(name) ? Kind::kPage : Kind::kFile;
  return true;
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

// Makes `path` and its missing parents, as mkdir -p does: for DST itself,
// which the user named, links and all.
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

// The folder `name` in the open folder `parent` of DST, made where SRC has
// one, and opened (O_PATH). A folder there is kept; a link there is
// replaced, never followed; a file there stays and the folder fails with
// ENOTDIR. -1 with errno set on failure.
int MakeFolderIn(int parent, const std::string& name, mode_t mode) {
  for (int tries = 0; tries < 100; ++tries) {
    int fd = ::openat(parent, name.c_str(), O_PATH | kFolderFlags);
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return -1;
      if (::mkdirat(parent, name.c_str(), mode) != 0 && errno != EEXIST) return -1;
    } else if (S_ISLNK(st.st_mode)) {
      if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
    } else {
      errno = S_ISDIR(st.st_mode) ? error : ENOTDIR;
      return -1;
    }
  }
  errno = ELOOP;  // someone keeps putting a link back
  return -1;
}

int CoresAvailable() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void Say(ProgressLine& line, const std::string& message) { line.Print("tarvik: " + message); }

// One folder run: SRC and DST open, the entries listed, and what the
// workers share.
class SiteRun {
 public:
  SiteRun(const Invocation& invocation, const PageOperation& operation, int source_root, int destination_root,
          const CancelFlag& cancel, Tally& tally, ProgressLine& line)
      : invocation_(invocation),
        operation_(operation),
        source_root_(source_root),
        destination_root_(destination_root),
        cancel_(cancel),
        tally_(tally),
        line_(line) {}

  // Makes DST's folders, in order, so the workers only make files. DST
  // mirrors SRC; a folder that cannot be made is one failure, and what it
  // would have held is not tried. Stale staging files go from every one.
  void MakeDestinationFolders(const std::vector<Entry>& entries) {
    RemoveStaleStaging(destination_root_);
    FolderAt parents(destination_root_);
    for (const Entry& e : entries) {
      if (e.kind != Kind::kFolder || e.path.empty() || Cancelled(&cancel_) || Lost(e.path)) continue;
      const std::string made = Joined(invocation_.destination, e.path);
      int parent = parents.Open(FolderPart(e.path));
      UniqueFd folder(parent >= 0 ? MakeFolderIn(parent, NamePart(e.path), (e.mode & 07777) | S_IRWXU) : -1);
      if (!folder) {
        Fail({FailedAt::kDestination, made, errno});
        lost_folders_.push_back(e.path + "/");
        continue;
      }
      RemoveStaleStaging(folder.get());
    }
  }

  // Takes entries until none are left or the run is cancelled.
  void Work(const std::vector<Entry>& entries, std::atomic<std::size_t>& next) {
    ByteSource in;
    ByteSink out;
    FolderAt from_folder(source_root_), to_folder(destination_root_);
    while (!Cancelled(&cancel_)) {
      std::size_t at = next.fetch_add(1);
      if (at >= entries.size()) break;
      const Entry& e = entries[at];
      if (e.kind == Kind::kFolder) continue;
      // What a lost folder would have held was counted with it.
      if (!Lost(e.path) && Put(e, in, out, from_folder, to_folder).where == FailedAt::kCancelled) break;
      tally_.files_done.fetch_add(1, std::memory_order_relaxed);
      if (e.kind != Kind::kLink) tally_.bytes_done.fetch_add(e.size, std::memory_order_relaxed);
    }
  }

  void Fail(const Result& result) {
    line_.Print("tarvik: " + text::FailureLine(Localized, result));
    tally_.failed.fetch_add(1);
  }

 private:
  bool Lost(const std::string& path) const {
    for (const std::string& folder : lost_folders_)
      if (path.compare(0, folder.size(), folder) == 0) return true;
    return false;
  }

  // One entry of SRC put into DST, as what it is when opened.
  Result Put(const Entry& e, ByteSource& in, ByteSink& out, FolderAt& from_folder, FolderAt& to_folder) {
    const std::string from = Joined(invocation_.source, e.path), to = Joined(invocation_.destination, e.path);
    const std::string folder = FolderPart(e.path), name = NamePart(e.path);
    Found found;
    Result result;
    int source_folder = from_folder.Open(folder);
    if (source_folder < 0 || !OpenEntry(source_folder, name, e.kind, found)) {
      result = {FailedAt::kSource, from, errno};
    } else if (found.kind == Kind::kSpecial) {
      if (!invocation_.quiet) Say(line_, text::SkippedSpecial(Localized, from));
      tally_.skipped.fetch_add(1);
      return {};
    } else if (int destination_folder = to_folder.Open(folder); destination_folder < 0) {
      result = {FailedAt::kDestination, to, errno};
    } else if (found.kind == Kind::kLink) {
      result = PlaceLink(destination_folder, name, found.target, to);
    } else {
      Options options = OptionsFor(invocation_);
      options.cancel = &cancel_;
      options.new_file_mode = found.st.st_mode & 0777;
      options.flush_each = false;
      options.source_fd = found.file.get();
      options.destination_folder = destination_folder;
      options.destination_name = name;
      result = found.kind == Kind::kPage ? operation_(in, out, from, to, options)
                                         : CopyFile(in, out, from, to, options);
      // Decrypting a site: a page that is no encrypted page is one of its
      // other files, and copied as they are.
      if (invocation_.command == Command::kDecrypt && result.where == FailedAt::kNotEncrypted && result.layer == 1) {
        if (::lseek(found.file.get(), 0, SEEK_SET) != 0) {
          result = {FailedAt::kSource, from, errno};
        } else {
          found.kind = Kind::kFile;
          result = CopyFile(in, out, from, to, options);
          if (result.ok() && !invocation_.quiet) Say(line_, text::CopiedNotEncrypted(Localized, from));
        }
      }
      struct stat made;
      if (result.ok() && found.kind == Kind::kFile) {
        tally_.bytes_out.fetch_add(found.st.st_size);
      } else if (result.ok() && ::fstatat(destination_folder, name.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0) {
        tally_.bytes_out.fetch_add(made.st_size);
      }
    }
    if (result.where == FailedAt::kCancelled) return result;
    if (!result.ok()) {
      Fail(result);
      return result;
    }
    (found.kind == Kind::kPage ? tally_.pages : tally_.copied).fetch_add(1);
    if (result.cut_at >= 0) Say(line_, text::TerminalName(from) + ": " + text::CutWarning(Localized, result.cut_at));
    return result;
  }

  const Invocation& invocation_;
  const PageOperation& operation_;
  int source_root_;
  int destination_root_;
  const CancelFlag& cancel_;
  Tally& tally_;
  ProgressLine& line_;
  // "path/" of each folder of DST that could not be made.
  std::vector<std::string> lost_folders_;
};

// Flushes the file system DST is on; false with errno set.
bool FlushFolder(int folder) {
  UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable) {
    ::sync();  // a folder we may not read: flush every file system then
    return true;
  }
  return ::syncfs(readable.get()) == 0;
}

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

  // The two folders named are the user's choice, and may be links; nothing
  // below them is followed.
  UniqueFd source_root(::open(source.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!source_root) return refuse(text::FailureLine(Localized, {FailedAt::kSource, source, errno}));
  if (::fstat(source_root.get(), &st) != 0 || !MakeFolders(destination, (st.st_mode & 07777) | S_IRWXU))
    return refuse(text::FailureLine(Localized, {FailedAt::kDestination, destination, errno}));
  UniqueFd destination_root(::open(destination.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!destination_root) return refuse(text::FailureLine(Localized, {FailedAt::kDestination, destination, errno}));

  CancelFlag cancel = 0;
  CatchStopSignals(&cancel);
  Tally tally;
  std::vector<Result> unreadable;
  std::vector<Entry> entries = Scan(source_root.get(), source, unreadable, cancel);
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
  SiteRun run(invocation, operation, source_root.get(), destination_root.get(), cancel, tally, line);
  for (const Result& r : unreadable) run.Fail(r);
  run.MakeDestinationFolders(entries);

  std::atomic<std::size_t> next{0};
  auto work = [&] { run.Work(entries, next); };
  int jobs = invocation.jobs > 0 ? invocation.jobs : CoresAvailable();
  std::vector<std::thread> workers;
  for (int i = 1; i < jobs; ++i) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  StopWaking();

  // The results were named without waiting for the disk; wait for it once,
  // for all of them, before saying they are done.
  if (!FlushFolder(destination_root.get())) run.Fail({FailedAt::kDestination, destination, errno});
  double seconds = line.Elapsed();
  line.Stop();
  if (int sig = CaughtSignal(); sig != 0) {
    // What was finished stays; say why the rest is not there.
    std::fprintf(stderr, "tarvik: %s\n", text::FailureLine(Localized, {FailedAt::kCancelled, {}, 0}).c_str());
    DieOfSignal(sig);
  }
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
