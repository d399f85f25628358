#include "destination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace tarvik
