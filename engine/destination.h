// Where a run's bytes go: the destination it replaces or the stream it feeds.
// This is the platform's third piece, beside platform.h: destination.cpp on
// POSIX, destination_web.cpp in the browser page, where the destination is
// always a stream into the page.
//
// On POSIX, a file we create never carries a name that someone else could
// swap while we work. The result is made without a name in the
// destination's folder. Everything after creation
// goes through the descriptor: writing, reading back, owner, mode, extended
// attributes, fsync. The result gets its name only at the very end, linked to
// a fresh name that is at once renamed over the destination, so a run that
// dies at any moment, even by SIGKILL, leaves the old destination or the
// complete new one and nothing else.
//
// Where a file system keeps no unnamed files (FAT, exFAT, NFS, SMB, many
// FUSE file systems), the result is written under a staging name,
// ".NAME.tarvik-XXXXXX", and locked (flock) for as long as the run lives.
// A run killed there (kill -9, a crash) leaves that file behind, unlocked;
// the next run that stages a file in that folder, and every folder run into
// it, removes it (RemoveStaleStaging).
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>

#include "platform.h"
#include "result.h"

namespace tarvik {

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
  // Folder runs: the destination is `name` in the open folder `folder`,
  // which the caller keeps open, and nothing is followed there: a link, a
  // FIFO, a device or a socket at that name is replaced by the result as a
  // file is, never written through. The path stays what messages name. The
  // caller removes stale staging files from the folder, once for its run.
  void set_place(int folder, std::string name) {
    place_folder_ = folder;
    place_name_ = std::move(name);
  }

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
  Result OpenPlaced();
  Result Prepare(const struct stat* old);
  Result Fail(FailedAt where, int error) const;
  Result FailFolder(int error) const;
  Result CreateResultFile(bool replacing);
  Result CreateStagedFile(unsigned mode);
  Result CopyAttributes();
  Result PutInPlace();

  std::string path_;  // as given, for messages
  bool dash_is_stdio_;
  const CancelFlag* cancel_;
  bool stream_ = false;
  unsigned new_file_mode_ = 0666;
  bool flush_ = true;
  int place_folder_ = -1;  // set_place: the folder, not ours to close
  std::string place_name_;
  std::string folder_;  // the folder of the file finally named (links followed)
  std::string name_;    // its name in that folder
  UniqueFd folder_fd_;
  UniqueFd out_;
  UniqueFd old_;        // the file being replaced, for its attributes
  bool replacing_ = false;
  struct stat old_stat_ {};
  std::string staged_;  // a named result file, where the folder cannot hold unnamed ones
};

// Folder runs; POSIX only.

// Removes from the open folder `folder` what runs killed there left behind:
// files named as staging files are, owned by us and locked by no process,
// and links so named and owned by us (a link has such a name only for the
// instant before its rename, which a run that finds it gone retries). Where
// the file system has no locks, no file is removed.
void RemoveStaleStaging(int folder);

// The target of the link `name` in the open folder `folder`; false with
// errno set (EINVAL when it is no link).
bool ReadLinkAt(int folder, const std::string& name, std::string& target);

// Makes `name` in the open folder `folder` a symbolic link to `target`,
// putting it at once in place of whatever stands there but a folder; `path`
// names it in messages. A link that already points there is left as it is.
Result PlaceLink(int folder, const std::string& name, const std::string& target, const std::string& path);

}  // namespace tarvik
