// Every failure text of the program, in one room that the command line and
// the dialog both use: the headlines of a failed run, the path checks, the
// usage errors and the 0x1A warning.
//
// Our texts are written in UTF-8. The operating system's reasons (strerror)
// come in the locale's encoding; the helpers below put both in one encoding:
// the locale's for a terminal, UTF-8 for the dialog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace tarvik::text {

// The path checks, also the dialog's message boxes.
inline constexpr char kSourceEmpty[] = "源文件路径不能为空!!";
inline constexpr char kDestinationEmpty[] = "保存路径不能为空!!";
inline constexpr char kSamePath[] = "保存路径不能与源文件路径相同!!";

// Usage errors of the command line.
inline constexpr char kNoCommand[] = "缺少命令";
inline constexpr char kSeeHelp[] = "用 tarvik --help 查看用法。";
std::string UnknownCommand(std::string_view command);
std::string UnknownOption(std::string_view option);
std::string MissingValue(std::string_view option);
std::string ExtraArgument(std::string_view argument);
std::string UnknownCharset(std::string_view label, std::string_view accepted);
// "加密强度必须是 0 到 3: <value>"
std::string BadLevel(std::string_view value);
// "--jobs 必须是 1 到 <most> 之间的数: <value>"
std::string BadJobs(std::string_view value, int most);

// The progress line of one page: "37%  512.3 MB/s  剩余 0:02"; `left` may
// be empty. While the size is unknown: megabytes read and the rate.
std::string PageProgress(double fraction, double megabytes_per_second, const std::string& left);
std::string StreamProgress(double megabytes, double megabytes_per_second);

// Folder runs: the progress line, the closing summary, and the notes.
std::string SiteProgress(std::int64_t files_done, std::int64_t files, double megabytes_done, double megabytes,
                         double megabytes_per_second, const std::string& left);
std::string SiteSummary(std::int64_t pages, std::int64_t copied, std::int64_t skipped, std::int64_t failed,
                        double megabytes_in, double megabytes_out, double seconds);
std::string SkippedSpecial(std::string_view path);
std::string FoldersOverlap(std::string_view source, std::string_view destination);
std::string FolderToStream(std::string_view source);

// The first line of a failure message: "无法读取源文件!!" and the like.
// Empty for success.
const char* Headline(FailedAt where);

// A successful encryption whose source held a 0x1A byte with more after it.
std::string CutWarning(std::int64_t offset);

// Headline, then "path: reason" on a second line; in UTF-8, for the dialog.
std::string FailureMessage(const Result& result);
// Headline, path and reason on one line, in the locale's encoding, for a
// terminal.
std::string FailureLine(const Result& result);

// The operating system's text for an errno value, in the locale's encoding.
std::string SystemReason(int error);

// Conversions between UTF-8 and the encoding of the current LC_CTYPE. Text
// that cannot be converted comes back unchanged; so does everything in a
// UTF-8 or plain ASCII locale.
std::string ToLocale(std::string_view utf8);
std::string FromLocale(std::string_view local);

}  // namespace tarvik::text
