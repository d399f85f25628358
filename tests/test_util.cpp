#include "test_util.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "byte_stream.h"
#include "passes.h"

namespace tarvik::test {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarvik-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << path_;
}

std::string ScratchDir::Listing() const { return ListFolder(path_); }

std::string ListFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) ADD_FAILURE() << "could not write " << path;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {

template <typename Pass>
std::string RunPass(const std::string& input, ByteSource::Mode in_mode, ByteSink::Mode out_mode, Pass pass) {
  ScratchDir dir;
  WriteFile(dir / "in", input);
  ByteSource in;
  ByteSink out;
  EXPECT_TRUE(in.open(dir / "in", in_mode));
  EXPECT_TRUE(out.open(dir / "out", out_mode));
  pass(in, out);
  in.close();
  EXPECT_TRUE(out.close());
  return ReadFile(dir / "out").value_or("<missing>");
}

}  // namespace

std::string Compress(const std::string& input) {
  return RunPass(input, ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
                 [](ByteSource& in, ByteSink& out) { CompressPass(in, out); });
}

std::string Encode(const std::string& input, CodePage code_page) {
  return RunPass(input, ByteSource::Mode::kTextMustExist, ByteSink::Mode::kTextTruncate,
                 [code_page](ByteSource& in, ByteSink& out) { EncodePass(in, out, code_page); });
}

std::string Decode(const std::string& page, const DecodeForm& form, std::int64_t* verdict) {
  std::int64_t result = 0;
  std::string text = RunPass(page, ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
                             [&](ByteSource& in, ByteSink& out) { result = DecodePass(in, out, form); });
  if (verdict != nullptr) *verdict = result;
  return text;
}

}  // namespace tarvik::test
