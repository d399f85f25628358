// The platform on POSIX: files are the operating system's descriptors.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "messages.h"
#include "posix_files.h"

namespace tarvik {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int OpenWaiting(int folder, const char* path, int flags, unsigned mode, const CancelFlag* cancel) {
  int fd;
  do {
    fd = ::openat(folder, path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR && !Cancelled(cancel));
  if (fd < 0 && errno == EINTR) errno = ECANCELED;
  return fd;
}

namespace {

// The N of ".../N": digits only, nothing else.
int DescriptorNumber(const std::string& path, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 9) return -1;
  int fd = 0;
  for (std::size_t i = n; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return -1;
    fd = fd * 10 + (path[i] - '0');
  }
  return fd;
}

// The two ends of a run: what the path names, through a descriptor or not.
bool Identify(const std::string& path, bool dash_is_stdio, bool input, struct stat& st) {
  int fd = DescriptorNamed(path, dash_is_stdio, input);
  return fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(path.c_str(), &st) == 0;
}

// Above this many 512-byte blocks (64 MiB), an unnamed file is closed on a
// thread of its own.
constexpr blkcnt_t kLargeFileBlocks = 128 * 1024;

}  // namespace

// Closing the last descriptor of an unnamed file frees its blocks before the
// call returns, which for gigabytes takes seconds; a cancelled run should
// not make its user wait for that. The file has no name, so nothing of it
// can be seen meanwhile, and the end of the process closes it as well.
void CloseUnnamed(UniqueFd& fd) {
  struct stat st;
  if (fd && ::fstat(fd.get(), &st) == 0 && st.st_nlink == 0 && st.st_blocks > kLargeFileBlocks) {
    try {
      std::thread([unnamed = fd.release()] { ::close(unnamed); }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: close it here after all.
    }
  }
  fd.reset();
}

// ------------------------------------------------------------------- files

int OpenFile(const std::string& path, FileUse use, const CancelFlag* cancel) {
  if (use != FileUse::kRead) {
    // Update mode overwrites from offset 0 and keeps what lies beyond.
    int flags = use == FileUse::kWriteUpdate ? O_RDWR | O_CREAT : O_WRONLY | O_CREAT | O_TRUNC;
    return OpenWaiting(AT_FDCWD, path.c_str(), flags, 0666, cancel);
  }
  int fd = OpenWaiting(AT_FDCWD, path.c_str(), O_RDONLY, 0, cancel);
  // A folder opens fine but cannot be read; say so now rather than at read.
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

int DuplicateFile(int file) { return ::fcntl(file, F_DUPFD_CLOEXEC, 0); }

int CloseFile(int file) { return ::close(file); }

long ReadFile(int file, void* into, std::size_t n) { return static_cast<long>(::read(file, into, n)); }

long WriteFile(int file, const void* from, std::size_t n) { return static_cast<long>(::write(file, from, n)); }

std::int64_t BytesLeft(int file) {
  // A descriptor may come in part-way through a file.
  struct stat st;
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const off_t at = ::lseek(file, 0, SEEK_CUR);
  const std::int64_t left = st.st_size - (at > 0 ? at : 0);
  return left < 0 ? 0 : left;
}

bool RewindFile(int fd, bool truncate) {
  if (truncate && ::ftruncate(fd, 0) != 0) return false;
  return ::lseek(fd, 0, SEEK_SET) == 0;
}

bool ReadOnlyFile(int file) {
  int flags = ::fcntl(file, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
}

int DescriptorNamed(const std::string& path, bool dash_is_stdio, bool input) {
  if (path == "-") return dash_is_stdio ? (input ? STDIN_FILENO : STDOUT_FILENO) : -1;
  if (path == "/dev/stdin") return STDIN_FILENO;
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  int fd = DescriptorNumber(path, "/dev/fd/");
  return fd >= 0 ? fd : DescriptorNumber(path, "/proc/self/fd/");
}

bool SameFile(const std::string& source, const std::string& destination, bool dash_is_stdio) {
  if (source == destination) return !(dash_is_stdio && source == "-");  // "- -" is a filter
  struct stat a, b;
  if (!Identify(source, dash_is_stdio, true, a) || !Identify(destination, dash_is_stdio, false, b)) return false;
  // A terminal or /dev/null on both ends is no file to destroy.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode);
}

bool SameFileAt(int file, int folder, const std::string& name) {
  struct stat a, b;
  if (::fstat(file, &a) != 0 || ::fstatat(folder, name.c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && S_ISREG(a.st_mode);
}

std::string TempFolder(const std::string& preferred) {
  if (!preferred.empty()) return preferred;
  const char* env = std::getenv("TMPDIR");
  return env != nullptr && *env != '\0' ? env : "/tmp";
}

// ---------------------------------------------------------------- ScratchFile

bool ScratchFile::Create(const std::string& folder, const char* prefix) {
  std::string pattern = folder;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix;
  pattern += "XXXXXX";
  // Where the file system allows, the file never has a name at all, and
  // never can be given one (O_EXCL).
  const std::string where = pattern.substr(0, pattern.size() - std::strlen(prefix) - 6);
  int fd = ::open(where.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    fd_.reset(fd);
    name_ = pattern;
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  // Elsewhere it has one for the instant between its making and its unlink.
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fd_.reset(fd);
  name_ = pattern;
  // From here on the file is ours alone and goes when the descriptor does.
  if (::unlink(pattern.c_str()) != 0) {
    int error = errno;
    fd_.reset();
    errno = error;
    return false;
  }
  return true;
}

ScratchFile::~ScratchFile() { CloseUnnamed(fd_); }

}  // namespace tarvik

// ------------------------------------------------------- the system's texts

namespace tarvik::text {

namespace {

// Whether the locale's encoding already is UTF-8, or ASCII (which holds no
// other bytes to convert).
bool LocaleTakesUtf8(const char* codeset) {
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
         std::strcmp(codeset, "ASCII") == 0;
}

std::string Convert(std::string_view text, const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* o = out.data();
  std::size_t out_left = out.size();
  std::size_t rc = ::iconv(cd, &in, &in_left, &o, &out_left);
  ::iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return std::string(text);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string SystemReason(int error) { return error != 0 ? std::strerror(error) : std::string(); }

std::string FromLocale(std::string_view local) {
  const char* codeset = ::nl_langinfo(CODESET);
  if (LocaleTakesUtf8(codeset)) return std::string(local);
  return Convert(local, "UTF-8", codeset);
}

}  // namespace tarvik::text
