#include "byte_stream.h"

#include <cerrno>
#include <cstring>

#include "progress.h"

namespace tarvik {

namespace {

constexpr std::size_t kSourceBuffer = 128 * 1024;
constexpr std::size_t kSinkBuffer = 128 * 1024;

}  // namespace

// ---------------------------------------------------------------- ByteSource

ByteSource::ByteSource() : buf_(new std::uint8_t[kSourceBuffer]) {
  pos_ = end_ = buf_.get();
}

ByteSource::~ByteSource() { close(); }

bool ByteSource::open(const std::string& path, Mode mode) {
  int fd = OpenFile(path, FileUse::kRead, cancel_);
  return start(fd, errno, mode, path);
}

bool ByteSource::open_fd(int fd, Mode mode, const std::string& label) {
  int own = DuplicateFile(fd);
  return start(own, errno, mode, label);
}

bool ByteSource::start(int fd, int err, Mode mode, const std::string& name) {
  close();
  error_ = 0;
  path_ = name;
  text_ = mode != Mode::kBinaryRead;
  undecided_ = mode == Mode::kTextUnlessUtf16;
  if (fd < 0) {
    fail(err);
    return false;
  }
  fd_ = fd;
  eof_ = ended_ = false;
  if (progress_ != nullptr) progress_->BeginInput(BytesLeft(fd));
  return true;
}

void ByteSource::close() {
  if (fd_ >= 0) CloseFile(fd_);
  fd_ = -1;
  pos_ = end_ = buf_.get();
  eof_ = ended_ = true;
  carry_cr_ = false;
  read_ = 0;
  cut_at_ = -1;
  // The error and the path stay readable until the next open.
}

void ByteSource::fail(int err) {
  error_ = err;
  eof_ = true;
}

bool ByteSource::read_more() {
  while (!eof_) {
    if (Cancelled(cancel_)) {
      fail(ECANCELED);
      break;
    }
    // Keep the unread bytes, moved to the front, so that what peek() shows
    // is always contiguous.
    std::uint8_t* base = buf_.get();
    std::size_t keep = available();
    if (pos_ != base) {
      std::memmove(base, pos_, keep);
      pos_ = base;
      end_ = base + keep;
    }
    std::uint8_t* q = end_;
    if (carry_cr_) {
      *q++ = '\r';
      carry_cr_ = false;
    }
    std::size_t room = kSourceBuffer - static_cast<std::size_t>(q - base);
    long n;
    do {
      n = ReadFile(fd_, q, room);
    } while (n < 0 && errno == EINTR && !Cancelled(cancel_));
    if (n < 0) {
      // A signal that raised the cancel flag also ends a read that waits for
      // input that may never come (a stalled pipe).
      fail(errno == EINTR ? ECANCELED : errno);
      n = 0;
    } else if (n == 0) {
      eof_ = true;
    }
    std::uint8_t* stop = q + n;
    read_ += n;
    if (progress_ != nullptr) progress_->Advance(read_);
    if (undecided_) decide_mode(q, n);
    if (text_) {
      // Translate in place: 0x1A ends the input, CR LF becomes LF, and a CR at
      // the end of what was read waits to see the next byte.
      if (void* found = std::memchr(q, 0x1A, static_cast<std::size_t>(n))) {
        auto* eot = static_cast<std::uint8_t*>(found);
        eof_ = true;
        // A page cut short loses its tail silently; remember where, so the
        // caller can warn. A 0x1A that ends the file is no loss.
        if (eot + 1 < stop || more_follows()) cut_at_ = read_ - n + (eot - q);
        stop = eot;
      }
      std::uint8_t* out = end_;
      std::uint8_t* in = end_;
      while (in < stop) {
        auto* cr = static_cast<std::uint8_t*>(std::memchr(in, '\r', static_cast<std::size_t>(stop - in)));
        std::uint8_t* run_end = cr ? cr : stop;
        std::size_t len = static_cast<std::size_t>(run_end - in);
        if (out != in) std::memmove(out, in, len);
        out += len;
        in = run_end;
        if (!cr) break;
        if (cr + 1 < stop) {
          if (cr[1] != '\n') *out++ = '\r';
          in = cr + 1;
        } else if (eof_) {
          *out++ = '\r';
          in = stop;
        } else {
          carry_cr_ = true;
          in = stop;
        }
      }
      stop = out;
    }
    if (stop != end_) {
      end_ = stop;
      return true;
    }
  }
  return false;
}

void ByteSource::decide_mode(const std::uint8_t* read, long n) {
  // `read` holds the n bytes just read, the last of the read_ so far. Until
  // the second byte comes, a first byte that may start a mark (FF or FE)
  // waits undecided: text mode would pass it unchanged anyway.
  if (n > 0 && read_ == n) first_ = read[0];
  if (read_ >= 2) {
    const std::uint8_t second = read_ == n ? read[1] : read[0];
    const bool mark = (first_ == 0xFF && second == 0xFE) || (first_ == 0xFE && second == 0xFF);
    text_ = !mark;
  } else if (read_ == 1 && !eof_ && (first_ == 0xFF || first_ == 0xFE)) {
    return;
  }
  undecided_ = false;
}

bool ByteSource::more_follows() {
  std::uint8_t probe;
  long n;
  do {
    n = ReadFile(fd_, &probe, 1);
  } while (n < 0 && errno == EINTR && !Cancelled(cancel_));
  // What came before the 0x1A is whole; only a cancel counts as a failure
  // here, any other error just leaves the question open.
  if (n < 0 && errno == EINTR) fail(ECANCELED);
  return n > 0;
}

bool ByteSource::fill() {
  if (pos_ < end_) return true;
  if (read_more()) return true;
  ended_ = true;
  return false;
}

int ByteSource::get_slow() {
  if (fill()) return *pos_++;
  return kEnd;
}

std::size_t ByteSource::peek(std::size_t want) {
  // A CR held back at a refill needs a byte of room after it to be decided.
  if (want > kSourceBuffer - 1) want = kSourceBuffer - 1;
  while (available() < want && read_more()) {
  }
  return available() < want ? available() : want;
}

// ------------------------------------------------------------------ ByteSink

ByteSink::ByteSink() : buf_(new std::uint8_t[kSinkBuffer]) {
  p_ = buf_.get();
  lim_ = p_ + kSinkBuffer;  // a closed sink buffers and drops what it is given
}

ByteSink::~ByteSink() { close(); }

bool ByteSink::open(const std::string& path, Mode mode) {
  int fd = OpenFile(path, mode == Mode::kTextUpdate ? FileUse::kWriteUpdate : FileUse::kWriteTruncate, cancel_);
  return start(fd, errno, mode, path);
}

bool ByteSink::open_fd(int fd, Mode mode, const std::string& label) {
  int own = DuplicateFile(fd);
  return start(own, errno, mode, label);
}

bool ByteSink::start(int fd, int err, Mode mode, const std::string& name) {
  close();
  error_ = 0;
  path_ = name;
  text_ = mode != Mode::kBinaryTruncate;
  if (fd < 0) {
    fail(err);
    return false;
  }
  fd_ = fd;
  p_ = buf_.get();
  lim_ = p_ + kSinkBuffer;
  return true;
}

bool ByteSink::close() {
  if (fd_ >= 0) {
    flush();
    if (CloseFile(fd_) != 0 && errno != EINTR) fail(errno);
  }
  fd_ = -1;
  p_ = buf_.get();
  // The error stays readable until the next open.
  return error_ == 0;
}

void ByteSink::fail(int err) {
  if (error_ == 0) error_ = err;
}

void ByteSink::flush() {
  std::uint8_t* base = buf_.get();
  std::uint8_t* from = base;
  if (fd_ >= 0 && error_ == 0 && Cancelled(cancel_)) fail(ECANCELED);
  while (fd_ >= 0 && error_ == 0 && from < p_) {
    long n = WriteFile(fd_, from, static_cast<std::size_t>(p_ - from));
    if (n < 0) {
      if (errno == EINTR && !Cancelled(cancel_)) continue;
      fail(errno == EINTR ? ECANCELED : errno);
    } else {
      from += n;
    }
  }
  p_ = base;
}

void ByteSink::put_slow(std::uint8_t c) {
  if (text_ && c == '\n') {
    if (lim_ - p_ < 2) flush();
    *p_++ = '\r';
    *p_++ = '\n';
    return;
  }
  flush();
  *p_++ = c;
}

void ByteSink::copy_raw(const std::uint8_t* s, std::size_t n) {
  while (n > 0) {
    std::size_t room = static_cast<std::size_t>(lim_ - p_);
    if (room == 0) {
      flush();
      continue;
    }
    std::size_t k = n < room ? n : room;
    std::memcpy(p_, s, k);
    p_ += k;
    s += k;
    n -= k;
  }
}

void ByteSink::write(const void* data, std::size_t n) {
  if (fd_ < 0) return;
  const auto* s = static_cast<const std::uint8_t*>(data);
  if (!text_) {
    copy_raw(s, n);
    return;
  }
  // Copy up to each LF in bulk, then let put_slow() expand it to CR LF.
  while (n > 0) {
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(s, '\n', n));
    std::size_t run = lf ? static_cast<std::size_t>(lf - s) : n;
    copy_raw(s, run);
    s += run;
    n -= run;
    if (!lf) break;
    put_slow('\n');
    ++s;
    --n;
  }
}

void ByteSink::write(const char* s) { write(s, std::strlen(s)); }

}  // namespace tarvik
