// Shared pieces of the fuzz targets: running a pass over bytes in memory, and
// plain reference models of the passes to hold the engine's output against.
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
#include "code_page.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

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

inline std::string Show(const Bytes& b, std::size_t limit = 200) {
  std::string s;
  char hex[8];
  for (std::size_t i = 0; i < b.size() && i < limit; ++i) {
    if (b[i] >= 0x20 && b[i] < 0x7F && b[i] != '\\') {
      s += static_cast<char>(b[i]);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", b[i]);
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

// ------------------------------------------------------------ reference models

inline bool IsWhite(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

inline bool MatchesNoCase(const Bytes& b, std::size_t at, const char* word) {
  std::size_t n = std::strlen(word);
  if (at + n > b.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = b[at + i];
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c != static_cast<std::uint8_t>(word[i])) return false;
  }
  return true;
}

// The compress pass, written as plainly as possible over a whole buffer.
inline Bytes ModelCompress(const Bytes& in) {
  Bytes out;
  std::size_t i = 0, n = in.size();
  while (i < n && IsWhite(in[i])) ++i;
  bool in_script = false;
  while (i < n) {
    std::uint8_t c = in[i];
    if (IsWhite(c)) {
      bool cr = false, lf = false;
      for (; i < n && IsWhite(in[i]); ++i) {
        cr |= in[i] == '\r';
        lf |= in[i] == '\n';
      }
      out.push_back(in_script && cr ? '\r' : in_script && lf ? '\n' : ' ');
    } else if (c == '<') {
      out.push_back('<');
      if (++i == n) break;
      std::uint8_t d = in[i];
      if (d == 's' || d == 'S') {
        if (MatchesNoCase(in, i + 1, "cript")) {
          for (char ch : std::string("script")) out.push_back(static_cast<std::uint8_t>(ch));
          in_script = true;
          i += 6;
        } else {
          out.push_back('s');
          i += 1;
        }
      } else if (d == '/' && in_script && MatchesNoCase(in, i + 1, "script")) {
        for (char ch : std::string("/script")) out.push_back(static_cast<std::uint8_t>(ch));
        in_script = false;
        i += 7;
      } else {
        out.push_back(d);
        i += 1;
      }
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// What a text-mode source delivers: CR LF as LF, nothing from 0x1A on.
inline Bytes TextModeView(const Bytes& in) {
  Bytes out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == 0x1A) break;
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
    out.push_back(in[i]);
  }
  return out;
}

// Code page 936 as the data file lists it, read independently of the
// engine's generated table. 0 marks a pair that does not convert.
struct Cp936Model {
  std::uint16_t single[256] = {};           // 0x80 and 0xFF
  std::vector<std::uint16_t> pairs = std::vector<std::uint16_t>(65536, 0);

  explicit Cp936Model(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) Die(path);
    unsigned from, to;
    int lines = 0;
    while (std::fscanf(f, "%x %x", &from, &to) == 2) {
      if (from < 0x100) {
        single[from] = static_cast<std::uint16_t>(to);
      } else {
        pairs[from] = static_cast<std::uint16_t>(to);
      }
      ++lines;
    }
    std::fclose(f);
    if (lines < 20000) Die("cp936 table too short");
  }
};

inline void AppendHex2(std::string& s, unsigned b) {
  static const char kHex[] = "0123456789abcdef";
  s += kHex[(b >> 4) & 15];
  s += kHex[b & 15];
}

inline void AppendUnit(std::string& s, std::uint16_t u) {
  s += "%u";
  AppendHex2(s, u >> 8);
  AppendHex2(s, u & 0xFF);
}

// A valid UTF-8 sequence at `at`: its code point and length; length 0 when
// none starts there. Decodes first and judges the value afterwards.
inline std::size_t DecodeUtf8(const Bytes& b, std::size_t at, std::uint32_t& cp) {
  std::uint8_t lead = b[at];
  std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || lead >= 0xF8 || at + len > b.size()) return 0;
  cp = lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b[at + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b[at + k] & 0x3F);
  }
  static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The whole output of one encode pass over `raw` (the bytes as stored).
inline std::string ModelEncode(const Bytes& raw, tarvik::CodePage cp, const Cp936Model& table) {
  Bytes in = TextModeView(raw);
  std::string s = "<script>document.write(unescape(\"";
  std::size_t i = 0, n = in.size();
  if (cp == tarvik::CodePage::kUtf8 && n >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) i = 3;
  while (i < n) {
    std::uint8_t c = in[i];
    if (c == '\r' || c == '\n') {
      while (i < n && (in[i] == '\r' || in[i] == '\n')) ++i;
      s += "%0d";
    } else if (c == '\t') {
      while (i < n && in[i] == '\t') ++i;
      s += "%20";
    } else if (c < 0x80) {
      s += '%';
      AppendHex2(s, c);
      ++i;
    } else if (cp == tarvik::CodePage::kGbk) {
      // A lead byte takes the byte after it only when that is a trail byte;
      // 0x80 and 0xFF are characters by themselves.
      std::uint16_t u = 0xFFFD;
      std::size_t len = 1;
      if (table.single[c] != 0) {
        u = table.single[c];
      } else if (i + 1 < n && ((in[i + 1] >= 0x40 && in[i + 1] <= 0x7E) || (in[i + 1] >= 0x80 && in[i + 1] <= 0xFE))) {
        u = table.pairs[c * 256 + in[i + 1]];
        if (u == 0) u = 0xFFFD;
        len = 2;
      }
      AppendUnit(s, u);
      i += len;
    } else {
      std::uint32_t code;
      std::size_t len = DecodeUtf8(in, i, code);
      if (len == 0) {
        AppendUnit(s, 0xFFFD);
        i += 1;
      } else if (code > 0xFFFF) {
        code -= 0x10000;
        AppendUnit(s, static_cast<std::uint16_t>(0xD800 + (code >> 10)));
        AppendUnit(s, static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
        i += len;
      } else {
        AppendUnit(s, static_cast<std::uint16_t>(code));
        i += len;
      }
    }
  }
  s += "\"));</script>";
  return s;
}

// What the browser's unescape() makes of an escaped body: UTF-16 units.
// False when the body holds anything but well-formed %xx and %uxxxx units.
inline bool Unescape(const std::string& body, std::u16string& units) {
  auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;  // the engine writes lowercase only
  };
  units.clear();
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] != '%') return false;
    if (i + 1 < body.size() && body[i + 1] == 'u') {
      if (i + 6 > body.size()) return false;
      unsigned v = 0;
      for (std::size_t k = 2; k < 6; ++k) {
        int h = hex(body[i + k]);
        if (h < 0) return false;
        v = v * 16 + static_cast<unsigned>(h);
      }
      units.push_back(static_cast<char16_t>(v));
      i += 6;
    } else {
      if (i + 3 > body.size()) return false;
      int h1 = hex(body[i + 1]), h2 = hex(body[i + 2]);
      if (h1 < 0 || h2 < 0) return false;
      units.push_back(static_cast<char16_t>(h1 * 16 + h2));
      i += 3;
    }
  }
  return true;
}

}  // namespace fuzz
