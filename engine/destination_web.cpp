// The destination in a browser page: always a stream of chunks that the page
// writes to the file its user picked, or gathers into a download. Nothing is
// replaced here: the page makes the file whole only when the run succeeds.
#include <cerrno>

#include "destination.h"

namespace tarvik {

Destination::Destination(std::string path, bool dash_is_stdio, const CancelFlag* cancel)
    : path_(std::move(path)), dash_is_stdio_(dash_is_stdio), cancel_(cancel) {}

Destination::~Destination() = default;

Result Destination::Fail(FailedAt where, int error) const { return {where, path_, error}; }

Result Destination::Open() {
  int file = OpenFile(path_, FileUse::kWriteTruncate, cancel_);
  if (file < 0) return Fail(FailedAt::kDestination, errno);
  out_.reset(file);
  stream_ = true;
  return {};
}

bool Destination::Rewind(bool) {
  errno = ESPIPE;
  return false;
}

Result Destination::Commit() { return {}; }

}  // namespace tarvik
