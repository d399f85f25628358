#include <array>
#include <cstdint>
#include <cstring>

#include "passes.h"

namespace tarvik {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// "%xx" for every byte, as four bytes so one store writes it (the fourth byte
// is overwritten by the next unit).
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

// Input bytes handled per reserved stretch of output: at most six output
// bytes per input byte (a lone invalid byte becomes "%ufffd").
constexpr std::size_t kChunk = 1024;

std::uint8_t* PutUnit(std::uint8_t* w, std::uint16_t unit) {
  w[0] = '%';
  w[1] = 'u';
  w[2] = static_cast<std::uint8_t>(kHexDigits[(unit >> 12) & 15]);
  w[3] = static_cast<std::uint8_t>(kHexDigits[(unit >> 8) & 15]);
  w[4] = static_cast<std::uint8_t>(kHexDigits[(unit >> 4) & 15]);
  w[5] = static_cast<std::uint8_t>(kHexDigits[unit & 15]);
  return w + 6;
}

void PutUnit(ByteSink& out, std::uint16_t unit) { out.commit(PutUnit(out.reserve(6), unit)); }

// The units of a code point: one, or a surrogate pair above U+FFFF.
void PutCodePoint(ByteSink& out, std::uint32_t cp) {
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    PutUnit(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
    PutUnit(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    PutUnit(out, static_cast<std::uint16_t>(cp));
  }
}

// A byte of 0x80 or above in GBK: it and the byte after it make one unit,
// even when the pair is no character (the pair is then U+FFFD).
std::uint16_t TakeGbk(int lead, ByteSource& in) {
  int trail = in.get();
  if (lead == 0x80 || lead == 0xFF) return Cp936ToUtf16(static_cast<std::uint8_t>(lead), 0);
  if (trail == ByteSource::kEnd) return 0xFFFD;
  return Cp936ToUtf16(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail));
}

// A byte of 0x80 or above in UTF-8: the code point of a valid sequence, or
// 0 when the byte starts none (it is then consumed alone).
std::uint32_t TakeUtf8(int lead, ByteSource& in) {
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  std::uint32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  std::uint8_t tail[3];
  std::size_t got = in.look_ahead(tail, need);
  for (std::size_t i = 0; i < need; ++i) {
    std::uint8_t b = tail[i];
    bool ok = i < got && b >= (i == 0 ? lo : 0x80) && b <= (i == 0 ? hi : 0xBF);
    if (!ok) {
      in.push_back(tail, got);
      return 0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

}  // namespace

void EncodePass(ByteSource& in, ByteSink& out, CodePage code_page) {
  out.write(kEncodePrefix, sizeof kEncodePrefix - 1);

  if (code_page == CodePage::kUtf8 && in.peek(3) == 3 && std::memcmp(in.data(), "\xEF\xBB\xBF", 3) == 0) {
    in.skip(3);  // the byte-order mark is not part of the page
  }

  // A run of line breaks, or of tabs, is one unit: written at its first byte,
  // later bytes of the same run are skipped, across buffer refills too.
  std::uint8_t run = kAscii;
  while (in.fill()) {
    const std::uint8_t* p = in.data();
    const std::uint8_t* end = p + in.available();
    if (end - p > static_cast<std::ptrdiff_t>(kChunk)) end = p + kChunk;
    std::uint8_t* w = out.reserve(kChunk * 6 + 1);
    bool high = false;
    for (; p < end; ++p) {
      std::uint8_t b = *p;
      std::uint8_t cls = kClass[b];
      if (cls == kAscii) {
        std::memcpy(w, kPercent[b].data(), 4);
        w += 3;
      } else if (cls == kHigh) {
        high = true;
        break;
      } else if (cls != run) {
        std::memcpy(w, cls == kBreak ? "%0d" : "%20", 3);
        w += 3;
      }
      run = cls;
    }
    out.commit(w);
    in.skip(static_cast<std::size_t>(p - in.data()));
    if (!high) continue;
    // A character of the code page, which may straddle a buffer refill.
    run = kAscii;
    int c = in.get();
    if (code_page == CodePage::kGbk) {
      PutUnit(out, TakeGbk(c, in));
    } else {
      std::uint32_t cp = TakeUtf8(c, in);
      PutCodePoint(out, cp == 0 ? 0xFFFD : cp);
    }
  }

  out.write(kEncodeSuffix, sizeof kEncodeSuffix - 1);
}

}  // namespace tarvik
