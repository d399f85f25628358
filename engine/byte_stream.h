// Sequential byte streams that every pass reads and writes through.
//
// Both streams are buffered and report failures quietly: a source that cannot
// be opened or read simply ends, a sink that cannot be opened or written
// discards what it is given. Each remembers whether it ended because of a
// failure, and the operating system's error, so the caller can tell an empty
// file from a missing one after the pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform.h"

namespace tarvik {

class Progress;

class ByteSource {
 public:
  enum class Mode {
    kTextMustExist,  // CR LF reads as LF, 0x1A ends the input
    kBinaryRead,     // every byte as stored; a missing file is a failure
    // Text, unless the input starts with a UTF-16 byte-order mark (FF FE or
    // FE FF): then binary, since its bytes are halves of units, where a 0x1A
    // or a CR LF pair means nothing. The first two bytes come through
    // unchanged either way.
    kTextUnlessUtf16,
  };
  static constexpr int kEnd = -1;

  ByteSource();
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Opens `path`; on failure the source is ended at once. Always starts from a
  // clean state, whatever this object went through before.
  bool open(const std::string& path, Mode mode);
  // Reads an already open descriptor (standard input); `label` names it in
  // errors. The descriptor is duplicated, the caller keeps its own.
  bool open_fd(int fd, Mode mode, const std::string& label);
  void close();

  // The next byte as 0..255, or kEnd once the input is exhausted or failed.
  int get() {
    if (pos_ < end_) return *pos_++;
    return get_slow();
  }
  // Bulk access for tight loops: the bytes buffered right now, read through
  // data() and consumed with skip(); fill() refills when none are left.
  const std::uint8_t* data() const { return pos_; }
  std::size_t available() const { return static_cast<std::size_t>(end_ - pos_); }
  bool fill();  // false at the end of input; ends the source then
  void skip(std::size_t n) { pos_ += n; }
  // Makes up to `want` bytes of what comes next available at data(), without
  // consuming them, and returns how many are: fewer only at the end of input,
  // which by itself does not end the source. `want` is capped one byte short
  // of the buffer size.
  std::size_t peek(std::size_t want);

  bool ended() const { return ended_; }
  // In text mode, the offset of a 0x1A byte that ended the input while more
  // bytes followed it (in the file as stored, before CR LF translation,
  // counted from where this source started reading), so that callers can warn
  // of the lost tail; -1 when the input ended any other way: at its true end,
  // at a 0x1A that was its last byte, through a failure, or in binary mode.
  // Known once the end of the input has been reached; open and close reset it.
  std::int64_t cut_at() const { return cut_at_; }
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

  void set_cancel(const CancelFlag* cancel) { cancel_ = cancel; }
  // Reports the input's size at each open and the bytes read at each
  // refill; null stops the reports.
  void set_progress(Progress* progress) { progress_ = progress; }

 private:
  // Takes over `fd` (or, when it is negative, fails with `err`).
  bool start(int fd, int err, Mode mode, const std::string& name);
  int get_slow();
  bool read_more();  // appends delivered bytes after end_; false at end of input
  void decide_mode(const std::uint8_t* read, long n);  // kTextUnlessUtf16, by the first bytes
  bool more_follows();  // reads on past the end marker; what it reads is dropped
  void fail(int err);

  std::unique_ptr<std::uint8_t[]> buf_;
  std::uint8_t* pos_ = nullptr;
  std::uint8_t* end_ = nullptr;
  int fd_ = -1;
  bool text_ = false;
  bool undecided_ = false;  // kTextUnlessUtf16 before its first two bytes
  std::uint8_t first_ = 0;  // the first byte, while undecided
  bool eof_ = true;      // nothing more will come from the descriptor
  bool ended_ = true;    // the end marker has been, or will be, returned
  bool carry_cr_ = false;  // a CR held back until we know what follows it
  std::int64_t read_ = 0;  // bytes the descriptor has delivered since open
  std::int64_t cut_at_ = -1;
  int error_ = 0;
  std::string path_;
  const CancelFlag* cancel_ = nullptr;
  Progress* progress_ = nullptr;
};

class ByteSink {
 public:
  enum class Mode {
    kTextTruncate,    // LF is stored as CR LF; existing content discarded
    kTextUpdate,      // as text, but existing content is kept and overwritten
    kBinaryTruncate,  // bytes as given; existing content discarded
  };

  ByteSink();
  ~ByteSink();
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  bool open(const std::string& path, Mode mode);
  bool open_fd(int fd, Mode mode, const std::string& label);
  // Flushes and closes; false when anything written was lost.
  bool close();

  void put(std::uint8_t c) {
    if (p_ < lim_ && !(text_ && c == '\n')) {
      *p_++ = c;
      return;
    }
    put_slow(c);
  }
  void write(const void* data, std::size_t n);
  void write(const char* s);

  // Room for n (a few KiB at most) bytes stored as given, no LF translation: the
  // caller writes into it and hands back the end of what it wrote.
  std::uint8_t* reserve(std::size_t n) {
    if (static_cast<std::size_t>(lim_ - p_) < n) flush();
    return p_;
  }
  void commit(std::uint8_t* end) { p_ = end; }

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

  void set_cancel(const CancelFlag* cancel) { cancel_ = cancel; }

 private:
  bool start(int fd, int err, Mode mode, const std::string& name);
  void put_slow(std::uint8_t c);
  void copy_raw(const std::uint8_t* s, std::size_t n);
  void flush();
  void fail(int err);

  std::unique_ptr<std::uint8_t[]> buf_;
  std::uint8_t* p_ = nullptr;
  std::uint8_t* lim_ = nullptr;
  int fd_ = -1;
  bool text_ = false;
  int error_ = 0;
  std::string path_;
  const CancelFlag* cancel_ = nullptr;
};

}  // namespace tarvik
