#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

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

// The word that may follow "<" when `d` does: one that opens or closes a
// script, or none.
std::string_view TagWord(std::uint8_t d, bool in_script) {
  return (d | 0x20) == 's' ? "script" : d == '/' && in_script ? "/script" : "";
}
constexpr std::size_t kLongestWord = 7;

// The "<" has been written. Decides on what follows it: "<script" and,
// inside a script, "</script" come out lowercase and set the flag to say
// which one was seen. Otherwise only the byte after "<" is taken and written
// as it is (an "S" as "s"), never looked at as the start of a tag itself;
// the bytes after it stay in the source.
void AfterTagOpen(ByteSource& in, ByteSink& out, State& st) {
  if (in.peek(1) == 0) return;
  std::uint8_t d = in.data()[0];
  std::string_view word = TagWord(d, st.in_script);
  if (!word.empty() && in.peek(word.size()) == word.size() && MatchesWord(in.data(), word)) {
    out.write(word.data(), word.size());
    in.skip(word.size());
    st.in_script = d != '/';
    return;
  }
  out.put(d == 'S' ? 's' : d);
  in.skip(1);
}

// ------------------------------------------------------------ vector blocks
//
// Sixty-four bytes at a time. Masks find the white space and the tags; every
// run keeps only its first byte, which becomes the run's byte (CR, LF or a
// space), and the kept bytes are written out together. A "<" is written with
// the byte after it as they are, that byte being neither a run nor part of
// one. The block stops short of what needs the byte-wise loop: a "<" before
// an "s" (a script may open there), before a "/" inside a script (it may
// close there), "<<", and a "<" whose next byte lies beyond the block.
//
// Each instruction set classifies the block into the masks below and writes
// the kept bytes; what the masks mean is decided once, in CompressBlock.

struct Masks {
  std::uint64_t ws, crs, lfs, tags, esses, slashes;
};

// What the block writes, bit i for byte i: the kept bytes; among them the
// white-space bytes written as they stand (after a "<"), the others that
// are spaces unless they are run bytes to write as CR or as LF.
struct Keep {
  std::uint64_t bytes, raw, white, cr, lf;
};

// Bit counts that are 64 for no bit at all.
inline unsigned TrailingZeros(std::uint64_t x) { return x != 0 ? static_cast<unsigned>(__builtin_ctzll(x)) : 64; }
inline unsigned LeadingZeros(std::uint64_t x) { return x != 0 ? static_cast<unsigned>(__builtin_clzll(x)) : 64; }

// Of the runs of white space `ws` that begin at the bits of `closed` and end
// inside the block, those that hold a bit of `x` (a subset of ws), marked at
// their first bit. One run at a time.
inline std::uint64_t RunsHoldingEach(std::uint64_t ws, std::uint64_t x, std::uint64_t closed) {
  std::uint64_t found = 0;
  for (std::uint64_t left = closed; left != 0; left &= left - 1) {
    const std::uint64_t at = left & -left;
    if ((ws & ~(ws + at) & x) != 0) found |= at;  // ws + at clears the run
  }
  return found;
}

#ifdef TARVIK_AVX
// All runs at once: adding x to ws carries out of each run that holds one
// into the byte after it; PEXT lines those carries up in run order and PDEP
// puts them back on the runs' first bits.
TARVIK_TARGET("bmi2")
inline std::uint64_t RunsHoldingAll(std::uint64_t ws, std::uint64_t x, std::uint64_t closed) {
  const std::uint64_t after_runs = (ws & ~(ws >> 1)) << 1;  // the byte after each run
  const std::uint64_t carried = (ws + x) & after_runs;
  return _pdep_u64(_pext_u64(carried, after_runs), closed);
}
#endif

// Up to AVX2 the block is classified into `spaced`, the block with every
// white-space byte as a space, 128 bytes of which the upper half stays zero:
// the kept stretches are copied 64 bytes at a time, of which only their own
// length counts.
struct SpacedBlock {
  std::uint8_t* spaced;
};

inline std::uint8_t* WriteKept(SpacedBlock& b, const std::uint8_t* p, const Keep& k, std::uint8_t* w) {
  std::uint8_t* spaced = b.spaced;
  for (std::uint64_t m = k.raw; m != 0; m &= m - 1) spaced[__builtin_ctzll(m)] = p[__builtin_ctzll(m)];
  for (std::uint64_t m = k.cr; m != 0; m &= m - 1) spaced[__builtin_ctzll(m)] = '\r';
  for (std::uint64_t m = k.lf; m != 0; m &= m - 1) spaced[__builtin_ctzll(m)] = '\n';
  std::uint64_t keep = k.bytes;
  while (keep != 0) {
    unsigned from = static_cast<unsigned>(__builtin_ctzll(keep));
    std::uint64_t rest = ~(keep >> from);
    unsigned len = rest != 0 ? static_cast<unsigned>(__builtin_ctzll(rest)) : 64 - from;
    std::memcpy(w, spaced + from, 64);
    w += len;
    if (from + len >= 64) break;
    keep &= ~std::uint64_t{0} << (from + len);
  }
  return w;
}

#ifdef TARVIK_SSE2
struct Sse2 {
  using Block = SpacedBlock;
  static Masks Classify(const std::uint8_t* p, Block& b) {
    const __m128i space = _mm_set1_epi8(' ');
    Masks m{};
    auto bits = [](__m128i v, int k) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << (16 * k);
    };
    for (int k = 0; k < 4; ++k) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
      __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
      __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                                _mm_or_si128(cr, lf));
      m.ws |= bits(ws, k);
      m.crs |= bits(cr, k);
      m.lfs |= bits(lf, k);
      m.tags |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), k);
      m.esses |= bits(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('s')), k);
      m.slashes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), k);
      _mm_store_si128(reinterpret_cast<__m128i*>(b.spaced + 16 * k),
                      _mm_or_si128(_mm_andnot_si128(ws, v), _mm_and_si128(ws, space)));
    }
    return m;
  }
  static std::uint8_t* Write(Block& b, const std::uint8_t* p, const Keep& k, std::uint8_t* w) {
    return WriteKept(b, p, k, w);
  }
  static std::uint64_t RunsHolding(std::uint64_t ws, std::uint64_t x, std::uint64_t closed) {
    return RunsHoldingEach(ws, x, closed);
  }
};
#endif

#ifdef TARVIK_AVX
struct Avx2 {
  using Block = SpacedBlock;
  TARVIK_TARGET("avx2") static std::uint64_t Bits(__m256i v, int k) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v))} << (32 * k);
  }
  TARVIK_TARGET("avx2") static Masks Classify(const std::uint8_t* p, Block& b) {
    const __m256i space = _mm256_set1_epi8(' ');
    Masks m{};
    for (int k = 0; k < 2; ++k) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      __m256i cr = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'));
      __m256i lf = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'));
      __m256i ws = _mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(v, space), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t'))),
          _mm256_or_si256(cr, lf));
      m.ws |= Bits(ws, k);
      m.crs |= Bits(cr, k);
      m.lfs |= Bits(lf, k);
      m.tags |= Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('<')), k);
      m.esses |= Bits(_mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('s')), k);
      m.slashes |= Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('/')), k);
      _mm256_store_si256(reinterpret_cast<__m256i*>(b.spaced + 32 * k), _mm256_blendv_epi8(v, space, ws));
    }
    return m;
  }
  static std::uint8_t* Write(Block& b, const std::uint8_t* p, const Keep& k, std::uint8_t* w) {
    return WriteKept(b, p, k, w);
  }
  static std::uint64_t RunsHolding(std::uint64_t ws, std::uint64_t x, std::uint64_t closed) {
    return RunsHoldingAll(ws, x, closed);
  }
};

// AVX-512: the masks come straight from the compares, the block stays in a
// register, and VBMI2 packs the kept bytes in one instruction.
#define TARVIK_AVX512 "avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"
struct Avx512 {
  struct Block {
    __m512i v;
  };
  TARVIK_TARGET(TARVIK_AVX512) static Masks Classify(const std::uint8_t* p, Block& b) {
    const __m512i v = _mm512_loadu_si512(p);
    b.v = v;
    Masks m;
    m.crs = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
    m.lfs = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    m.ws = m.crs | m.lfs | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
           _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t'));
    m.tags = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('<'));
    m.esses = _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('s'));
    m.slashes = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('/'));
    return m;
  }
  TARVIK_TARGET(TARVIK_AVX512)
  static std::uint8_t* Write(Block& b, const std::uint8_t*, const Keep& k, std::uint8_t* w) {
    __m512i out = _mm512_mask_blend_epi8(k.white, b.v, _mm512_set1_epi8(' '));
    out = _mm512_mask_blend_epi8(k.cr, out, _mm512_set1_epi8('\r'));
    out = _mm512_mask_blend_epi8(k.lf, out, _mm512_set1_epi8('\n'));
    _mm512_storeu_si512(w, _mm512_maskz_compress_epi8(k.bytes, out));
    return w + __builtin_popcountll(k.bytes);
  }
  static std::uint64_t RunsHolding(std::uint64_t ws, std::uint64_t x, std::uint64_t closed) {
    return RunsHoldingAll(ws, x, closed);
  }
};
#endif

// One block at p, which has 64 bytes to read; `w` has 64 bytes of room past
// what the block writes. A run open before the block goes on into it, or
// ends at its first byte and is written then; one open at the block's end
// is left pending, with what it holds so far. Returns the input bytes
// consumed, `w` advanced past what it wrote.
template <typename Isa>
std::size_t CompressBlock(const std::uint8_t* p, std::uint8_t*& w, typename Isa::Block& block, State& st) {
  // Where the state decides, it does so by masks rather than branches: what
  // a block meets at its edges is different from one block to the next.
  using u64 = std::uint64_t;
  const Masks m = Isa::Classify(p, block);
  const u64 after = m.esses | m.tags | (m.slashes & -u64{st.in_script});
  const u64 stop = m.tags & ((after >> 1) | (u64{1} << 63));
  const unsigned n = TrailingZeros(stop);
  if (n == 0) return 0;
  const u64 valid = ~u64{0} >> (64 - n);
  Keep k;
  const u64 raw = (m.tags << 1) & valid;  // written as it stands
  const u64 ws = m.ws & valid & ~raw;
  k.raw = raw & m.ws;
  k.white = ws;

  // The run open before the block goes on in the bits at its front, which
  // then count as that run, or ends at its first byte and is written now.
  const bool carried = st.in_run & (ws & 1);
  const bool ended = st.in_run & !(ws & 1);
  *w = st.RunByte();
  w += ended & !st.at_start;
  st.at_start &= !ended;
  const u64 others = valid & ~ws;
  u64 starts = ws & ~(ws << 1) & ~u64{st.at_start};  // leading white space disappears
  st.at_start &= others == 0;

  // The run open at the block's end starts after the last other byte; its
  // first byte is written when it ends.
  const bool open = (ws >> (n - 1)) & 1;
  const unsigned from = 64 - LeadingZeros(others);
  const u64 pending = open ? u64{1} << from : 0;
  const u64 tail = ws & ~(pending - 1);  // nothing unless open
  const bool same = carried & (from == 0);
  const bool tail_cr = ((m.crs & tail) != 0) | (same & st.run_cr);
  const bool tail_lf = ((m.lfs & tail) != 0) | (same & st.run_lf);
  const u64 closed = ws & ~(ws << 1) & ~pending;  // the runs that end in the block
  starts &= ~pending;
  if (st.in_script) {
    // Scripts keep their line structure: each run's byte says what it held.
    const u64 first = closed & u64{carried};
    const u64 cr = (Isa::RunsHolding(ws, m.crs & ws, closed) | (first & u64{st.run_cr})) & starts;
    const u64 lf = (Isa::RunsHolding(ws, m.lfs & ws, closed) | (first & u64{st.run_lf})) & starts;
    k.cr = cr;
    k.lf = lf & ~cr;
  } else {
    k.cr = k.lf = 0;
  }
  st.in_run = open;
  st.run_cr = tail_cr;
  st.run_lf = tail_lf;
  k.bytes = others | starts;
  w = Isa::Write(block, p, k, w);
  return n;
}

// The pass, with blocks of `Isa` where 64 bytes are buffered (none for the
// portable loop) and byte by byte elsewhere.
template <typename Isa>
void CompressLoop(ByteSource& in, ByteSink& out) {
  State st;
  // Up to AVX2 a block is classified into here; the upper half stays zero.
  alignas(64) std::uint8_t spaced[128] = {};
  [[maybe_unused]] SpacedBlock spaced_block{spaced};
  while (in.fill()) {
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
      if constexpr (!std::is_void_v<Isa>) {
        if (stop - p >= 64) {
          typename Isa::Block block;
          if constexpr (std::is_same_v<typename Isa::Block, SpacedBlock>) block = spaced_block;
          p += CompressBlock<Isa>(p, w, block, s);
          if (p >= end || *p != '<') continue;  // else the "<" is handled below
        }
      }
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
      // "<": unless an "s" or a script's "</" follows, the byte after it is
      // written as it is and not examined. With the longest word buffered,
      // the decision is made here; else AfterTagOpen waits for the bytes.
      if (stop - p > static_cast<std::ptrdiff_t>(kLongestWord)) {
        const std::uint8_t d = p[1];
        const std::string_view word = TagWord(d, s.in_script);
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
[[gnu::flatten]] TARVIK_TARGET("sse2") void CompressSse2(ByteSource& in, ByteSink& out) {
  CompressLoop<Sse2>(in, out);
}
#endif
#ifdef TARVIK_AVX
[[gnu::flatten]] TARVIK_TARGET("avx2,bmi,bmi2,popcnt") void CompressAvx2(ByteSource& in, ByteSink& out) {
  CompressLoop<Avx2>(in, out);
}
[[gnu::flatten]] TARVIK_TARGET(TARVIK_AVX512) void CompressAvx512(ByteSource& in, ByteSink& out) {
  CompressLoop<Avx512>(in, out);
}
#endif

}  // namespace

void CompressPassAt(ByteSource& in, ByteSink& out, VectorLevel level) {
  level = std::min(level, MachineVectorLevel());
#ifdef TARVIK_AVX
  if (level >= VectorLevel::kAvx512) return CompressAvx512(in, out);
  if (level >= VectorLevel::kAvx2) return CompressAvx2(in, out);
#endif
#ifdef TARVIK_SSE2
  if (level >= VectorLevel::kSse2) return CompressSse2(in, out);
#endif
  CompressLoop<void>(in, out);
}

void CompressPass(ByteSource& in, ByteSink& out) { CompressPassAt(in, out, MachineVectorLevel()); }

}  // namespace tarvik
