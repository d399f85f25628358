#include "byte_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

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

}  // namespace
}  // namespace tarvik
