// The commands of tarvik. Each runs on one page, or on a whole folder when
// SRC is one, and returns the exit status.
#pragma once

#include <functional>
#include <string>

#include "byte_stream.h"
#include "command_line.h"
#include "operations.h"

namespace tarvik::cli {

int RunCompress(const Invocation& invocation);
int RunEncrypt(const Invocation& invocation);
int RunDecrypt(const Invocation& invocation);

// What a command does to one page, between the caller's two streams.
using PageOperation = std::function<Result(ByteSource& in, ByteSink& out, const std::string& source,
                                           const std::string& destination, const Options& options)>;

// The engine options the invocation asks for: charset, --crlf,
// --keep-doctype, --keep-pre. The runner adds what belongs to the run (cancel, progress).
Options OptionsFor(const Invocation& invocation);

// Runs `operation` on SRC and DST: one page, or every page of a folder.
int RunPageCommand(const Invocation& invocation, const PageOperation& operation);

}  // namespace tarvik::cli
