/*
 * Tests how the program names and detects a page's code page. EncodingForLabel maps any known
 * encoding label to its encoding's name. CharsetFromLabel accepts only a short list of labels.
 * Cp936ToUtf16 looks up one byte pair. DetectCodePage checks a byte-order mark first, then the
 * first meta element with a known label in the first 1024 bytes, then sniffs a window of
 * kSniffBytes for UTF-8; anything else is GBK. The small helpers turn std::string into the byte
 * pointer and length these functions take.
 */
#include "code_page.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace tarvik {
namespace {

// Wraps DetectCodePage. With more_follows false the string is the whole input, so a UTF-8 sequence
// cut at its end counts against UTF-8 (see SniffTest).
CodePage Detect(const std::string& s, bool more_follows = false) {
  return DetectCodePage(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), more_follows);
}

// Wraps PrescanCharset, which gives the first known label found in a meta element, trimmed and
// lowercase, or an empty string when there is none.
std::string Prescan(const std::string& s) {
  return PrescanCharset(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The cast to unsigned char keeps bytes above 0x7F from reaching std::toupper as negative values.
// The result checks that CharsetFromLabel ignores ASCII case.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The one valid three-byte UTF-8 sequence these tests reuse. Its length of 3 sets the offsets in
// the window and stride tests below.
const std::string kNet = "\xE7\xBD\x91";  // U+7F51 in UTF-8

// Labels match in any case, as "UTF8" and "GB2312" show. Several families fold into one name, as
// "us-ascii" and "ISO-8859-1" both give "windows-1252". Some labels map to "replacement" rather
// than to a decoder.
TEST(EncodingForLabelTest, EveryFamily) {
  struct {
    const char* label;
    const char* encoding;
  } cases[] = {
      {"utf-8", "utf-8"},
      {"UTF8", "utf-8"},
      {"Unicode11UTF8", "utf-8"},
      {"x-unicode20utf8", "utf-8"},
      {"unicode-1-1-utf-8", "utf-8"},
      {"gbk", "gbk"},
      {"GB2312", "gbk"},
      {"x-gbk", "gbk"},
      {"chinese", "gbk"},
      {"iso-ir-58", "gbk"},
      {"gb18030", "gb18030"},
      {"big5-hkscs", "big5"},
      {"ms932", "shift_jis"},
      {"Shift_JIS", "shift_jis"},
      {"csiso2022jp", "iso-2022-jp"},
      {"x-euc-jp", "euc-jp"},
      {"ks_c_5601-1987", "euc-kr"},
      {"866", "ibm866"},
      {"latin2", "iso-8859-2"},
      {"iso_8859-6:1987", "iso-8859-6"},
      {"logical", "iso-8859-8-i"},
      {"visual", "iso-8859-8"},
      {"iso-8859-16", "iso-8859-16"},
      {"koi8_r", "koi8-r"},
      {"koi8-ru", "koi8-u"},
      {"x-mac-roman", "macintosh"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"dos-874", "windows-874"},
      {"us-ascii", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"x-cp1258", "windows-1258"},
      {"hz-gb-2312", "replacement"},
      {"iso-2022-cn-ext", "replacement"},
      {"unicodeFFFE", "utf-16be"},
      {"utf-16be", "utf-16be"},
      {"utf-16", "utf-16le"},
      {"ucs-2", "utf-16le"},
      {"csunicode", "utf-16le"},
      {"x-user-defined", "x-user-defined"},
  };
  // Streaming the label makes a failing row name itself.
  for (const auto& c : cases) EXPECT_EQ(EncodingForLabel(c.label), c.encoding) << c.label;
}

TEST(EncodingForLabelTest, UnknownLabels) {
  // Whole labels only: no prefix, no white space, no two labels run together,
  // and an encoding's name is not a label unless the table says so.
  const char* unknown[] = {"",     "cp936",  "utf-7",      "utf-32",     "gb",          "utf",
                           "gbk ", " gbk",   "utf-8 utf8", "utf8 ", "replacement", "iso-8859-11x",
                           "8859-2", "latin", "x-unicode20utf", "windows-936"};
  // An unknown label gives an empty string, not an error. The empty label is itself among the
  // unknown ones.
  for (const char* label : unknown) EXPECT_EQ(EncodingForLabel(label), "") << "'" << label << "'";
}

TEST(CharsetFromLabelTest, ListedLabelsAreAcceptedInAnyCase) {
  // The exact order matters, because the loop below works out each label's Charset from where it
  // stands in this list.
  EXPECT_EQ(CharsetLabelList(),
            "auto, gbk, chinese, csgb2312, csiso58gb231280, gb2312, gb_2312, gb_2312-80, iso-ir-58, x-gbk, "
            "utf-8, unicode-1-1-utf-8, unicode11utf8, unicode20utf8, utf8, x-unicode20utf8, "
            "utf-16le, csunicode, iso-10646-ucs-2, ucs-2, unicode, unicodefeff, utf-16, "
            "utf-16be, unicodefffe");
  // auto, then each encoding's own name followed by its other labels.
  std::string list = CharsetLabelList() + ", ";
  // Starts at kAuto for the "auto" entry, then changes whenever an encoding's own name appears.
  // Each later label keeps that value until the next name, so "chinese", which follows "gbk", must
  // give kGbk.
  Charset want = Charset::kAuto;
  // The ", " appended above ends the last label with a separator too, so find never misses it. at
  // then skips the two separator characters.
  for (std::size_t at = 0, comma; (comma = list.find(", ", at)) != std::string::npos; at = comma + 2) {
    std::string label = list.substr(at, comma - at);
    if (label == "gbk") want = Charset::kGbk;
    if (label == "utf-8") want = Charset::kUtf8;
    if (label == "utf-16le") want = Charset::kUtf16Le;
    if (label == "utf-16be") want = Charset::kUtf16Be;
    EXPECT_EQ(CharsetFromLabel(label), want) << label;
    // Also tries the upper-case spelling, as Upper gives it.
    EXPECT_EQ(CharsetFromLabel(Upper(label)), want) << label;
  }
  EXPECT_EQ(CharsetFromLabel("Gb_2312-80"), Charset::kGbk);
  EXPECT_EQ(CharsetFromLabel("Utf-8"), Charset::kUtf8);
  EXPECT_EQ(CharsetFromLabel("UTF-16"), Charset::kUtf16Le);
  EXPECT_EQ(CharsetFromLabel("aUtO"), Charset::kAuto);
  // kAuto has no code page of its own, so detection decides.
  EXPECT_EQ(CodePageFor(Charset::kAuto), std::nullopt);
  EXPECT_EQ(CodePageFor(Charset::kUtf16Be), CodePage::kUtf16Be);
}

// Labels that EncodingForLabel knows, such as "gb18030", "big5" and "hz-gb-2312", are still
// refused. CharsetFromLabel takes only the listed labels, whole and unpadded.
TEST(CharsetFromLabelTest, OtherLabelsAreRefused) {
  const char* refused[] = {"",        "cp936",  "utf-32", "UTF-16 LE", "utf16",  "unicode-2", "ucs2",
                           "gb18030", "big5",   "latin1", "ascii",    "automatic", " gbk",     "utf-8 ",
                           "x-user-defined", "hz-gb-2312"};
  for (const char* label : refused) EXPECT_EQ(CharsetFromLabel(label), std::nullopt) << "'" << label << "'";
}

// Each case gives a lead byte, a trail byte and the single UTF-16 unit expected. 0xFFFD marks a
// pair the table has no character for.
TEST(Cp936Test, KnownMappings) {
  struct {
    std::uint8_t lead, trail;
    std::uint16_t unit;
  } cases[] = {
      {0xCD, 0xF8, 0x7F51},  // 网
      {0xD2, 0xB3, 0x9875},  // 页
      {0x81, 0x40, 0x4E02},  // first pair of the table
      {0xFE, 0xFE, 0xE4C5},  // last pair, a private-use character
      {0xA1, 0xA1, 0x3000},
      {0x80, 0x41, 0x20AC},  // single-byte characters ignore the next byte
      {0xFF, 0x00, 0xF8F5},
      {0x81, 0x7F, 0xFFFD},  // 0x7F is no trail byte
      {0x81, 0x3F, 0xFFFD},
      {0x81, 0xFF, 0xFFFD},
  };
  // The casts to int make std::hex print the bytes as numbers, not characters.
  for (const auto& c : cases)
    EXPECT_EQ(Cp936ToUtf16(c.lead, c.trail), c.unit) << std::hex << int(c.lead) << " " << int(c.trail);
}

// None of these pages passes more_follows. For the 1024-byte limit: 1000 spaces plus the
// 20-character meta end at byte 1020 and count. With 1024 spaces the meta starts wholly past the
// limit and is ignored, so sniffing decides.
TEST(DetectCodePageTest, Table) {
  struct {
    const char* name;
    std::string page;
    CodePage expected;
  } cases[] = {
      {"no declaration", "<html><p>\xCD\xF8</p>", CodePage::kGbk},
      {"byte-order mark", "\xEF\xBB\xBF<html>", CodePage::kUtf8},
      {"UTF-16LE byte-order mark", std::string("\xFF\xFE<\0h\0", 6), CodePage::kUtf16Le},
      {"UTF-16BE byte-order mark", std::string("\xFE\xFF\0<\0h", 6), CodePage::kUtf16Be},
      {"a UTF-16 mark alone", "\xFF\xFE", CodePage::kUtf16Le},
      {"half a mark", "\xFE", CodePage::kGbk},
      {"the marks' bytes later", "a\xFF\xFE", CodePage::kGbk},
      {"meta charset", "<html><head><meta charset=\"utf-8\">", CodePage::kUtf8},
      {"meta charset unquoted, upper case", "<META CHARSET=UTF-8>", CodePage::kUtf8},
      {"meta charset utf8 label", "<meta charset='utf8'/>", CodePage::kUtf8},
      {"meta charset gb2312", "<meta charset=gb2312><meta charset=utf-8>", CodePage::kGbk},
      {"http-equiv form",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">", CodePage::kUtf8},
      {"content before http-equiv",
       "<meta content=\"text/html; charset=utf-8\" http-equiv=content-type>", CodePage::kUtf8},
      {"content without http-equiv is ignored", "<meta content=\"text/html; charset=utf-8\">", CodePage::kGbk},
      {"http-equiv gb2312", "<meta http-equiv=Content-Type content=\"text/html; charset=gb2312\">",
       CodePage::kGbk},
      {"inside a comment", "<!-- <meta charset=utf-8> --><p>", CodePage::kGbk},
      {"after a comment", "<!-- x --><meta charset=utf-8>", CodePage::kUtf8},
      {"inside another tag's attribute", "<div title='<meta charset=utf-8>'>", CodePage::kGbk},
      {"utf-16 is read as utf-8", "<meta charset=utf-16le>", CodePage::kUtf8},
      {"metadata is not meta", "<metadata charset=utf-8>", CodePage::kGbk},
      {"beyond 1024 bytes", std::string(1024, ' ') + "<meta charset=utf-8>", CodePage::kGbk},
      {"just within 1024 bytes", std::string(1000, ' ') + "<meta charset=utf-8>", CodePage::kUtf8},
  };
  // The case name streams out so a failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(Detect(c.page), c.expected) << c.name;
}

// The byte-order mark, then the first meta element with a known label, then
// the bytes themselves.
TEST(DetectCodePageTest, Precedence) {
  // These bytes are not valid UTF-8, so sniffing alone would give GBK. Pages ending in kNet would
  // sniff as UTF-8. Pairing each with a contrary declaration shows which step wins.
  const std::string gbk_bytes = "<p>\xCD\xF8\xD2\xB3</p>";
  struct {
    const char* name;
    std::string page;
    CodePage expected;
  } cases[] = {
      {"byte-order mark over a gbk meta", "\xEF\xBB\xBF<meta charset=gb2312>" + gbk_bytes, CodePage::kUtf8},
      {"UTF-16 mark over UTF-8 bytes", "\xFE\xFF<meta charset=utf-8>" + kNet, CodePage::kUtf16Be},
      {"gbk label over UTF-8 bytes", "<meta charset=GBK><p>" + kNet, CodePage::kGbk},
      {"other known label over UTF-8 bytes", "<meta charset=windows-1252><p>" + kNet, CodePage::kGbk},
      {"replacement label over UTF-8 bytes", "<meta charset=iso-2022-kr><p>" + kNet, CodePage::kGbk},
      {"x-user-defined over UTF-8 bytes", "<meta charset=x-user-defined><p>" + kNet, CodePage::kGbk},
      {"utf-8 label over GBK bytes", "<meta charset=utf8>" + gbk_bytes, CodePage::kUtf8},
      {"utf-16be label over GBK bytes", "<meta charset=unicodeFFFE>" + gbk_bytes, CodePage::kUtf8},
      {"unknown label skipped, a later utf-8 meta counts", "<meta charset=bogus><meta charset=utf-8>" + gbk_bytes,
       CodePage::kUtf8},
      {"unknown label skipped, a later gbk meta counts", "<meta charset=utf-9><meta charset=gb2312><p>" + kNet,
       CodePage::kGbk},
      {"unknown label only: UTF-8 bytes decide", "<meta charset=bogus><p>" + kNet, CodePage::kUtf8},
      {"unknown label only: GBK bytes decide", "<meta charset=utf-9>" + gbk_bytes, CodePage::kGbk},
      {"unknown content label skipped",
       "<meta http-equiv=content-type content='text/html; charset=bogus'><meta charset=big5><p>" + kNet,
       CodePage::kGbk},
      {"charset attribute after an unknown content label",
       "<meta http-equiv=content-type content='charset=bogus' charset=utf-8>" + gbk_bytes, CodePage::kUtf8},
      {"an empty charset attribute voids the element",
       "<meta charset='' http-equiv=content-type content='text/html; charset=utf-8'>" + gbk_bytes, CodePage::kGbk},
      {"a meta in a comment does not count", "<!-- <meta charset=gbk> --><p>" + kNet, CodePage::kUtf8},
  };
  // Any known label that is not a UTF-8 or UTF-16 one gives GBK. This includes windows-1252, a
  // replacement label and x-user-defined. UTF-16 labels give UTF-8.
  for (const auto& c : cases) EXPECT_EQ(Detect(c.page), c.expected) << c.name;
}

// An unknown label is passed over. Quotes and spaces inside the value are trimmed, and the first
// known label wins over later ones.
TEST(PrescanCharsetTest, ReturnsTheFirstKnownLabelTrimmedAndLowercase) {
  struct {
    std::string page;
    const char* label;
  } cases[] = {
      {"<meta http-equiv=content-type content='text/html;charset= \"GB2312\"'>", "gb2312"},
      {"<meta charset=' UTF-16LE '>", "utf-16le"},
      {"<meta charset=bogus><meta charset=' GBK '>", "gbk"},
      {"<meta charset=bogus>", ""},
      {"<meta charset=\"\">", ""},
      {"<meta charset=utf-8><meta charset=gbk>", "utf-8"},
  };
  // The page streams out so a failing case shows its input.
  for (const auto& c : cases) EXPECT_EQ(Prescan(c.page), c.label) << c.page;
}

// Pages without a byte-order mark or a declared label.
TEST(SniffTest, Table) {
  // Without a mark or a known label, a page is UTF-8 only if the window holds at least one
  // complete multibyte sequence and no invalid byte. Pure ASCII and empty input give GBK. With
  // more_follows, a sequence cut at the end is forgiven only after a complete one: "<p>" then two
  // cut bytes gives GBK, while kNet then the same cut bytes gives UTF-8.
  struct {
    const char* name;
    std::string page;
    bool more_follows;
    CodePage expected;
  } cases[] = {
      {"empty", "", false, CodePage::kGbk},
      {"pure ASCII", "<p>hello</p>", false, CodePage::kGbk},
      {"pure ASCII with more to come", "<p>hello</p>", true, CodePage::kGbk},
      {"one 2-byte sequence", "<p>caf\xC3\xA9</p>", false, CodePage::kUtf8},
      {"one 3-byte sequence", "<p>" + kNet + "</p>", false, CodePage::kUtf8},
      {"one 4-byte sequence", "<p>\xF0\x9F\x90\x8D</p>", false, CodePage::kUtf8},
      {"sequence at the very start", kNet, false, CodePage::kUtf8},
      {"GBK text", "<p>\xCD\xF8\xD2\xB3</p>", false, CodePage::kGbk},
      {"lowest and highest of each length",
       "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
       false, CodePage::kUtf8},
      // Valid text spoilt by one byte that is not UTF-8.
      {"overlong 2-byte", kNet + "\xC0\x80", false, CodePage::kGbk},
      {"overlong 2-byte, C1", kNet + "\xC1\xBF", false, CodePage::kGbk},
      {"overlong 3-byte", kNet + "\xE0\x9F\xBF", false, CodePage::kGbk},
      {"surrogate", kNet + "\xED\xA0\x80", false, CodePage::kGbk},
      {"overlong 4-byte", kNet + "\xF0\x8F\xBF\xBF", false, CodePage::kGbk},
      {"above U+10FFFF", kNet + "\xF4\x90\x80\x80", false, CodePage::kGbk},
      {"F5 lead", kNet + "\xF5\x80\x80\x80", false, CodePage::kGbk},
      {"FF", kNet + "\xFF", false, CodePage::kGbk},
      {"stray continuation byte", kNet + "\x80", false, CodePage::kGbk},
      {"lead byte before ASCII", kNet + "\xC3<p>", false, CodePage::kGbk},
      {"3-byte sequence broken at its last byte", "\xE7\xBD<" + kNet, false, CodePage::kGbk},
      {"invalid byte before the valid ones", "\xFF" + kNet, false, CodePage::kGbk},
      // A sequence cut where the bytes end.
      {"ASCII, then cut with more to come", "<p>\xE7\xBD", true, CodePage::kGbk},
      {"valid, then cut with more to come", kNet + "\xE7\xBD", true, CodePage::kUtf8},
      {"valid, then a 4-byte lead with more to come", kNet + "\xF0", true, CodePage::kUtf8},
      {"valid, then cut at the end of the input", kNet + "\xE7\xBD", false, CodePage::kGbk},
      {"cut only, at the end of the input", "\xC3", false, CodePage::kGbk},
      {"cut after an invalid second byte", kNet + "\xE0\x80", true, CodePage::kGbk},
      {"cut after a byte that leads nothing", kNet + "\xF8", true, CodePage::kGbk},
  };
  // Each row passes its own more_follows, so cut-at-the-end cases are tested both ways.
  for (const auto& c : cases) EXPECT_EQ(Detect(c.page, c.more_follows), c.expected) << c.name;
}

// The window is kSniffBytes long: what lies beyond is not looked at, and
// means more input follows.
TEST(SniffTest, OnlyTheWindowCounts) {
  // Builds a page of size bytes: kNet first, then 'a' filler, with bytes written over the filler
  // starting at `at`. For example, page(w - 1, kNet, w + 2) puts a sequence's first byte last in
  // the window and its other two bytes beyond it.
  auto page = [](std::size_t at, const std::string& bytes, std::size_t size) {
    std::string p = kNet + std::string(size - kNet.size(), 'a');
    return p.replace(at, bytes.size(), bytes);
  };
  // The window's length, used to place bytes just inside or just past its edge.
  const std::size_t w = kSniffBytes;
  struct {
    const char* name;
    std::string page;
    CodePage expected;
  } cases[] = {
      {"invalid byte just past the window", page(w, "\xFF", w + 1), CodePage::kUtf8},
      {"invalid byte last in the window", page(w - 1, "\xFF", w + 1), CodePage::kGbk},
      {"sequence cut by the window", page(w - 1, kNet, w + 2), CodePage::kUtf8},
      {"sequence cut by the window, two bytes in", page(w - 2, kNet, w + 1), CodePage::kUtf8},
      {"sequence ending last in the window", page(w - 3, kNet, w), CodePage::kUtf8},
      {"the only sequence past the window", std::string(w, 'a') + kNet, CodePage::kGbk},
      {"the only sequence cut by the window", std::string(w - 1, 'a') + kNet, CodePage::kGbk},
  };
  // more_follows is false here, yet bytes past the window still count as more input. That is why a
  // sequence cut by the window keeps the page UTF-8. When only a cut sequence lies in the window,
  // there is no complete one, so the page is GBK.
  for (const auto& c : cases) EXPECT_EQ(Detect(c.page, false), c.expected) << c.name;
}

// Wherever it lies in the eight-byte strides of the ASCII fast path, one
// sequence makes a page UTF-8 and one stray byte spoils it.
TEST(SniffTest, EveryPositionCounts) {
  // at runs from 0 to 24, so the sequence starts at every offset of three eight-byte strides and
  // also at the very end.
  for (std::size_t at = 0; at <= 24; ++at) {
    std::string page(24, 'a');
    page.insert(at, kNet);
    EXPECT_EQ(Detect(page), CodePage::kUtf8) << at;
    // Inserts a lone 0x80 at every position outside the sequence. bad == at puts it just before
    // the sequence and bad == at + 3 just after it; both positions leave it stray.
    for (std::size_t bad = 0; bad <= page.size(); ++bad) {
      if (bad > at && bad < at + kNet.size()) continue;  // inside the sequence
      std::string spoilt = page;
      spoilt.insert(bad, 1, '\x80');
      // Both positions are streamed so a failure shows where the sequence and the stray byte lay.
      EXPECT_EQ(Detect(spoilt), CodePage::kGbk) << at << " " << bad;
    }
  }
}

}  // namespace
}  // namespace tarvik
