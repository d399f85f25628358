/*
 * Builds the program's user-facing texts: each function passes its English text through the
 * caller's Translate, then fills it in with Formatted, which sizes the output with a first
 * vsnprintf before writing it. Paths and arguments for terminal lines go through TerminalName,
 * which quotes a name for a shell only when some byte is not a printable character in the locale.
 * The progress builders return ranked fields, and the failure builders pick a headline from
 * FailedAt and add the path and a reason, the dialog's in UTF-8 and the terminal's as the locale
 * gives it.
 */
#include "messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "operations.h"

namespace tarvik::text {

namespace {

// `format`, a translated text, filled in as printf does; of any length.
[[gnu::format(printf, 1, 2)]] std::string Formatted(const char* format, ...) {
  // The first vsnprintf only measures and uses up args, so the va_copy taken before it feeds the
  // second call. The size+1 lets the terminating NUL land in the byte a std::string keeps after
  // its contents. A negative size (a format error) gives an empty string.
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

// A NUL-terminated copy for %s, since a string_view need not end in one.
std::string Str(std::string_view s) { return std::string(s); }

// One byte inside $'...': the escapes of C that shells know, else three
// octal digits.
void AppendEscaped(std::string& out, unsigned char byte) {
  // Bytes 7 to 13 index kLetters, so 10 gives n. Any other byte becomes three octal digits: ESC
  // (27) gives 0, 3, 3, that is \033, and 255 gives \377.
  static constexpr char kLetters[] = "abtnvfr";  // \a (7) to \r (13)
  out += '\\';
  if (byte >= '\a' && byte <= '\r') {
    out += kLetters[byte - '\a'];
    return;
  }
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// %lld wants long long, which std::int64_t need not be.
long long Count(std::int64_t n) { return static_cast<long long>(n); }

}  // namespace

const char* English(const char* text) { return text; }

std::string TerminalName(std::string_view name) {
  // Inside '...' everything is itself but the quote; what is not printable
  // goes between $'...' as escapes. Built in one pass, and thrown away when
  // nothing needed escaping.
  std::string out = "'";
  // escaping means the output is inside $'...' right now; escaped means it ever was, which decides
  // at the end whether the quoted form is returned.
  bool escaping = false, escaped = false;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < name.size();) {
    wchar_t wc = 0;
    std::size_t n = std::mbrtowc(&wc, name.data() + at, name.size() - at, &state);
    // -1 is an invalid sequence, -2 one cut off at the end of name, and 0 a NUL byte; after -1 the
    // conversion state is undefined, so it is reset.
    bool valid = n != static_cast<std::size_t>(-1) && n != static_cast<std::size_t>(-2) && n != 0;
    if (!valid) {
      n = 1;  // a byte that is no character, or a NUL: escaped alone
      state = std::mbstate_t{};
    }
    if (!valid || !std::iswprint(static_cast<std::wint_t>(wc))) {
      // "'$'" closes the plain quote and opens $', and "''" later closes $' and reopens a plain
      // one. Tracing "a", ESC, "[" gives 'a'$'\033''['.
      if (!escaping) out += "'$'";
      for (std::size_t i = at; i < at + n; ++i) AppendEscaped(out, static_cast<unsigned char>(name[i]));
      escaping = escaped = true;
    } else {
      if (escaping) out += "''";
      escaping = false;
      if (n == 1 && name[at] == '\'') {
        // A quote inside '...' is closed, escaped and reopened as '\''.
        out += "'\\''";
      } else {
        out.append(name, at, n);
      }
    }
    at += n;
  }
  // A name with only printable characters, quotes included, comes back unchanged, not quoted.
  if (!escaped) return std::string(name);
  return out + "'";
}

const char* SourceEmpty(Translate translate) { return translate("source path must not be empty"); }
const char* DestinationEmpty(Translate translate) { return translate("destination path must not be empty"); }
const char* SamePath(Translate translate) {
  return translate("destination path must not be the same as the source path");
}

const char* NoCommand(Translate translate) { return translate("missing command"); }
const char* SeeHelp(Translate translate) { return translate("Run tarvik --help for usage."); }

std::string UnknownCommand(Translate translate, std::string_view command) {
  return Formatted(translate("unknown command: %s"), TerminalName(command).c_str());
}

std::string UnknownOption(Translate translate, std::string_view option) {
  return Formatted(translate("unknown option: %s"), TerminalName(option).c_str());
}

std::string MissingValue(Translate translate, std::string_view option) {
  return Formatted(translate("option %s needs a value"), TerminalName(option).c_str());
}

const char* MissingOperand(Translate translate) { return translate("missing file operand"); }

std::string MissingDestination(Translate translate, std::string_view source) {
  return Formatted(translate("missing destination file operand after %s"), TerminalName(source).c_str());
}

std::string UnknownCharset(Translate translate, std::string_view label, std::string_view accepted) {
  return Formatted(translate("unknown charset: %s (accepted: %s)"), TerminalName(label).c_str(), Str(accepted).c_str());
}

std::string BadLevel(Translate translate, std::string_view value) {
  return Formatted(translate("encryption strength must be 0 to %d: %s"), kMaxStrength, TerminalName(value).c_str());
}

std::string BadCount(Translate translate, std::string_view option, std::string_view value, int most) {
  // TRANSLATORS: the option (--jobs, --layers), the largest number, what was given.
  return Formatted(translate("%s must be a number from 1 to %d: %s"), Str(option).c_str(), most,
                   TerminalName(value).c_str());
}

const char* StdinAmongSources(Translate translate) {
  return translate("standard input (-) cannot be one of several sources");
}

std::string SeveralNeedFolder(Translate translate, std::string_view destination) {
  return Formatted(translate("with several sources, the destination must be an existing folder: %s"),
                   TerminalName(destination).c_str());
}

std::string NameTaken(Translate translate, std::string_view target, std::string_view source) {
  return Formatted(translate("will not replace %s, written just now, with %s"), TerminalName(target).c_str(),
                   TerminalName(source).c_str());
}

ProgressFields PageProgress(Translate translate, double fraction, double megabytes_per_second,
                            const std::string& left) {
  // The percentage stays longest, then the time left, then the rate. The time left is pushed last,
  // so it is shown last, yet it is dropped second.
  ProgressFields fields = {{Formatted("%3.0f%%", fraction * 100), 0},
                           {Formatted("%.1f MB/s", megabytes_per_second), 2}};
  if (!left.empty()) fields.push_back({Formatted(translate("%s left"), left.c_str()), 1});
  return fields;
}

ProgressFields StreamProgress(double megabytes, double megabytes_per_second) {
  return {{Formatted("%.1f MB", megabytes), 0}, {Formatted("%.1f MB/s", megabytes_per_second), 1}};
}

ProgressFields SiteProgress(Translate translate, std::int64_t files_done, std::int64_t files,
                            double megabytes_done, double megabytes, double megabytes_per_second,
                            const std::string& left) {
  // As in PageProgress, the time left is shown last but ranked 1, before the sizes (2) and the
  // rate (3).
  ProgressFields fields = {{Formatted(translate("files %lld/%lld"), Count(files_done), Count(files)), 0},
                           {Formatted("%.1f/%.1f MB", megabytes_done, megabytes), 2},
                           {Formatted("%.1f MB/s", megabytes_per_second), 3}};
  if (!left.empty()) fields.push_back({Formatted(translate("%s left"), left.c_str()), 1});
  return fields;
}

std::string SiteSummary(Translate translate, std::int64_t pages, std::int64_t copied, std::int64_t skipped,
                        std::int64_t failed, double megabytes_in, double megabytes_out, double seconds) {
  std::string line = Formatted(translate("pages processed: %lld"), Count(pages));
  line += ", " + Formatted(translate("files copied: %lld"), Count(copied));
  // The skipped and failed counts appear only when above zero; the other parts always do.
  if (skipped > 0) line += ", " + Formatted(translate("skipped: %lld"), Count(skipped));
  if (failed > 0) line += ", " + Formatted(translate("failed: %lld"), Count(failed));
  line += ", " + Formatted(translate("%.1f MB -> %.1f MB"), megabytes_in, megabytes_out);
  return line + ", " + Formatted(translate("time: %.1f s"), seconds);
}

std::string SkippedSpecial(Translate translate, std::string_view path) {
  return Formatted(translate("skipped special file: %s"), TerminalName(path).c_str());
}

std::string CopiedNotEncrypted(Translate translate, std::string_view path) {
  return Formatted(translate("not an encrypted page, copied as it is: %s"), TerminalName(path).c_str());
}

std::string FoldersOverlap(Translate translate, std::string_view source, std::string_view destination) {
  return Formatted(translate("source and destination folders must not overlap: %s, %s"), TerminalName(source).c_str(),
                   TerminalName(destination).c_str());
}

std::string FolderToStream(Translate translate, std::string_view source) {
  return Formatted(translate("the source is a folder, so the destination must be a folder too: %s"),
                   TerminalName(source).c_str());
}

const char* Headline(Translate translate, FailedAt where) {
  switch (where) {
    // Success has no headline; the return after the switch covers a value that no case names.
    case FailedAt::kNone: return "";
    case FailedAt::kSamePath: return SamePath(translate);
    case FailedAt::kBadLevel: return translate("encryption strength out of range");
    case FailedAt::kSource: return translate("cannot read the source file");
    case FailedAt::kDestination: return translate("cannot write the destination");
    case FailedAt::kDestinationFolder: return translate("the destination's folder does not allow creating files");
    case FailedAt::kForeignLink:
      return translate("the destination is a symbolic link made by another user; not followed, for safety");
    case FailedAt::kTempCreate: return translate("cannot create a temporary file");
    case FailedAt::kTempWrite: return translate("cannot write the temporary file");
    case FailedAt::kTempRead: return translate("cannot read the temporary file");
    case FailedAt::kCancelled: return translate("operation cancelled");
    case FailedAt::kNotEncrypted: return translate("the source is not an encrypted page");
  }
  return "";
}

std::string CutWarning(Translate translate, std::int64_t offset) {
  // Counted from 1, as "byte N" reads.
  return Formatted(translate("the source has a 0x1A byte at byte %lld; nothing after it was processed"),
                   Count(offset + 1));
}

std::string NotEncryptedAt(Translate translate, std::int64_t offset, int layer) {
  // For layer 1 or below the layer is left out: offset 40 reads "the format breaks at byte offset
  // 40".
  if (layer <= 1) return Formatted(translate("the format breaks at byte offset %lld"), Count(offset));
  // TRANSLATORS: layer 1 is the file as it is, layer 2 the page inside it.
  return Formatted(translate("the format breaks at byte offset %lld of layer %d"), Count(offset), layer);
}

std::string FailureMessage(Translate translate, const Result& result) {
  // result.path is passed as the rejected value, so the bad-level text replaces both the headline
  // and the path.
  if (result.where == FailedAt::kBadLevel) return BadLevel(translate, result.path);
  std::string text = Headline(translate, result.where);
  // The reason is where the format breaks for kNotEncrypted, else the system's text for a nonzero
  // error, converted to UTF-8, else none.
  std::string reason = result.where == FailedAt::kNotEncrypted ? NotEncryptedAt(translate, result.offset, result.layer)
                       : result.error != 0                      ? FromLocale(SystemReason(result.error))
                                                                : std::string();
  // The second line appears only with a path or a reason; without a path the reason stands alone,
  // with no ": ".
  if (!result.path.empty() || !reason.empty()) {
    text += "\n";
    text += result.path;
    if (!reason.empty()) text += (result.path.empty() ? "" : ": ") + reason;
  }
  return text;
}

std::string FailureLine(Translate translate, const Result& result) {
  if (result.where == FailedAt::kBadLevel) return BadLevel(translate, result.path);
  // Here the system's reason stays in the locale's encoding, as a terminal expects, unlike in
  // FailureMessage.
  std::string reason = result.where == FailedAt::kNotEncrypted ? NotEncryptedAt(translate, result.offset, result.layer)
                       : result.error != 0                      ? SystemReason(result.error)
                                                                : std::string();
  // An empty path stays empty through TerminalName, so detail is empty only when there is neither
  // a path nor a reason, and the headline then stands alone.
  std::string detail = TerminalName(result.path);
  if (!reason.empty()) detail += (result.path.empty() ? "" : ": ") + reason;
  const char* headline = Headline(translate, result.where);
  if (detail.empty()) return headline;
  // TRANSLATORS: a failure's headline, then the file and the reason. The
  // headlines that end in "!!" or ":" need only a space after them.
  return Formatted(translate("%s: %s"), headline, detail.c_str());
}

}  // namespace tarvik::text
