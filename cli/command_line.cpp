#include "command_line.h"

#include <optional>

#include "messages.h"

namespace tarvik::cli {

namespace {

// More pages at once than this only adds open files and memory.
constexpr int kMaxJobs = 256;

constexpr char kUsageHead[] =
    "用法:\n"
    "  tarvik compress [--jobs N] [--quiet] SRC DST\n"
    "  tarvik encrypt [--level N] [--charset CS] [--keep-doctype] [--jobs N] [--quiet] SRC DST\n"
    "  tarvik decrypt [--charset CS] [--crlf] [--jobs N] [--quiet] SRC DST\n"
    "  tarvik --help | --version\n"
    "\n"
    "compress  压缩网页: 每段空白压成一个字节, script 元素内保留换行。\n"
    "encrypt   加密网页: 把整页改写为一个 document.write(unescape(\"...\")) 脚本,\n"
    "          包装 N+1 层。\n"
    "decrypt   解密: 剥去 encrypt 写的每一层, 还原网页。\n"
    "\n"
    "SRC 是文件夹时, DST 成为整个网站的副本: .html 与 .htm 文件逐个处理,\n"
    "其他文件原样复制, 符号链接照原样重建, 其他特殊文件跳过。\n"
    "\n"
    "选项:\n"
    "  --level N       加密强度 0 到 3 (默认 0):\n"
    "                    0 强度最小 (生成文件较小)   1 强度适中 (推荐)\n"
    "                    2 强度较大 (生成文件较大)   3 强度最大 (文件大且较慢)\n"
    "  --charset CS    源文件编码, 不分大小写:\n"
    "                    auto (默认): 有 UTF-8 字节序标记或 meta 声明 UTF-8 时按 UTF-8,\n"
    "                      声明其他编码时按 GBK; 都没有时看前 64 KiB,\n"
    "                      全是有效的 UTF-8 且含多字节字符时按 UTF-8, 否则按 GBK\n"
    "                  解密时是输出的编码; auto 时按还原出的网页所声明的:\n"
    "                    声明 UTF-8 时写 UTF-8, 否则写 GBK (GBK 没有的字符写成 &#NNNN;)\n"
    "                  可用的名称:\n";

constexpr char kUsageTail[] =
    "  --keep-doctype  加密后的网页以源文件的 doctype 开头 (浏览器不进入怪异模式)\n"
    "  --crlf          解密时换行写为 CR LF (默认 LF)\n"
    "  --jobs N        同时处理的网页数 (默认每个处理器一个)\n"
    "  --quiet         只显示错误, 不显示进度与总结\n"
    "  --              其后的参数都是路径\n"
    "  -h, --help      显示本帮助\n"
    "  --version       显示版本\n"
    "\n"
    "SRC 为 - 时读标准输入, DST 为 - 时写标准输出; /dev/stdin, /dev/stdout,\n"
    "/dev/fd/N 与 /proc/self/fd/N 同样指继承的文件描述符。\n"
    "保存路径是普通文件时, 只在整个操作成功后才被替换 (符号链接则替换其目标);\n"
    "失败或中断时原文件保持不变, 也不留下临时文件。\n"
    "保存路径是管道、设备或标准输出时, 结果边生成边写出; 中途失败时退出状态为 1。\n"
    "加密时源文件按文本读取: 字节 0x1A 表示文件结束, 其后的内容不处理\n"
    "(其后还有内容时给出警告)。\n"
    "\n"
    "退出状态: 0 成功, 1 操作失败, 2 用法错误; 被信号中断时按该信号结束。\n"
    "\n"
    "例:\n"
    "  tarvik compress index.html index.min.html\n"
    "  tarvik encrypt --level 1 index.html index.enc.html\n"
    "  tarvik compress index.html - | gzip > index.html.gz\n";

// "a, b, c" broken into lines of at most `width` columns, each indented.
std::string Wrapped(const std::string& list, std::size_t indent, std::size_t width) {
  std::string out, line(indent, ' ');
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(' ', start);
    if (end == std::string::npos) end = list.size();
    std::string word = list.substr(start, end - start);
    if (line.size() > indent && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.assign(indent, ' ');
    }
    line += (line.size() > indent ? " " : "") + word;
    start = end + 1;
  }
  return out + line + "\n";
}

// Which command takes which option; a flag names the field it sets.
struct OptionSpec {
  const char* name;
  bool compress, encrypt, decrypt;
  bool takes_value;
  bool* (*flag)(Invocation&);
};

constexpr OptionSpec kOptions[] = {
    {"--level", false, true, false, true, nullptr},
    {"--charset", false, true, true, true, nullptr},
    {"--jobs", true, true, true, true, nullptr},
    {"--keep-doctype", false, true, false, false, [](Invocation& i) { return &i.keep_doctype; }},
    {"--crlf", false, false, true, false, [](Invocation& i) { return &i.crlf; }},
    {"--quiet", true, true, true, false, [](Invocation& i) { return &i.quiet; }},
};

const OptionSpec* FindOption(const std::string& name, Command command) {
  for (const OptionSpec& spec : kOptions) {
    if (name != spec.name) continue;
    bool taken = command == Command::kCompress   ? spec.compress
                 : command == Command::kEncrypt  ? spec.encrypt
                                                 : spec.decrypt;
    return taken ? &spec : nullptr;
  }
  return nullptr;
}

// A number of at most four decimal digits, nothing else.
std::optional<int> SmallNumber(const std::string& value) {
  if (value.empty() || value.size() > 4) return std::nullopt;
  int number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

ParseResult Fail(std::string error) {
  ParseResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

std::string Usage() { return kUsageHead + Wrapped(CharsetLabelList(), 20, 78) + kUsageTail; }

ParseResult Parse(const std::vector<std::string>& args) {
  ParseResult result;
  Invocation& inv = result.invocation;
  if (args.empty()) return Fail(text::kNoCommand);

  const std::string& command = args[0];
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
    return Fail(text::UnknownCommand(command));
  }

  std::vector<std::string> paths;
  bool options_done = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      inv.command = Command::kHelp;
      result.ok = true;
      return result;
    }
    std::string name = arg, value;
    bool has_value = false;
    if (std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const OptionSpec* spec = FindOption(name, inv.command);
    if (spec == nullptr) return Fail(text::UnknownOption(arg));
    if (!spec->takes_value) {
      if (has_value) return Fail(text::UnknownOption(arg));
      *spec->flag(inv) = true;
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return Fail(text::MissingValue(name));
      value = args[++i];
    }
    if (name == "--level") {
      std::optional<int> level = SmallNumber(value);
      if (!level || *level > kMaxStrength) return Fail(text::BadLevel(value));
      inv.level = *level;
    } else if (name == "--jobs") {
      std::optional<int> jobs = SmallNumber(value);
      if (!jobs || *jobs < 1 || *jobs > kMaxJobs) return Fail(text::BadJobs(value, kMaxJobs));
      inv.jobs = *jobs;
    } else if (std::optional<Charset> charset = CharsetFromLabel(value)) {
      inv.charset = *charset;
    } else {
      return Fail(text::UnknownCharset(value, CharsetLabelList()));
    }
  }

  if (paths.size() > 2) return Fail(text::ExtraArgument(paths[2]));
  if (paths.empty() || paths[0].empty()) return Fail(text::kSourceEmpty);
  if (paths.size() < 2 || paths[1].empty()) return Fail(text::kDestinationEmpty);
  inv.source = paths[0];
  inv.destination = paths[1];
  result.ok = true;
  return result;
}

}  // namespace tarvik::cli
