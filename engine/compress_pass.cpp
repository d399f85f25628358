#include <array>
#include <cstdint>

#include "passes.h"

namespace tarvik {

namespace {

// Bytes the compress pass stops at; everything else is copied in bulk.
enum : std::uint8_t { kCopy = 0, kSpace = 1, kTag = 2 };

constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  t[' '] = t['\n'] = t['\r'] = t['\t'] = kSpace;
  t['<'] = kTag;
  return t;
}();

bool IsSpace(int c) { return c >= 0 && kClass[static_cast<unsigned>(c)] == kSpace; }

// ASCII case-insensitive match against a lowercase word of letters.
bool MatchesWord(const std::uint8_t* bytes, const char* word, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if ((bytes[i] | 0x20) != static_cast<std::uint8_t>(word[i])) return false;
  }
  return true;
}

// Copies the bytes that need no decision straight from the source's buffer.
void CopyPlainRun(ByteSource& in, ByteSink& out) {
  for (;;) {
    const std::uint8_t* p = in.data();
    std::size_t n = in.available();
    std::size_t i = 0;
    while (i < n && kClass[p[i]] == kCopy) ++i;
    out.write(p, i);
    in.skip(i);
    if (i < n || !in.fill()) return;
  }
}

}  // namespace

void CompressPass(ByteSource& in, ByteSink& out) {
  bool in_script = false;
  std::uint8_t look[ByteSource::kMaxLookAhead];

  int c = in.get();
  while (IsSpace(c)) c = in.get();  // leading white space disappears

  while (c != ByteSource::kEnd) {
    if (IsSpace(c)) {
      bool has_cr = false;
      bool has_lf = false;
      do {
        has_cr |= c == '\r';
        has_lf |= c == '\n';
        c = in.get();
      } while (IsSpace(c));
      // Scripts keep their line structure: a run with a CR stays a CR, a
      // run with only LF stays an LF. Everything else becomes one space.
      out.put(in_script && has_cr ? '\r' : in_script && has_lf ? '\n' : ' ');
      continue;
    }

    if (c == '<') {
      out.put('<');
      int d = in.get();
      if (d == 's' || d == 'S') {
        std::size_t n = in.look_ahead(look, 5);
        if (n == 5 && MatchesWord(look, "cript", 5)) {
          out.write("script", 6);
          in_script = true;
        } else {
          out.put('s');
          in.push_back(look, n);
        }
        c = in.get();
      } else if (d == '/' && in_script) {
        std::size_t n = in.look_ahead(look, 6);
        if (n == 6 && MatchesWord(look, "script", 6)) {
          out.write("/script", 7);
          in_script = false;
        } else {
          out.put('/');
          in.push_back(look, n);
        }
        c = in.get();
      } else if (d == ByteSource::kEnd) {
        c = d;
      } else {
        // Written as is and not examined: "< " and "<<" are not looked into.
        out.put(static_cast<std::uint8_t>(d));
        c = in.get();
      }
      continue;
    }

    out.put(static_cast<std::uint8_t>(c));
    CopyPlainRun(in, out);
    c = in.get();
  }
}

}  // namespace tarvik
