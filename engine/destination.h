// Where a run's bytes go: the destination it replaces or the stream it feeds,
// the unnamed scratch files that hold the passes in between, and how the two
// ends of a run are told apart from each other.
//
// A file we create never carries a name that someone else could swap while
// we work. Scratch files are unlinked as soon as they are open; the result is
// made without a name in the destination's folder. Everything after creation
// goes through the descriptor: writing, reading back, owner, mode, extended
// attributes, fsync. The result gets its name only at the very end, linked to
// a fresh name that is at once renamed over the destination, so a run that
// dies at any moment, even by SIGKILL, leaves the old destination or the
// complete new one and nothing else.
#pragma once

#include <sys/stat.h>

#include <string>

#include "byte_stream.h"
#include "result.h"

namespace tarvik {

// A descriptor closed when its owner goes.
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

// The descriptor a path stands for, or -1 when it names no descriptor.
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

// The folder for temporary files: `preferred` when set, else $TMPDIR, else /tmp.
std::string TempFolder(const std::string& preferred);

// A temporary file without a name, reached through one read/write descriptor;
// it vanishes with the descriptor, however the process ends.
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Made by mkostemp as folder/prefixXXXXXX, mode 0600, then unlinked at
  // once. False with errno set when it cannot be made.
  bool Create(const std::string& folder, const char* prefix);
  int fd() const { return fd_.get(); }
  // The name it was made under, for messages.
  const std::string& name() const { return name_; }
  // Back to offset 0 to be read or written again; emptied when `truncate`.
  bool Rewind(bool truncate);

 private:
  UniqueFd fd_;
  std::string name_;
};

// The destination of a run: a file replaced as a whole at the end, or a
// stream (standard output, an inherited descriptor, a FIFO, a device, a
// socket) that takes the result as it is produced and cannot be rolled back.
class Destination {
 public:
  Destination(std::string path, bool dash_is_stdio, const CancelFlag* cancel);
  ~Destination();
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // Finds what the path names and makes ready to write it: for a file, the
  // unnamed result file in its folder; for a stream, the open stream (a FIFO
  // waits here for its reader).
  Result Open();

  // The permission bits a file that does not exist yet is made with, before
  // the umask; 0666 unless set. A replaced file keeps its own.
  void set_new_file_mode(unsigned mode) { new_file_mode_ = mode; }
  // Off: Commit names the result without flushing it to disk first, for a
  // caller that flushes many results at once afterwards (syncfs).
  void set_flush(bool flush) { flush_ = flush; }

  bool is_stream() const { return stream_; }
  // Where the passes write the destination: the result file or the stream.
  int fd() const { return out_.get(); }
  // Result files only: back to offset 0, emptied when `truncate`.
  bool Rewind(bool truncate);

  // Gives a finished result file the old file's owner, mode and extended
  // attributes, makes it durable and puts it in place of the destination.
  // Nothing to do for a stream.
  Result Commit();

 private:
  Result OpenStream(int fd);
  Result Fail(FailedAt where, int error) const;
  Result FailFolder(int error) const;
  Result CreateResultFile(bool replacing);
  Result CopyAttributes();
  Result PutInPlace();

  std::string path_;  // as given, for messages
  bool dash_is_stdio_;
  const CancelFlag* cancel_;
  bool stream_ = false;
  unsigned new_file_mode_ = 0666;
  bool flush_ = true;
  std::string folder_;  // the folder of the file finally named (links followed)
  std::string name_;    // its name in that folder
  UniqueFd folder_fd_;
  UniqueFd out_;
  UniqueFd old_;        // the file being replaced, for its attributes
  bool replacing_ = false;
  struct stat old_stat_ {};
  std::string staged_;  // a named result file, where the folder cannot hold unnamed ones
};

}  // namespace tarvik
