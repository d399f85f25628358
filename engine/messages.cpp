#include "messages.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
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
