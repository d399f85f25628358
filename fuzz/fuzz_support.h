// The harness the fuzz targets share: running a pass over bytes in memory,
// with the reads split where the fuzzer says, and reporting a broken check.
// The reference models to hold the engine's output against live with the
// unit tests' (tests/support/reference_models.h).
//
// The engine's streams read and write descriptors. The input goes through a
// SOCK_SEQPACKET socket pair, one packet per chunk, because every read() of
// such a socket returns exactly one packet: the fuzzer thereby decides where
// the source's buffer refills fall (a CR LF pair split across two reads, a
// look-ahead that needs a refill, ...). The output goes to a memfd.
#pragma once

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "decode_pass.h"

namespace fuzz {

// Pages are byte strings, as in the reference models.
using Bytes = std::string;

inline const std::uint8_t* U8(const Bytes& b) { return reinterpret_cast<const std::uint8_t*>(b.data()); }

[[noreturn]] inline void Die(const char* what) {
  std::perror(what);
  std::abort();
}

// A broken invariant: report it and stop, so libFuzzer keeps the input.
#define FUZZ_CHECK(cond, ...)                                       \
  do {                                                              \
    if (!(cond)) {                                                  \
      std::fprintf(stderr, "check failed: %s\n  ", #cond);          \
      std::fprintf(stderr, __VA_ARGS__);                            \
      std::fprintf(stderr, "\n");                                   \
      std::abort();                                                 \
    }                                                               \
  } while (0)

// Splits the fuzz input into the page and the sizes of the reads that deliver
// it: the first byte seeds the chunk sizes (0 means one read for everything).
struct Chunked {
  Bytes data;
  std::vector<std::size_t> chunks;
};

inline Chunked SplitInput(const std::uint8_t* in, std::size_t size) {
  Chunked c;
  if (size == 0) return c;
  unsigned seed = in[0];
  c.data.assign(in + 1, in + size);
  // A socket pair queues a few hundred packets; the last chunk takes the rest.
  constexpr std::size_t kMaxChunks = 200;
  std::size_t left = c.data.size();
  std::uint32_t state = seed * 2654435761u + 1;
  std::size_t span = (seed & 15) + 1;  // chunk sizes 1..span
  while (left > 0) {
    std::size_t n = left;
    if (seed != 0 && c.chunks.size() + 1 < kMaxChunks) {
      state = state * 1103515245u + 12345u;
      n = 1 + (state >> 16) % span;
      if (n > left) n = left;
    }
    c.chunks.push_back(n);
    left -= n;
  }
  return c;
}

// The same reads over other data of `size` bytes: those that fit, and one
// more with what is left.
inline std::vector<std::size_t> ChunksFor(const std::vector<std::size_t>& chunks, std::size_t size) {
  std::vector<std::size_t> fit;
  std::size_t at = 0;
  for (std::size_t n : chunks) {
    if (at + n >= size) break;
    fit.push_back(n);
    at += n;
  }
  if (at < size) fit.push_back(size - at);
  return fit;
}

// A descriptor that yields `data` in the given reads, then end of file.
inline int ChunkedFd(const Bytes& data, const std::vector<std::size_t>& chunks) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) Die("socketpair");
  std::size_t at = 0;
  for (std::size_t n : chunks) {
    if (::send(sv[0], data.data() + at, n, MSG_DONTWAIT) != static_cast<ssize_t>(n)) Die("send");
    at += n;
  }
  ::close(sv[0]);  // the reader sees end of file after the last packet
  return sv[1];
}

inline int MemFd() {
  int fd = ::memfd_create("fuzz-out", MFD_CLOEXEC);
  if (fd < 0) Die("memfd_create");
  return fd;
}

inline Bytes ReadAll(int fd) {
  Bytes out;
  std::uint8_t buf[1 << 16];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0) Die("pread");
    if (n == 0) return out;
    out.insert(out.end(), buf, buf + n);
    at += n;
  }
}

// Runs `pass(source, sink)` with the source delivering `data` in `chunks`.
template <typename Pass>
Bytes RunPass(const Bytes& data, const std::vector<std::size_t>& chunks, tarvik::ByteSource::Mode in_mode,
              tarvik::ByteSink::Mode out_mode, Pass pass) {
  int in_fd = ChunkedFd(data, chunks);
  int out_fd = MemFd();
  tarvik::ByteSource in;
  tarvik::ByteSink out;
  if (!in.open_fd(in_fd, in_mode, "in") || !out.open_fd(out_fd, out_mode, "out")) Die("open_fd");
  pass(in, out);
  in.close();
  FUZZ_CHECK(!in.failed(), "source failed: %s", std::strerror(in.error()));
  FUZZ_CHECK(out.close(), "sink failed: %s", std::strerror(out.error()));
  Bytes result = ReadAll(out_fd);
  ::close(in_fd);
  ::close(out_fd);
  return result;
}

// The decode pass over `data`: the text it writes, and in `verdict` what it
// returned (-1, or where the layer breaks).
inline Bytes RunDecode(const Bytes& data, const std::vector<std::size_t>& chunks, const tarvik::DecodeForm& form,
                       std::int64_t& verdict) {
  return RunPass(data, chunks, tarvik::ByteSource::Mode::kBinaryRead, tarvik::ByteSink::Mode::kBinaryTruncate,
                 [&](tarvik::ByteSource& in, tarvik::ByteSink& out) { verdict = tarvik::DecodePass(in, out, form); });
}

inline std::string Show(const Bytes& b, std::size_t limit = 200) {
  std::string s;
  char hex[8];
  for (std::size_t i = 0; i < b.size() && i < limit; ++i) {
    const auto c = static_cast<std::uint8_t>(b[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      s += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    }
  }
  if (b.size() > limit) s += "...";
  return s;
}

// Where two outputs part, with a little of each from there on.
inline std::string Diff(const Bytes& got, const Bytes& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::size_t from = at < 20 ? 0 : at - 20;
  Bytes g(got.begin() + static_cast<std::ptrdiff_t>(std::min(from, got.size())), got.end());
  Bytes w(want.begin() + static_cast<std::ptrdiff_t>(std::min(from, want.size())), want.end());
  return "first difference at byte " + std::to_string(at) + " of " + std::to_string(got.size()) + "/" +
         std::to_string(want.size()) + "\n  got      ..." + Show(g, 80) + "\n  expected ..." + Show(w, 80);
}

}  // namespace fuzz
