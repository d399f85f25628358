#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

#include "markup.h"
#include "passes.h"
#include "vector_level.h"
#include "vector_target.h"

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

// The pass's state: where the page is for the tags (markup.h), and the
// white-space run being gathered.
struct State : Markup {
  bool at_start = true;  // leading white space disappears
  bool in_run = false;   // a white-space run is open, its byte not yet written
  bool run_cr = false;
  bool run_lf = false;

  // The byte that stands for the run just ended. Scripts keep their line
  // structure: a run with a CR becomes CR, one with only LF becomes LF.
  std::uint8_t RunByte() const {
    static constexpr std::uint8_t kByte[8] = {' ', ' ', ' ', ' ', ' ', '\n', '\r', '\r'};
    return kByte[in_script << 2 | run_cr << 1 | run_lf];
  }
};

// The longest word ScriptWord gives.
constexpr std::size_t kLongestWord = 7;

// What the pass writes for a step at a tag (--keep-pre and UTF-16 pages
// decide their tags through StepAt): a script's word lowercase, the byte
// after a "<" as it is (an "S" as "s"), a raw element's tag as it stands.
// `at(i)` is the unit i places from the "<", `put` writes one.
template <typename At, typename Put>
void WriteStep(TagStep step, At at, Put put) {
  switch (step.kind) {
    case TagStep::kScriptOpen:
    case TagStep::kScriptClose:
      put('<');
      for (char c : ScriptWord(step.kind == TagStep::kScriptOpen ? 's' : '/', true)) put(static_cast<std::uint8_t>(c));
      return;
    case TagStep::kOther:
      put('<');
      if (step.length == 2) put(at(1) == 'S' ? 's' : at(1));
      return;
    case TagStep::kRawOpen:
    case TagStep::kRawClose:
      for (std::size_t i = 0; i < step.length; ++i) put(at(i));
      return;
  }
}

// The "<" has been written. Decides on what follows it: "<script" and,
// inside a script, "</script" come out lowercase and set the flag to say
// which one was seen. Otherwise only the byte after "<" is taken and written
// as it is (an "S" as "s"), never looked at as the start of a tag itself;
// the bytes after it stay in the source.
void AfterTagOpen(ByteSource& in, ByteSink& out, State& st) {
  if (in.peek(1) == 0) return;
  std::uint8_t d = in.data()[0];
  std::string_view word = ScriptWord(d, st.in_script);
  if (!word.empty() && in.peek(word.size()) == word.size() && MatchesWord(in.data(), word)) {
    out.write(word.data(), word.size());
    in.skip(word.size());
    st.in_script = d != '/';
    return;
  }
  out.put(d == 'S' ? 's' : d);
  in.skip(1);
}

#ifdef TARVIK_SSE2
// ------------------------------------------------------------ vector blocks
//
// Sixty-four bytes at a time. Masks find the white space and the tags; every
// run keeps only its first byte, which becomes the run's byte (CR, LF or a
// space), and the kept bytes are written out together. A "<" is written with
// the byte after it as it is (an "S" as "s"), that byte being neither a run
// nor part of one; "<script" and, inside a script, "</script" come out
// lowercase and open or close the script from there on. The block ends
// before a "<" whose next byte, or word, may lie beyond it, and stops short
// of "<<", which needs the byte-wise loop.
//
// Each instruction set finds bytes in the block and writes the kept ones;
// what the masks mean is decided once, in CompressBlock.

using u64 = std::uint64_t;

// What the block writes, bit i for byte i: the kept bytes; among them the
// white-space bytes written as they stand (after a "<"), the others that are
// spaces unless they are run bytes to write as CR or as LF, and the letters
// written lowercase.
struct Keep {
  u64 bytes, raw, white, cr, lf, lower;
};

// The bits below bit n, for n from 0 to 64.
inline u64 Below(unsigned n) { return n == 0 ? 0 : ~u64{0} >> (64 - n); }

// Bit counts that are 64 for no bit at all.
inline unsigned TrailingZeros(u64 x) { return x != 0 ? static_cast<unsigned>(__builtin_ctzll(x)) : 64; }
inline unsigned LeadingZeros(u64 x) { return x != 0 ? static_cast<unsigned>(__builtin_clzll(x)) : 64; }

// Up to AVX2 the block is classified into `spaced`, the block with every
// white-space byte as a space, 128 bytes of which the upper half stays zero:
// the kept stretches are copied 64 bytes at a time, of which only their own
// length counts.
struct SpacedBlock {
  std::uint8_t* spaced;
};

inline std::uint8_t* WriteKept(SpacedBlock& b, const std::uint8_t* p, const Keep& k, std::uint8_t* w) {
  std::uint8_t* spaced = b.spaced;
  for (u64 m = k.raw; m != 0; m &= m - 1) spaced[__builtin_ctzll(m)] = p[__builtin_ctzll(m)];
  for (u64 m = k.cr; m != 0; m &= m - 1) spaced[__builtin_ctzll(m)] = '\r';
  for (u64 m = k.lf; m != 0; m &= m - 1) spaced[__builtin_ctzll(m)] = '\n';
  for (u64 m = k.lower; m != 0; m &= m - 1) spaced[__builtin_ctzll(m)] |= 0x20;
  u64 keep = k.bytes;
  while (keep != 0) {
    unsigned from = static_cast<unsigned>(__builtin_ctzll(keep));
    u64 rest = ~(keep >> from);
    unsigned len = rest != 0 ? static_cast<unsigned>(__builtin_ctzll(rest)) : 64 - from;
    std::memcpy(w, spaced + from, 64);
    w += len;
    if (from + len >= 64) break;
    keep &= ~u64{0} << (from + len);
  }
  return w;
}

// What SSE2 and AVX2 share: the block classified into `spaced`, written out
// from there.
struct SpacedIsa {
  using Block = SpacedBlock;
  static std::uint8_t* Write(Block& b, const std::uint8_t* p, const Keep& k, std::uint8_t* w) {
    return WriteKept(b, p, k, w);
  }
};

struct Sse2 : SpacedIsa {
  static u64 Bits(__m128i m, int k) { return u64{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << (16 * k); }
  // The white space, with `spaced` filled in.
  static u64 White(const std::uint8_t* p, Block& b) {
    const __m128i space = _mm_set1_epi8(' ');
    u64 ws = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i m = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
      ws |= Bits(m, k);
      _mm_store_si128(reinterpret_cast<__m128i*>(b.spaced + 16 * k), _mm_or_si128(_mm_andnot_si128(m, v), _mm_and_si128(m, space)));
    }
    return ws;
  }
  // The bytes equal to c; with `fold`, the letter c in either case.
  static u64 Find(const Block&, const std::uint8_t* p, char c, bool fold = false) {
    u64 found = 0;
    for (int k = 0; k < 4; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      if (fold) v = _mm_or_si128(v, _mm_set1_epi8(0x20));
      found |= Bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)), k);
    }
    return found;
  }
};

#ifdef TARVIK_AVX
struct Avx2 : SpacedIsa {
  TARVIK_TARGET("avx2") static u64 Bits(__m256i m, int k) {
    return u64{static_cast<std::uint32_t>(_mm256_movemask_epi8(m))} << (32 * k);
  }
  TARVIK_TARGET("avx2") static u64 White(const std::uint8_t* p, Block& b) {
    const __m256i space = _mm256_set1_epi8(' ');
    u64 ws = 0;
    for (int k = 0; k < 2; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      const __m256i m = _mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(v, space), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t'))),
          _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
      ws |= Bits(m, k);
      _mm256_store_si256(reinterpret_cast<__m256i*>(b.spaced + 32 * k), _mm256_blendv_epi8(v, space, m));
    }
    return ws;
  }
  TARVIK_TARGET("avx2") static u64 Find(const Block&, const std::uint8_t* p, char c, bool fold = false) {
    u64 found = 0;
    for (int k = 0; k < 2; ++k) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      if (fold) v = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
      found |= Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)), k);
    }
    return found;
  }
};

// AVX-512: the masks come straight from the compares, the block stays in a
// register, and VBMI2 packs the kept bytes in one instruction.
#define TARVIK_AVX512 "avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"
struct Avx512 {
  struct Block {
    __m512i v;
  };
  TARVIK_TARGET(TARVIK_AVX512) static u64 White(const std::uint8_t* p, Block& b) {
    b.v = _mm512_loadu_si512(p);
    // The four white-space bytes differ in their low four bits: a byte is
    // white space when it equals the entry its low bits pick (high bytes
    // pick zero). An unused entry holds a byte with other low bits.
    alignas(64) static constexpr auto kWhite = [] {
      const std::uint8_t lane[16] = {' ', 2, 3, 4, 5, 6, 7, 8, 9, '\t', '\n', 12, 13, '\r', 15, 0};
      std::array<std::uint8_t, 64> t{};
      for (int i = 0; i < 64; ++i) t[i] = lane[i % 16];  // one per 16-byte lane, as pshufb looks
      return t;
    }();
    const __m512i table = _mm512_load_si512(kWhite.data());
    return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table, b.v), b.v);
  }
  TARVIK_TARGET(TARVIK_AVX512) static u64 Find(const Block& b, const std::uint8_t*, char c, bool fold = false) {
    const __m512i v = fold ? _mm512_or_si512(b.v, _mm512_set1_epi8(0x20)) : b.v;
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
  }
  TARVIK_TARGET(TARVIK_AVX512)
  static std::uint8_t* Write(Block& b, const std::uint8_t*, const Keep& k, std::uint8_t* w) {
    __m512i out = _mm512_mask_blend_epi8(k.white, b.v, _mm512_set1_epi8(' '));
    out = _mm512_mask_blend_epi8(k.cr, out, _mm512_set1_epi8('\r'));
    out = _mm512_mask_blend_epi8(k.lf, out, _mm512_set1_epi8('\n'));
    out = _mm512_mask_blend_epi8(k.lower, out, _mm512_or_si512(out, _mm512_set1_epi8(0x20)));
    _mm512_storeu_si512(w, _mm512_maskz_compress_epi8(k.bytes, out));
    return w + __builtin_popcountll(k.bytes);
  }
};
#endif

// The tags of a block that open a script ("<script", any case) and that
// would close one ("</script"), with their words inside the block.
template <typename Isa>
void ScriptTags(const typename Isa::Block& block, const std::uint8_t* p, u64 s_tags, u64 slash_tags, u64 esses,
                u64& opens, u64& closes) {
  // "cript" after the "s" at t + 1, found at t.
  const u64 cript = Isa::Find(block, p, 'c', true) >> 2 & Isa::Find(block, p, 'r', true) >> 3 & Isa::Find(block, p, 'i', true) >> 4 &
                    Isa::Find(block, p, 'p', true) >> 5 & Isa::Find(block, p, 't', true) >> 6;
  opens = s_tags & cript;
  closes = slash_tags & esses >> 2 & cript >> 1;
}

// One block at p, which has 64 bytes to read; `w` has 64 bytes of room past
// what the block writes. A run open before the block goes on into it, or
// ends at its first byte and is written then; one open at the block's end
// is left pending, with what it holds so far. Returns the input bytes
// consumed, `w` advanced past what it wrote; `bytewise` says whether it
// stopped at a "<" the byte-wise loop is to take.
template <typename Isa, bool kKeepPre>
std::size_t CompressBlock(const std::uint8_t* p, std::uint8_t*& w_io, typename Isa::Block& block, State& st_io,
                          bool& bytewise) {
  // Worked on as copies, handed back at the end: stores through w may alias
  // anything the caller holds, which would keep the state in memory.
  State st = st_io;
  std::uint8_t* w = w_io;
  // Where the state decides, it does so by masks rather than branches: what
  // a block meets at its edges differs from one block to the next.
  const u64 white = Isa::White(p, block);
  const u64 tags = Isa::Find(block, p, '<');
  // "<<" is left to the byte-wise loop, which tells which "<" is a tag. A
  // "<" whose next byte, or word, may lie past the block ends the block
  // before it: the next block starts there.
  u64 chain = tags & tags >> 1;
  // With --keep-pre, so is a "<" before a letter that may start the name of
  // a raw element (markup.h): the block never opens one.
  if constexpr (kKeepPre) {
    if (tags != 0)
      chain |= tags & (Isa::Find(block, p, 'p', true) | Isa::Find(block, p, 't', true) |
                       Isa::Find(block, p, 'l', true)) >> 1;
  }
  u64 cut = tags & u64{1} << 63;
  u64 opens = 0, closes = 0, lower = 0;
  if (tags != 0) {
    const u64 esses = Isa::Find(block, p, 's', true);
    const u64 s_tags = tags & esses >> 1;
    // "</" matters only inside a script, or after a tag that may open one.
    const u64 slashes = Isa::Find(block, p, '/');
    const u64 closing = tags & slashes >> 1 & -u64{st.in_script || s_tags != 0};
    lower = tags << 1 & esses;  // "<S" writes "<s", and the word's "s" is lowercase anyway
    // A word that would reach past the block: "<script" from t = 58 on,
    // "</script" from 57 on.
    // (Any "</" counts here, so that where a block ends never waits on
    // whether the block before left a script open.)
    cut |= (s_tags & ~u64{0} << 58) | (tags & slashes >> 1 & ~u64{0} << 57);
    if (((s_tags | closing) & ~(~u64{0} << 58)) != 0) ScriptTags<Isa>(block, p, s_tags, closing, esses, opens, closes);
  }
  const unsigned n = TrailingZeros(chain | cut);
  bytewise = n < 64 && ((chain >> n) & 1) != 0;
  if (n == 0) return 0;
  const u64 valid = Below(n);
  Keep k;
  const u64 raw = (tags << 1) & valid;  // written as it stands
  const u64 ws = white & valid & ~raw;
  k.raw = raw & white;
  k.white = ws;

  // The run open before the block goes on in the bits at its front, which
  // then count as that run, or ends at its first byte and is written now.
  const bool carried = st.in_run & (ws & 1);
  const bool ended = st.in_run & !(ws & 1);
  *w = st.RunByte();
  w += ended & !st.at_start;
  st.at_start &= !ended;
  const u64 others = valid & ~ws;
  // Every run ended in the block is written at its last byte; the one still
  // open at the block's end (at n - 1) is written when it ends.
  const bool open = (ws >> (n - 1)) & 1;
  const u64 ends = ws & ~(ws >> 1) & ~(u64{open} << (n - 1));
  const u64 first_end = ends & -ends;  // of the run at bit 0, if there is one
  u64 written = ends & ~(first_end & -u64{st.at_start && (ws & 1)});  // leading white space disappears
  st.at_start &= others == 0;

  // Where the block is inside a script: a script opens after each "<script"
  // and closes after a "</script" inside one, whose words come out lowercase.
  opens &= valid;
  closes &= valid;
  const u64 tags_met = opens | closes;
  bool inside = st.in_script;
  u64 script = 0;
  unsigned from = 0;
  for (u64 tag = tags_met; tag != 0; tag &= tag - 1) {
    const unsigned t = static_cast<unsigned>(__builtin_ctzll(tag));
    if (inside) script |= Below(t) & ~Below(from);
    if ((opens >> t) & 1) {
      inside = true;
      lower |= u64{0x3F} << (t + 1);
    } else if (inside) {
      inside = false;
      lower |= u64{0x7F} << (t + 1);
    }
    from = t;
  }
  if (inside) script |= ~Below(from);
  st.in_script = inside;
  k.lower = lower & valid;

  // Scripts keep their line structure: each run's byte says what it held.
  // Adding a run's CR (or LF) bits to it carries out into the byte after it.
  // The open run carries what it holds so far into the next block.
  bool tail_cr = false, tail_lf = false;
  k.cr = k.lf = 0;
  if (script != 0) {
    const u64 crs = Isa::Find(block, p, '\r') & ws;
    const u64 lfs = Isa::Find(block, p, '\n') & ws;
    const unsigned from = 64 - LeadingZeros(others);  // where the open run starts
    const u64 tail = open ? ws & ~Below(from) : 0;
    const bool same = carried & (from == 0);
    tail_cr = ((crs & tail) != 0) | (same & st.run_cr);
    tail_lf = ((lfs & tail) != 0) | (same & st.run_lf);
    const u64 first = first_end & -u64{carried};
    const u64 cr = (((ws + crs) >> 1 & ends) | (first & -u64{st.run_cr})) & written & script;
    const u64 lf = (((ws + lfs) >> 1 & ends) | (first & -u64{st.run_lf})) & written & script;
    k.cr = cr;
    k.lf = lf & ~cr;
  }
  st.in_run = open;
  st.run_cr = tail_cr;
  st.run_lf = tail_lf;
  k.bytes = others | written;
  w_io = Isa::Write(block, p, k, w);
  st_io = st;
  return n;
}
#endif  // TARVIK_SSE2

// The pass, with blocks of `Isa` where 64 bytes are buffered (none for the
// portable loop) and byte by byte elsewhere. With --keep-pre (kKeepPre) a
// raw element's text is copied as it stands, and every "<" outside one that
// a block does not take is decided by StepAt: each stretch is then peeked
// with the longest step's bytes after it, or up to the end of the input.
template <typename Isa, bool kKeepPre>
void CompressLoop(ByteSource& in, ByteSink& out) {
  State st;
#ifdef TARVIK_SSE2
  // Up to AVX2 a block is classified into here; the upper half stays zero.
  alignas(64) std::uint8_t spaced[128] = {};
  [[maybe_unused]] SpacedBlock spaced_block{spaced};
#endif
  while (kKeepPre ? in.peek(kChunk + kLongestStep) != 0 : in.fill()) {
    const std::uint8_t* p = in.data();
    const std::uint8_t* const stop = p + in.available();
    const std::uint8_t* end = stop;
    if (end - p > static_cast<std::ptrdiff_t>(kChunk)) end = p + kChunk;
    // A block starts before `end` and may take up to 63 bytes past it, from
    // what is buffered; it writes no more than it takes, plus a run byte,
    // with a 64-byte store.
    std::uint8_t* w = out.reserve(kChunk + 192);
    bool tag = false;
    // A copy, not the caller's: stores through w may alias anything it holds.
    State s = st;
    while (p < end) {
      if constexpr (kKeepPre) {
        if (s.raw != 0) {
          // Up to a "<" that may end the element, as it stands.
          const auto* lt = static_cast<const std::uint8_t*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
          const std::uint8_t* const to = lt != nullptr ? lt : end;
          std::memcpy(w, p, static_cast<std::size_t>(to - p));
          w += to - p;
          p = to;
          if (lt != nullptr) {
            const TagStep step = StepAt(p, static_cast<std::size_t>(stop - p), s, true);
            std::memcpy(w, p, step.length);
            w += step.length;
            p += step.length;
          }
          continue;
        }
      }
#ifdef TARVIK_SSE2
      if constexpr (!std::is_void_v<Isa>) {
        if (stop - p >= 64) {
          typename Isa::Block block;
          if constexpr (std::is_same_v<typename Isa::Block, SpacedBlock>) block = spaced_block;
          bool bytewise;
          p += CompressBlock<Isa, kKeepPre>(p, w, block, s, bytewise);
          if (p >= end || !bytewise) continue;  // else the "<" is handled below
        }
      }
#endif
      std::uint8_t b = *p;
      std::uint8_t cls = kClass[b];
      if (cls == kCopy) {
        if (s.in_run) {
          if (!s.at_start) *w++ = s.RunByte();
          s.in_run = s.run_cr = s.run_lf = false;
        }
        s.at_start = false;
        do {
          *w++ = b;
          if (++p == end) break;
          b = *p;
        } while (kClass[b] == kCopy);
        continue;
      }
      if (cls == kSpace) {
        s.in_run = true;
        s.run_cr |= b == '\r';
        s.run_lf |= b == '\n';
        ++p;
        continue;
      }
      if (s.in_run) {
        if (!s.at_start) *w++ = s.RunByte();
        s.in_run = s.run_cr = s.run_lf = false;
      }
      s.at_start = false;
      if constexpr (kKeepPre) {
        const TagStep step = StepAt(p, static_cast<std::size_t>(stop - p), s, true);
        WriteStep(step, [p](std::size_t i) { return p[i]; }, [&w](std::uint8_t b) { *w++ = b; });
        p += step.length;
        continue;
      }
      // "<": unless an "s" or a script's "</" follows, the byte after it is
      // written as it is and not examined. With the longest word buffered,
      // the decision is made here; else AfterTagOpen waits for the bytes.
      if (stop - p > static_cast<std::ptrdiff_t>(kLongestWord)) {
        const std::uint8_t d = p[1];
        const std::string_view word = ScriptWord(d, s.in_script);
        *w++ = '<';
        if (!word.empty() && MatchesWord(p + 1, word)) {
          std::memcpy(w, word.data(), word.size());
          w += word.size();
          p += 1 + word.size();
          s.in_script = d != '/';
        } else {
          *w++ = d == 'S' ? 's' : d;
          p += 2;
        }
        continue;
      }
      ++p;
      *w++ = '<';
      tag = true;
      break;
    }
    st = s;
    out.commit(w);
    in.skip(static_cast<std::size_t>(p - in.data()));
    if (tag) AfterTagOpen(in, out, st);
  }
  if (st.in_run && !st.at_start) out.put(st.RunByte());
}

// Each wide loop flattened into a function of its own target, so that the
// blocks it calls take that target too.
#ifdef TARVIK_SSE2
template <bool kKeepPre>
[[gnu::flatten]] TARVIK_TARGET("sse2") void CompressSse2(ByteSource& in, ByteSink& out) {
  CompressLoop<Sse2, kKeepPre>(in, out);
}
#endif
#ifdef TARVIK_AVX
template <bool kKeepPre>
[[gnu::flatten]] TARVIK_TARGET("avx2,bmi,bmi2,popcnt") void CompressAvx2(ByteSource& in, ByteSink& out) {
  CompressLoop<Avx2, kKeepPre>(in, out);
}
template <bool kKeepPre>
[[gnu::flatten]] TARVIK_TARGET(TARVIK_AVX512) void CompressAvx512(ByteSource& in, ByteSink& out) {
  CompressLoop<Avx512, kKeepPre>(in, out);
}
#endif

// ------------------------------------------------------------------- UTF-16
//
// A page that starts with a UTF-16 byte-order mark, unit by unit in its own
// byte order, by the rules of the byte loop: the white-space units are 0x20,
// 0x09, 0x0A and 0x0D, and tags are looked at through their units below
// 0x80. The mark stays in front; an odd byte at the end passes as it is.
template <bool kBigEndian>
void CompressUnits(ByteSource& in, ByteSink& out, bool keep_pre) {
  const auto unit = [](const std::uint8_t* q) {
    return static_cast<std::uint16_t>(kBigEndian ? q[0] << 8 | q[1] : q[1] << 8 | q[0]);
  };
  out.write(in.data(), 2);
  in.skip(2);
  State st;
  // A stretch's units, each with the longest step's units after it at hand
  // or the end of the input; a unit writes at most two.
  constexpr std::size_t kLookahead = 2 * kLongestStep;
  bool odd = false;
  while (std::size_t avail = in.peek(kChunk + kLookahead)) {
    if (avail == 1) {
      odd = true;
      break;
    }
    const std::uint8_t* p = in.data();
    const std::uint8_t* const stop = p + (in.available() & ~std::size_t{1});
    const std::uint8_t* const end = p + (std::min(avail, kChunk) & ~std::size_t{1});
    std::uint8_t* w = out.reserve(2 * (kChunk + kLookahead));
    const auto put = [&w](std::uint16_t u) {
      w[kBigEndian ? 1 : 0] = static_cast<std::uint8_t>(u);
      w[kBigEndian ? 0 : 1] = static_cast<std::uint8_t>(u >> 8);
      w += 2;
    };
    while (p < end) {
      const std::uint16_t u = unit(p);
      const bool white = u == ' ' || u == '\t' || u == '\n' || u == '\r';
      if (st.raw == 0 && white) {
        st.in_run = true;
        st.run_cr |= u == '\r';
        st.run_lf |= u == '\n';
        p += 2;
        continue;
      }
      if (st.in_run) {
        if (!st.at_start) put(st.RunByte());
        st.in_run = st.run_cr = st.run_lf = false;
      }
      st.at_start = false;
      if (u != '<') {
        put(u);
        p += 2;
        continue;
      }
      std::uint8_t narrow[kLongestStep];
      const std::size_t n = NarrowUnits(p, static_cast<std::size_t>(stop - p), kBigEndian, narrow);
      const TagStep step = StepAt(narrow, n, st, keep_pre);
      WriteStep(step, [&](std::size_t i) { return unit(p + 2 * i); }, put);
      p += 2 * step.length;
    }
    out.commit(w);
    in.skip(static_cast<std::size_t>(p - in.data()));
  }
  if (st.in_run && !st.at_start) {
    const std::uint8_t run[2] = {kBigEndian ? std::uint8_t{0} : st.RunByte(), kBigEndian ? st.RunByte() : std::uint8_t{0}};
    out.write(run, 2);
  }
  if (odd) {
    out.put(in.data()[0]);
    in.skip(1);
  }
}

}  // namespace

void CompressPassAt(ByteSource& in, ByteSink& out, VectorLevel level, bool keep_pre) {
  // A UTF-16 page is known by its byte-order mark alone.
  if (in.peek(2) == 2) {
    const std::optional<CodePage> marked = CodePageOfMark(in.data(), 2);
    if (marked == CodePage::kUtf16Le) return CompressUnits<false>(in, out, keep_pre);
    if (marked == CodePage::kUtf16Be) return CompressUnits<true>(in, out, keep_pre);
  }
  level = std::min(level, MachineVectorLevel());
#ifdef TARVIK_AVX
  if (level >= VectorLevel::kAvx512) return keep_pre ? CompressAvx512<true>(in, out) : CompressAvx512<false>(in, out);
  if (level >= VectorLevel::kAvx2) return keep_pre ? CompressAvx2<true>(in, out) : CompressAvx2<false>(in, out);
#endif
#ifdef TARVIK_SSE2
  if (level >= VectorLevel::kSse2) return keep_pre ? CompressSse2<true>(in, out) : CompressSse2<false>(in, out);
#endif
  keep_pre ? CompressLoop<void, true>(in, out) : CompressLoop<void, false>(in, out);
}

void CompressPass(ByteSource& in, ByteSink& out, bool keep_pre) {
  CompressPassAt(in, out, MachineVectorLevel(), keep_pre);
}

}  // namespace tarvik
