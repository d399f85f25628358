#include "destination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_util.h"

namespace tarvik {
namespace {

using test::ScratchDir;
using test::WriteFile;

TEST(DescriptorNamedTest, Table) {
  const struct {
    const char* path;
    bool dash_is_stdio;
    bool input;
    int fd;
  } cases[] = {
      {"-", true, true, 0},          {"-", true, false, 1},          {"-", false, false, -1},
      {"/dev/stdin", false, true, 0}, {"/dev/stdout", false, false, 1}, {"/dev/stderr", false, false, 2},
      {"/dev/fd/7", false, false, 7}, {"/proc/self/fd/12", false, false, 12},
      {"/dev/fd/", false, false, -1}, {"/dev/fd/1x", false, false, -1}, {"/dev/fd/-1", false, false, -1},
      {"/dev/fd/12345678901", false, false, -1},                     {"/dev/stdout2", false, false, -1},
      {"dev/stdout", false, false, -1}, {"/proc/1/fd/1", false, false, -1}, {"index.html", true, false, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(DescriptorNamed(c.path, c.dash_is_stdio, c.input), c.fd) << c.path;
}

TEST(SameFileTest, NamesAndDescriptorsOfOneFile) {
  ScratchDir dir;
  WriteFile(dir / "a.html", "a");
  WriteFile(dir / "b.html", "b");
  int fd = ::open((dir / "a.html").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::string through_fd = "/dev/fd/" + std::to_string(fd);
  const struct {
    std::string source, destination;
    bool dash_is_stdio;
    bool same;
  } cases[] = {
      {dir / "a.html", dir / "a.html", false, true},
      {dir / "a.html", dir.path() + "//a.html", false, true},
      {dir / "a.html", dir / "b.html", false, false},
      {dir / "a.html", through_fd, false, true},  // "tarvik … a.html /dev/stdout >>a.html" would never end
      {"missing", "missing", false, true},         // byte-equal names, whatever they name
      {"-", "-", true, false},                     // a filter
      {"/dev/null", "/dev/fd/" + std::to_string(fd), false, false},
      {"/dev/null", "/dev/./null", false, false},  // a device on both ends destroys nothing
  };
  for (const auto& c : cases)
    EXPECT_EQ(SameFile(c.source, c.destination, c.dash_is_stdio), c.same) << c.source << " " << c.destination;
  ::close(fd);
}

TEST(ScratchFileTest, HasNoNameOnceMade) {
  ScratchDir dir;
  ScratchFile scratch;
  ASSERT_TRUE(scratch.Create(dir.path(), "my_"));
  EXPECT_EQ(scratch.name().rfind(dir / "my_", 0), 0u) << scratch.name();
  EXPECT_EQ(dir.Listing(), "");
  ASSERT_EQ(::write(scratch.fd(), "abc", 3), 3);
  ASSERT_TRUE(scratch.Rewind(false));
  char got[4] = {};
  EXPECT_EQ(::read(scratch.fd(), got, sizeof got), 3);
  ASSERT_TRUE(scratch.Rewind(true));
  EXPECT_EQ(::read(scratch.fd(), got, sizeof got), 0);
  struct stat st;
  ASSERT_EQ(::fstat(scratch.fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ScratchFile nowhere;
  EXPECT_FALSE(nowhere.Create(dir / "missing", "my_"));
  EXPECT_EQ(errno, ENOENT);
}

// What a destination path turns into before anything is written.
TEST(DestinationTest, FilesStreamsAndRefusals) {
  ScratchDir dir;
  WriteFile(dir / "old.html", "old");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  int read_only = ::open((dir / "old.html").c_str(), O_RDONLY);
  ASSERT_GE(read_only, 0);
  const struct {
    std::string path;
    FailedAt where;
    int error;
    bool stream;
  } cases[] = {
      {dir / "new.html", FailedAt::kNone, 0, false},
      {dir / "old.html", FailedAt::kNone, 0, false},
      {"/dev/null", FailedAt::kNone, 0, true},
      {"/dev/fd/" + std::to_string(read_only), FailedAt::kDestination, EBADF, true},
      {"/dev/fd/999", FailedAt::kDestination, EBADF, false},
      {dir / "missing/new.html", FailedAt::kDestination, ENOENT, false},
      {dir.path(), FailedAt::kDestination, EISDIR, false},
      {dir.path() + "/", FailedAt::kDestination, EISDIR, false},
      // A folder that is not there: said so, and no file made in its place.
      {dir / "missing/", FailedAt::kDestination, ENOENT, false},
  };
  for (const auto& c : cases) {
    Destination dest(c.path, false, nullptr);
    Result r = dest.Open();
    EXPECT_EQ(r.where, c.where) << c.path;
    EXPECT_EQ(r.error, c.error) << c.path;
    if (r.ok()) {
      EXPECT_EQ(dest.is_stream(), c.stream) << c.path;
    }
  }
  ::close(read_only);
  // Nothing was committed: only what was there before.
  EXPECT_EQ(dir.Listing(), "fifo old.html");
  EXPECT_EQ(*test::ReadFile(dir / "old.html"), "old");
}

TEST(DestinationTest, FolderThatForbidsNewFilesIsNamed) {
  if (::geteuid() == 0) GTEST_SKIP() << "root creates files in any folder";
  ScratchDir dir;
  ::mkdir((dir / "ro").c_str(), 0700);
  WriteFile(dir / "ro/d.html", "old");
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  Destination dest(dir / "ro/d.html", false, nullptr);
  Result r = dest.Open();
  EXPECT_EQ(r.where, FailedAt::kDestinationFolder);
  EXPECT_EQ(r.path, dir / "ro");
  EXPECT_EQ(r.error, EACCES);
}

// A folder run's destination is a name in an open folder: whatever stands
// there but a folder is replaced by the result, and nothing is followed.
TEST(DestinationTest, PlacedNameIsReplacedNeverFollowed) {
  ScratchDir dir;
  ::mkdir((dir / "out").c_str(), 0755);
  WriteFile(dir / "outside", "outside");
  UniqueFd folder(::open((dir / "out").c_str(), O_PATH | O_DIRECTORY));
  ASSERT_TRUE(folder);
  const struct {
    const char* what;
    void (*plant)(const std::string& at, const std::string& outside);
    FailedAt where;
  } cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}, FailedAt::kNone},
      {"a file", [](const std::string& at, const std::string&) { WriteFile(at, "old"); }, FailedAt::kNone},
      {"a link out", [](const std::string& at, const std::string& out) { ::symlink(out.c_str(), at.c_str()); },
       FailedAt::kNone},
      {"a dangling link", [](const std::string& at, const std::string&) { ::symlink("../nowhere", at.c_str()); },
       FailedAt::kNone},
      {"a FIFO", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0666); }, FailedAt::kNone},
      {"a folder", [](const std::string& at, const std::string&) { ::mkdir(at.c_str(), 0755); },
       FailedAt::kDestination},
  };
  for (const auto& c : cases) {
    const std::string at = dir / "out/d.html";
    c.plant(at, dir / "outside");
    Destination dest(at, false, nullptr);
    dest.set_place(folder.get(), "d.html");
    Result r = dest.Open();
    ASSERT_EQ(r.where, c.where) << c.what;
    if (r.ok()) {
      EXPECT_FALSE(dest.is_stream()) << c.what;
      ASSERT_EQ(::write(dest.fd(), "new", 3), 3);
      r = dest.Commit();
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error;
      struct stat st;
      ASSERT_EQ(::lstat(at.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
      EXPECT_EQ(test::ReadFile(at), "new") << c.what;
    } else {
      EXPECT_EQ(r.error, EISDIR);
      EXPECT_EQ(r.path, at);
    }
    EXPECT_EQ(test::ReadFile(dir / "outside"), "outside") << c.what;
    EXPECT_EQ(dir.Listing(), "out outside") << c.what;
    EXPECT_EQ(test::ListFolder(dir / "out"), "d.html") << c.what;
    std::system(("rm -rf '" + at + "'").c_str());
  }
}

// What runs killed in a folder left there goes; what a live run holds, what
// another user owns and what only looks alike stay.
TEST(StagingTest, StaleFilesGoTheRestStays) {
  ScratchDir dir;
  WriteFile(dir / ".page.html.tarvik-Ab3dE9", "stale");
  WriteFile(dir / ".tarvik-ZZZZZZ", "stale, long name");
  ASSERT_EQ(::symlink("page.html", (dir / ".link.tarvik-q1w2e3").c_str()), 0);
  WriteFile(dir / ".live.html.tarvik-LiVe00", "in use");
  UniqueFd live(::open((dir / ".live.html.tarvik-LiVe00").c_str(), O_RDWR));
  ASSERT_EQ(::flock(live.get(), LOCK_EX), 0);
  for (const char* kept : {".a.html.tarvik-abc", "a.html.tarvik-abcdef", ".a.html.tarvik-abcde!", ".a.html.tarvik-abcdef0",
                           ".a.html.tarvik_abcdef", "page.html"})
    WriteFile(dir / kept, "kept");
  ::mkdir((dir / ".folder.tarvik-abcdef").c_str(), 0755);
  bool root = ::geteuid() == 0;
  if (root) {
    WriteFile(dir / ".theirs.tarvik-abcdef", "another user's");
    ASSERT_EQ(::chown((dir / ".theirs.tarvik-abcdef").c_str(), 65534, 65534), 0);
  }
  UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY));
  RemoveStaleStaging(folder.get());
  EXPECT_EQ(dir.Listing(), std::string(".a.html.tarvik-abc .a.html.tarvik-abcde! .a.html.tarvik-abcdef0 "
                                       ".a.html.tarvik_abcdef .folder.tarvik-abcdef .live.html.tarvik-LiVe00 ") +
                               (root ? ".theirs.tarvik-abcdef " : "") + "a.html.tarvik-abcdef page.html");
  live.reset();
  RemoveStaleStaging(folder.get());
  EXPECT_FALSE(test::Exists(dir / ".live.html.tarvik-LiVe00"));
}

// A link of SRC made again in DST: directly where nothing stands, in place of
// what does, and not touched when it already is the same link.
TEST(PlaceLinkTest, MadeReplacedOrKept) {
  ScratchDir dir;
  WriteFile(dir / "outside", "outside");
  UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY));
  const struct {
    const char* what;
    void (*plant)(const std::string& at, const std::string& outside);
    FailedAt where;
  } cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}, FailedAt::kNone},
      {"a file", [](const std::string& at, const std::string&) { WriteFile(at, "old"); }, FailedAt::kNone},
      {"another link", [](const std::string& at, const std::string& out) { ::symlink(out.c_str(), at.c_str()); },
       FailedAt::kNone},
      {"a FIFO", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0666); }, FailedAt::kNone},
      {"a folder", [](const std::string& at, const std::string&) { ::mkdir(at.c_str(), 0755); },
       FailedAt::kDestination},
  };
  for (const auto& c : cases) {
    const std::string at = dir / "l";
    c.plant(at, dir / "outside");
    Result r = PlaceLink(folder.get(), "l", "target/../x", at);
    EXPECT_EQ(r.where, c.where) << c.what;
    std::string target;
    if (r.ok()) {
      ASSERT_TRUE(ReadLinkAt(folder.get(), "l", target)) << c.what;
      EXPECT_EQ(target, "target/../x") << c.what;
    } else {
      EXPECT_EQ(r.error, EISDIR) << c.what;
    }
    EXPECT_EQ(test::ReadFile(dir / "outside"), "outside") << c.what;
    EXPECT_EQ(dir.Listing(), "l outside") << c.what;
    std::system(("rm -rf '" + at + "'").c_str());
  }
  ASSERT_TRUE(PlaceLink(folder.get(), "l", "x", dir / "l").ok());
  struct stat before, after;
  ASSERT_EQ(::lstat((dir / "l").c_str(), &before), 0);
  ASSERT_TRUE(PlaceLink(folder.get(), "l", "x", dir / "l").ok());
  ASSERT_EQ(::lstat((dir / "l").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the same link was made again";
}

}  // namespace
}  // namespace tarvik
