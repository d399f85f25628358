// Every failure text of the program, in one room that the command line and
// the dialog both use: the headlines of a failed run, the path checks, the
// usage errors, the progress and summary lines, the 0x1A warning and where
// a page to decrypt breaks.
//
// The texts are written in English here, and every one goes through a
// Translate function that the caller passes in: the command line's looks
// it up in the gettext catalog of the user's locale, the dialog's always
// in the Simplified Chinese one. A translation that is a printf format (it
// holds a %) is checked against its English text when the catalog is
// built, so the arguments always fit it. The arguments themselves are only
// ever filled in, never read as formats.
//
// Encodings: a text comes back in whatever encoding the translation is in.
// The texts for a terminal (the usage errors, the folder run's notes,
// FailureLine) put each path and argument in as TerminalName shows it; the
// dialog's (FailureMessage) put the path in as it is. The operating
// system's reasons (strerror) come in the locale's encoding, as the command
// line's translations do; FailureMessage turns them into UTF-8 for the
// dialog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tarvik::text {

// The text to show for one of our English texts; the English text itself
// when there is no translation. The result must stay valid for the life of
// the program, as gettext's do.
using Translate = const char* (*)(const char* english);

// No translation: the English texts.
const char* English(const char* text);

// A path or an argument as a terminal line shows it: unchanged when every
// character is printable in the locale's character set (LC_CTYPE); else
// quoted for a shell, as coreutils quotes: 'evil'$'\033''[31m'. A name may
// hold any byte, and a terminal obeys the escapes it is sent.
std::string TerminalName(std::string_view name);

// The path checks, also the dialog's message boxes.
const char* SourceEmpty(Translate translate);
const char* DestinationEmpty(Translate translate);
const char* SamePath(Translate translate);

// Usage errors of the command line.
const char* NoCommand(Translate translate);
const char* SeeHelp(Translate translate);
std::string UnknownCommand(Translate translate, std::string_view command);
std::string UnknownOption(Translate translate, std::string_view option);
std::string MissingValue(Translate translate, std::string_view option);
// No SRC and DST at all; SRC without DST.
const char* MissingOperand(Translate translate);
std::string MissingDestination(Translate translate, std::string_view source);
std::string UnknownCharset(Translate translate, std::string_view label, std::string_view accepted);
// "encryption strength must be 0 to 3: <value>"
std::string BadLevel(Translate translate, std::string_view value);
// "--jobs must be a number from 1 to <most>: <value>", for any option that
// takes a count.
std::string BadCount(Translate translate, std::string_view option, std::string_view value, int most);

// Several SRC: standard input cannot be one of them, DST must be a folder,
// and no two may have the same name in it.
const char* StdinAmongSources(Translate translate);
std::string SeveralNeedFolder(Translate translate, std::string_view destination);
std::string NameTaken(Translate translate, std::string_view target, std::string_view source);

// A progress line, as the fields it is made of, in the order they are shown.
// Where the terminal is too narrow for all of them, whole fields go, the
// highest `rank` first (rank 0 stays longest), rather than one being cut.
struct ProgressField {
  std::string text;
  int rank;
};
using ProgressFields = std::vector<ProgressField>;

// The progress line of one page: "37%  512.3 MB/s  0:02 left", keeping the
// percentage, then the time left; `left` may be empty. While the size is
// unknown: megabytes read and the rate.
ProgressFields PageProgress(Translate translate, double fraction, double megabytes_per_second,
                            const std::string& left);
ProgressFields StreamProgress(double megabytes, double megabytes_per_second);

// Folder runs: the progress line (keeping the files done, then the time
// left), the closing summary, and the notes.
ProgressFields SiteProgress(Translate translate, std::int64_t files_done, std::int64_t files,
                            double megabytes_done, double megabytes, double megabytes_per_second,
                            const std::string& left);
std::string SiteSummary(Translate translate, std::int64_t pages, std::int64_t copied, std::int64_t skipped,
                        std::int64_t failed, double megabytes_in, double megabytes_out, double seconds);
std::string SkippedSpecial(Translate translate, std::string_view path);
// Decrypting a folder: a page that is no encrypted page, copied as it is.
std::string CopiedNotEncrypted(Translate translate, std::string_view path);
std::string FoldersOverlap(Translate translate, std::string_view source, std::string_view destination);
std::string FolderToStream(Translate translate, std::string_view source);

// The first line of a failure message: "cannot read the source file" and
// the like. Empty for success.
const char* Headline(Translate translate, FailedAt where);

// A successful encryption whose source held a 0x1A byte with more after it.
std::string CutWarning(Translate translate, std::int64_t offset);

// Where a source that is no encrypted page breaks the format: the offset in
// the layer, and the layer when it is one inside the source.
std::string NotEncryptedAt(Translate translate, std::int64_t offset, int layer);

// Headline, then "path: reason" on a second line; in UTF-8, for the dialog.
// The reason is the system's, or for kNotEncrypted where the format breaks.
std::string FailureMessage(Translate translate, const Result& result);
// Headline, path and reason on one line, for a terminal: in the locale's
// encoding when the translation is.
std::string FailureLine(Translate translate, const Result& result);

// The operating system's text for an errno value, in the locale's encoding.
// This and FromLocale are the platform's (platform_posix.cpp,
// platform_web.cpp).
std::string SystemReason(int error);

// Text in the encoding of the current LC_CTYPE turned into UTF-8. Text that
// cannot be converted comes back unchanged; so does everything in a UTF-8 or
// plain ASCII locale.
std::string FromLocale(std::string_view local);

}  // namespace tarvik::text
