#include "byte_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "progress.h"
#include "test_util.h"

namespace tarvik {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

std::string Drain(ByteSource& in) {
  std::string out;
  for (int c = in.get(); c != ByteSource::kEnd; c = in.get()) out.push_back(static_cast<char>(c));
  return out;
}

// Drains through the cursor, taking fewer bytes than it peeks, so that every
// refill keeps some unread bytes (and a held-back CR meets them).
std::string DrainPeeking(ByteSource& in) {
  std::string out;
  while (std::size_t n = in.peek(7)) {
    std::size_t take = std::min<std::size_t>(n, 5);
    out.append(reinterpret_cast<const char*>(in.data()), take);
    in.skip(take);
  }
  return out;
}

// A descriptor each of whose reads returns exactly one of `pieces`, then end
// of file: a packet socket pair, filled before the source reads it.
int PiecesFd(const std::vector<std::string>& pieces) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    ADD_FAILURE() << "socketpair failed";
    return -1;
  }
  for (const std::string& p : pieces) {
    EXPECT_EQ(::send(sv[0], p.data(), p.size(), MSG_DONTWAIT), static_cast<ssize_t>(p.size()));
  }
  ::close(sv[0]);
  return sv[1];
}

std::string Show(const std::vector<std::string>& pieces) {
  std::string s;
  for (const std::string& p : pieces) {
    s += s.empty() ? "[" : "|";
    for (char c : p) s += c == '\x1A' ? "^Z" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  }
  return s + "]";
}

struct TextCase {
  const char* name;
  std::string stored;
  std::string delivered;
};

TEST(ByteSourceTest, TextModeTranslatesLineEndsAndStopsAtEof) {
  const TextCase cases[] = {
      {"crlf", "a\r\nb", "a\nb"},
      {"lone cr", "a\rb", "a\rb"},
      {"cr cr lf", "a\r\r\nb", "a\r\nb"},
      {"eof byte", std::string("ab\x1A" "cd", 5), "ab"},
      {"trailing cr", "a\r", "a\r"},
      {"cr before eof byte", std::string("a\r\x1A" "b", 4), "a\r"},
      {"high bytes untouched", "\xCD\xF8\x80\xFF", "\xCD\xF8\x80\xFF"},
  };
  ScratchDir dir;
  for (const TextCase& c : cases) {
    WriteFile(dir / "f", c.stored);
    ByteSource in;
    ASSERT_TRUE(in.open(dir / "f", ByteSource::Mode::kTextMustExist));
    EXPECT_EQ(Drain(in), c.delivered) << c.name;
    EXPECT_TRUE(in.ended());
    EXPECT_FALSE(in.failed()) << c.name;
  }
}

TEST(ByteSourceTest, BinaryModeDeliversEveryByte) {
  ScratchDir dir;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  all += "\r\n\x1A";
  WriteFile(dir / "f", all);
  ByteSource in;
  ASSERT_TRUE(in.open(dir / "f", ByteSource::Mode::kBinaryRead));
  EXPECT_EQ(Drain(in), all);
}

// Text unless a UTF-16 mark opens the input, whose first two bytes may come
// in reads of their own: the mark's bytes, and every byte after a mark, pass
// unchanged; anything else reads as text from its first byte on.
TEST(ByteSourceTest, TextUnlessUtf16DecidesByTheFirstTwoBytes) {
  struct Case {
    std::vector<std::string> pieces;
    std::string delivered;
    std::int64_t cut_at;
  };
  const std::string le_mark = "\xFF\xFE", be_mark = "\xFE\xFF";
  const Case cases[] = {
      {{le_mark + "\x1A\x4E\r\n"}, le_mark + "\x1A\x4E\r\n", -1},
      {{"\xFF", "\xFE\x1A\x4E", "\r\n"}, le_mark + "\x1A\x4E\r\n", -1},
      {{"\xFE", "\xFF", "\r", "\n\x1A"}, be_mark + "\r\n\x1A", -1},
      {{"\xFF", "\xFF\r\n\x1A" "a"}, "\xFF\xFF\n", 4},
      {{"\xFE", "\r\n"}, "\xFE\n", -1},
      {{"\xFF"}, "\xFF", -1},
      {{"\r", "\n\x1A" "b"}, "\n", 2},
      {{"\x1A" "\xFF\xFE"}, "", 0},
      {{"a\xFF\xFE\r\n"}, "a\xFF\xFE\n", -1},
      {{""}, "", -1},
  };
  for (const Case& c : cases) {
    int fd = PiecesFd(c.pieces);
    ByteSource in;
    ASSERT_TRUE(in.open_fd(fd, ByteSource::Mode::kTextUnlessUtf16, "pieces"));
    ::close(fd);
    EXPECT_EQ(Drain(in), c.delivered) << Show(c.pieces);
    EXPECT_EQ(in.cut_at(), c.cut_at) << Show(c.pieces);
  }
  // A source reopened in this mode decides afresh.
  ScratchDir dir;
  WriteFile(dir / "a", le_mark + "\r\n");
  WriteFile(dir / "b", "\r\n");
  ByteSource in;
  ASSERT_TRUE(in.open(dir / "a", ByteSource::Mode::kTextUnlessUtf16));
  EXPECT_EQ(DrainPeeking(in), le_mark + "\r\n");
  ASSERT_TRUE(in.open(dir / "b", ByteSource::Mode::kTextUnlessUtf16));
  EXPECT_EQ(DrainPeeking(in), "\n");
}

// The buffer is refilled every 128 KiB: a CR LF pair split across two reads
// must still arrive as one LF, and a peek must not lose bytes there.
TEST(ByteSourceTest, TextModeAcrossBufferBoundaries) {
  ScratchDir dir;
  for (std::size_t at : {131071u, 131072u, 131070u, 262143u}) {
    std::string stored(at, 'x');
    stored += "\r\nyz";
    WriteFile(dir / "f", stored);
    ByteSource in;
    ASSERT_TRUE(in.open(dir / "f", ByteSource::Mode::kTextMustExist));
    std::string expected(at, 'x');
    expected += "\nyz";
    EXPECT_EQ(Drain(in), expected) << "CR at " << at;
  }
  std::string stored(131069, 'x');
  stored += "abcdefgh";
  WriteFile(dir / "f", stored);
  ByteSource in;
  ASSERT_TRUE(in.open(dir / "f", ByteSource::Mode::kBinaryRead));
  for (int i = 0; i < 131068; ++i) in.get();
  EXPECT_EQ(in.get(), 'x');
  ASSERT_EQ(in.peek(6), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.data()), 6), "abcdef");
  in.skip(1);
  EXPECT_EQ(Drain(in), "bcdefgh");
}

TEST(ByteSourceTest, PeekShortAtEndDoesNotEnd) {
  ScratchDir dir;
  WriteFile(dir / "f", "abc");
  ByteSource in;
  ASSERT_TRUE(in.open(dir / "f", ByteSource::Mode::kBinaryRead));
  EXPECT_EQ(in.peek(5), 3u);
  EXPECT_FALSE(in.ended());  // a short peek alone does not end the source
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.data()), 3), "abc");
  EXPECT_EQ(in.peek(2), 2u);  // nothing was consumed
  EXPECT_EQ(Drain(in), "abc");
  EXPECT_TRUE(in.ended());
  EXPECT_EQ(in.peek(1), 0u);
  EXPECT_EQ(in.get(), ByteSource::kEnd);  // and stays ended
}

// A peek as large as the buffer while a CR waits for its next byte: the CR
// and what follows must still arrive, not be taken for the end of input.
TEST(ByteSourceTest, FullSizePeekWithACarriedCr) {
  constexpr std::size_t kBuffer = 128 * 1024;
  ScratchDir dir;
  std::string stored(kBuffer - 1, 'x');
  stored += "\r\nyz";
  WriteFile(dir / "f", stored);
  ByteSource in;
  ASSERT_TRUE(in.open(dir / "f", ByteSource::Mode::kTextMustExist));
  ASSERT_TRUE(in.fill());
  EXPECT_EQ(in.available(), kBuffer - 1);  // the CR is held back
  in.peek(kBuffer);
  std::string got = Drain(in);
  std::string expected(kBuffer - 1, 'x');
  expected += "\nyz";
  EXPECT_TRUE(got == expected) << got.size() << " bytes, ending \"" << got.substr(got.size() - 3) << '"';
}

// The 0x1A that ends text input: where it cut the page, or -1 when nothing
// followed it. Each piece is what one read() returns, so the marker falls at
// the end of a read, at its start, or right after a held-back CR.
TEST(ByteSourceTest, CutAtInSmallReads) {
  struct Case {
    std::vector<std::string> pieces;
    std::string delivered;
    std::int64_t cut_at;
  };
  const Case cases[] = {
      {{"ab\x1A" "cd"}, "ab", 2},
      {{"ab\x1A"}, "ab", -1},
      {{"ab\x1A", "cd"}, "ab", 2},
      {{"ab\x1A", "\x1A"}, "ab", 2},
      {{"ab", "\x1A"}, "ab", -1},
      {{"ab", "\x1A", "c"}, "ab", 2},
      {{"\x1A"}, "", -1},
      {{"\x1A", "x"}, "", 0},
      {{"a\r", "\x1A"}, "a\r", -1},
      {{"a\r", "\x1A", "x"}, "a\r", 2},
      {{"a\r", "\n\x1A"}, "a\n", -1},
      {{"a\r", "\nb\x1A" "c"}, "a\nb", 4},
      {{"x\r\n\r\n", "y", "\x1A\r\n"}, "x\n\ny", 6},
      {{"no", " marker\r\n"}, "no marker\n", -1},
  };
  for (const Case& c : cases) {
    int fd = PiecesFd(c.pieces);
    ByteSource in;
    ASSERT_TRUE(in.open_fd(fd, ByteSource::Mode::kTextMustExist, "pieces"));
    ::close(fd);
    EXPECT_EQ(Drain(in), c.delivered) << Show(c.pieces);
    EXPECT_EQ(in.cut_at(), c.cut_at) << Show(c.pieces);
    EXPECT_FALSE(in.failed()) << Show(c.pieces);
  }
}

// The same at the edges of the 128 KiB buffer, read from a file (whole
// buffers at a time) both by get() and through the cursor.
TEST(ByteSourceTest, CutAtBufferEdges) {
  constexpr std::size_t kBuffer = 128 * 1024;
  struct Case {
    std::string name;
    std::string stored;
    std::string delivered;
    std::int64_t cut_at;
  };
  const std::string x(kBuffer - 1, 'x');
  const std::string crlfs = [&] {
    std::string s;
    while (s.size() < kBuffer - 1) s += "\r\n";
    return s.substr(0, kBuffer - 1);  // ends on a CR
  }();
  const std::string lfs(kBuffer / 2 - 1, '\n');
  const Case cases[] = {
      {"last byte of the first read", x + "\x1A" "yz", x, kBuffer - 1},
      {"last byte of the file at the edge", x + "\x1A", x, -1},
      {"first byte of the second read", x + "y\x1A" "z", x + "y", kBuffer},
      {"last byte of the file after the edge", x + "y\x1A", x + "y", -1},
      {"after a CR held back at the edge", x + "\r\x1A" "z", x + "\r", kBuffer},
      {"after a CR LF split by the edge", x + "\r\n\x1A" "z", x + "\n", kBuffer + 1},
      {"offset counts the CRs dropped", crlfs + "\n\x1A" "z", lfs + "\n", kBuffer},
      {"last byte of the second read", x + std::string(kBuffer, 'y') + "\x1A" "z",
       x + std::string(kBuffer, 'y'), 2 * kBuffer - 1},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    WriteFile(dir / "f", c.stored);
    for (bool peeking : {false, true}) {
      ByteSource in;
      ASSERT_TRUE(in.open(dir / "f", ByteSource::Mode::kTextMustExist));
      std::string got = peeking ? DrainPeeking(in) : Drain(in);
      EXPECT_TRUE(got == c.delivered) << c.name << (peeking ? ", peeking" : "") << ": " << got.size() << " bytes";
      EXPECT_EQ(in.cut_at(), c.cut_at) << c.name << (peeking ? ", peeking" : "");
    }
  }
}

TEST(ByteSourceTest, CutAtOnlyInTextModeAndResetByOpenAndClose) {
  ScratchDir dir;
  WriteFile(dir / "cut", std::string("ab\x1A" "cd", 5));
  WriteFile(dir / "whole", "ab");
  ByteSource in;
  ASSERT_TRUE(in.open(dir / "cut", ByteSource::Mode::kBinaryRead));
  EXPECT_EQ(Drain(in), std::string("ab\x1A" "cd", 5));
  EXPECT_EQ(in.cut_at(), -1);

  ASSERT_TRUE(in.open(dir / "cut", ByteSource::Mode::kTextMustExist));
  Drain(in);
  EXPECT_EQ(in.cut_at(), 2);
  ASSERT_TRUE(in.open(dir / "whole", ByteSource::Mode::kTextMustExist));
  EXPECT_EQ(in.cut_at(), -1);
  EXPECT_EQ(Drain(in), "ab");
  EXPECT_EQ(in.cut_at(), -1);

  ASSERT_TRUE(in.open(dir / "cut", ByteSource::Mode::kTextMustExist));
  Drain(in);
  in.close();
  EXPECT_EQ(in.cut_at(), -1);
  ASSERT_TRUE(in.open(dir / "cut", ByteSource::Mode::kTextMustExist));
  Drain(in);
  EXPECT_FALSE(in.open(dir / "missing", ByteSource::Mode::kTextMustExist));
  EXPECT_EQ(in.cut_at(), -1);
}

TEST(ByteSourceTest, MissingFileFailsAndCreatesNothing) {
  ScratchDir dir;
  for (auto mode : {ByteSource::Mode::kBinaryRead, ByteSource::Mode::kTextMustExist}) {
    ByteSource in;
    EXPECT_FALSE(in.open(dir / "missing", mode));
    EXPECT_TRUE(in.ended());
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(in.error(), ENOENT);
    EXPECT_EQ(in.get(), ByteSource::kEnd);
    EXPECT_FALSE(test::Exists(dir / "missing"));
  }
}

TEST(ByteSourceTest, FolderFailsAtOpen) {
  ScratchDir dir;
  ByteSource in;
  EXPECT_FALSE(in.open(dir.path(), ByteSource::Mode::kBinaryRead));
  EXPECT_EQ(in.error(), EISDIR);
}

TEST(ByteStreamTest, ReopenAfterFailedOpenStartsClean) {
  ScratchDir dir;
  WriteFile(dir / "f", "ok");
  ByteSource in;
  EXPECT_FALSE(in.open(dir / "missing", ByteSource::Mode::kTextMustExist));
  ASSERT_TRUE(in.open(dir / "f", ByteSource::Mode::kTextMustExist));
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(Drain(in), "ok");

  ByteSink out;
  EXPECT_FALSE(out.open(dir / "no/such/folder", ByteSink::Mode::kBinaryTruncate));
  out.write("lost", 4);
  EXPECT_FALSE(out.close());
  ASSERT_TRUE(out.open(dir / "g", ByteSink::Mode::kBinaryTruncate));
  out.write("kept", 4);
  EXPECT_TRUE(out.close());
  EXPECT_EQ(ReadFile(dir / "g"), "kept");
}

TEST(ByteSinkTest, ModesStoreAsTheySay) {
  ScratchDir dir;
  ByteSink out;
  ASSERT_TRUE(out.open(dir / "text", ByteSink::Mode::kTextTruncate));
  out.write("a\nb", 3);
  out.put('\n');
  EXPECT_TRUE(out.close());
  EXPECT_EQ(ReadFile(dir / "text"), "a\r\nb\r\n");

  ASSERT_TRUE(out.open(dir / "bin", ByteSink::Mode::kBinaryTruncate));
  out.write("a\nb", 3);
  EXPECT_TRUE(out.close());
  EXPECT_EQ(ReadFile(dir / "bin"), "a\nb");

  // Update mode overwrites from the start and keeps what lies beyond.
  WriteFile(dir / "upd", "0123456789");
  ASSERT_TRUE(out.open(dir / "upd", ByteSink::Mode::kTextUpdate));
  out.write("abc", 3);
  EXPECT_TRUE(out.close());
  EXPECT_EQ(ReadFile(dir / "upd"), "abc3456789");

  WriteFile(dir / "trunc", "0123456789");
  ASSERT_TRUE(out.open(dir / "trunc", ByteSink::Mode::kTextTruncate));
  EXPECT_TRUE(out.close());
  EXPECT_EQ(ReadFile(dir / "trunc"), "");
}

TEST(ByteSinkTest, FullDeviceIsAFailure) {
  ByteSink out;
  ASSERT_TRUE(out.open("/dev/full", ByteSink::Mode::kBinaryTruncate));
  out.write("x", 1);
  EXPECT_FALSE(out.close());
  EXPECT_EQ(out.error(), ENOSPC);
}

TEST(ByteStreamTest, CancelFlagFailsAtNextBuffer) {
  ScratchDir dir;
  WriteFile(dir / "f", std::string(1 << 20, 'a'));
  CancelFlag cancel = 0;
  ByteSource in;
  in.set_cancel(&cancel);
  ASSERT_TRUE(in.open(dir / "f", ByteSource::Mode::kBinaryRead));
  EXPECT_EQ(in.get(), 'a');
  cancel = 1;
  std::size_t rest = 0;
  while (in.get() != ByteSource::kEnd) ++rest;
  EXPECT_LT(rest, std::size_t{1} << 20);
  EXPECT_EQ(in.error(), ECANCELED);
}

// A regular file's size is what is left of it from where reading starts; a
// pipe's is unknown. The count follows every refill.
TEST(ByteSourceTest, ReportsInputSizeAndBytesRead) {
  ScratchDir dir;
  WriteFile(dir / "f", std::string(300000, 'a'));
  Progress progress;
  ByteSource in;
  in.set_progress(&progress);

  int fd = ::open((dir / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 1000, SEEK_SET), 1000);
  ASSERT_TRUE(in.open_fd(fd, ByteSource::Mode::kBinaryRead, "f"));
  ::close(fd);
  EXPECT_EQ(progress.size(), 299000);
  EXPECT_EQ(progress.read(), 0);
  ASSERT_EQ(in.get(), 'a');
  EXPECT_GT(progress.read(), 0);
  while (in.get() != ByteSource::kEnd) {
  }
  EXPECT_EQ(progress.read(), 299000);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::write(pipe_fds[1], "abc", 3), 3);
  ::close(pipe_fds[1]);
  ASSERT_TRUE(in.open_fd(pipe_fds[0], ByteSource::Mode::kBinaryRead, "pipe"));
  ::close(pipe_fds[0]);
  EXPECT_EQ(progress.size(), -1);
  while (in.get() != ByteSource::kEnd) {
  }
  EXPECT_EQ(progress.read(), 3);
}

}  // namespace
}  // namespace tarvik
