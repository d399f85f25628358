#include "operations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "destination.h"
#include "messages.h"
#include "passes.h"
#include "test_util.h"

namespace tarvik {
namespace {

using test::Encode;
using test::Exists;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Every test gets its own source, destination and temporary folders, so what
// a run leaves behind is visible in their listings.
class OperationsTest : public ::testing::Test {
 protected:
  OperationsTest() {
    ::mkdir((dir / "tmp").c_str(), 0700);
    options.temp_dir = dir / "tmp";
  }

  Result Encrypt(const std::string& src, const std::string& dst, int level) {
    return EncryptPlan(in, out, src, dst, level, options);
  }
  Result Compress(const std::string& src, const std::string& dst) { return CompressFile(in, out, src, dst, options); }
  Result Decrypt(const std::string& src, const std::string& dst) { return DecryptPlan(in, out, src, dst, options); }

  ScratchDir dir;
  Options options;
  CancelFlag cancel = 0;
  ByteSource in;
  ByteSink out;
};

TEST_F(OperationsTest, EncryptLevelsNestTheEncodePass) {
  const std::string page = "<p>\xCD\xF8\xD2\xB3</p>\r\n";
  WriteFile(dir / "s.html", page);
  std::string expected = Encode(page, CodePage::kGbk);
  for (int level = 0; level <= 3; ++level) {
    Result r = Encrypt(dir / "s.html", dir / "d.html", level);
    ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
    EXPECT_EQ(ReadFile(dir / "d.html"), expected) << "level " << level;
    EXPECT_EQ(dir.Listing(), "d.html s.html tmp") << "level " << level;
    EXPECT_EQ(test::ListFolder(dir / "tmp"), "") << "level " << level;
    expected = Encode(expected, CodePage::kGbk);
  }
  EXPECT_EQ(test::ReadFile(dir / "s.html"), page);
}

TEST_F(OperationsTest, LevelOneStartsWithTheEscapedPrefix) {
  WriteFile(dir / "s.html", "ab");
  ASSERT_TRUE(Encrypt(dir / "s.html", dir / "d.html", 1).ok());
  std::string out1 = *ReadFile(dir / "d.html");
  EXPECT_EQ(out1.substr(33, 24), "%3c%73%63%72%69%70%74%3e");
}

TEST_F(OperationsTest, AutoCharsetReadsTheMetaDeclaration) {
  const std::string utf8 = "<meta charset=utf-8><p>\xE7\xBD\x91</p>";
  WriteFile(dir / "s.html", utf8);
  ASSERT_TRUE(Encrypt(dir / "s.html", dir / "d.html", 0).ok());
  EXPECT_NE(ReadFile(dir / "d.html")->find("%u7f51"), std::string::npos);
  options.charset = Charset::kGbk;
  ASSERT_TRUE(Encrypt(dir / "s.html", dir / "d.html", 0).ok());
  EXPECT_EQ(ReadFile(dir / "d.html")->find("%u7f51"), std::string::npos);
}

// The source's first kSniffBytes decide an undeclared page, and the encode
// pass is told whether more input follows them.
TEST_F(OperationsTest, AutoCharsetSniffsUndeclaredUtf8) {
  const std::string net = "\xE7\xBD\x91";
  const std::size_t w = kSniffBytes;
  struct {
    const char* name;
    std::string page;
    bool utf8;
  } cases[] = {
      {"short page", "<p>" + net + "</p>\r\n", true},
      {"GBK page", "<p>\xCD\xF8\xD2\xB3</p>", false},
      {"sequence cut by the window", net + std::string(w - 4, 'a') + net, true},
      {"invalid byte past the window", net + std::string(w - 3, 'a') + "\xFF", true},
      {"invalid byte last in the window", net + std::string(w - 4, 'a') + "\xFF", false},
      // CR LF reads as LF, so the invalid byte moves into the window.
      {"invalid byte pulled in by CR LF", net + "\r\n" + std::string(w - 5, 'a') + "\xFF", false},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "s.html", c.page);
    ASSERT_TRUE(Encrypt(dir / "s.html", dir / "d.html", 0).ok()) << c.name;
    EXPECT_EQ(ReadFile(dir / "d.html"), Encode(c.page, c.utf8 ? CodePage::kUtf8 : CodePage::kGbk)) << c.name;
  }
}

TEST_F(OperationsTest, CompressReplacesTheDestinationAndKeepsItsMode) {
  WriteFile(dir / "s.html", "  <p>a  b</p>");
  WriteFile(dir / "d.html", "old");
  ::chmod((dir / "d.html").c_str(), 0640);
  Result r = Compress(dir / "s.html", dir / "d.html");
  ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
  EXPECT_EQ(ReadFile(dir / "d.html"), "<p>a b</p>");
  struct stat st;
  ASSERT_EQ(::stat((dir / "d.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.Listing(), "d.html s.html tmp");
}

TEST_F(OperationsTest, DestinationThroughASymlinkReplacesItsTarget) {
  WriteFile(dir / "s.html", "a  b");
  WriteFile(dir / "real.html", "old");
  ASSERT_EQ(::symlink("real.html", (dir / "link.html").c_str()), 0);
  ASSERT_TRUE(Compress(dir / "s.html", dir / "link.html").ok());
  EXPECT_EQ(ReadFile(dir / "real.html"), "a b");
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link.html").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// One file under two names is refused before anything is written.
TEST_F(OperationsTest, SameFileUnderTwoNamesIsRefused) {
  const std::string page = "<p>  keep me  </p>";
  WriteFile(dir / "s.html", page);
  ASSERT_EQ(::symlink("s.html", (dir / "sym.html").c_str()), 0);
  ASSERT_EQ(::link((dir / "s.html").c_str(), (dir / "hard.html").c_str()), 0);
  const std::string names[] = {dir / "s.html", dir / "sym.html", dir / "hard.html", dir.path() + "/./s.html",
                               dir / "tmp/../s.html"};
  for (const std::string& dst : names) {
    for (int op = 0; op < 3; ++op) {
      Result r = op == 0   ? Compress(dir / "s.html", dst)
                 : op == 1 ? Encrypt(dir / "s.html", dst, 2)
                           : Decrypt(dir / "s.html", dst);
      EXPECT_EQ(r.where, FailedAt::kSamePath) << dst;
    }
  }
  EXPECT_EQ(ReadFile(dir / "s.html"), page);
  EXPECT_EQ(dir.Listing(), "hard.html s.html sym.html tmp");
  EXPECT_TRUE(SameFile("a", "a"));
  EXPECT_FALSE(SameFile(dir / "s.html", dir / "missing"));
}

struct FailureCase {
  const char* name;
  std::string source;       // relative to the scratch folder unless absolute
  std::string destination;
  std::string temp_dir;     // relative; empty: the fixture's tmp
  FailedAt where;
  int error;
};

// Each failure is reported with its path and reason, leaves an existing
// destination as it was and leaves no file behind.
TEST_F(OperationsTest, FailuresLoseNothingAndLeaveNothing) {
  const FailureCase cases[] = {
      {"missing source", "missing.html", "d.html", "", FailedAt::kSource, ENOENT},
      {"source is a folder", "tmp", "d.html", "", FailedAt::kSource, EISDIR},
      {"destination folder missing", "s.html", "nowhere/d.html", "", FailedAt::kDestination, ENOENT},
      {"destination is a folder", "s.html", "tmp", "", FailedAt::kDestination, EISDIR},
      {"destination on a full device", "s.html", "/dev/full", "", FailedAt::kDestination, ENOSPC},
      {"temporary folder missing", "s.html", "d.html", "no-tmp", FailedAt::kTempCreate, ENOENT},
  };
  auto at = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : dir / p; };
  // Decrypting reads a page of two layers, so it needs a temporary file too.
  const std::string encrypted = Encode(Encode("<p>source</p>", CodePage::kGbk), CodePage::kGbk);
  for (const FailureCase& c : cases) {
    for (int op = 0; op < 3; ++op) {
      if (op == 0 && c.where == FailedAt::kTempCreate && c.destination == "d.html") {
        // Compressing needs no temporary file unless it writes to standard output.
        continue;
      }
      const std::string source = op == 2 ? encrypted : "<p>source</p>";
      WriteFile(dir / "s.html", source);
      WriteFile(dir / "d.html", "precious");
      options.temp_dir = c.temp_dir.empty() ? dir / "tmp" : dir / c.temp_dir;
      Result r = op == 0   ? Compress(at(c.source), at(c.destination))
                 : op == 1 ? Encrypt(at(c.source), at(c.destination), 3)
                           : Decrypt(at(c.source), at(c.destination));
      std::string label = std::string(c.name) + (op == 0 ? " (compress)" : op == 1 ? " (encrypt)" : " (decrypt)");
      EXPECT_EQ(r.where, c.where) << label << ": " << text::FailureMessage(text::English, r);
      EXPECT_EQ(r.error, c.error) << label;
      EXPECT_NE(text::FailureMessage(text::English, r).find(strerror(c.error)), std::string::npos) << label;
      EXPECT_EQ(ReadFile(dir / "d.html"), "precious") << label;
      EXPECT_EQ(ReadFile(dir / "s.html"), source) << label;
      EXPECT_EQ(dir.Listing(), "d.html s.html tmp") << label;
      EXPECT_EQ(test::ListFolder(dir / "tmp"), "") << label;
    }
  }
}

TEST_F(OperationsTest, CancelledRunLeavesTheOldDestination) {
  WriteFile(dir / "s.html", std::string(4 << 20, 'a'));
  WriteFile(dir / "d.html", "precious");
  cancel = 1;
  options.cancel = &cancel;
  WriteFile(dir / "e.html", Encode(Encode(std::string(1 << 20, 'a'), CodePage::kGbk), CodePage::kGbk));
  for (int op = 0; op < 3; ++op) {
    Result r = op == 0   ? Compress(dir / "s.html", dir / "d.html")
               : op == 1 ? Encrypt(dir / "s.html", dir / "d.html", 1)
                         : Decrypt(dir / "e.html", dir / "d.html");
    EXPECT_EQ(r.where, FailedAt::kCancelled);
    EXPECT_EQ(ReadFile(dir / "d.html"), "precious");
    EXPECT_EQ(dir.Listing(), "d.html e.html s.html tmp");
    EXPECT_EQ(test::ListFolder(dir / "tmp"), "");
  }
}

// Every pass reports its input: at the end the last pass has read all of its
// input, which for a level is what the level below it wrote.
TEST_F(OperationsTest, ProgressFollowsEveryPass) {
  const std::string page = "<p>\xCD\xF8\xD2\xB3</p>\r\n" + std::string(300000, 'x');
  WriteFile(dir / "s.html", page);
  Progress progress;
  options.progress = &progress;

  ASSERT_TRUE(Compress(dir / "s.html", dir / "d.html").ok());
  EXPECT_EQ(progress.pass(), 1);
  EXPECT_EQ(progress.passes(), 1);
  EXPECT_EQ(progress.size(), static_cast<std::int64_t>(page.size()));
  EXPECT_EQ(progress.read(), progress.size());
  EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0);

  std::int64_t below = static_cast<std::int64_t>(page.size());
  for (int level = 0; level <= kMaxStrength; ++level) {
    ASSERT_TRUE(Encrypt(dir / "s.html", dir / "d.html", level).ok());
    EXPECT_EQ(progress.pass(), level + 1);
    EXPECT_EQ(progress.passes(), level + 1);
    EXPECT_EQ(progress.size(), below) << "level " << level;
    EXPECT_EQ(progress.read(), progress.size()) << "level " << level;
    EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0);
    below = static_cast<std::int64_t>(ReadFile(dir / "d.html")->size());
  }
}

// Decrypting runs a pass per layer and ends on the last, having read the
// innermost layer whole.
TEST_F(OperationsTest, DecryptProgressCountsTheLayers) {
  const std::string page = std::string(300000, 'x') + "\r\n";
  std::string layers = page;  // the page in `level + 1` layers
  Progress progress;
  options.progress = &progress;
  for (int level = 0; level <= kMaxStrength; ++level) {
    layers = Encode(layers, CodePage::kGbk);
    WriteFile(dir / "s.html", layers);
    Result r = Decrypt(dir / "s.html", dir / "d.html");
    ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
    EXPECT_EQ(progress.pass(), level + 1);
    EXPECT_EQ(progress.passes(), level + 1);
    EXPECT_EQ(progress.size(), static_cast<std::int64_t>(Encode(page, CodePage::kGbk).size())) << "level " << level;
    EXPECT_EQ(progress.read(), progress.size()) << "level " << level;
    EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0);
    EXPECT_EQ(ReadFile(dir / "d.html"), std::string(300000, 'x') + "\n") << "level " << level;
  }
  options.progress = nullptr;
}

TEST_F(OperationsTest, DanglingLinkGetsItsTargetAndStaysALink) {
  WriteFile(dir / "s.html", "a  b");
  ::mkdir((dir / "site").c_str(), 0700);
  ASSERT_EQ(::symlink("site/new.html", (dir / "link.html").c_str()), 0);
  for (int op = 0; op < 2; ++op) {
    ::unlink((dir / "site/new.html").c_str());
    Result r = op == 0 ? Compress(dir / "s.html", dir / "link.html") : Encrypt(dir / "s.html", dir / "link.html", 1);
    ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
    EXPECT_EQ(ReadFile(dir / "link.html"), op == 0 ? "a b" : Encode(Encode("a  b", CodePage::kGbk), CodePage::kGbk));
    struct stat st;
    ASSERT_EQ(::lstat((dir / "link.html").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(test::ListFolder(dir / "site"), "new.html");
  }
}

// The result takes the place of the old file with everything that made it
// that file: mode, owner (where we may give a file away) and extended
// attributes.
TEST_F(OperationsTest, ReplacedFileKeepsModeOwnerAndExtendedAttributes) {
  WriteFile(dir / "s.html", "<p>x</p>");
  WriteFile(dir / "d.html", "old");
  ASSERT_EQ(::chmod((dir / "d.html").c_str(), 0604), 0);
  const std::string attribute = "kept \x01\xFF";
  if (::setxattr((dir / "d.html").c_str(), "user.tarvik.note", attribute.data(), attribute.size(), 0) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes: " << strerror(errno);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((dir / "d.html").c_str(), 65534, 65534), 0);
  }
  for (int op = 0; op < 2; ++op) {
    Result r = op == 0 ? Compress(dir / "s.html", dir / "d.html") : Encrypt(dir / "s.html", dir / "d.html", 2);
    ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
    struct stat st;
    ASSERT_EQ(::stat((dir / "d.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u);
    }
    char got[64];
    ssize_t n = ::getxattr((dir / "d.html").c_str(), "user.tarvik.note", got, sizeof got);
    ASSERT_GE(n, 0) << strerror(errno);
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(n)), attribute);
    EXPECT_EQ(dir.Listing(), "d.html s.html tmp");
  }
}

TEST_F(OperationsTest, LinkPlantedByAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link away";
  WriteFile(dir / "s.html", "<p>x</p>");
  WriteFile(dir / "victim", "secret");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "d.html").c_str()), 0);
  ASSERT_EQ(::lchown((dir / "d.html").c_str(), 65534, 65534), 0);
  for (int op = 0; op < 2; ++op) {
    Result r = op == 0 ? Compress(dir / "s.html", dir / "d.html") : Encrypt(dir / "s.html", dir / "d.html", 0);
    EXPECT_EQ(r.where, FailedAt::kForeignLink);
    EXPECT_EQ(ReadFile(dir / "victim"), "secret");
    EXPECT_EQ(dir.Listing(), "d.html s.html tmp victim");
  }
}

// A folder run hands over the source open and the destination as a name in
// an open folder: the paths only name them in messages.
TEST_F(OperationsTest, FolderRunsGoByDescriptors) {
  ::mkdir((dir / "out").c_str(), 0755);
  WriteFile(dir / "victim", "victim");
  UniqueFd folder(::open((dir / "out").c_str(), O_PATH | O_DIRECTORY));
  for (int op = 0; op < 3; ++op) {
    WriteFile(dir / "s.html", "<p>a  b</p>");
    UniqueFd source(::open((dir / "s.html").c_str(), O_RDONLY));
    // Neither name leads where the run goes any more.
    ASSERT_EQ(::rename((dir / "s.html").c_str(), (dir / "moved.html").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "out/d.html").c_str()), 0);
    options.source_fd = source.get();
    options.destination_folder = folder.get();
    options.destination_name = "d.html";
    Result r = op == 0 ? Compress("site/s.html", "dist/d.html")
               : op == 1 ? Encrypt("site/s.html", "dist/d.html", 1)
                         : CopyFile(in, out, "site/s.html", "dist/d.html", options);
    ASSERT_TRUE(r.ok()) << op << ": " << text::FailureMessage(text::English, r);
    const std::string page = "<p>a  b</p>";
    EXPECT_EQ(ReadFile(dir / "out/d.html"), op == 0 ? "<p>a b</p>" : op == 1 ? Encode(Encode(page, CodePage::kGbk), CodePage::kGbk) : page) << op;
    EXPECT_EQ(ReadFile(dir / "victim"), "victim");
    EXPECT_EQ(test::ListFolder(dir / "out"), "d.html");
    ::unlink((dir / "out/d.html").c_str());
    ::unlink((dir / "moved.html").c_str());
  }
  // One file under the two ends is still refused.
  WriteFile(dir / "s.html", "x");
  ASSERT_EQ(::link((dir / "s.html").c_str(), (dir / "out/d.html").c_str()), 0);
  UniqueFd source(::open((dir / "s.html").c_str(), O_RDONLY));
  options.source_fd = source.get();
  EXPECT_EQ(Compress("site/s.html", "dist/d.html").where, FailedAt::kSamePath);
  EXPECT_EQ(ReadFile(dir / "s.html"), "x");
}

TEST_F(OperationsTest, LevelZeroNeedsNoTemporaryFolder) {
  WriteFile(dir / "s.html", "ab");
  options.temp_dir = dir / "missing";
  Result r = Encrypt(dir / "s.html", dir / "d.html", 0);
  ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
  EXPECT_EQ(ReadFile(dir / "d.html"), Encode("ab", CodePage::kGbk));
  r = Encrypt(dir / "s.html", dir / "d.html", 1);
  EXPECT_EQ(r.where, FailedAt::kTempCreate);
  EXPECT_EQ(r.path, dir / "missing");
  // A page of one layer is decrypted straight into the destination.
  WriteFile(dir / "e.html", Encode("ab", CodePage::kGbk));
  r = Decrypt(dir / "e.html", dir / "d.html");
  ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
  EXPECT_EQ(ReadFile(dir / "d.html"), "ab");
}

TEST_F(OperationsTest, BadLevelIsItsOwnError) {
  WriteFile(dir / "s.html", "ab");
  for (int level : {-1, kMaxStrength + 1}) {
    Result r = Encrypt(dir / "s.html", dir / "d.html", level);
    EXPECT_EQ(r.where, FailedAt::kBadLevel);
    EXPECT_EQ(r.path, std::to_string(level));
  }
  EXPECT_EQ(dir.Listing(), "s.html tmp");
}

// A descriptor destination is a stream: written where it stands, never
// truncated or replaced, whatever the level.
TEST_F(OperationsTest, DescriptorDestinationIsWrittenInPlace) {
  const std::string page = "<p>\xCD\xF8  x</p>\r\n";
  WriteFile(dir / "s.html", page);
  std::string expected = Encode(page, CodePage::kGbk);
  for (int level = 0; level <= kMaxStrength; ++level) {
    WriteFile(dir / "out.html", "HEADER\n");
    int fd = ::open((dir / "out.html").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    for (const std::string& name : {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)}) {
      Result r = Encrypt(dir / "s.html", name, level);
      ASSERT_TRUE(r.ok()) << name << ": " << text::FailureMessage(text::English, r);
    }
    ::close(fd);
    EXPECT_EQ(ReadFile(dir / "out.html"), "HEADER\n" + expected + expected) << "level " << level;
    EXPECT_EQ(dir.Listing(), "out.html s.html tmp");
    EXPECT_EQ(test::ListFolder(dir / "tmp"), "");
    expected = Encode(expected, CodePage::kGbk);
  }
}

TEST_F(OperationsTest, CutByA0x1AByteIsReported) {
  const struct {
    std::string page;
    std::int64_t cut_at;
  } cases[] = {
      {"ab\r\ncd\x1A tail", 6},  // counted in the file's bytes, CR included
      {"abcd\x1A", -1},           // a final 0x1A hides nothing
      {"abcd", -1},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "s.html", c.page);
    Result r = Encrypt(dir / "s.html", dir / "d.html", 1);
    ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
    EXPECT_EQ(r.cut_at, c.cut_at) << c.page;
  }
}

// The temporary files hold the inner layers only and go with the run; the
// destination gets the page.
TEST_F(OperationsTest, DecryptPeelsEveryLayer) {
  // GBK, declaring nothing: it comes back in UTF-8, which holds anything.
  const std::string page = "<p>\xCD\xF8\xD2\xB3</p>\r\n\t<p>x</p>";
  WriteFile(dir / "s.html", page);
  for (int level = 0; level <= kMaxStrength; ++level) {
    ASSERT_TRUE(Encrypt(dir / "s.html", dir / "e.html", level).ok());
    WriteFile(dir / "d.html", "old");
    Result r = Decrypt(dir / "e.html", dir / "d.html");
    ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
    EXPECT_EQ(ReadFile(dir / "d.html"), "<p>\xE7\xBD\x91\xE9\xA1\xB5</p>\n <p>x</p>") << "level " << level;
    EXPECT_EQ(dir.Listing(), "d.html e.html s.html tmp") << "level " << level;
    EXPECT_EQ(test::ListFolder(dir / "tmp"), "") << "level " << level;
  }
}

// A source that is no encrypted page is refused with where it breaks, in
// which layer, and the destination stays as it was.
TEST_F(OperationsTest, DecryptRefusesWhatIsNoEncryptedPage) {
  const std::string prefix = kEncodePrefix, suffix = kEncodeSuffix;
  const struct {
    const char* name;
    std::string source;
    int layers;  // asked for; 0 for as many as there are
    std::int64_t offset;
    int layer;
    std::string reason;
  } cases[] = {
      {"plain page", "<html><body>x</body></html>", 0, 1, 1, "the format breaks at byte offset 1"},
      {"cut short", Encode("<p>x</p>", CodePage::kGbk).substr(0, 50), 0, 50, 1, "the format breaks at byte offset 50"},
      {"a mark cut short", "\xEF\xBB" + Encode("<p>x</p>", CodePage::kGbk), 0, 2, 1,
       "the format breaks at byte offset 2"},
      {"an inner layer breaks", Encode(Encode(prefix + "%61%zz" + suffix, CodePage::kGbk), CodePage::kGbk), 3, 37, 3,
       "the format breaks at byte offset 37 of layer 3"},
      {"fewer layers than asked for", Encode(Encode("<p>x</p>", CodePage::kGbk), CodePage::kGbk), 3, 1, 3,
       "the format breaks at byte offset 1 of layer 3"},
  };
  for (const auto& c : cases) {
    options.layers = c.layers;
    WriteFile(dir / "s.html", c.source);
    WriteFile(dir / "d.html", "precious");
    Result r = Decrypt(dir / "s.html", dir / "d.html");
    EXPECT_EQ(r.where, FailedAt::kNotEncrypted) << c.name;
    EXPECT_EQ(r.offset, c.offset) << c.name;
    EXPECT_EQ(r.layer, c.layer) << c.name;
    EXPECT_EQ(r.path, dir / "s.html") << c.name;
    const std::string message = text::FailureMessage(text::English, r);
    EXPECT_EQ(message, "the source is not an encrypted page\n" + dir / "s.html" + ": " + c.reason);
    EXPECT_EQ(ReadFile(dir / "d.html"), "precious") << c.name;
    EXPECT_EQ(dir.Listing(), "d.html s.html tmp") << c.name;
    EXPECT_EQ(test::ListFolder(dir / "tmp"), "") << c.name;
  }
  options.layers = 0;
}

// A page that itself starts with an encrypted page's script and goes on
// after it is the page, at every level, into a file or a stream alike: the
// first text that does not parse whole as a layer is the page. A page that
// is exactly a layer comes back one layer deeper, unless the layers to peel
// are asked for.
TEST_F(OperationsTest, DecryptGivesBackPagesThatHoldTheFormat) {
  const std::string prefix = kEncodePrefix, suffix = kEncodeSuffix;
  const std::string script = prefix + "%3c%70%3e" + suffix;
  const struct {
    std::string page, back;
  } cases[] = {
      {script + "<p>rest</p>\n", script + "<p>rest</p>\n"},
      {script + script, script + script},
      {prefix + "%3c%70%3e\"))</script><p>\xE7\xBD\x91</p>", prefix + "%3c%70%3e\"))</script><p>\xE7\xBD\x91</p>"},
      {prefix + "%3cp%3e" + suffix, prefix + "%3cp%3e" + suffix},  // a letter among the escapes
      {"\r\n" + prefix + "%u7f51" + suffix + " x", "\n" + prefix + "%u7f51" + suffix + " x"},
      {prefix, prefix},
  };
  for (const auto& [page, back] : cases) {
    WriteFile(dir / "s.html", page);
    for (int level = 0; level <= kMaxStrength; ++level) {
      ASSERT_TRUE(Encrypt(dir / "s.html", dir / "e.html", level).ok());
      Result r = Decrypt(dir / "e.html", dir / "d.html");
      ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r) << "\n" << page << " level " << level;
      EXPECT_EQ(ReadFile(dir / "d.html"), back) << page << " level " << level;
      WriteFile(dir / "out.html", "HEADER\n");
      int fd = ::open((dir / "out.html").c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      r = Decrypt(dir / "e.html", "/dev/fd/" + std::to_string(fd));
      ::close(fd);
      ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
      EXPECT_EQ(ReadFile(dir / "out.html"), "HEADER\n" + back) << page << " level " << level;
      EXPECT_EQ(test::ListFolder(dir / "tmp"), "");
    }
  }

  // Exactly a layer: peeled too, unless asked not to.
  const std::string inner = "<p>\xE7\xBD\x91</p>";
  const std::string page = Encode(inner, CodePage::kUtf8);
  WriteFile(dir / "s.html", page);
  for (int level = 0; level <= kMaxStrength; ++level) {
    ASSERT_TRUE(Encrypt(dir / "s.html", dir / "e.html", level).ok());
    ASSERT_TRUE(Decrypt(dir / "e.html", dir / "d.html").ok());
    EXPECT_EQ(ReadFile(dir / "d.html"), inner) << "level " << level;
    options.layers = level + 1;
    ASSERT_TRUE(Decrypt(dir / "e.html", dir / "d.html").ok());
    EXPECT_EQ(ReadFile(dir / "d.html"), page) << "level " << level;
    options.layers = 0;
  }
}

// An encrypted page that an editor saved again with a UTF-8 byte-order mark,
// and CR LF line ends, still decrypts.
TEST_F(OperationsTest, DecryptTakesAByteOrderMarkBeforeThePage) {
  WriteFile(dir / "s.html", "<!DOCTYPE html>\n<p>x</p>");
  for (int level = 0; level <= kMaxStrength; ++level) {
    options.keep_doctype = true;
    ASSERT_TRUE(Encrypt(dir / "s.html", dir / "e.html", level).ok());
    options.keep_doctype = false;
    WriteFile(dir / "e.html", "\xEF\xBB\xBF" + ReadFile(dir / "e.html").value() + "\r\n");
    Result r = Decrypt(dir / "e.html", dir / "d.html");
    ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
    EXPECT_EQ(ReadFile(dir / "d.html"), "<!DOCTYPE html>\n<p>x</p>") << "level " << level;
  }
}

// Keeping the doctype puts it, on a line of its own, before the outermost
// layer, which still spells the whole page; without it the result is as it
// always was.
TEST_F(OperationsTest, KeepDoctypeLeadsTheOutermostLayer) {
  const std::string page = "\r\n<!-- licence -->\r\n<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"\n"
                           "\"http://www.w3.org/TR/html4/strict.dtd\">\r\n<html><p>x</p>";
  const std::string doctype = "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"\r\n"
                              "\"http://www.w3.org/TR/html4/strict.dtd\">\r\n";
  WriteFile(dir / "s.html", page);
  std::string layers = Encode(page, CodePage::kGbk);
  for (int level = 0; level <= kMaxStrength; ++level) {
    options.keep_doctype = false;
    ASSERT_TRUE(Encrypt(dir / "s.html", dir / "d.html", level).ok());
    EXPECT_EQ(ReadFile(dir / "d.html"), layers) << "level " << level;
    options.keep_doctype = true;
    ASSERT_TRUE(Encrypt(dir / "s.html", dir / "d.html", level).ok());
    EXPECT_EQ(ReadFile(dir / "d.html"), doctype + layers) << "level " << level;
    layers = Encode(layers, CodePage::kGbk);
  }
  // No doctype first: nothing to keep.
  for (const std::string other : {"<html><!DOCTYPE html>", "<!DOCTYPE html"}) {
    WriteFile(dir / "s.html", other);
    ASSERT_TRUE(Encrypt(dir / "s.html", dir / "d.html", 0).ok());
    EXPECT_EQ(ReadFile(dir / "d.html"), Encode(other, CodePage::kGbk)) << other;
  }
}

// A descriptor destination takes the page as it is made.
TEST_F(OperationsTest, DecryptToADescriptor) {
  WriteFile(dir / "s.html", Encode(Encode("<p>a\tb</p>", CodePage::kGbk), CodePage::kGbk));
  WriteFile(dir / "out.html", "HEADER\n");
  int fd = ::open((dir / "out.html").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  options.crlf = true;
  Result r = Decrypt(dir / "s.html", "/dev/fd/" + std::to_string(fd));
  ::close(fd);
  ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
  EXPECT_EQ(ReadFile(dir / "out.html"), "HEADER\n<p>a b</p>");
  EXPECT_EQ(test::ListFolder(dir / "tmp"), "");
}

}  // namespace
}  // namespace tarvik
