// Encrypted pages peeled layer by layer give the input back, with every run
// of line breaks as one CR and every run of tabs as one space.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "code_page.h"
#include "messages.h"
#include "operations.h"
#include "test_util.h"

namespace tarvik {
namespace {

using test::ScratchDir;

struct Sample {
  std::string bytes;     // the page as stored
  std::u16string units;  // each character as UTF-16, line breaks and tabs as they are
};

void AppendAscii(std::mt19937& rng, Sample& s) {
  // Runs of line breaks and tabs are frequent on purpose.
  static const char kPool[] = "ab<>/%\" =;\r\n\t\t\n\r\r\x01\x7f";
  std::size_t n = 1 + rng() % 4;
  for (std::size_t i = 0; i < n; ++i) {
    char c = kPool[rng() % (sizeof kPool - 1)];
    s.bytes.push_back(c);
    s.units.push_back(static_cast<char16_t>(c));
  }
}

// What the browser gets for the raw units: line-break runs as one CR, tab
// runs as one space.
std::u16string Collapse(const std::u16string& raw) {
  std::u16string out;
  for (std::size_t i = 0; i < raw.size();) {
    char16_t u = raw[i];
    if (u == u'\r' || u == u'\n') {
      while (i < raw.size() && (raw[i] == u'\r' || raw[i] == u'\n')) ++i;
      out.push_back(u'\r');
    } else if (u == u'\t') {
      while (i < raw.size() && raw[i] == u'\t') ++i;
      out.push_back(u' ');
    } else {
      out.push_back(u);
      ++i;
    }
  }
  return out;
}

Sample RandomGbk(std::mt19937& rng, std::size_t pieces) {
  Sample s;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (rng() % 2) {
      AppendAscii(rng, s);
      continue;
    }
    if (rng() % 8 == 0) {  // the two single-byte characters
      bool euro = rng() % 2;
      s.bytes.push_back(euro ? '\x80' : '\xFF');
      s.units.push_back(euro ? u'\u20AC' : u'\uF8F5');
      continue;
    }
    std::uint8_t lead, trail;
    std::uint16_t unit;
    do {
      lead = static_cast<std::uint8_t>(0x81 + rng() % 126);
      trail = static_cast<std::uint8_t>(0x40 + rng() % 191);
      unit = Cp936ToUtf16(lead, trail);
    } while (unit == 0xFFFD);
    s.bytes.push_back(static_cast<char>(lead));
    s.bytes.push_back(static_cast<char>(trail));
    s.units.push_back(unit);
  }
  return s;
}

Sample RandomUtf8(std::mt19937& rng, std::size_t pieces) {
  Sample s;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (rng() % 2) {
      AppendAscii(rng, s);
      continue;
    }
    static const std::uint32_t kRanges[][2] = {{0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
    const auto& range = kRanges[rng() % 4];
    std::uint32_t cp = range[0] + rng() % (range[1] - range[0] + 1);
    if (cp == 0xFEFF && s.bytes.empty()) cp = 0xFEFE;  // a leading one would be dropped as a byte-order mark
    if (cp < 0x800) {
      s.bytes += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      s.bytes += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      s.bytes += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                  static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    if (cp >= 0x10000) {
      s.units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      s.units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      s.units.push_back(static_cast<char16_t>(cp));
    }
  }
  return s;
}

std::u16string Peel(std::string page, int layers) {
  for (int i = 0; i < layers; ++i) {
    auto units = test::DecodeLayer(page);
    if (!units) return u"<malformed>";
    if (i + 1 == layers) return *units;
    auto inner = test::Narrow(*units);
    if (!inner) return u"<non-ascii inner layer>";
    page = *inner;
  }
  return {};
}

TEST(RoundTripTest, EveryLevelBothCodePages) {
  ScratchDir dir;
  std::mt19937 rng(20261212);
  ByteSource in;
  ByteSink out;
  for (Charset charset : {Charset::kGbk, Charset::kUtf8}) {
    for (int trial = 0; trial < 25; ++trial) {
      Sample s = charset == Charset::kGbk ? RandomGbk(rng, rng() % 200) : RandomUtf8(rng, rng() % 200);
      test::WriteFile(dir / "s.html", s.bytes);
      Options options;
      options.charset = charset;
      options.temp_dir = dir.path();
      for (int level = 0; level <= 3; ++level) {
        Result r = EncryptPlan(in, out, dir / "s.html", dir / "d.html", level, options);
        ASSERT_TRUE(r.ok()) << text::FailureMessage(text::English, r);
        std::u16string back = Peel(*test::ReadFile(dir / "d.html"), level + 1);
        ASSERT_TRUE(back == Collapse(s.units)) << "charset " << int(charset) << " trial " << trial << " level " << level;
      }
    }
  }
}

}  // namespace
}  // namespace tarvik
