// What a whole-file operation reports: success, or which file failed and why.
//
// No exception leaves the engine; every failure comes back as a Result. The
// texts that describe a Result live in messages.h.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

enum class FailedAt {
  kNone,
  kSamePath,           // source and destination name one file
  kBadLevel,           // the strength is outside 0 to kMaxStrength
  kSource,             // the source could not be opened or read
  kDestination,        // the destination could not be written or replaced
  kDestinationFolder,  // the destination's folder does not let us create or replace a file
  kForeignLink,        // the destination is a symbolic link another user planted
  kTempCreate,         // a temporary file could not be created
  kTempWrite,          // a temporary file could not be written
  kTempRead,           // a temporary file could not be read back
  kCancelled,          // the cancel flag was raised
  kNotEncrypted,       // the source is not an encrypted page: see offset and layer
};

struct Result {
  FailedAt where = FailedAt::kNone;
  std::string path;  // the file (or folder) that failed
  int error = 0;     // errno
  // On success: the offset of a 0x1A byte that ended the source early, with
  // bytes after it that were not processed; -1 when the whole source was read.
  std::int64_t cut_at = -1;
  // kNotEncrypted: the offset of the first byte where a layer breaks the
  // encrypted page format, counted from that layer's start, and which layer
  // that is, 1 for the source as it is and 2 for the page inside it.
  std::int64_t offset = -1;
  int layer = 0;

  bool ok() const { return where == FailedAt::kNone; }
};

}  // namespace tarvik
