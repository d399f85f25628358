// tarvik compress: every white-space run of a page becomes one byte.
#include "commands.h"

namespace tarvik::cli {

int RunCompress(const Invocation& invocation) {
  return RunPageCommand(invocation, [](ByteSource& in, ByteSink& out, const std::string& source,
                                       const std::string& destination, const Options& options) {
    return CompressFile(in, out, source, destination, options);
  });
}

}  // namespace tarvik::cli
