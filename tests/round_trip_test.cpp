// Decrypting an encrypted page gives the page back, with every run of line
// breaks as one line break and every run of tabs as one space, at every
// level and in both code pages.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "code_page.h"
#include "messages.h"
#include "operations.h"
#include "passes.h"
#include "reference_models.h"
#include "test_util.h"

namespace tarvik {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

void AppendAscii(std::mt19937& rng, std::string& page) {
  // Runs of line breaks and tabs are frequent on purpose.
  static const char kPool[] = "ab<>/%\" =;&#\r\n\t\t\n\r\r\x01\x7f";
  std::size_t n = 1 + rng() % 4;
  for (std::size_t i = 0; i < n; ++i) page.push_back(kPool[rng() % (sizeof kPool - 1)]);
}

// Undeclared, so read as GBK when encrypted (decrypting then writes UTF-8
// unless GBK is asked for); with the two single-byte characters.
std::string RandomGbk(std::mt19937& rng, std::size_t pieces) {
  std::string page;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (rng() % 2) {
      AppendAscii(rng, page);
    } else if (rng() % 8 == 0) {
      page.push_back(rng() % 2 ? '\x80' : '\xFF');
    } else {
      std::uint8_t lead, trail;
      do {
        lead = static_cast<std::uint8_t>(0x81 + rng() % 126);
        trail = static_cast<std::uint8_t>(0x40 + rng() % 191);
      } while (Cp936ToUtf16(lead, trail) == 0xFFFD);
      page.push_back(static_cast<char>(lead));
      page.push_back(static_cast<char>(trail));
    }
  }
  return page;
}

// Declared UTF-8; characters of every length, astral ones included.
std::string RandomUtf8(std::mt19937& rng, std::size_t pieces) {
  std::string page = "<meta charset=\"utf-8\">";
  for (std::size_t i = 0; i < pieces; ++i) {
    if (rng() % 2) {
      AppendAscii(rng, page);
      continue;
    }
    static const std::uint32_t kRanges[][2] = {{0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
    const auto& range = kRanges[rng() % 4];
    std::uint32_t cp = range[0] + rng() % (range[1] - range[0] + 1);
    if (cp < 0x800) {
      page += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      page += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
               static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      page += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
               static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
  }
  return page;
}

// The script an encrypted page is, or something close to it: escapes with
// now and then a letter among them, a suffix without its ";", in capitals,
// or missing.
std::string FormatScript(std::mt19937& rng) {
  static const char* const kBodies[] = {"%3c%70%3e", "%3cp%3e", "%u7f51%0d", "", "%zz", "%61%62%63", "%0"};
  static const char* const kEnds[] = {"\"));</script>", "\"))</script>", "\"));</SCRIPT>", "\"));", ""};
  return std::string(kEncodePrefix) + kBodies[rng() % std::size(kBodies)] + kEnds[rng() % std::size(kEnds)];
}

// A page that starts as an encrypted page does: the format's script, then
// more of a page, another such script, or nothing.
std::string RandomFormatPage(std::mt19937& rng, CodePage code_page) {
  std::string page = rng() % 4 == 0 ? "\r\n " : "";
  page += FormatScript(rng);
  switch (rng() % 3) {
    case 0: page += code_page == CodePage::kGbk ? RandomGbk(rng, rng() % 40) : RandomUtf8(rng, rng() % 40); break;
    case 1: page += FormatScript(rng); break;
    default: break;
  }
  return page;
}

// Whether the text a page's encryption spells (the page with encryption's
// merges) is itself a whole layer, which decrypting then peels as well.
bool IsWholeLayer(const std::string& text) {
  std::int64_t verdict = 0;
  test::Decode(text, kInnerLayer, &verdict);
  return verdict == -1;
}

// Units of every kind, astral pairs included, as UTF-16 in either order,
// with its mark.
std::string RandomUtf16(std::mt19937& rng, std::size_t pieces, bool big) {
  std::u16string units;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (rng() % 2) {
      std::string ascii;
      AppendAscii(rng, ascii);
      units.append(ascii.begin(), ascii.end());
    } else if (rng() % 4 == 0) {
      std::uint32_t cp = 0x10000 + rng() % 0x100000;
      units += {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
    } else {
      char16_t u;
      do u = static_cast<char16_t>(0x80 + rng() % 0xFF80);
      while (u >= 0xD800 && u <= 0xDFFF);
      units.push_back(u);
    }
  }
  return test::Utf16(units, big);
}

// Raw elements' tags among the pieces, so that --keep-pre has text to keep.
void AppendRawTags(std::mt19937& rng, std::string& page) {
  static const char* const kTags[] = {"<pre>", "</pre>", "<TEXTAREA\n", "</textarea>", "<listing>", "</Listing\t",
                                      "<script>", "</script>", "<<pre>"};
  page += kTags[rng() % std::size(kTags)];
}

class RoundTripTest : public ::testing::Test {
 protected:
  RoundTripTest() { options.temp_dir = dir.path(); }

  // Encrypts `page` at `level`, decrypts the result with `back`, and returns
  // the text, or a note of what failed.
  std::string RoundTrip(const std::string& page, int level, const Options& there, Options back) {
    WriteFile(dir / "page.html", page);
    Options encrypt = there;
    encrypt.temp_dir = dir.path();
    Result r = EncryptPlan(in, out, dir / "page.html", dir / "enc.html", level, encrypt);
    if (!r.ok()) return "encrypt failed: " + text::FailureMessage(text::English, r);
    back.temp_dir = dir.path();
    r = DecryptPlan(in, out, dir / "enc.html", dir / "dec.html", back);
    if (!r.ok()) return "decrypt failed: " + text::FailureMessage(text::English, r);
    if (dir.Listing() != "dec.html enc.html page.html") return "left behind: " + dir.Listing();
    return ReadFile(dir / "dec.html").value_or("<no destination>");
  }

  ScratchDir dir;
  Options options;
  ByteSource in;
  ByteSink out;
  static inline const reference::Cp936* table = new reference::Cp936(TARVIK_CP936_TSV);
};

TEST_F(RoundTripTest, RandomPagesAtEveryLevelInBothCodePages) {
  std::mt19937 rng(20261212);
  for (CodePage code_page : {CodePage::kGbk, CodePage::kUtf8}) {
    for (int trial = 0; trial < 40; ++trial) {
      const std::size_t pieces = rng() % 200;
      std::string page = trial % 3 == 2                  ? RandomFormatPage(rng, code_page)
                         : code_page == CodePage::kGbk ? RandomGbk(rng, pieces)
                                                         : RandomUtf8(rng, pieces);
      for (bool crlf : {false, true}) {
        const std::string expected = reference::RoundTrip(page, code_page, crlf);
        Options there, back;
        there.charset = code_page == CodePage::kGbk ? Charset::kGbk : Charset::kUtf8;
        back.charset = there.charset;
        back.crlf = crlf;
        const bool whole_layer = IsWholeLayer(reference::RoundTrip(page, code_page, false));
        for (int level = 0; level <= kMaxStrength; ++level) {
          // A page that is exactly a layer comes back only when the layers
          // to peel are given.
          back.layers = whole_layer ? level + 1 : 0;
          ASSERT_EQ(RoundTrip(page, level, there, back), expected)
              << (code_page == CodePage::kGbk ? "GBK" : "UTF-8") << " trial " << trial << " level " << level
              << (crlf ? " crlf" : "") << (whole_layer ? " whole layer" : "");
        }
      }
    }
  }
}

// UTF-16 pages, chosen by their mark, back in UTF-16 when asked for (the
// mark written again), at every level.
TEST_F(RoundTripTest, Utf16PagesAtEveryLevel) {
  std::mt19937 rng(16);
  for (bool big : {false, true}) {
    const CodePage code_page = big ? CodePage::kUtf16Be : CodePage::kUtf16Le;
    for (int trial = 0; trial < 12; ++trial) {
      const std::string page = RandomUtf16(rng, rng() % 200, big);
      for (bool crlf : {false, true}) {
        Options back;
        back.charset = big ? Charset::kUtf16Be : Charset::kUtf16Le;
        back.crlf = crlf;
        const std::string expected = reference::RoundTrip(page, code_page, crlf);
        for (int level = 0; level <= kMaxStrength; ++level) {
          ASSERT_EQ(RoundTrip(page, level, {}, back), expected)
              << (big ? "BE" : "LE") << " trial " << trial << " level " << level << (crlf ? " crlf" : "");
        }
      }
    }
  }
}

// --keep-pre: the text of the elements it keeps comes back as it was, each
// line break as one and each tab as a tab, in every code page and at every
// level.
TEST_F(RoundTripTest, KeepPreAtEveryLevel) {
  std::mt19937 rng(2026);
  Options keep;
  keep.keep_pre = true;
  for (CodePage code_page : {CodePage::kGbk, CodePage::kUtf8, CodePage::kUtf16Le}) {
    for (int trial = 0; trial < 10; ++trial) {
      std::string page;
      if (code_page == CodePage::kUtf16Le) {
        std::string ascii;
        for (int k = 0; k < 40; ++k) rng() % 3 ? AppendAscii(rng, ascii) : AppendRawTags(rng, ascii);
        page = test::Utf16(std::u16string(ascii.begin(), ascii.end()), false) +
               RandomUtf16(rng, 40, false).substr(2);
      } else {
        for (int k = 0; k < 12; ++k) {
          page += code_page == CodePage::kGbk ? RandomGbk(rng, 6) : RandomUtf8(rng, 6);
          AppendRawTags(rng, page);
        }
      }
      ASSERT_TRUE(reference::WellFormed(page, code_page, *table));
      Options back;
      back.charset = code_page == CodePage::kGbk ? Charset::kGbk : code_page == CodePage::kUtf8 ? Charset::kUtf8
                                                                                             : Charset::kUtf16Le;
      keep.charset = back.charset;
      const std::string expected = reference::RoundTrip(page, code_page, false, true);
      for (int level = 0; level <= kMaxStrength; ++level) {
        ASSERT_EQ(RoundTrip(page, level, keep, back), expected) << "trial " << trial << " level " << level;
      }
    }
  }
}

// Pages large enough that every layer spans many buffers and the window the
// plan looks at shows only the start of the outer layers.
TEST_F(RoundTripTest, LargePage) {
  std::mt19937 rng(7);
  std::string page = RandomGbk(rng, 60000);
  const std::string expected = reference::RoundTrip(page, CodePage::kGbk, false);
  Options back;
  back.charset = Charset::kGbk;
  for (int level : {0, kMaxStrength}) EXPECT_TRUE(RoundTrip(page, level, {}, back) == expected) << "level " << level;
}

TEST_F(RoundTripTest, HandPickedPages) {
  const std::string net = "\xE7\xBD\x91", net_gbk = "\xCD\xF8", smile = "\xF0\x9F\x98\x80";
  const std::string hangul = "\xED\x95\x9C";  // U+D55C, which GBK lacks
  const std::string meta_utf8 = "<meta charset=utf-8>";
  const struct {
    const char* name;
    std::string page;
    Charset encrypt_as;
    Charset decrypt_as;
    bool crlf;
    bool keep_doctype;
    std::string text;
  } cases[] = {
      {"GBK characters", "<p>\xCD\xF8\xD2\xB3 \x80 \xFF</p>", Charset::kAuto, Charset::kGbk, false, false,
       "<p>\xCD\xF8\xD2\xB3 \x80 \xFF</p>"},
      {"an undeclared GBK page comes back UTF-8", "<p>\xCD\xF8</p>", Charset::kAuto, Charset::kAuto, false, false,
       "<p>" + net + "</p>"},
      {"a declared GBK page comes back GBK", "<meta charset=gbk>\xCD\xF8", Charset::kAuto, Charset::kAuto, false, false,
       "<meta charset=gbk>\xCD\xF8"},
      {"astral UTF-8", meta_utf8 + "<p>" + smile + net + "</p>", Charset::kAuto, Charset::kAuto, false, false,
       meta_utf8 + "<p>" + smile + net + "</p>"},
      {"what GBK cannot hold becomes a reference", meta_utf8 + net + hangul + smile, Charset::kAuto, Charset::kGbk,
       false, false, meta_utf8 + net_gbk + "&#54620;&#128512;"},
      {"another declared charset is written GBK", "<meta charset=big5>" + net, Charset::kUtf8, Charset::kAuto,
       false, false, "<meta charset=big5>" + net_gbk},
      {"an undeclared UTF-8 page with emoji comes back UTF-8", "\xEF\xBB\xBF<p>" + net + smile, Charset::kAuto,
       Charset::kAuto, false, false, "<p>" + net + smile},
      {"GBK page written UTF-8 on request", "<p>" + net_gbk + "</p>", Charset::kGbk, Charset::kUtf8, false, false,
       "<p>" + net + "</p>"},
      {"0x1A ends the page", "ab\r\n\x1A" "cd", Charset::kAuto, Charset::kAuto, false, false, "ab\n"},
      {"lone lead byte at the end", "a\xCD", Charset::kGbk, Charset::kGbk, false, false, "a&#65533;"},
      {"lone lead byte before a tag", "\xCD<b>", Charset::kGbk, Charset::kUtf8, false, false, "\xEF\xBF\xBD<b>"},
      {"empty page", "", Charset::kAuto, Charset::kAuto, false, false, ""},
      {"line-break and tab runs", "a\r\n\r\nb\n\rc\t\t\td\re", Charset::kAuto, Charset::kAuto, false, false,
       "a\nb\nc d\ne"},
      {"a kept doctype is not doubled", "<!-- c -->\r\n<!DOCTYPE html>\r\n<p>x</p>", Charset::kAuto, Charset::kAuto,
       false, true, "<!-- c -->\n<!DOCTYPE html>\n<p>x</p>"},
      {"CR LF on request", "a\r\n\r\nb\nc\rd", Charset::kAuto, Charset::kAuto, true, false, "a\r\nb\r\nc\r\nd"},
      {"a page that starts almost like a layer", "<script>document.write(unescape(x))</script>", Charset::kAuto,
       Charset::kAuto, false, false, "<script>document.write(unescape(x))</script>"},
      {"a page that starts with a layer", "<script>document.write(unescape(\"%3c%70%3e\"));</script><p>rest</p>\r\n",
       Charset::kAuto, Charset::kAuto, false, false,
       "<script>document.write(unescape(\"%3c%70%3e\"));</script><p>rest</p>\n"},
      {"UTF-16LE by its mark, units holding 0x1A and CR LF bytes", test::Utf16(u"\u4E1A\u0D0A\r\n\t\tx", false),
       Charset::kAuto, Charset::kUtf8, false, false, "\xE4\xB8\x9A\xE0\xB4\x8A\n x"},
      {"UTF-16BE by its mark, written back in LE", test::Utf16(u"<p>\u7F51", true), Charset::kAuto, Charset::kUtf16Le,
       false, false, test::Utf16(u"<p>\u7F51", false)},
      {"UTF-16 asked for, no mark", test::Utf16(u"\u4E20 ", true, false), Charset::kUtf16Be, Charset::kUtf8, false,
       false, "\xE4\xB8\xA0 "},
      {"a UTF-16 page keeps its doctype", test::Utf16(u"<!-- c -->\r\n<!DOCTYPE html>\r\n<p>\u7F51", false),
       Charset::kAuto, Charset::kUtf8, false, true, "<!-- c -->\n<!DOCTYPE html>\n<p>\xE7\xBD\x91"},
      {"a UTF-16 mark read as GBK when asked", "\xFF\xFE" "a", Charset::kGbk, Charset::kUtf8, false, false,
       "\xEF\xA3\xB5\xEE\xA0\xA6"},
  };
  for (const auto& c : cases) {
    Options there, back;
    there.charset = c.encrypt_as;
    there.keep_doctype = c.keep_doctype;
    back.charset = c.decrypt_as;
    back.crlf = c.crlf;
    for (int level = 0; level <= kMaxStrength; ++level) {
      EXPECT_EQ(RoundTrip(c.page, level, there, back), c.text) << c.name << ", level " << level;
    }
  }
}

}  // namespace
}  // namespace tarvik
