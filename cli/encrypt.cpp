// tarvik encrypt: a page rewritten as a script that rebuilds it, level + 1
// times over.
#include "commands.h"

namespace tarvik::cli {

int RunEncrypt(const Invocation& invocation) {
  return RunPageCommand(invocation, [&invocation](ByteSource& in, ByteSink& out, const std::string& source,
                                                  const std::string& destination, const Options& options) {
    return EncryptPlan(in, out, source, destination, invocation.level, options);
  });
}

}  // namespace tarvik::cli
