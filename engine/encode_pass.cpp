#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "markup.h"
#include "passes.h"
#include "vector_level.h"
#include "vector_target.h"

namespace tarvik {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// "%xx" for every byte, as four bytes so one store writes it (the fourth byte
// is overwritten by whatever comes next).
constexpr std::array<std::array<char, 4>, 256> kPercent = [] {
  std::array<std::array<char, 4>, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = {'%', kHexDigits[b >> 4], kHexDigits[b & 15], 0};
  return t;
}();

// What the pass does with each byte.
enum : std::uint8_t { kAscii = 0, kBreak = 1, kTab = 2, kHigh = 3 };

constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  t['\n'] = t['\r'] = kBreak;
  t['\t'] = kTab;
  for (int b = 0x80; b < 256; ++b) t[b] = kHigh;
  return t;
}();

// Input bytes handled per reserved stretch of output, the most one input
// byte can write (a lone invalid byte becomes "%ufffd"), and the slack the
// whole-word stores need past the end of what they write.
constexpr std::size_t kChunk = 1024;
constexpr std::size_t kMaxPerByte = 6;
constexpr std::size_t kSlack = 2;
// Bytes a character of either code page can span.
constexpr std::size_t kMaxChar = 4;

static_assert(std::endian::native == std::endian::little, "units are assembled in a little-endian word");

// Two lowercase hex digits for every byte, in memory order.
constexpr std::array<std::uint16_t, 256> kHexPair = [] {
  std::array<std::uint16_t, 256> t{};
  for (int b = 0; b < 256; ++b)
    t[b] = static_cast<std::uint16_t>(kHexDigits[b >> 4] | (kHexDigits[b & 15] << 8));
  return t;
}();

// "%uxxxx", stored as eight bytes at once; the last two are overwritten by
// whatever comes next.
std::uint8_t* PutUnit(std::uint8_t* w, std::uint16_t unit) {
  std::uint64_t v = std::uint64_t{'%'} | std::uint64_t{'u'} << 8 | std::uint64_t{kHexPair[unit >> 8]} << 16 |
                    std::uint64_t{kHexPair[unit & 0xFF]} << 32;
  std::memcpy(w, &v, 8);
  return w + 6;
}

// GBK: a lead byte (0x81 to 0xFE) and a trail byte (0x40 to 0x7E, 0x80 to
// 0xFE) make one character. 0x80 (the euro sign) and 0xFF are characters by
// themselves, and a lead byte without a trail is U+FFFD; either way the byte
// after it stays a unit of its own, so no "<" or line break is lost.
std::size_t PutGbk(const std::uint8_t* p, std::size_t avail, std::uint8_t*& w) {
  std::uint8_t lead = p[0];
  if (lead == 0x80 || lead == 0xFF) {
    w = PutUnit(w, Cp936ToUtf16(lead, 0));
    return 1;
  }
  std::uint8_t trail = avail < 2 ? 0 : p[1];
  if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
    w = PutUnit(w, 0xFFFD);
    return 1;
  }
  w = PutUnit(w, Cp936ToUtf16(lead, trail));
  return 2;
}

// UTF-8: the code point of a valid sequence, as a surrogate pair above
// U+FFFF; a byte that starts no valid sequence is U+FFFD, consumed alone.
std::size_t PutUtf8(const std::uint8_t* p, std::size_t avail, std::uint8_t*& w) {
  std::uint8_t lead = p[0];
  // Most of a Chinese page: three bytes, neither overlong (E0) nor a
  // surrogate (ED), checked at once.
  if (avail >= 3 && (lead & 0xF0) == 0xE0 && lead != 0xE0 && lead != 0xED && (p[1] & 0xC0) == 0x80 &&
      (p[2] & 0xC0) == 0x80) {
    w = PutUnit(w, static_cast<std::uint16_t>((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)));
    return 3;
  }
  std::uint32_t cp;
  const std::size_t used = NextUtf8(p, avail, cp);
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    w = PutUnit(w, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
    w = PutUnit(w, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    w = PutUnit(w, static_cast<std::uint16_t>(cp));
  }
  return used;
}

std::size_t PutHigh(const std::uint8_t* p, std::size_t avail, CodePage code_page, std::uint8_t*& w) {
  return code_page == CodePage::kGbk ? PutGbk(p, avail, w) : PutUtf8(p, avail, w);
}


#ifdef TARVIK_SSSE3
// The plain ASCII bytes at the front of the sixteen at p, as "%xx" each, at
// w: all sixteen are written, whatever the count, and only the count's
// triples are kept. Plain means what the scalar loop writes through kPercent:
// below 0x80 and no line break or tab. Returns the count.
TARVIK_TARGET("ssse3") inline unsigned EncodePlain16(const std::uint8_t* p, std::uint8_t* w) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
  const __m128i others = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), v);  // v: the high bit
  const unsigned special = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(breaks, others)));
  if (special & 1) return 0;
  // Each byte's two digits, looked up by nibble, then paired: h0 l0 h1 l1 ...
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i hi = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  const __m128i lo = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
  const __m128i first = _mm_unpacklo_epi8(hi, lo);   // pairs 0 to 7
  const __m128i second = _mm_unpackhi_epi8(hi, lo);  // pairs 8 to 15
  // Spread the pairs over 48 bytes, a "%" before each: pair k lands at
  // 3k + 1. An index of -1 leaves a zero byte, which the "%" fills.
  constexpr char Z = -1, P = '%';
  const __m128i out0 = _mm_or_si128(_mm_shuffle_epi8(first, _mm_setr_epi8(Z, 0, 1, Z, 2, 3, Z, 4, 5, Z, 6, 7, Z, 8, 9, Z)),
                                    _mm_setr_epi8(P, 0, 0, P, 0, 0, P, 0, 0, P, 0, 0, P, 0, 0, P));
  const __m128i out1 = _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(first, _mm_setr_epi8(10, 11, Z, 12, 13, Z, 14, 15, Z, Z, Z, Z, Z, Z, Z, Z)),
                   _mm_shuffle_epi8(second, _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, Z, 2, 3, Z, 4))),
      _mm_setr_epi8(0, 0, P, 0, 0, P, 0, 0, P, 0, 0, P, 0, 0, P, 0));
  const __m128i out2 = _mm_or_si128(_mm_shuffle_epi8(second, _mm_setr_epi8(5, Z, 6, 7, Z, 8, 9, Z, 10, 11, Z, 12, 13, Z, 14, 15)),
                                    _mm_setr_epi8(0, P, 0, 0, P, 0, 0, P, 0, 0, P, 0, 0, P, 0, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), out0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16), out1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 32), out2);
  return special != 0 ? static_cast<unsigned>(__builtin_ctz(special)) : 16;
}
#endif

#ifdef TARVIK_AVX
#define TARVIK_AVX512_ENCODE "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"
// AVX-512: the 64 bytes at p up to the first high byte, line breaks and tabs
// included. Each byte becomes its triple, a line break "%0d" and a tab
// "%20"; the bytes of a run after its first are dropped. `run` is the class
// of the byte before p, and of the last one taken on return. Writes up to
// 192 bytes at w and 64 past what it keeps; returns the bytes taken.
TARVIK_TARGET(TARVIK_AVX512_ENCODE) inline unsigned EncodeLow64(const std::uint8_t* p, std::uint8_t*& w,
                                                                std::uint8_t& run) {
  using u64 = std::uint64_t;
  const __m512i v = _mm512_loadu_si512(p);
  const u64 high = _mm512_movepi8_mask(v);
  const unsigned n = static_cast<unsigned>(_tzcnt_u64(high));  // 64 for none
  if (n == 0) return 0;
  const u64 taken = _bzhi_u64(~u64{0}, n);
  const u64 breaks = (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'))) & taken;
  const u64 tabs = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t')) & taken;

  // Each byte's two digits, a line break's and a tab's those of its unit.
  __m512i unit = _mm512_mask_blend_epi8(breaks, v, _mm512_set1_epi8(0x0d));
  unit = _mm512_mask_blend_epi8(tabs, unit, _mm512_set1_epi8(0x20));
  alignas(64) static constexpr auto kDigits = [] {
    std::array<char, 64> t{};
    for (int i = 0; i < 64; ++i) t[i] = kHexDigits[i % 16];  // one per 16-byte lane, as pshufb looks
    return t;
  }();
  const __m512i digits = _mm512_load_si512(kDigits.data());
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i hi = _mm512_shuffle_epi8(digits, _mm512_and_si512(_mm512_srli_epi16(unit, 4), nibble));
  const __m512i lo = _mm512_shuffle_epi8(digits, _mm512_and_si512(unit, nibble));

  // The triples of bytes 64 / 3 * k on, 64 bytes at a time: output byte j is
  // the "%" of triple j / 3, its high digit (index j / 3 of hi) or its low
  // one (64 + j / 3, of lo), by j % 3.
  alignas(64) static constexpr auto kSpread = [] {
    std::array<std::array<std::uint8_t, 64>, 3> t{};
    for (int j = 0; j < 192; ++j) t[j / 64][j % 64] = static_cast<std::uint8_t>(j % 3 == 2 ? 64 + j / 3 : j / 3);
    return t;
  }();
  const __m512i percent = _mm512_set1_epi8('%');
  if ((breaks | tabs | high) == 0) {
    // Nothing to drop: all 192 bytes, as every pass after the first writes.
    for (int k = 0; k < 3; ++k) {
      __m512i out = _mm512_permutex2var_epi8(hi, _mm512_load_si512(kSpread[k].data()), lo);
      _mm512_storeu_si512(w + 64 * k, _mm512_mask_blend_epi8(0x9249249249249249ULL >> k, out, percent));
    }
    w += 192;
    run = kAscii;
    return 64;
  }
  // Runs keep their first byte; VBMI2 packs what is kept, sixteen input
  // bytes (48 output bytes) at a time.
  const u64 repeats = (breaks & (breaks << 1 | u64{run == kBreak})) | (tabs & (tabs << 1 | u64{run == kTab}));
  const u64 keep = taken & ~repeats;
  alignas(64) static constexpr auto kQuarter = [] {
    std::array<std::array<std::uint8_t, 64>, 4> t{};
    for (int q = 0; q < 4; ++q)
      for (int j = 0; j < 48; ++j) t[q][j] = static_cast<std::uint8_t>(16 * q + j / 3 + (j % 3 == 2 ? 64 : 0));
    return t;
  }();
  for (unsigned q = 0; q < 4 && 16 * q < n; ++q) {
    __m512i out = _mm512_permutex2var_epi8(hi, _mm512_load_si512(kQuarter[q].data()), lo);
    out = _mm512_mask_blend_epi8(0x0000249249249249ULL, out, percent);
    const unsigned k = static_cast<unsigned>(keep >> (16 * q)) & 0xFFFF;
    _mm512_storeu_si512(w, _mm512_maskz_compress_epi8(_pdep_u64(k, 0x0000249249249249ULL) * 7, out));
    w += 3 * __builtin_popcount(k);
  }
  const u64 last = u64{1} << (n - 1);
  run = (breaks & last) != 0 ? kBreak : (tabs & last) != 0 ? kTab : kAscii;
  return n;
}
#endif

// Where --keep-pre's raw elements are, found by walking the tags (StepAt)
// behind the encoding: only its line breaks and tabs depend on it, and no
// tag that changes it holds one, so the walk catches up at each of those and
// at the end of each stretch. Its bytes before `to` are at hand with the
// longest step's bytes after each, or the end of the input.
class TagWalk {
 public:
  bool raw() const { return markup_.raw != 0; }

  // Takes every "<" the walk looks at before `to`; `data` is the stretch's
  // start, `stop` the end of what is buffered.
  void CatchUp(const std::uint8_t* data, const std::uint8_t* to, const std::uint8_t* stop) {
    const std::uint8_t* q = data + ahead_;
    while (q < to) {
      const auto* lt = static_cast<const std::uint8_t*>(std::memchr(q, '<', static_cast<std::size_t>(to - q)));
      if (lt == nullptr) {
        q = to;
        break;
      }
      q = lt + StepAt(lt, static_cast<std::size_t>(stop - lt), markup_, true).length;
    }
    ahead_ = static_cast<std::size_t>(q - data);
  }
  // The stretch's first `n` bytes are consumed.
  void Consumed(std::size_t n) { ahead_ = ahead_ > n ? ahead_ - n : 0; }

 private:
  Markup markup_;
  std::size_t ahead_ = 0;  // bytes from the stretch's start the walk has taken
};

// The pass over GBK or UTF-8. With --keep-pre (kKeepPre) each stretch is
// peeked with the longest tag step's bytes after it, the vector steps stay
// within it and take plain ASCII only, and inside a raw element each line
// break is %0a and each tab %09.
template <VectorLevel kLevel, bool kKeepPre>
void EncodeLoop(ByteSource& in, ByteSink& out, CodePage code_page) {
  out.write(kEncodePrefix, sizeof kEncodePrefix - 1);

  if (code_page == CodePage::kUtf8 && in.peek(3) == 3 && std::memcmp(in.data(), "\xEF\xBB\xBF", 3) == 0) {
    in.skip(3);  // the byte-order mark is not part of the page
  }

  // A run of line breaks, or of tabs, is one unit: written at its first byte;
  // later bytes of the same run are skipped, across buffer refills too.
  std::uint8_t run = kAscii;
  [[maybe_unused]] TagWalk walk;
  while (kKeepPre ? in.peek(kChunk + kLongestStep) != 0 : in.fill()) {
    const std::uint8_t* p = in.data();
    const std::uint8_t* const stop = p + in.available();
    const std::uint8_t* end = stop;
    if (end - p > static_cast<std::ptrdiff_t>(kChunk)) end = p + kChunk;
    // A vector step starts before `end` and may read and take up to 63
    // bytes past it, from what is buffered: room for those, and for a store
    // of 64 bytes past what it keeps.
    std::uint8_t* w = out.reserve((kChunk + 64) * kMaxPerByte + 64);
    bool straddles = false;
    while (p < end) {
#ifdef TARVIK_AVX
      if constexpr (kLevel >= VectorLevel::kAvx512 && !kKeepPre) {
        if (stop - p >= 64) {
          p += EncodeLow64(p, w, run);
          if (p >= end || kClass[*p] != kHigh) continue;
        }
      }
#endif
#ifdef TARVIK_SSSE3
      if constexpr (kLevel >= VectorLevel::kSsse3 && (kLevel < VectorLevel::kAvx512 || kKeepPre)) {
        if ((kKeepPre ? end : stop) - p >= 16) {
          const unsigned n = EncodePlain16(p, w);
          p += n;
          w += 3 * n;
          if (n != 0) run = kAscii;
          if (n == 16 || p >= end) continue;
        }
      }
#endif
      const std::uint8_t cls = kClass[*p];
      if constexpr (kKeepPre) {
        if (cls == kBreak || cls == kTab) {
          walk.CatchUp(in.data(), p, stop);
          if (walk.raw()) {
            // Text mode has made each CR LF one LF: a CR that is left is a
            // line break by itself, and as %0d before an LF it would pair
            // with it. Every line break is %0a.
            const std::uint8_t b = *p == '\r' ? '\n' : *p;
            std::memcpy(w, kPercent[b].data(), 4);
            w += 3;
            ++p;
            run = kAscii;
            continue;
          }
        }
      }
      if (cls == kAscii) {
        std::memcpy(w, kPercent[*p].data(), 4);
        w += 3;
        ++p;
        run = kAscii;
      } else if (cls == kHigh) {
        // Characters come in runs: take them while they last.
        do {
          if (end - p < static_cast<std::ptrdiff_t>(kMaxChar)) {
            straddles = true;  // the character may go on past this stretch
            break;
          }
          p += PutHigh(p, kMaxChar, code_page, w);
        } while (p < end && kClass[*p] == kHigh);
        run = kHigh;
        if (straddles) break;
      } else {
        // A line break or a tab: the run's unit at its first byte. Stored
        // either way, kept only then, so the pattern of runs costs no branch.
        std::memcpy(w, cls == kBreak ? "%0d" : "%20", 4);
        w += cls != run ? 3 : 0;
        ++p;
        run = cls;
      }
    }
    out.commit(w);
    if constexpr (kKeepPre) {
      walk.CatchUp(in.data(), p, stop);
      walk.Consumed(static_cast<std::size_t>(p - in.data()));
    }
    in.skip(static_cast<std::size_t>(p - in.data()));
    if (straddles) {
      // Gather the whole character; fewer bytes come only at the end of input.
      std::size_t avail = in.peek(kMaxChar);
      w = out.reserve(2 * kMaxPerByte + kSlack);
      const std::size_t taken = PutHigh(in.data(), avail, code_page, w);
      in.skip(taken);
      if constexpr (kKeepPre) walk.Consumed(taken);  // no "<" among them
      out.commit(w);
      run = kHigh;
    }
  }

  out.write(kEncodeSuffix, sizeof kEncodeSuffix - 1);
}

#ifdef TARVIK_SSSE3
// Flattened, so that the loop and the step it calls take this target.
template <bool kKeepPre>
[[gnu::flatten]] TARVIK_TARGET("ssse3") void EncodeSsse3(ByteSource& in, ByteSink& out, CodePage code_page) {
  EncodeLoop<VectorLevel::kSsse3, kKeepPre>(in, out, code_page);
}
#endif
#ifdef TARVIK_AVX
template <bool kKeepPre>
[[gnu::flatten]] TARVIK_TARGET(TARVIK_AVX512_ENCODE) void EncodeAvx512(ByteSource& in, ByteSink& out,
                                                                      CodePage code_page) {
  EncodeLoop<VectorLevel::kAvx512, kKeepPre>(in, out, code_page);
}
#endif

// ------------------------------------------------------------------- UTF-16
//
// The input's bytes are units, low byte first or (kBigEndian) high byte
// first; each becomes an escape by the rules of the byte loop: runs of CR
// and LF units, and of TAB units, one escape each (one per unit inside a raw
// element, with `keep_pre`), units below 0x80 "%xx", every other one, a
// surrogate too, "%uxxxx". An odd byte at the end is U+FFFD.
template <bool kBigEndian>
void EncodeUnits(ByteSource& in, ByteSink& out, bool keep_pre) {
  const auto unit = [](const std::uint8_t* q) {
    return static_cast<std::uint16_t>(kBigEndian ? q[0] << 8 | q[1] : q[1] << 8 | q[0]);
  };
  out.write(kEncodePrefix, sizeof kEncodePrefix - 1);
  if (in.peek(2) == 2 && unit(in.data()) == 0xFEFF) in.skip(2);  // the byte-order mark is not part of the page

  std::uint8_t run = kAscii;
  Markup markup;
  std::size_t ahead = 0;  // bytes from the stretch's start that a tag step has taken
  constexpr std::size_t kLookahead = 2 * kLongestStep;
  while (std::size_t avail = in.peek(kChunk + kLookahead)) {
    std::uint8_t* w = out.reserve(kChunk / 2 * kMaxPerByte + kSlack + kMaxPerByte);
    if (avail == 1) {
      out.commit(PutUnit(w, 0xFFFD));
      in.skip(1);
      break;
    }
    const std::uint8_t* const data = in.data();
    const std::uint8_t* const stop = data + (in.available() & ~std::size_t{1});
    const std::uint8_t* const end = data + (std::min(avail, kChunk) & ~std::size_t{1});
    const std::uint8_t* p = data;
    for (; p < end; p += 2) {
      const std::uint16_t u = unit(p);
      if (keep_pre && u == '<' && p >= data + ahead) {
        std::uint8_t narrow[kLongestStep];
        const std::size_t n = NarrowUnits(p, static_cast<std::size_t>(stop - p), kBigEndian, narrow);
        ahead = static_cast<std::size_t>(p - data) + 2 * StepAt(narrow, n, markup, true).length;
      }
      const std::uint8_t cls = u < 0x80 ? kClass[u] : std::uint8_t{kHigh};
      if (cls == kAscii || ((cls == kBreak || cls == kTab) && markup.raw != 0)) {
        std::memcpy(w, kPercent[u].data(), 4);
        w += 3;
        run = kAscii;
      } else if (cls == kHigh) {
        w = PutUnit(w, u);
        run = kHigh;
      } else {
        std::memcpy(w, cls == kBreak ? "%0d" : "%20", 4);
        w += cls != run ? 3 : 0;
        run = cls;
      }
    }
    out.commit(w);
    const std::size_t taken = static_cast<std::size_t>(p - data);
    ahead = ahead > taken ? ahead - taken : 0;
    in.skip(taken);
  }

  out.write(kEncodeSuffix, sizeof kEncodeSuffix - 1);
}

}  // namespace

void EncodePassAt(ByteSource& in, ByteSink& out, CodePage code_page, VectorLevel level, bool keep_pre) {
  if (code_page == CodePage::kUtf16Le) return EncodeUnits<false>(in, out, keep_pre);
  if (code_page == CodePage::kUtf16Be) return EncodeUnits<true>(in, out, keep_pre);
  level = std::min(level, MachineVectorLevel());
#ifdef TARVIK_AVX
  if (level >= VectorLevel::kAvx512)
    return keep_pre ? EncodeAvx512<true>(in, out, code_page) : EncodeAvx512<false>(in, out, code_page);
#endif
#ifdef TARVIK_SSSE3
  if (level >= VectorLevel::kSsse3)
    return keep_pre ? EncodeSsse3<true>(in, out, code_page) : EncodeSsse3<false>(in, out, code_page);
#endif
  keep_pre ? EncodeLoop<VectorLevel::kPortable, true>(in, out, code_page)
           : EncodeLoop<VectorLevel::kPortable, false>(in, out, code_page);
}

void EncodePass(ByteSource& in, ByteSink& out, CodePage code_page, bool keep_pre) {
  EncodePassAt(in, out, code_page, MachineVectorLevel(), keep_pre);
}

}  // namespace tarvik
