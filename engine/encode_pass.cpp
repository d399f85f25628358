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

// Bytes that end a run of plain ASCII escapes.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> t{};
  t['\n'] = t['\r'] = t['\t'] = true;
  for (int b = 0x80; b < 256; ++b) t[b] = true;
  return t;
}();

constexpr std::size_t kChunk = 1024;

void PutUnit(ByteSink& out, std::uint16_t unit) {
  std::uint8_t* w = out.reserve(6);
  w[0] = '%';
  w[1] = 'u';
  w[2] = static_cast<std::uint8_t>(kHexDigits[(unit >> 12) & 15]);
  w[3] = static_cast<std::uint8_t>(kHexDigits[(unit >> 8) & 15]);
  w[4] = static_cast<std::uint8_t>(kHexDigits[(unit >> 4) & 15]);
  w[5] = static_cast<std::uint8_t>(kHexDigits[unit & 15]);
  out.commit(w + 6);
}

// Escapes the plain ASCII bytes waiting in the source's buffer, in bulk.
void EscapeAsciiRun(ByteSource& in, ByteSink& out) {
  for (;;) {
    const std::uint8_t* p = in.data();
    std::size_t n = in.available();
    std::size_t i = 0;
    while (i < n) {
      std::size_t limit = n - i < kChunk ? n : i + kChunk;
      std::uint8_t* w = out.reserve(kChunk * 3 + 1);
      std::size_t j = i;
      for (; j < limit && !kStops[p[j]]; ++j) {
        std::memcpy(w, kPercent[p[j]].data(), 4);
        w += 3;
      }
      out.commit(w);
      if (j < limit) {
        in.skip(j);
        return;
      }
      i = j;
    }
    in.skip(n);
    if (!in.fill()) return;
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

  int c = in.get();
  while (c != ByteSource::kEnd) {
    if (c == '\n' || c == '\r') {
      do c = in.get();
      while (c == '\n' || c == '\r');
      out.write("%0d", 3);
    } else if (c == '\t') {
      do c = in.get();
      while (c == '\t');
      out.write("%20", 3);
    } else if (c < 0x80) {
      std::uint8_t* w = out.reserve(4);
      std::memcpy(w, kPercent[c].data(), 4);
      out.commit(w + 3);
      EscapeAsciiRun(in, out);
      c = in.get();
    } else if (code_page == CodePage::kGbk) {
      PutUnit(out, TakeGbk(c, in));
      c = in.get();
    } else {
      std::uint32_t cp = TakeUtf8(c, in);
      if (cp == 0) {
        PutUnit(out, 0xFFFD);
      } else if (cp > 0xFFFF) {
        cp -= 0x10000;
        PutUnit(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
        PutUnit(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        PutUnit(out, static_cast<std::uint16_t>(cp));
      }
      c = in.get();
    }
  }

  out.write(kEncodeSuffix, sizeof kEncodeSuffix - 1);
}

}  // namespace tarvik
