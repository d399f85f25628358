// Whole-file operations: compressing a page and encrypting it at a strength.
//
// Each one either replaces the destination with the complete result or leaves
// it exactly as it was: the result is written to a new file beside the
// destination and renamed over it at the end. No exception leaves these
// functions; a failure comes back as a Result naming what failed and why.
#pragma once

#include <string>

#include "byte_stream.h"
#include "code_page.h"

namespace tarvik {

enum class FailedAt {
  kNone,
  kSamePath,     // source and destination name one file
  kSource,       // the source could not be opened or read
  kDestination,  // the destination could not be written or replaced
  kTempFile,     // the temporary file could not be created, written or read
  kCancelled,    // the cancel flag was raised
};

struct Result {
  FailedAt where = FailedAt::kNone;
  std::string path;  // the file that failed
  int error = 0;     // errno

  bool ok() const { return where == FailedAt::kNone; }
  // The operating system's text for `error`, in the current locale.
  std::string reason() const;
};

// The first line of a failure message, in the language of the program's
// dialog: "无法读取源文件!!" and the like. Empty for success.
const char* FailureHeadline(FailedAt where);
// Headline, then "path: reason" on a second line.
std::string FailureMessage(const Result& result);

// Number of encode passes minus one: 0 to 3.
using StrengthLevel = int;

struct Options {
  Charset charset = Charset::kAuto;
  // "-" as the source reads standard input and as the destination writes
  // standard output. Off for callers whose paths come from a user's typing.
  bool dash_is_stdio = false;
  const CancelFlag* cancel = nullptr;
  // Folder for the temporary file; empty means $TMPDIR, else /tmp.
  std::string temp_dir;
};

// Byte-equal paths, or two names of one existing file (links, ./a and a).
bool SameFile(const std::string& a, const std::string& b);

// Compresses `source` into `destination` through the caller's two streams.
Result CompressFile(ByteSource& in, ByteSink& out, const std::string& source,
                    const std::string& destination, const Options& options = {});

// Encodes `source` level + 1 times into `destination`, through one temporary
// file ("my_" prefix) that is removed in every case.
Result EncryptPlan(ByteSource& in, ByteSink& out, const std::string& source,
                   const std::string& destination, StrengthLevel level,
                   const Options& options = {});

}  // namespace tarvik
