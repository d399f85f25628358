#include <array>
#include <cstdint>

#include "passes.h"

namespace tarvik {

namespace {

// What the pass does with each byte: copy it, fold it into a white-space run,
// or stop to look at a tag.
enum : std::uint8_t { kCopy = 0, kSpace = 1, kTag = 2 };

constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  t[' '] = t['\n'] = t['\r'] = t['\t'] = kSpace;
  t['<'] = kTag;
  return t;
}();

// Input bytes handled per reserved stretch of output; the fast loop never
// writes more bytes than it reads.
constexpr std::size_t kChunk = 4096;

// ASCII case-insensitive match against a lowercase word of letters.
bool MatchesWord(const std::uint8_t* bytes, const char* word, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if ((bytes[i] | 0x20) != static_cast<std::uint8_t>(word[i])) return false;
  }
  return true;
}

struct State {
  bool in_script = false;
  bool at_start = true;  // leading white space disappears
  bool in_run = false;   // a white-space run is open, its byte not yet written
  bool run_cr = false;
  bool run_lf = false;

  // The byte that stands for the run just ended. Scripts keep their line
  // structure: a run with a CR becomes CR, one with only LF becomes LF.
  std::uint8_t RunByte() const { return in_script && run_cr ? '\r' : in_script && run_lf ? '\n' : ' '; }
};

// The "<" has been written. Decides on the byte after it: "<script" and,
// inside a script, "</script" come out lowercase and switch the flag; an
// "s" after "<" is written lowercase; any other byte is written as is and
// not examined. The byte after the decision stays in the source.
void AfterTagOpen(ByteSource& in, ByteSink& out, State& st) {
  std::uint8_t look[ByteSource::kMaxLookAhead];
  int d = in.get();
  if (d == 's' || d == 'S') {
    std::size_t n = in.look_ahead(look, 5);
    if (n == 5 && MatchesWord(look, "cript", 5)) {
      out.write("script", 6);
      st.in_script = true;
    } else {
      out.put('s');
      in.push_back(look, n);
    }
  } else if (d == '/' && st.in_script) {
    std::size_t n = in.look_ahead(look, 6);
    if (n == 6 && MatchesWord(look, "script", 6)) {
      out.write("/script", 7);
      st.in_script = false;
    } else {
      out.put('/');
      in.push_back(look, n);
    }
  } else if (d != ByteSource::kEnd) {
    out.put(static_cast<std::uint8_t>(d));
  }
}

}  // namespace

void CompressPass(ByteSource& in, ByteSink& out) {
  State st;
  while (in.fill()) {
    const std::uint8_t* p = in.data();
    const std::uint8_t* end = p + in.available();
    if (end - p > static_cast<std::ptrdiff_t>(kChunk)) end = p + kChunk;
    std::uint8_t* w = out.reserve(kChunk);
    bool tag = false;
    // Locals, not the struct: stores through w may alias anything it holds.
    bool in_run = st.in_run, run_cr = st.run_cr, run_lf = st.run_lf, at_start = st.at_start;
    while (p < end) {
      std::uint8_t b = *p;
      std::uint8_t cls = kClass[b];
      if (cls == kSpace) {
        in_run = true;
        run_cr |= b == '\r';
        run_lf |= b == '\n';
        ++p;
        continue;
      }
      if (in_run) {
        if (!at_start) *w++ = st.in_script && run_cr ? '\r' : st.in_script && run_lf ? '\n' : ' ';
        in_run = run_cr = run_lf = false;
      }
      at_start = false;
      ++p;
      if (cls == kTag) {
        *w++ = '<';
        tag = true;
        break;
      }
      *w++ = b;
    }
    st.in_run = in_run, st.run_cr = run_cr, st.run_lf = run_lf, st.at_start = at_start;
    out.commit(w);
    in.skip(static_cast<std::size_t>(p - in.data()));
    if (tag) AfterTagOpen(in, out, st);
  }
  if (st.in_run && !st.at_start) out.put(st.RunByte());
}

}  // namespace tarvik
