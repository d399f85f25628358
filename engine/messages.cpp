#include "messages.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "operations.h"

namespace tarvik::text {

namespace {

std::string Joined(std::string_view a, std::string_view b) {
  std::string s(a);
  s += b;
  return s;
}

// Whether the locale's encoding already is UTF-8, or ASCII (which cannot
// show our texts at all, so they are left in UTF-8 there).
bool LocaleTakesUtf8(const char* codeset) {
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
         std::strcmp(codeset, "ASCII") == 0;
}

std::string Convert(std::string_view text, const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* o = out.data();
  std::size_t out_left = out.size();
  std::size_t rc = ::iconv(cd, &in, &in_left, &o, &out_left);
  ::iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return std::string(text);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::string UnknownCommand(std::string_view command) { return Joined("未知命令: ", command); }
std::string UnknownOption(std::string_view option) { return Joined("未知选项: ", option); }
std::string MissingValue(std::string_view option) { return "选项 " + std::string(option) + " 缺少参数"; }
std::string ExtraArgument(std::string_view argument) { return Joined("多余的参数: ", argument); }

std::string UnknownCharset(std::string_view label, std::string_view accepted) {
  return "未知字符集: " + std::string(label) + " (可用: " + std::string(accepted) + ")";
}

std::string BadLevel(std::string_view value) {
  return "加密强度必须是 0 到 " + std::to_string(kMaxStrength) + ": " + std::string(value);
}

std::string BadJobs(std::string_view value, int most) {
  return "--jobs 必须是 1 到 " + std::to_string(most) + " 之间的数: " + std::string(value);
}

namespace {

std::string Printed(const char* format, auto... values) {
  char line[256];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

}  // namespace

std::string PageProgress(double fraction, double megabytes_per_second, const std::string& left) {
  std::string line = Printed("%3.0f%%  %.1f MB/s", fraction * 100, megabytes_per_second);
  if (!left.empty()) line += "  剩余 " + left;
  return line;
}

std::string StreamProgress(double megabytes, double megabytes_per_second) {
  return Printed("%.1f MB  %.1f MB/s", megabytes, megabytes_per_second);
}

std::string SiteProgress(std::int64_t files_done, std::int64_t files, double megabytes_done, double megabytes,
                         double megabytes_per_second, const std::string& left) {
  std::string line = Printed("文件 %lld/%lld  %.1f/%.1f MB  %.1f MB/s", static_cast<long long>(files_done),
                             static_cast<long long>(files), megabytes_done, megabytes, megabytes_per_second);
  if (!left.empty()) line += "  剩余 " + left;
  return line;
}

std::string SiteSummary(std::int64_t pages, std::int64_t copied, std::int64_t skipped, std::int64_t failed,
                        double megabytes_in, double megabytes_out, double seconds) {
  std::string line = Printed("处理了 %lld 个网页, 复制了 %lld 个文件", static_cast<long long>(pages),
                             static_cast<long long>(copied));
  if (skipped > 0) line += Printed(", 跳过 %lld 个", static_cast<long long>(skipped));
  if (failed > 0) line += Printed(", %lld 个失败", static_cast<long long>(failed));
  return line + Printed(", %.1f MB → %.1f MB, 用时 %.1f 秒", megabytes_in, megabytes_out, seconds);
}

std::string SkippedSpecial(std::string_view path) { return Joined("跳过特殊文件: ", path); }

std::string FoldersOverlap(std::string_view source, std::string_view destination) {
  return "源文件夹与保存文件夹不能重叠: " + std::string(source) + ", " + std::string(destination);
}

std::string FolderToStream(std::string_view source) {
  return "源路径是文件夹, 保存路径也必须是文件夹: " + std::string(source);
}

const char* Headline(FailedAt where) {
  switch (where) {
    case FailedAt::kNone: return "";
    case FailedAt::kSamePath: return kSamePath;
    case FailedAt::kBadLevel: return "加密强度超出范围!!";
    case FailedAt::kSource: return "无法读取源文件!!";
    case FailedAt::kDestination: return "无法写入保存路径!!";
    case FailedAt::kDestinationFolder: return "保存路径所在的文件夹不允许创建文件:";
    case FailedAt::kForeignLink: return "保存路径是其他用户建立的符号链接, 为安全起见不跟随!!";
    case FailedAt::kTempCreate: return "无法创建临时文件!!";
    case FailedAt::kTempWrite: return "无法写入临时文件!!";
    case FailedAt::kTempRead: return "无法读取临时文件!!";
    case FailedAt::kCancelled: return "操作已取消!!";
  }
  return "";
}

std::string CutWarning(std::int64_t offset) {
  // Counted from 1, as "第 N 字节" reads.
  return "源文件在第 " + std::to_string(offset + 1) + " 字节处遇到 0x1A, 其后的内容未处理";
}

std::string SystemReason(int error) { return error != 0 ? std::strerror(error) : std::string(); }

std::string ToLocale(std::string_view utf8) {
  const char* codeset = ::nl_langinfo(CODESET);
  if (LocaleTakesUtf8(codeset)) return std::string(utf8);
  return Convert(utf8, codeset, "UTF-8");
}

std::string FromLocale(std::string_view local) {
  const char* codeset = ::nl_langinfo(CODESET);
  if (LocaleTakesUtf8(codeset)) return std::string(local);
  return Convert(local, "UTF-8", codeset);
}

std::string FailureMessage(const Result& result) {
  if (result.where == FailedAt::kBadLevel) return BadLevel(result.path);
  std::string text = Headline(result.where);
  if (!result.path.empty() || result.error != 0) {
    text += "\n";
    text += result.path;
    if (result.error != 0) text += (result.path.empty() ? "" : ": ") + FromLocale(SystemReason(result.error));
  }
  return text;
}

std::string FailureLine(const Result& result) {
  if (result.where == FailedAt::kBadLevel) return ToLocale(BadLevel(result.path));
  std::string line = ToLocale(Headline(result.where));
  if (!result.path.empty()) line += " " + result.path;
  if (result.error != 0) line += (result.path.empty() ? " " : ": ") + SystemReason(result.error);
  return line;
}

}  // namespace tarvik::text
