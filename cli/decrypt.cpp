// tarvik decrypt: an encrypted page peeled back to the page.
#include <cstdio>

#include "commands.h"
#include "messages.h"

namespace tarvik::cli {

int RunDecrypt(const Invocation&) {
  std::fputs("tarvik: decrypt\n", stderr);
  return 1;
}

}  // namespace tarvik::cli
