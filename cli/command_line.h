// Parsing of tarvik's arguments, kept apart from main() so tests can feed it.
#pragma once

#include <string>
#include <vector>

#include "code_page.h"
#include "messages.h"
#include "operations.h"

namespace tarvik::cli {

enum class Command { kCompress, kEncrypt, kDecrypt, kHelp, kVersion };

struct Invocation {
  Command command = Command::kHelp;
  StrengthLevel level = 0;
  Charset charset = Charset::kAuto;
  bool keep_doctype = false;  // encrypt: the page keeps its doctype in front
  bool keep_pre = false;      // compress, encrypt: pre, textarea, ... stay as they are
  bool crlf = false;          // decrypt: line breaks as CR LF
  int layers = 0;             // decrypt: layers to peel; 0 peels while they parse
  bool quiet = false;         // no progress line, no summary: errors only
  int jobs = 0;               // pages at once in a folder; 0 means one per core
  // Every SRC given; with more than one, DST must be a folder they go into.
  std::vector<std::string> sources;
  // What a run works on: Parse sets the first SRC and DST; the run of each
  // of several sources, that source and where it goes.
  std::string source;
  std::string destination;
};

struct ParseResult {
  bool ok = false;
  Invocation invocation;
  std::string error;  // the usage error, in the program's language
};

// Usage errors come in the language `translate` gives.
ParseResult Parse(const std::vector<std::string>& args, text::Translate translate);

// The text of --help.
std::string Usage(text::Translate translate);

}  // namespace tarvik::cli
