#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
// writes more bytes than it reads (plus a block's worth of slack).
constexpr std::size_t kChunk = 4096;

// ASCII case-insensitive match against a lowercase word. Setting bit 0x20
// folds letters exactly, but a "/" would also match 0x0F: a word holds one
// only as its first byte, which the caller has already checked.
bool MatchesWord(const std::uint8_t* bytes, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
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

// The "<" has been written. Decides on what follows it: "<script" and,
// inside a script, "</script" come out lowercase and set the flag to say
// which one was seen. Otherwise only the byte after "<" is taken and written
// as it is (an "S" as "s"), never looked at as the start of a tag itself;
// the bytes after it stay in the source.
void AfterTagOpen(ByteSource& in, ByteSink& out, State& st) {
  if (in.peek(1) == 0) return;
  std::uint8_t d = in.data()[0];
  std::string_view word = (d | 0x20) == 's' ? "script" : d == '/' && st.in_script ? "/script" : "";
  if (!word.empty() && in.peek(word.size()) == word.size() && MatchesWord(in.data(), word)) {
    out.write(word.data(), word.size());
    in.skip(word.size());
    st.in_script = d != '/';
    return;
  }
  out.put(d == 'S' ? 's' : d);
  in.skip(1);
}

#ifdef __SSE2__
// Sixty-four bytes at a time. Masks find the white space and the tags; every
// run keeps only its first byte, which becomes the run's byte (CR, LF or a
// space), and the kept stretches are copied whole. A "<" is written with the
// byte after it as they are, that byte being neither a run nor part of one.
// The block stops short of what needs the byte-wise loop: a "<" before an
// "s" (a script may open there), before a "/" inside a script (it may close
// there), "<<", and a "<" whose next byte lies beyond the block. A run still
// open at the block's end is left pending for the byte-wise loop, with what
// it holds so far. Returns the input bytes consumed, `w` advanced past what
// it wrote.
std::size_t CompressBlock(const std::uint8_t* p, std::uint8_t*& w, bool in_script, bool& in_run, bool& run_cr,
                          bool& run_lf) {
  const __m128i space = _mm_set1_epi8(' ');
  std::uint64_t ws = 0, crs = 0, lfs = 0, tags = 0, esses = 0, slashes = 0;
  alignas(16) std::uint8_t spaced[128];  // the block with white space as spaces
  auto bits = [](__m128i m, int k) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << (16 * k);
  };
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
    __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                             _mm_or_si128(cr, lf));
    ws |= bits(m, k);
    crs |= bits(cr, k);
    lfs |= bits(lf, k);
    tags |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), k);
    esses |= bits(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('s')), k);
    slashes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), k);
    _mm_store_si128(reinterpret_cast<__m128i*>(spaced + 16 * k), _mm_or_si128(_mm_andnot_si128(m, v), _mm_and_si128(m, space)));
    _mm_store_si128(reinterpret_cast<__m128i*>(spaced + 64 + 16 * k), _mm_setzero_si128());
  }
  std::uint64_t after = esses | tags | (in_script ? slashes : 0);
  std::uint64_t stop = tags & ((after >> 1) | (std::uint64_t{1} << 63));
  unsigned n = stop != 0 ? static_cast<unsigned>(__builtin_ctzll(stop)) : 64;
  if (n == 0) return 0;
  std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  std::uint64_t raw = (tags << 1) & valid;  // written as it stands
  for (std::uint64_t fix = raw & ws; fix != 0; fix &= fix - 1) {
    unsigned i = static_cast<unsigned>(__builtin_ctzll(fix));
    spaced[i] = p[i];
  }
  ws &= valid & ~raw;
  std::uint64_t starts = ws & ~(ws << 1);  // the byte before the block is no white space
  std::uint64_t pending = 0;
  in_run = (ws >> (n - 1)) & 1;
  if (in_run) {
    pending = std::uint64_t{1} << (63 - __builtin_clzll(starts));  // written when it ends
    starts &= ~pending;
    std::uint64_t run = ws & ~(pending - 1);
    run_cr = (crs & run) != 0;
    run_lf = (lfs & run) != 0;
  }
  if (in_script) {
    // Scripts keep their line structure: each run's byte says what it held.
    for (std::uint64_t left = starts; left != 0; left &= left - 1) {
      unsigned i = static_cast<unsigned>(__builtin_ctzll(left));
      std::uint64_t tail = ~(ws >> i);  // ws holds nothing past the block
      unsigned len = static_cast<unsigned>(__builtin_ctzll(tail));
      std::uint64_t run = (len == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << len) - 1) << i;
      spaced[i] = (crs & run) != 0 ? '\r' : (lfs & run) != 0 ? '\n' : ' ';
    }
  }
  std::uint64_t keep = (valid & ~ws) | starts;
  while (keep != 0) {
    unsigned from = static_cast<unsigned>(__builtin_ctzll(keep));
    std::uint64_t rest = ~(keep >> from);
    unsigned len = rest != 0 ? static_cast<unsigned>(__builtin_ctzll(rest)) : 64 - from;
    std::memcpy(w, spaced + from, 64);  // spaced has room; only len bytes count
    w += len;
    if (from + len >= 64) break;
    keep &= ~std::uint64_t{0} << (from + len);
  }
  return n;
}
#endif

}  // namespace

void CompressPass(ByteSource& in, ByteSink& out) {
  State st;
  while (in.fill()) {
    const std::uint8_t* p = in.data();
    const std::uint8_t* end = p + in.available();
    if (end - p > static_cast<std::ptrdiff_t>(kChunk)) end = p + kChunk;
    std::uint8_t* w = out.reserve(kChunk + 64);
    bool tag = false;
    // Locals, not the struct: stores through w may alias anything it holds.
    bool in_run = st.in_run, run_cr = st.run_cr, run_lf = st.run_lf, at_start = st.at_start;
    while (p < end) {
#ifdef __SSE2__
      if (!in_run && !at_start && end - p >= 64) {
        p += CompressBlock(p, w, st.in_script, in_run, run_cr, run_lf);
        if (p == end || *p != '<') continue;  // else the "<" is handled below
      }
#endif
      std::uint8_t b = *p;
      std::uint8_t cls = kClass[b];
      if (cls == kCopy) {
        if (in_run) {
          if (!at_start) *w++ = st.in_script && run_cr ? '\r' : st.in_script && run_lf ? '\n' : ' ';
          in_run = run_cr = run_lf = false;
        }
        at_start = false;
        do {
          *w++ = b;
          if (++p == end) break;
          b = *p;
        } while (kClass[b] == kCopy);
        continue;
      }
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
      // "<": unless an "s" or a script's "</" follows, the byte after it is
      // written as it is and not examined.
      if (p + 1 < end && (p[1] | 0x20) != 's' && !(p[1] == '/' && st.in_script)) {
        w[0] = '<';
        w[1] = p[1];
        w += 2;
        p += 2;
        continue;
      }
      ++p;
      *w++ = '<';
      tag = true;
      break;
    }
    st.in_run = in_run, st.run_cr = run_cr, st.run_lf = run_lf, st.at_start = at_start;
    out.commit(w);
    in.skip(static_cast<std::size_t>(p - in.data()));
    if (tag) AfterTagOpen(in, out, st);
  }
  if (st.in_run && !st.at_start) out.put(st.RunByte());
}

}  // namespace tarvik
