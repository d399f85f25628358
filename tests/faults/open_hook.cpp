// Preloaded into tarvik by the fault table to stage two faults:
// - TARVIK_FAULT_UNLINK=PATH makes a file vanish at the worst moment: when
//   the program opens PATH for reading, the file is removed just before the
//   real open. The program has already looked at the file (the same-file
//   check), so this is the race of a source deleted between the check and
//   the open.
// - TARVIK_FAULT_NO_TMPFILE=1 makes every O_TMPFILE open fail as it does on
//   a file system that keeps no unnamed files.
// - TARVIK_FAULT_TO_LINK=NAME with TARVIK_FAULT_LINK_TARGET=PATH turns a
//   file into a link at the worst moment: when the program opens NAME (as
//   given to the call, relative to its folder) for reading, NAME is
//   replaced by a symbolic link to PATH just before the real open. This is
//   the race of a folder run that listed NAME as a file.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

void MaybeUnlink(const char* path, int flags) {
  static bool done = false;
  const char* victim = std::getenv("TARVIK_FAULT_UNLINK");
  if (done || victim == nullptr || path == nullptr || (flags & O_ACCMODE) != O_RDONLY) return;
  if (std::strcmp(path, victim) == 0) {
    done = true;
    ::unlink(path);
  }
}

void MaybeToLink(int dir, const char* path, int flags) {
  static bool done = false;
  const char* victim = std::getenv("TARVIK_FAULT_TO_LINK");
  const char* target = std::getenv("TARVIK_FAULT_LINK_TARGET");
  if (done || victim == nullptr || target == nullptr || path == nullptr || (flags & O_ACCMODE) != O_RDONLY ||
      (flags & O_DIRECTORY) != 0)
    return;
  if (std::strcmp(path, victim) == 0) {
    done = true;
    ::unlinkat(dir, path, 0);
    ::symlinkat(target, dir, path);
  }
}

bool NoUnnamedFiles(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE || std::getenv("TARVIK_FAULT_NO_TMPFILE") == nullptr) return false;
  errno = EOPNOTSUPP;
  return true;
}

mode_t ModeArg(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  if (NoUnnamedFiles(flags)) return -1;
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArg(flags, args);
  va_end(args);
  MaybeUnlink(path, flags);
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  if (NoUnnamedFiles(flags)) return -1;
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArg(flags, args);
  va_end(args);
  MaybeUnlink(path, flags);
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  if (NoUnnamedFiles(flags)) return -1;
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArg(flags, args);
  va_end(args);
  MaybeUnlink(path, flags);
  MaybeToLink(dir, path, flags);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  if (NoUnnamedFiles(flags)) return -1;
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArg(flags, args);
  va_end(args);
  MaybeUnlink(path, flags);
  MaybeToLink(dir, path, flags);
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return real(dir, path, flags, mode);
}

}  // extern "C"
