#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "passes.h"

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
    w = PutUnit(w, 0xFFFD);
    return 1;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    std::uint8_t b = i < avail ? p[i] : 0;
    if (i >= avail || b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
      w = PutUnit(w, 0xFFFD);
      return 1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    w = PutUnit(w, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
    w = PutUnit(w, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    w = PutUnit(w, static_cast<std::uint16_t>(cp));
  }
  return need + 1;
}

std::size_t PutHigh(const std::uint8_t* p, std::size_t avail, CodePage code_page, std::uint8_t*& w) {
  return code_page == CodePage::kGbk ? PutGbk(p, avail, w) : PutUtf8(p, avail, w);
}

}  // namespace

void EncodePass(ByteSource& in, ByteSink& out, CodePage code_page) {
  out.write(kEncodePrefix, sizeof kEncodePrefix - 1);

  if (code_page == CodePage::kUtf8 && in.peek(3) == 3 && std::memcmp(in.data(), "\xEF\xBB\xBF", 3) == 0) {
    in.skip(3);  // the byte-order mark is not part of the page
  }

  // A run of line breaks, or of tabs, is one unit: written at its first byte;
  // later bytes of the same run are skipped, across buffer refills too.
  std::uint8_t run = kAscii;
  while (in.fill()) {
    const std::uint8_t* p = in.data();
    const std::uint8_t* end = p + in.available();
    if (end - p > static_cast<std::ptrdiff_t>(kChunk)) end = p + kChunk;
    std::uint8_t* w = out.reserve(kChunk * kMaxPerByte + kSlack);
    bool straddles = false;
    while (p < end) {
      std::uint8_t b = *p;
      std::uint8_t cls = kClass[b];
      if (cls == kAscii) {
        std::memcpy(w, kPercent[b].data(), 4);
        w += 3;
        ++p;
      } else if (cls == kHigh) {
        if (end - p < static_cast<std::ptrdiff_t>(kMaxChar)) {
          straddles = true;  // the character may go on past this stretch
          break;
        }
        p += PutHigh(p, kMaxChar, code_page, w);
      } else {
        if (cls != run) {
          std::memcpy(w, cls == kBreak ? "%0d" : "%20", 3);
          w += 3;
        }
        ++p;
      }
      run = cls;
    }
    out.commit(w);
    in.skip(static_cast<std::size_t>(p - in.data()));
    if (straddles) {
      // Gather the whole character; fewer bytes come only at the end of input.
      std::size_t avail = in.peek(kMaxChar);
      w = out.reserve(2 * kMaxPerByte + kSlack);
      in.skip(PutHigh(in.data(), avail, code_page, w));
      out.commit(w);
      run = kHigh;
    }
  }

  out.write(kEncodeSuffix, sizeof kEncodeSuffix - 1);
}

}  // namespace tarvik
