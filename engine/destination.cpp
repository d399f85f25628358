#include "destination.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

#include "posix_files.h"

namespace tarvik {

namespace {

// Links followed in a destination's last component, as many as the kernel
// follows in a path.
constexpr int kMaxLinks = 40;

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameIn(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Letters or digits nobody can guess, for a name we are about to create.
constexpr std::size_t kRandomLetters = 6;
constexpr char kStagingMark[] = ".tarvik-";

std::string RandomLetters() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLetters];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Unguessable is a nicety: the name is created exclusively and retried.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^ (static_cast<unsigned long long>(::getpid()) << 20);
    for (unsigned char& b : bytes) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string s;
  for (unsigned char b : bytes) s += kAlphabet[b % (sizeof kAlphabet - 1)];
  return s;
}

// ".NAME.tarvik-XXXXXX", or ".tarvik-XXXXXX" when NAME is too long for that.
std::string StagingName(const std::string& name) {
  std::string staged = "." + name + kStagingMark + RandomLetters();
  if (staged.size() > NAME_MAX) staged = kStagingMark + RandomLetters();
  return staged;
}

// Whether StagingName could have made `name`.
bool IsStagingName(std::string_view name) {
  const std::string_view mark = kStagingMark;
  if (name.size() < mark.size() + kRandomLetters || name[0] != '.') return false;
  for (char c : name.substr(name.size() - kRandomLetters)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return name.substr(name.size() - kRandomLetters - mark.size(), mark.size()) == mark;
}

// The lock that tells a staging file in use from one a killed run left.
// False only when another process holds it: a cleaner that took the file
// for stale in the instant before we locked it. Where the file system has
// no locks the file goes unlocked, and cleaners there remove nothing.
bool LockStaging(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno != EWOULDBLOCK;
  }
  return true;
}

// Whether `name` in `folder`, not followed, is the open file `fd`.
bool NameIs(int folder, const char* name, int fd) {
  struct stat named {}, opened {};
  return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Every catchable signal waits while this lives: a signal's cleanup must not
// run between giving the result a name and renaming it into place.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// fsync of a folder, also of one opened only as a place (O_PATH, as folder
// runs open them). A file system that cannot flush folders has nothing to do.
bool FlushFolder(int folder) {
  if (::fsync(folder) == 0 || errno == EINVAL) return true;
  if (errno != EBADF) return false;
  UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return readable && (::fsync(readable.get()) == 0 || errno == EINVAL);
}

bool FolderForbids(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace

Destination::Destination(std::string path, bool dash_is_stdio, const CancelFlag* cancel)
    : path_(std::move(path)), dash_is_stdio_(dash_is_stdio), cancel_(cancel) {}

Destination::~Destination() {
  if (!staged_.empty()) ::unlinkat(folder_fd_.get(), staged_.c_str(), 0);
  CloseUnnamed(out_);
}

Result Destination::Fail(FailedAt where, int error) const { return {where, path_, error}; }

Result Destination::FailFolder(int error) const { return {FailedAt::kDestinationFolder, folder_, error}; }

Result Destination::OpenStream(int fd) {
  int own = DuplicateFile(fd);
  if (own < 0) return Fail(FailedAt::kDestination, errno);
  out_.reset(own);
  if (ReadOnlyFile(own)) return Fail(FailedAt::kDestination, EBADF);
  stream_ = true;
  return {};
}

Result Destination::Open() {
  if (place_folder_ >= 0) return OpenPlaced();
  if (int fd = DescriptorNamed(path_, dash_is_stdio_, false); fd >= 0) return OpenStream(fd);

  // Follow symbolic links to the file they name, as cp and ">" do, so that
  // the link stays a link and a dangling one gets its target.
  std::string target = path_;
  struct stat st {};
  bool exists = false;
  for (int hops = 0;; ++hops) {
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) return Fail(FailedAt::kDestination, errno);
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      break;
    }
    if (hops == kMaxLinks) return Fail(FailedAt::kDestination, ELOOP);
    // Whoever planted a link can aim it at any file we may write.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return Fail(FailedAt::kForeignLink, 0);
    std::vector<char> to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
    if (n < 0) return Fail(FailedAt::kDestination, errno);
    if (static_cast<std::size_t>(n) >= to.size()) return Fail(FailedAt::kDestination, ENAMETOOLONG);
    std::string link(to.data(), static_cast<std::size_t>(n));
    target = link[0] == '/' ? link : FolderOf(target) + "/" + link;
  }
  if (exists && S_ISDIR(st.st_mode)) return Fail(FailedAt::kDestination, EISDIR);
  folder_ = FolderOf(target);
  name_ = NameIn(target);
  // "dist/" names a folder: one to write into when it is there (the caller
  // picks the name), none when it is not, and never a file called "dist".
  if (name_.empty() || name_ == "." || name_ == "..") return Fail(FailedAt::kDestination, exists ? EISDIR : ENOENT);

  folder_fd_.reset(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd_) return Fail(FailedAt::kDestination, errno);

  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO, a device or a socket has nothing to replace: it takes the
    // result as it comes. A FIFO waits here for its reader.
    int fd = OpenWaiting(folder_fd_.get(), name_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW, 0, cancel_);
    if (fd < 0) return errno == ECANCELED ? Result{FailedAt::kCancelled, {}, 0} : Fail(FailedAt::kDestination, errno);
    out_.reset(fd);
    stream_ = true;
    return {};
  }
  return Prepare(exists ? &st : nullptr);
}

Result Destination::OpenPlaced() {
  folder_ = FolderOf(path_);
  name_ = place_name_;
  folder_fd_.reset(::fcntl(place_folder_, F_DUPFD_CLOEXEC, 0));
  if (!folder_fd_) return Fail(FailedAt::kDestination, errno);
  struct stat st {};
  if (::fstatat(folder_fd_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Fail(FailedAt::kDestination, errno);
    return Prepare(nullptr);
  }
  if (S_ISDIR(st.st_mode)) return Fail(FailedAt::kDestination, EISDIR);
  // Anything else but a file is replaced as a new file would take its name:
  // a link is not followed, a FIFO neither waited on nor fed.
  return Prepare(S_ISREG(st.st_mode) ? &st : nullptr);
}

Result Destination::Prepare(const struct stat* old) {
  if (old != nullptr) {
    replacing_ = true;
    old_stat_ = *old;
    // Kept open to read its attributes at the end, whatever its name becomes.
    old_.reset(::openat(folder_fd_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (old_ && ::fstat(old_.get(), &opened) == 0 && S_ISREG(opened.st_mode)) {
      old_stat_ = opened;
    } else {
      old_.reset();  // no longer a file: its attributes are no file's
    }
    // A file its owner protected from writing is not replaced behind their
    // back, even though its folder would allow the rename.
    if (::faccessat(folder_fd_.get(), name_.c_str(), W_OK, AT_EACCESS) != 0) return Fail(FailedAt::kDestination, errno);
    // In a sticky folder only the file's owner, or the folder's, may replace
    // it; find out now rather than after all the work.
    struct stat folder_st {};
    uid_t me = ::geteuid();
    if (::fstat(folder_fd_.get(), &folder_st) == 0 && (folder_st.st_mode & S_ISVTX) != 0 && me != 0 &&
        folder_st.st_uid != me && old_stat_.st_uid != me)
      return FailFolder(EPERM);
  }
  return CreateResultFile(replacing_);
}

Result Destination::CreateResultFile(bool replacing) {
  // A new file gets the usual mode (umask, or the folder's default ACL); one
  // that replaces a file gets that file's mode at the end.
  mode_t mode = replacing ? 0600 : static_cast<mode_t>(new_file_mode_ & 07777);
  int fd = ::openat(folder_fd_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd >= 0) {
    out_.reset(fd);
    return {};
  }
  if (FolderForbids(errno)) return FailFolder(errno);
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Fail(FailedAt::kDestination, errno);
  return CreateStagedFile(mode);
}

// This file system keeps no unnamed files: a named one then, created
// exclusively, locked while we live, and removed on every path that comes
// back here.
Result Destination::CreateStagedFile(unsigned mode) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string staged = StagingName(name_);
    UniqueFd fd(::openat(folder_fd_.get(), staged.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode)));
    if (!fd) {
      if (errno == EEXIST) continue;
      return FolderForbids(errno) ? FailFolder(errno) : Fail(FailedAt::kDestination, errno);
    }
    // A cleaner may have taken it for stale before the lock: it removes
    // it, and we take another name.
    if (!LockStaging(fd.get()) || !NameIs(folder_fd_.get(), staged.c_str(), fd.get())) continue;
    out_ = std::move(fd);
    staged_ = staged;
    // Runs killed here before may have left theirs; ours is safe, locked.
    if (place_folder_ < 0) RemoveStaleStaging(folder_fd_.get());
    return {};
  }
  return Fail(FailedAt::kDestination, EEXIST);
}

bool Destination::Rewind(bool truncate) { return RewindFile(out_.get(), truncate); }

Result Destination::CopyAttributes() {
  if (!replacing_) return {};
  struct stat old = old_stat_;
  if (old_) ::fstat(old_.get(), &old);
  struct stat now {};
  if (::fstat(out_.get(), &now) != 0) return Fail(FailedAt::kDestination, errno);
  // The owner first: giving a file away clears its set-ID bits, which the
  // mode then restores. Where we may not give it away (not root), the file
  // stays ours, as a copy would, but keeps the group when that is ours.
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(out_.get(), old.st_uid, old.st_gid) != 0) {
    // Best effort: a group we do not belong to is no reason to fail.
    if (::fchown(out_.get(), static_cast<uid_t>(-1), old.st_gid) != 0) errno = 0;
  }
  if (::fchmod(out_.get(), old.st_mode & 07777) != 0) return Fail(FailedAt::kDestination, errno);
  if (!old_) return {};

  // Extended attributes, ACLs among them. One we may not set (a trusted.*
  // attribute without privilege, one this file system lacks) is left out, as
  // a copy would leave it; running out of room is a failure.
  ssize_t size = ::flistxattr(old_.get(), nullptr, 0);
  if (size <= 0) return {};
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(old_.get(), names.data(), names.size());
  if (size <= 0) return {};
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    ssize_t n = ::fgetxattr(old_.get(), name, nullptr, 0);
    if (n < 0) continue;
    value.resize(static_cast<std::size_t>(n) + 1);
    n = ::fgetxattr(old_.get(), name, value.data(), value.size());
    if (n < 0) continue;
    if (::fsetxattr(out_.get(), name, value.data(), static_cast<std::size_t>(n), 0) != 0 && errno != EPERM &&
        errno != EACCES && errno != EOPNOTSUPP && errno != EINVAL)
      return Fail(FailedAt::kDestination, errno);
  }
  return {};
}

Result Destination::PutInPlace() {
  SignalsHeld held;
  auto failure = [this](int error) { return FolderForbids(error) ? FailFolder(error) : Fail(FailedAt::kDestination, error); };
  if (!staged_.empty()) {
    if (::renameat(folder_fd_.get(), staged_.c_str(), folder_fd_.get(), name_.c_str()) != 0) return failure(errno);
    staged_.clear();
    return {};
  }
  // Gives the unnamed result a name. AT_EMPTY_PATH needs a privilege on
  // older kernels; /proc reaches the same file without it.
  auto link_as = [this](const std::string& name) {
    if (::linkat(out_.get(), "", folder_fd_.get(), name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    std::string self = "/proc/self/fd/" + std::to_string(out_.get());
    return ::linkat(AT_FDCWD, self.c_str(), folder_fd_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  };
  // A new file takes its name directly: no second name ever exists.
  if (!replacing_) {
    if (link_as(name_)) return {};
    if (errno != EEXIST) return failure(errno);  // else something stands there: replace it
  }
  // Locked, the staged name is not taken for one a killed run left.
  LockStaging(out_.get());
  for (int tries = 0; tries < 100; ++tries) {
    std::string staged = StagingName(name_);
    if (!link_as(staged)) {
      if (errno == EEXIST) continue;
      return failure(errno);
    }
    if (::renameat(folder_fd_.get(), staged.c_str(), folder_fd_.get(), name_.c_str()) != 0) {
      int error = errno;
      ::unlinkat(folder_fd_.get(), staged.c_str(), 0);
      return failure(error);
    }
    return {};
  }
  return Fail(FailedAt::kDestination, EEXIST);
}

Result Destination::Commit() {
  if (stream_) return {};
  if (Result r = CopyAttributes(); !r.ok()) return r;
  // The promise is the old file or the whole new one, also across a power
  // loss: the data reaches the disk before the rename, the rename after it.
  if (flush_ && ::fsync(out_.get()) != 0) return Fail(FailedAt::kDestination, errno);
  if (Result r = PutInPlace(); !r.ok()) return r;
  if (flush_ && !FlushFolder(folder_fd_.get())) return Fail(FailedAt::kDestination, errno);
  return {};
}

// ---------------------------------------------------------------- folder runs

void RemoveStaleStaging(int folder) {
  DIR* dir = nullptr;
  if (int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    dir = ::fdopendir(fd);
    if (dir == nullptr) ::close(fd);
  }
  if (dir == nullptr) return;
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    struct stat st {};
    if (!IsStagingName(name) || ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me) continue;
    if (S_ISLNK(st.st_mode)) {
      ::unlinkat(folder, name, 0);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    // Any access will do for the lock; the file's mode decides which we get.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd file(::openat(folder, name, O_RDONLY | flags));
    if (!file && errno == EACCES) file.reset(::openat(folder, name, O_WRONLY | flags));
    if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Still the file we locked, under that name, and ours.
    if (::fstat(file.get(), &st) == 0 && st.st_uid == me && NameIs(folder, name, file.get()))
      ::unlinkat(folder, name, 0);
  }
  ::closedir(dir);
}

bool ReadLinkAt(int folder, const std::string& name, std::string& target) {
  std::string buffer(256, '\0');
  while (true) {
    ssize_t n = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    if (buffer.size() > PATH_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result PlaceLink(int folder, const std::string& name, const std::string& target, const std::string& path) {
  auto fail = [&path](int error) {
    return FolderForbids(error) ? Result{FailedAt::kDestinationFolder, FolderOf(path), error}
                                : Result{FailedAt::kDestination, path, error};
  };
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return fail(errno);
    // Nothing stands there: the link takes its name directly.
    if (::symlinkat(target.c_str(), folder, name.c_str()) == 0) return {};
    if (errno != EEXIST) return fail(errno);
  } else if (S_ISDIR(st.st_mode)) {
    return fail(EISDIR);
  } else if (std::string now; S_ISLNK(st.st_mode) && ReadLinkAt(folder, name, now) && now == target) {
    return {};
  }
  // Something stands there: a link made under a staging name is renamed over
  // it. No signal we catch comes between the two; a cleaner may take the
  // staged link for stale meanwhile, and then we make another.
  SignalsHeld held;
  for (int tries = 0; tries < 100; ++tries) {
    std::string staged = StagingName(name);
    if (::symlinkat(target.c_str(), folder, staged.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return fail(errno);
    }
    if (::renameat(folder, staged.c_str(), folder, name.c_str()) == 0) return {};
    if (errno == ENOENT) continue;
    int error = errno;
    ::unlinkat(folder, staged.c_str(), 0);
    return fail(error);
  }
  return fail(EEXIST);
}

}  // namespace tarvik
