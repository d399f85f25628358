// What the engine asks of the system it runs on: files to read and write,
// unnamed temporary files, and a way to stop a run. Everything else in the
// engine, the passes and the plans, is the same on every platform.
//
// Two implementations stand behind this header: platform_posix.cpp, where
// files are the operating system's descriptors, and platform_web.cpp, where
// they are entries in the browser page's table of files (the source a File
// read in slices, the destination a stream into the page, the temporary
// files in the page's private storage). Destination (destination.h) is the
// third piece and has the same two implementations.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvik {

// ------------------------------------------------------------------- cancel

// Set (from a signal handler or another thread) to make every stream fail
// with ECANCELED at its next buffer refill or flush; a pass then runs quickly
// to its end. Lock-free, so a signal handler may store to it. (A browser page
// cannot reach into a running worker; it ends the worker instead.)
using CancelFlag = std::atomic<int>;
static_assert(CancelFlag::is_always_lock_free);

inline bool Cancelled(const CancelFlag* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0;
}

// -------------------------------------------------------------------- files

// A file is a small number, as a POSIX descriptor is. Each call below
// answers like its POSIX namesake: -1 (or false) with errno set on failure.

// A file number closed when its owner goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class FileUse {
  kRead,            // a folder fails with EISDIR
  kWriteTruncate,   // made when missing (0666 before the umask), emptied
  kWriteUpdate,     // made when missing, kept: writing overwrites from the start
};

// Opens `path`. A wait the open may make (a FIFO waiting for its other end)
// ends with ECANCELED once `cancel` is raised.
int OpenFile(const std::string& path, FileUse use, const CancelFlag* cancel);
// A second number for the same open file: it shares the offset.
int DuplicateFile(int file);
int CloseFile(int file);
// Like read(2) and write(2): bytes moved, 0 at the end of input, or -1.
long ReadFile(int file, void* into, std::size_t n);
long WriteFile(int file, const void* from, std::size_t n);
// What is left to read of a regular file from where it stands; -1 for
// anything whose size is not known (a pipe, a terminal).
std::int64_t BytesLeft(int file);
// Back to offset 0, emptied first when `truncate`.
bool RewindFile(int file, bool truncate);
// Whether the file was opened for reading only.
bool ReadOnlyFile(int file);

// The file a path stands for when it names one already open, or -1.
// /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N always
// mean this process's own descriptor, exactly like "-" where "-" means the
// standard streams (dash_is_stdio, with `input` choosing 0 or 1). Opening them
// by name would reopen the file behind them from its start, truncating what
// a shell's ">>" was appending to.
int DescriptorNamed(const std::string& path, bool dash_is_stdio, bool input);

// Whether `source` and `destination` are one file: byte-equal paths, or two
// names (links, "./a" and "a", descriptors) of one regular file. Writing the
// destination would then destroy the source before it is read.
bool SameFile(const std::string& source, const std::string& destination, bool dash_is_stdio = false);
// The same for the open file `file` and the name `name` in the open folder
// `folder`, which is not followed if it is a link (a link is no file to
// destroy there: it is replaced).
bool SameFileAt(int file, int folder, const std::string& name);

// ---------------------------------------------------------- temporary files

// The folder for temporary files: `preferred` when set, else $TMPDIR, else /tmp.
std::string TempFolder(const std::string& preferred);

// A temporary file without a name, reached through one read/write file
// number; it vanishes with the number, however the run ends.
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Made in `folder`, readable by us alone: without any name where the file
  // system allows (O_TMPFILE), else as folder/prefixXXXXXX, removed at once.
  // False with errno set when it cannot be made.
  bool Create(const std::string& folder, const char* prefix);
  int fd() const { return fd_.get(); }
  // What messages call it: folder/prefixXXXXXX.
  const std::string& name() const { return name_; }
  // Back to offset 0 to be read or written again; emptied when `truncate`.
  bool Rewind(bool truncate) { return RewindFile(fd_.get(), truncate); }

 private:
  UniqueFd fd_;
  std::string name_;
};

}  // namespace tarvik
