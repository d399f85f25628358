// tarvik: compress, encrypt or decrypt HTML pages from the shell.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "language.h"
#include "messages.h"

int main(int argc, char** argv) {
  using namespace tarvik;
  // The locale is set before parsing, so usage errors already come in the user's language.
  cli::UseLocaleLanguage();
  cli::ParseResult parsed = cli::Parse(std::vector<std::string>(argv + 1, argv + argc), cli::Localized);
  if (!parsed.ok) {
    // A usage error prints the message and a pointer to --help, then exits with status 2.
    std::fprintf(stderr, "tarvik: %s\n%s\n", parsed.error.c_str(), text::SeeHelp(cli::Localized));
    return 2;
  }
  const cli::Invocation& invocation = parsed.invocation;
  switch (invocation.command) {
    case cli::Command::kHelp:
      // Help goes to standard output and exits 0, unlike usage errors.
      std::fputs(cli::Usage(cli::Localized).c_str(), stdout);
      return 0;
    case cli::Command::kVersion:
      std::printf("tarvik %s\n", TARVIK_VERSION);
      return 0;
    case cli::Command::kCompress:
      // Each command returns its exit status directly as the process's.
      return cli::RunCompress(invocation);
    case cli::Command::kEncrypt:
      return cli::RunEncrypt(invocation);
    case cli::Command::kDecrypt:
      return cli::RunDecrypt(invocation);
  }
  return 2;
}
