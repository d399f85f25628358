// What the two POSIX halves of the platform, platform_posix.cpp and
// destination.cpp, share beyond platform.h.
#pragma once

#include "platform.h"

namespace tarvik {

// openat() that a cancelling signal can end: opening a FIFO waits for its
// other end, and a raised cancel flag ends that wait with ECANCELED.
// O_CLOEXEC is added.
int OpenWaiting(int folder, const char* path, int flags, unsigned mode, const CancelFlag* cancel);

// Closes a file that may be a large unnamed one without making the caller
// wait for its blocks to be freed.
void CloseUnnamed(UniqueFd& fd);

}  // namespace tarvik
