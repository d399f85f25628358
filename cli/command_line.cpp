#include "command_line.h"

namespace tarvik::cli {

const char kUsage[] =
    "用法:\n"
    "  tarvik compress SRC DST\n"
    "  tarvik encrypt [--level N] [--charset auto|gbk|utf-8] SRC DST\n"
    "  tarvik --help | --version\n"
    "\n"
    "compress  压缩网页: 每段空白压成一个字节, script 元素内保留换行。\n"
    "encrypt   加密网页: 把整页改写为一个 document.write(unescape(\"...\")) 脚本,\n"
    "          包装 N+1 层。\n"
    "\n"
    "选项:\n"
    "  --level N       加密强度 0 到 3 (默认 0):\n"
    "                    0 强度最小 (生成文件较小)   1 强度适中 (推荐)\n"
    "                    2 强度较大 (生成文件较大)   3 强度最大 (文件大且较慢)\n"
    "  --charset CS    源文件编码: auto (默认, 按字节序标记或 meta 声明判断),\n"
    "                  gbk 或 utf-8\n"
    "  --              其后的参数都是路径\n"
    "  -h, --help      显示本帮助\n"
    "  --version       显示版本\n"
    "\n"
    "SRC 为 - 时读标准输入, DST 为 - 时写标准输出。\n"
    "保存路径只在整个操作成功后才被替换; 失败时原文件保持不变。\n"
    "\n"
    "退出状态: 0 成功, 1 操作失败, 2 用法错误。\n"
    "\n"
    "例:\n"
    "  tarvik compress index.html index.min.html\n"
    "  tarvik encrypt --level 1 index.html index.enc.html\n";

namespace {

ParseResult Fail(std::string error) {
  ParseResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

ParseResult Parse(const std::vector<std::string>& args) {
  ParseResult result;
  Invocation& inv = result.invocation;
  if (args.empty()) return Fail("缺少命令");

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
  } else {
    return Fail("未知命令: " + command);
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
    bool is_level = name == "--level";
    bool is_charset = name == "--charset";
    if (inv.command != Command::kEncrypt || !(is_level || is_charset)) return Fail("未知选项: " + arg);
    if (!has_value) {
      if (i + 1 >= args.size()) return Fail("选项 " + name + " 缺少参数");
      value = args[++i];
    }
    if (is_level) {
      if (value.size() != 1 || value[0] < '0' || value[0] > '3') return Fail("加密强度必须是 0 到 3: " + value);
      inv.level = value[0] - '0';
    } else if (value == "auto") {
      inv.charset = Charset::kAuto;
    } else if (value == "gbk" || value == "GBK" || value == "gb2312" || value == "cp936") {
      inv.charset = Charset::kGbk;
    } else if (value == "utf-8" || value == "UTF-8" || value == "utf8") {
      inv.charset = Charset::kUtf8;
    } else {
      return Fail("未知字符集: " + value + " (可用 auto, gbk, utf-8)");
    }
  }

  if (paths.size() > 2) return Fail("多余的参数: " + paths[2]);
  if (paths.empty() || paths[0].empty()) return Fail("源文件路径不能为空!!");
  if (paths.size() < 2 || paths[1].empty()) return Fail("保存路径不能为空!!");
  inv.source = paths[0];
  inv.destination = paths[1];
  result.ok = true;
  return result;
}

}  // namespace tarvik::cli
