// The platform in a browser page's worker. The page hands the worker its
// files before a run: the source (a File, read in slices), the destination
// (a stream of chunks posted back to the page) and the temporary files (in
// the origin's private file system, or in the worker's memory where a page
// opened from disk may not use that). Their table lives in JavaScript
// (web/files.js); this side turns its answers into what the POSIX calls
// would have said.
#include <cerrno>
#include <cstring>

#include "messages.h"
#include "platform.h"

extern "C" {
// Each answers a count or a file number, or a negative reason below.
int tarvik_file_open(const char* name, int for_writing);
int tarvik_file_dup(int file);
int tarvik_file_close(int file);
int tarvik_file_read(int file, void* into, int n);
int tarvik_file_write(int file, const void* from, int n);
double tarvik_file_left(int file);
int tarvik_file_rewind(int file, int truncate);
int tarvik_file_read_only(int file);
// A temporary file prepared before the run; its name is written to `name`.
int tarvik_scratch_take(char* name, int capacity);
}

namespace tarvik {

namespace {

// The reasons the JavaScript side gives, as errno values.
int Failed(int reason) {
  switch (reason) {
    case -1: errno = ENOENT; break;   // no such file in the page
    case -2: errno = EIO; break;      // the browser would not read or write it
    case -3: errno = ENOSPC; break;   // the storage quota is used up
    case -4: errno = EMFILE; break;   // no temporary file left to take
    case -5: errno = ESPIPE; break;   // a stream cannot be rewound
    case -7: errno = ENOMEM; break;   // no memory for a temporary file
    default: errno = EBADF; break;
  }
  return -1;
}

// A read or write moves at most this much at a time (the int the bridge
// passes); the streams ask for far less.
constexpr std::size_t kMostAtOnce = 1 << 30;

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) tarvik_file_close(fd_);
  fd_ = fd;
}

int OpenFile(const std::string& path, FileUse use, const CancelFlag*) {
  int file = tarvik_file_open(path.c_str(), use != FileUse::kRead);
  return file >= 0 ? file : Failed(file);
}

int DuplicateFile(int file) {
  int copy = tarvik_file_dup(file);
  return copy >= 0 ? copy : Failed(copy);
}

int CloseFile(int file) {
  int r = tarvik_file_close(file);
  return r >= 0 ? 0 : Failed(r);
}

long ReadFile(int file, void* into, std::size_t n) {
  int r = tarvik_file_read(file, into, static_cast<int>(n < kMostAtOnce ? n : kMostAtOnce));
  return r >= 0 ? r : Failed(r);
}

long WriteFile(int file, const void* from, std::size_t n) {
  int r = tarvik_file_write(file, from, static_cast<int>(n < kMostAtOnce ? n : kMostAtOnce));
  return r >= 0 ? r : Failed(r);
}

std::int64_t BytesLeft(int file) { return static_cast<std::int64_t>(tarvik_file_left(file)); }

bool RewindFile(int file, bool truncate) {
  int r = tarvik_file_rewind(file, truncate ? 1 : 0);
  if (r >= 0) return true;
  Failed(r);
  return false;
}

bool ReadOnlyFile(int file) { return tarvik_file_read_only(file) > 0; }

// A page has no standard streams and no descriptors to name.
int DescriptorNamed(const std::string&, bool, bool) { return -1; }

// The page's files are told apart by name: a File chosen and the name it is
// saved under.
bool SameFile(const std::string& source, const std::string& destination, bool) { return source == destination; }
// A page runs no folders.
bool SameFileAt(int, int, const std::string&) { return false; }

// The temporary files are the page's own, made before the run.
std::string TempFolder(const std::string& preferred) { return preferred; }

bool ScratchFile::Create(const std::string&, const char*) {
  char name[64] = {};
  int file = tarvik_scratch_take(name, sizeof name);
  if (file < 0) {
    Failed(file);
    return false;
  }
  fd_.reset(file);
  name_ = name;
  return true;
}

// The page deletes the temporary files once the run is over, however it
// ended; closing only lets go of the number.
ScratchFile::~ScratchFile() = default;

}  // namespace tarvik

// The system's texts: a worker has no locale to convert from.
namespace tarvik::text {

std::string SystemReason(int error) { return error != 0 ? std::strerror(error) : std::string(); }

std::string FromLocale(std::string_view local) { return std::string(local); }

}  // namespace tarvik::text
