/*
 * Turns the argument list into an Invocation and builds the --help text. Parse reads the command
 * word first, because the kOptions table accepts each option only for some commands. It then walks
 * the remaining arguments, sorting each into a path or an option, with a value taken after '=' or
 * from the next argument. Flags are set through the table's field accessor, while valued options
 * are checked by name. The last path becomes the destination and the others the sources; any error
 * returns at once with ok false and a translated message.
 */
#include "command_line.h"

#include <optional>

#include "messages.h"

namespace tarvik::cli {

namespace {

// More pages at once than this only adds open files and memory.
constexpr int kMaxJobs = 256;
// Each layer is three times the one inside it: no file holds more.
constexpr int kMaxLayers = 40;

// Goes into the help as it stands, between translated headings, so command and option spellings
// never change with the language.
constexpr char kSynopsis[] =
    "  tarvik compress [--keep-pre] [--jobs N] [--quiet] SRC DST\n"
    "  tarvik encrypt [--level N] [--charset CS] [--keep-doctype] [--keep-pre] [--jobs N] [--quiet] SRC DST\n"
    "  tarvik decrypt [--charset CS] [--crlf] [--layers N] [--jobs N] [--quiet] SRC DST\n"
    "  tarvik COMMAND [OPTION...] SRC... FOLDER\n"
    "  tarvik --help | --version\n";

constexpr char kExamples[] =
    "  tarvik compress index.html index.min.html\n"
    "  tarvik encrypt --level 1 index.html index.enc.html\n"
    "  tarvik compress index.html about.html dist/\n"
    "  tarvik compress index.html - | gzip > index.html.gz\n";

// "a, b, c" broken into lines of at most `width` columns, each indented.
std::string Wrapped(const std::string& list, std::size_t indent, std::size_t width) {
  // line starts as the indent alone, so line.size() > indent tells whether it already holds a
  // word.
  std::string out, line(indent, ' ');
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(' ', start);
    if (end == std::string::npos) end = list.size();
    std::string word = list.substr(start, end - start);
    // Breaks only when the line already holds a word, so a word wider than the width gets a line
    // of its own. Example: indent 20, width 78, a line of 70 columns and a 9-letter word give 70 +
    // 1 + 9 = 80 > 78, so the line is flushed first.
    if (line.size() > indent && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.assign(indent, ' ');
    }
    line += (line.size() > indent ? " " : "") + word;
    // end + 1 steps over the space; after the last word it passes list.size() and ends the loop.
    start = end + 1;
  }
  // The last line is always emitted, so an empty list still yields the indent and a newline.
  return out + line + "\n";
}

// Which command takes which option; a flag names the field it sets.
struct OptionRule {
  const char* name;
  // Whether each command accepts the option; for the others FindOption treats it as unknown.
  bool compress, encrypt, decrypt;
  bool takes_value;
  // Set only for flags: it returns the Invocation field that Parse sets to true. Valued options
  // leave it null and are handled by name in Parse.
  bool* (*flag)(Invocation&);
};

// A name missing here is unknown to every command. A new flag needs an accessor, and a new valued
// option also needs a branch in Parse.
constexpr OptionRule kOptions[] = {
    {"--level", false, true, false, true, nullptr},
    {"--charset", false, true, true, true, nullptr},
    {"--jobs", true, true, true, true, nullptr},
    {"--layers", false, false, true, true, nullptr},
    {"--keep-doctype", false, true, false, false, [](Invocation& i) { return &i.keep_doctype; }},
    {"--keep-pre", true, true, false, false, [](Invocation& i) { return &i.keep_pre; }},
    {"--crlf", false, false, true, false, [](Invocation& i) { return &i.crlf; }},
    {"--quiet", true, true, true, false, [](Invocation& i) { return &i.quiet; }},
};

// Returns null both for a name not in the table and for one the command does not take, so Parse
// reports both as an unknown option.
const OptionRule* FindOption(const std::string& name, Command command) {
  for (const OptionRule& rule : kOptions) {
    if (name != rule.name) continue;
    bool taken = command == Command::kCompress   ? rule.compress
                 : command == Command::kEncrypt  ? rule.encrypt
                                                 : rule.decrypt;
    return taken ? &rule : nullptr;
  }
  return nullptr;
}

// A number of at most four decimal digits, nothing else.
std::optional<int> SmallNumber(const std::string& value) {
  // Four digits keep the number below 10000, so int cannot overflow. Signs, spaces and empty
  // values are rejected; leading zeros pass, so "007" gives 7.
  if (value.empty() || value.size() > 4) return std::nullopt;
  int number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// A ParseResult with ok still false and only the error set.
ParseResult Fail(std::string error) {
  ParseResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

// Fixed texts go through translate one block at a time; the synopsis, the examples and the charset
// label list are added untranslated.
std::string Usage(text::Translate translate) {
  std::string usage = translate("Usage:\n");
  usage += kSynopsis;
  usage += "\n";
  usage += translate(
      "compress  compress a page: each run of white space becomes one byte; line\n"
      "          breaks inside script elements are kept.\n"
      "encrypt   encrypt a page: rewrite the whole page as one\n"
      "          document.write(unescape(\"...\")) script, wrapped N+1 times.\n"
      "decrypt   decrypt: peel off every layer encrypt wrote, restoring the page.\n");
  usage += "\n";
  usage += translate(
      "When SRC is a folder, DST becomes a copy of the whole site: .html and .htm\n"
      "files are processed one by one, other files copied as they are, symbolic\n"
      "links recreated as they were, and other special files skipped.\n");
  usage += translate(
      "When DST is an existing folder and SRC a file, the result goes into the\n"
      "folder under SRC's name. After several SRC, the last operand must be an\n"
      "existing folder; each SRC goes into it under its own name, a folder as a\n"
      "copy of its whole site.\n");
  usage += "\n";
  usage += translate(
      "Options:\n"
      "  --level N       encryption strength 0 to 3 (default 0):\n"
      "                    0 weakest (smallest output)   1 moderate (recommended)\n"
      "                    2 strong (larger output)      3 strongest (large and slow)\n"
      "  --charset CS    the source's encoding, in any letter case:\n"
      "                    auto (default): UTF-16LE or UTF-16BE when the page\n"
      "                      starts with its byte-order mark (FF FE, FE FF);\n"
      "                      UTF-8 when a UTF-8 byte-order mark or a meta element\n"
      "                      declares UTF-8, GBK when one declares another\n"
      "                      encoding; with none, UTF-8 when the first 64 KiB are\n"
      "                      valid UTF-8 with a multi-byte character, else GBK\n"
      "                  when decrypting, the output's encoding (UTF-16 with its\n"
      "                  byte-order mark); auto writes what the restored page\n"
      "                  declares: GBK when it declares another encoding than\n"
      "                  UTF-8 (characters GBK lacks written as &#NNNN;), else\n"
      "                  UTF-8\n"
      "                  accepted names:\n");
  // Indented 20 columns so the labels line up under the option descriptions.
  usage += Wrapped(CharsetLabelList(), 20, 78);
  usage += translate(
      "  --keep-doctype  the encrypted page starts with the source's doctype (so\n"
      "                  browsers stay out of quirks mode)\n"
      "  --keep-pre      compress, encrypt: the text of pre, textarea, listing and\n"
      "                  plaintext elements stays as it is, so code samples keep\n"
      "                  their line breaks and indents\n"
      "  --crlf          decrypt: write line breaks as CR LF (default LF)\n"
      "  --layers N      decrypt: peel exactly N layers (default: as long as the\n"
      "                  text inside parses whole as another layer; a page that\n"
      "                  is itself exactly an encrypted page needs this)\n"
      "  --jobs N        pages processed at once (default one per processor)\n"
      "  --quiet         show errors only, no progress and no summary\n"
      "  --              the arguments after it are all paths\n"
      "  -h, --help      show this help\n"
      "  --version       show the version\n");
  usage += "\n";
  usage += translate(
      "SRC - reads standard input, DST - writes standard output; /dev/stdin,\n"
      "/dev/stdout, /dev/fd/N and /proc/self/fd/N likewise mean the inherited\n"
      "file descriptor.\n"
      "A destination that is a regular file is replaced only once the whole\n"
      "operation has succeeded (a symbolic link: its target is replaced); a failure\n"
      "or an interruption leaves the old file as it was, and no temporary file.\n"
      "A destination that is a pipe, a device or standard output gets the result\n"
      "as it is made; a failure part-way exits with status 1.\n"
      "Encryption reads the source as text: a byte 0x1A ends the file, and what\n"
      "follows it is not processed (with a warning when anything follows). A\n"
      "UTF-16 page, known by its byte-order mark, is read as it is stored.\n");
  usage += "\n";
  usage += translate(
      "Exit status: 0 success, 1 the operation failed, 2 a usage error; a run\n"
      "stopped by a signal ends by that signal.\n");
  usage += "\n";
  usage += translate("Examples:\n");
  return usage + kExamples;
}

ParseResult Parse(const std::vector<std::string>& args, text::Translate translate) {
  ParseResult result;
  Invocation& inv = result.invocation;
  // No arguments at all is a usage error, not a request for help.
  if (args.empty()) return Fail(text::NoCommand(translate));

  const std::string& command = args[0];
  // Help and version are recognised only in first place; after a command, only -h or --help end
  // the walk.
  if (command == "-h" || command == "--help" || command == "help") {
    inv.command = Command::kHelp;
    result.ok = true;
    return result;
  }
  if (command == "--version") {
    inv.command = Command::kVersion;
    result.ok = true;
    return result;
  }
  if (command == "compress") {
    inv.command = Command::kCompress;
  } else if (command == "encrypt") {
    inv.command = Command::kEncrypt;
  } else if (command == "decrypt") {
    inv.command = Command::kDecrypt;
  } else {
    return Fail(text::UnknownCommand(translate, command));
  }

  std::vector<std::string> paths;
  bool options_done = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", an empty argument and anything after "--" are paths. An empty path is refused
    // after the walk with its own message.
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Help wins even after other options or paths, and the rest of the arguments is left
    // unchecked.
    if (arg == "-h" || arg == "--help") {
      inv.command = Command::kHelp;
      result.ok = true;
      return result;
    }
    std::string name = arg, value;
    bool has_value = false;
    // Only long options take the =value form; "-x=1" keeps its whole text as the name and is not
    // found.
    if (std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const OptionRule* rule = FindOption(name, inv.command);
    if (rule == nullptr) return Fail(text::UnknownOption(translate, arg));
    if (!rule->takes_value) {
      // A flag given a value, as in "--quiet=1", is reported as an unknown option.
      if (has_value) return Fail(text::UnknownOption(translate, arg));
      *rule->flag(inv) = true;
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return Fail(text::MissingValue(translate, name));
      // The next argument is taken as the value whatever it looks like, even "--" or another
      // option.
      value = args[++i];
    }
    // A repeated option overwrites the earlier value, so the last one counts.
    if (name == "--level") {
      std::optional<int> level = SmallNumber(value);
      // SmallNumber already excludes negatives, so kMaxStrength is the only bound needed.
      if (!level || *level > kMaxStrength) return Fail(text::BadLevel(translate, value));
      inv.level = *level;
    } else if (name == "--jobs") {
      std::optional<int> jobs = SmallNumber(value);
      // Values are checked here, but whether the number of sources and the destination make sense
      // is left to the checks after the walk.
      if (!jobs || *jobs < 1 || *jobs > kMaxJobs) return Fail(text::BadCount(translate, name, value, kMaxJobs));
      inv.jobs = *jobs;
    } else if (name == "--layers") {
      std::optional<int> layers = SmallNumber(value);
      if (!layers || *layers < 1 || *layers > kMaxLayers) return Fail(text::BadCount(translate, name, value, kMaxLayers));
      inv.layers = *layers;
    } else if (std::optional<Charset> charset = CharsetFromLabel(value)) {
      inv.charset = *charset;
    } else {
      return Fail(text::UnknownCharset(translate, value, CharsetLabelList()));
    }
  }

  // As cp: SRC DST, or SRC... FOLDER.
  if (paths.empty()) return Fail(text::MissingOperand(translate));
  // The first path is checked before the count, so a lone "" reports an empty source rather than a
  // missing destination.
  if (paths[0].empty()) return Fail(text::SourceEmpty(translate));
  if (paths.size() < 2) return Fail(text::MissingDestination(translate, paths[0]));
  // The last operand is DST, as with cp; it is split off before the sources are checked.
  inv.destination = paths.back();
  paths.pop_back();
  for (const std::string& source : paths) {
    // Every remaining source must be non-empty.
    if (source.empty()) return Fail(text::SourceEmpty(translate));
    // Standard input holds one page, and it has no name to take in a folder.
    if (source == "-" && paths.size() > 1) return Fail(text::StdinAmongSources(translate));
  }
  // The destination is checked after all sources, so an empty source is reported first.
  if (inv.destination.empty()) return Fail(text::DestinationEmpty(translate));
  inv.sources = std::move(paths);
  // source holds the first SRC, which is enough for a run with a single source.
  inv.source = inv.sources.front();
  result.ok = true;
  return result;
}

}  // namespace tarvik::cli
