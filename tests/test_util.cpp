/*
 * Runs the engine's passes over in-memory strings by writing each input to a file in a fresh
 * scratch folder, opening a byte source and sink on it, and reading the output file back. Compress
 * and Encode run the plain pass first, keep its output as the result, and then run the pass again
 * at every vector level the machine reports, failing the test whenever a level writes different
 * bytes. The folder, file and listing helpers underneath report trouble through gtest's non-fatal
 * failures rather than by throwing, so a test keeps going after a failed write or cleanup.
 */
#include "test_util.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include "byte_stream.h"
#include "passes.h"

namespace tarvik::test {

// Builds the folder under TMPDIR when it is set and non-empty, else under /tmp. mkdtemp replaces
// the six X's in place, which is why the pattern is edited through data() before it is kept as the
// path. On failure the path still holds the unreplaced pattern, and the test is only marked
// failed.
ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarvik-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Restores owner permissions recursively first, so rm can enter folders a test made unreadable
  // or unwritable. The chmod's errors are discarded, and only the exit status of the whole shell
  // line, which is rm's, decides failure. The path is wrapped in single quotes, so it must not
  // itself contain one.
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << path_;
}

std::string ScratchDir::Listing() const { return ListFolder(path_); }

// A folder that cannot be opened lists as the empty string, the same as an empty folder. Sorting
// makes the result independent of readdir's order, so tests can compare it with a literal.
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
  // Joins with single spaces and no leading or trailing one; e.g. entries b and a give "a b".
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// Truncates any existing file. The stream state is checked once after the write, which covers both
// a failed open and a short write.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) ADD_FAILURE() << "could not write " << path;
}

// Returns nullopt only when the file cannot be opened; an empty file gives an empty string, so
// missing output and empty output stay distinct.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// lstat does not follow symbolic links, so a dangling link still counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// Each call gets its own scratch folder, so repeated runs within one test never see each other's
// files. The sink is closed and checked before the output is read. Output that cannot be read
// becomes the literal "<missing>", which then shows up in the failing comparison.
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

// Casts 0 up to the machine's level back to VectorLevel, so the enumerators are taken to be
// consecutive from 0; e.g. a machine at level 2 yields levels 0, 1 and 2.
std::vector<VectorLevel> VectorLevels() {
  std::vector<VectorLevel> levels;
  for (int l = 0; l <= static_cast<int>(MachineVectorLevel()); ++l) levels.push_back(static_cast<VectorLevel>(l));
  return levels;
}

// The run through CompressPass is the reference. Each per-level run must match it byte for byte,
// and the reference is returned even when a level differs.
std::string Compress(const std::string& input, bool keep_pre) {
  std::string widest = RunPass(input, ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
                               [keep_pre](ByteSource& in, ByteSink& out) { CompressPass(in, out, keep_pre); });
  for (VectorLevel level : VectorLevels()) {
    std::string at = RunPass(input, ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
                             [&](ByteSource& in, ByteSink& out) { CompressPassAt(in, out, level, keep_pre); });
    EXPECT_EQ(at, widest) << "compressed at " << VectorLevelName(level);
  }
  return widest;
}

std::string Encode(const std::string& input, CodePage code_page, bool keep_pre) {
  // UTF-16 pages are read in binary, so their bytes reach the pass unchanged; other code pages go
  // through the text-mode source. The sink is opened in text mode for every code page.
  const ByteSource::Mode mode = IsUtf16(code_page) ? ByteSource::Mode::kBinaryRead : ByteSource::Mode::kTextMustExist;
  std::string widest = RunPass(input, mode, ByteSink::Mode::kTextTruncate,
                               [&](ByteSource& in, ByteSink& out) { EncodePass(in, out, code_page, keep_pre); });
  for (VectorLevel level : VectorLevels()) {
    std::string at = RunPass(input, mode, ByteSink::Mode::kTextTruncate, [&](ByteSource& in, ByteSink& out) {
      EncodePassAt(in, out, code_page, level, keep_pre);
    });
    EXPECT_EQ(at, widest) << "encoded at " << VectorLevelName(level);
  }
  return widest;
}

std::string Utf16(std::u16string_view units, bool big_endian, bool mark) {
  std::string out;
  // The mark uses the same byte order as the units: FE FF for big-endian and FF FE for
  // little-endian.
  if (mark) out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : units) {
    // Each unit is split into its high and low byte and written high byte first for big-endian;
    // e.g. unit 0x00E9 gives 00 E9 big-endian and E9 00 little-endian.
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

std::string RandomPage(unsigned seed, std::size_t size) {
  static const char* const kPieces[] = {
      "abcdefghijklmnopqrstuvwxyz0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ%\"'=;:", " ", "  ", "\t", "\t\t",
      "\r\n", "\n", "\r", " \r\n\t ", "<", "<<", "<s", "<S", "</", "<script>", "<SCRIPT>", "</script>",
      "</Script>", "<p>", "</p>", "<scrip", "\xCD\xF8\xD2\xB3", "\xCD", "\x80", "\xFF", "\xE7\xBD\x91",
      "\xE7\xBD", "\xF0\x9F\x98\x80", "\xC3\xA9", "\x01\x7F", "<pre>", "<PRE\n", "</pre>", "</Pre ",
      "<textarea>", "</TEXTAREA>", "<listing\t", "</listing>", "<<pre>", "<pr", "</pre", "<l", "<t",
  };
  // A fixed seed gives the same page on every run, so a failure can be reproduced from its seed.
  std::mt19937 rng(seed);
  std::string page;
  while (page.size() < size) {
    // Mostly plain text, so the vector loops get long stretches too.
    const char* piece = rng() % 3 != 0 ? kPieces[rng() % 2] : kPieces[rng() % std::size(kPieces)];
    std::size_t len = std::strlen(piece);
    // The two plain pieces are cut to a random length from 1 to their full length, so words vary
    // in size.
    if (piece == kPieces[0] || piece == kPieces[1]) len = 1 + rng() % len;
    page.append(piece, len);
  }
  // The last piece usually overshoots, so the page is cut to exactly `size` bytes, which can split
  // a tag or a multibyte character at the end.
  page.resize(size);
  return page;
}

// The pass's return value is captured through the lambda and handed out only when the caller
// passes a place for it.
std::string Decode(const std::string& page, const DecodeForm& form, std::int64_t* verdict, LayerAt at) {
  std::int64_t result = 0;
  std::string text = RunPass(page, ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
                             [&](ByteSource& in, ByteSink& out) { result = DecodePass(in, out, form, at); });
  if (verdict != nullptr) *verdict = result;
  return text;
}

std::string Recode(const std::string& text, const DecodeForm& form) {
  return RunPass(text, ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
                 [&](ByteSource& in, ByteSink& out) { RecodePass(in, out, form); });
}

}  // namespace tarvik::test
