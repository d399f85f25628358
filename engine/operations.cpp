#include "operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "passes.h"

namespace tarvik {

std::string Result::reason() const { return error != 0 ? std::strerror(error) : std::string(); }

const char* FailureHeadline(FailedAt where) {
  switch (where) {
    case FailedAt::kNone: return "";
    case FailedAt::kSamePath: return "保存路径不能与源文件路径相同!!";
    case FailedAt::kSource: return "无法读取源文件!!";
    case FailedAt::kDestination: return "无法写入保存路径!!";
    case FailedAt::kTempFile: return "无法创建临时文件!!";
    case FailedAt::kCancelled: return "操作已取消!!";
  }
  return "";
}

std::string FailureMessage(const Result& result) {
  std::string text = FailureHeadline(result.where);
  if (!result.path.empty() || result.error != 0) {
    text += "\n";
    text += result.path;
    if (result.error != 0) text += (result.path.empty() ? "" : ": ") + result.reason();
  }
  return text;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

namespace {

constexpr char kStdio[] = "-";

std::string TempDir(const Options& options) {
  if (!options.temp_dir.empty()) return options.temp_dir;
  const char* env = std::getenv("TMPDIR");
  return env != nullptr && *env != '\0' ? env : "/tmp";
}

std::string Folder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file made with a unique name and owner-only permissions, removed when
// this object goes unless it has been handed over.
class UniqueFile {
 public:
  UniqueFile() = default;
  ~UniqueFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;

  // Creates folder/prefixXXXXXX; errno tells why when it fails.
  bool Create(const std::string& folder, const std::string& prefix) {
    std::string pattern = folder;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += prefix + "XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    path_ = pattern;
    return true;
  }
  const std::string& path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

// Where the finished result goes: written to a new file beside the
// destination, renamed over it only when everything succeeded.
class Destination {
 public:
  Destination(const std::string& path, const Options& options)
      : path_(path), copy_out_(options.dash_is_stdio && path == kStdio), temp_dir_(TempDir(options)) {}

  Result Prepare() {
    if (copy_out_) return PrepareCopyOut();
    // Replace what a symbolic link points to, not the link.
    char resolved[PATH_MAX];
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path_.c_str(), resolved) != nullptr) {
      final_ = resolved;
    } else {
      final_ = path_;
    }
    if (::stat(final_.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return {FailedAt::kDestination, path_, EISDIR};
      if (!S_ISREG(st.st_mode)) {
        // A device or a pipe has nothing to replace, and renaming over it
        // would destroy it: the result is copied into it at the end.
        copy_out_ = true;
        return PrepareCopyOut();
      }
      // A file its owner protected from writing is not replaced behind
      // their back, even though its folder would allow the rename.
      if (::access(final_.c_str(), W_OK) != 0) return {FailedAt::kDestination, path_, errno};
      mode_ = st.st_mode & 07777;
      owner_ = st.st_uid;
      group_ = st.st_gid;
      keep_owner_ = true;
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode_ = 0666 & ~mask;
    }
    std::string prefix = ".";
    prefix += BaseName(final_);
    prefix += ".tarvik-";
    std::string folder = Folder(final_);
    if (!staged_.Create(folder, prefix) && !(errno == ENAMETOOLONG && staged_.Create(folder, ".tarvik-")))
      return {FailedAt::kDestination, path_, errno};
    return {};
  }

  // The file the passes write the destination into.
  const std::string& staged() const { return staged_.path(); }

  Result Commit() {
    if (copy_out_) return CopyOut();
    // The new file takes the old one's permissions, and its owner where we
    // may give a file away (as root); elsewhere it is ours, as a copy would be.
    if (keep_owner_) (void)::chown(staged_.path().c_str(), owner_, group_);
    if (::chmod(staged_.path().c_str(), mode_) != 0 || ::rename(staged_.path().c_str(), final_.c_str()) != 0)
      return {FailedAt::kDestination, path_, errno};
    staged_.Release();
    return {};
  }

 private:
  // Standard output and devices cannot be read back or replaced, so the
  // result waits in the temporary folder and is copied out at the end.
  Result PrepareCopyOut() {
    if (!staged_.Create(temp_dir_, "tarvik-out-")) return {FailedAt::kTempFile, temp_dir_, errno};
    return {};
  }

  Result CopyOut() {
    ByteSource in;
    ByteSink out;
    in.open(staged_.path(), ByteSource::Mode::kBinaryRead);
    if (final_.empty()) {
      out.open_fd(STDOUT_FILENO, ByteSink::Mode::kBinaryTruncate, path_);
    } else {
      out.open(final_, ByteSink::Mode::kBinaryTruncate);
    }
    while (in.fill()) {
      out.write(in.data(), in.available());
      in.skip(in.available());
    }
    if (in.failed()) return {FailedAt::kTempFile, staged_.path(), in.error()};
    if (!out.close()) return {FailedAt::kDestination, path_, out.error()};
    return {};
  }

  std::string path_;
  bool copy_out_;  // standard output (final_ empty) or a device
  std::string temp_dir_;
  std::string final_;
  mode_t mode_ = 0644;
  bool keep_owner_ = false;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  UniqueFile staged_;
};

bool OpenSource(ByteSource& in, const std::string& path, ByteSource::Mode mode, const Options& options) {
  in.set_cancel(options.cancel);
  if (options.dash_is_stdio && path == kStdio) return in.open_fd(STDIN_FILENO, mode, path);
  return in.open(path, mode);
}

bool Cancelled(const Options& options) { return options.cancel != nullptr && *options.cancel != 0; }

Result CheckPaths(const std::string& source, const std::string& destination, const Options& options) {
  if (options.dash_is_stdio && source == kStdio && destination == kStdio) return {};
  if (SameFile(source, destination)) return {FailedAt::kSamePath, destination, 0};
  return {};
}

// An input that would not open; a signal that ended the wait for it (a pipe
// with no writer yet) is a cancellation.
Result OpenFailure(ByteSource& in, FailedAt role, const std::string& name) {
  Result r = in.error() == ECANCELED ? Result{FailedAt::kCancelled, {}, 0} : Result{role, name, in.error()};
  in.close();
  return r;
}

// Names the stream that failed, or success.
Result Outcome(const ByteSource& in, FailedAt in_role, const std::string& in_name, const ByteSink& out,
               FailedAt out_role, const std::string& out_name, const Options& options) {
  if (Cancelled(options) || in.error() == ECANCELED || out.error() == ECANCELED) return {FailedAt::kCancelled, {}, 0};
  if (in.failed()) return {in_role, in_name, in.error()};
  if (out.failed()) return {out_role, out_name, out.error()};
  return {};
}

}  // namespace

Result CompressFile(ByteSource& in, ByteSink& out, const std::string& source, const std::string& destination,
                    const Options& options) {
  if (Result r = CheckPaths(source, destination, options); !r.ok()) return r;
  if (!OpenSource(in, source, ByteSource::Mode::kBinaryRead, options)) return OpenFailure(in, FailedAt::kSource, source);
  Destination dest(destination, options);
  if (Result r = dest.Prepare(); !r.ok()) {
    in.close();
    return r;
  }
  out.set_cancel(options.cancel);
  out.open(dest.staged(), ByteSink::Mode::kBinaryTruncate);
  CompressPass(in, out);
  out.close();
  in.close();
  if (Result r = Outcome(in, FailedAt::kSource, source, out, FailedAt::kDestination, destination, options); !r.ok())
    return r;
  return dest.Commit();
}

Result EncryptPlan(ByteSource& in, ByteSink& out, const std::string& source, const std::string& destination,
                   StrengthLevel level, const Options& options) {
  if (Result r = CheckPaths(source, destination, options); !r.ok()) return r;
  if (level < 0 || level > 3) return {FailedAt::kDestination, destination, EINVAL};

  // The temporary file comes first, whatever the level.
  std::string temp_dir = TempDir(options);
  UniqueFile temp;
  if (!temp.Create(temp_dir, "my_")) return {FailedAt::kTempFile, temp_dir, errno};

  Destination dest(destination, options);
  if (Result r = dest.Prepare(); !r.ok()) return r;

  enum File { S, T, D };
  static constexpr File kPlans[4][4][2] = {
      {{S, D}},
      {{S, T}, {T, D}},
      {{S, D}, {D, T}, {T, D}},
      {{S, T}, {T, D}, {D, T}, {T, D}},
  };
  auto path_of = [&](File f) -> const std::string& {
    return f == S ? source : f == T ? temp.path() : dest.staged();
  };
  auto role_of = [](File f) {
    return f == S ? FailedAt::kSource : f == T ? FailedAt::kTempFile : FailedAt::kDestination;
  };
  auto name_of = [&](File f) -> const std::string& {
    return f == S ? source : f == T ? temp.path() : destination;
  };

  CodePage code_page = options.charset == Charset::kUtf8 ? CodePage::kUtf8 : CodePage::kGbk;
  for (int pass = 0; pass <= level; ++pass) {
    File from = kPlans[level][pass][0];
    File to = kPlans[level][pass][1];
    bool opened = from == S ? OpenSource(in, source, ByteSource::Mode::kTextMustExist, options)
                            : (in.set_cancel(options.cancel), in.open(path_of(from), ByteSource::Mode::kTextMustExist));
    if (!opened) return OpenFailure(in, role_of(from), name_of(from));
    if (from == S && options.charset == Charset::kAuto) {
      std::size_t n = in.peek(kSniffBytes + 1);
      code_page = DetectCodePage(in.data(), n, n > kSniffBytes);
    }
    out.set_cancel(options.cancel);
    // The temporary file is updated in place; every later pass writes more
    // than the one before, so what it holds is exactly the last output.
    out.open(path_of(to), to == T ? ByteSink::Mode::kTextUpdate : ByteSink::Mode::kTextTruncate);
    EncodePass(in, out, code_page);
    in.close();
    out.close();
    if (Result r = Outcome(in, role_of(from), name_of(from), out, role_of(to), name_of(to), options); !r.ok())
      return r;
  }
  return dest.Commit();
}

}  // namespace tarvik
