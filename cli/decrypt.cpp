// tarvik decrypt: an encrypted page peeled back to the page.
#include "commands.h"

namespace tarvik::cli {

int RunDecrypt(const Invocation& invocation) {
  return RunPageCommand(invocation, [](ByteSource& in, ByteSink& out, const std::string& source,
                                       const std::string& destination, const Options& options) {
    return DecryptPlan(in, out, source, destination, options);
  });
}

}  // namespace tarvik::cli
