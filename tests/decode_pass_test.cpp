#include "decode_pass.h"

#include <gtest/gtest.h>

#include <string>

#include "passes.h"
#include "test_util.h"

namespace tarvik {
namespace {

using test::Decode;
using test::Encode;

const std::string kPrefix = kEncodePrefix;  // 33 bytes
const std::string kSuffix = kEncodeSuffix;  // 13 bytes

std::string Layer(const std::string& body) { return kPrefix + body + kSuffix; }

constexpr DecodeForm kUtf8Lf{CodePage::kUtf8, LineBreaks::kLf};
constexpr DecodeForm kGbkLf{CodePage::kGbk, LineBreaks::kLf};

// Input that is no layer is refused at the first byte that breaks the form,
// counted from the start of the input; the end of the input when it stops
// early.
TEST(DecodePassTest, RefusesAtTheByteWhereTheFormBreaks) {
  const struct {
    const char* name;
    std::string input;
    std::int64_t offset;
  } cases[] = {
      {"empty", "", 0},
      {"plain HTML", "<html><body>x</body></html>", 1},
      {"a comment first", std::string("<!-- c -->") + Layer("%61"), 2},
      {"text first", std::string("x") + Layer("%61"), 0},
      {"prefix in upper case", "<SCRIPT>document.write(unescape(\"%61\"));</script>", 1},
      {"truncated prefix", "<script>document.wri", 20},
      {"bad hex digit", Layer("%61%6g"), 33 + 5},
      {"bad digit in a %u unit", Layer("%61%u12x4"), 33 + 7},
      {"percent sign alone", Layer("%61%"), 33 + 4},
      {"%u without digits", Layer("%u"), 33 + 2},
      {"a byte that is no unit", Layer("%61a%62"), 33 + 3},
      {"white space inside the body", Layer("%61 %62"), 33 + 3},
      {"escape cut by the end", kPrefix + "%61%u7f", 33 + 7},
      {"missing suffix", kPrefix + "%61", 33 + 3},
      {"truncated suffix", kPrefix + "%61\"))", 33 + 6},
      {"wrong suffix", kPrefix + "%61\"));</scrip>", 33 + 3 + 11},
      {"trailing garbage", Layer("%61") + " \r\n<p>", 33 + 3 + 13 + 3},
      {"0x1A after the page", Layer("") + "\x1A", 46},
      {"two doctypes", std::string("<!doctype a><!doctype b>") + Layer("%61"), 13},
      {"doctype misspelt", std::string("<!DOCTYP html>") + Layer(""), 8},
      {"doctype not closed", "<!DOCTYPE html", 14},
      {"doctype after the prefix's start", "<<!DOCTYPE html>", 1},
  };
  for (const auto& c : cases) {
    std::int64_t verdict = 0;
    Decode(c.input, kUtf8Lf, &verdict);
    EXPECT_EQ(verdict, c.offset) << c.name;
  }
}

TEST(DecodePassTest, AcceptsWhiteSpaceAndOneDoctypeAround) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"bare", Layer("%3C%u7F51")},
      {"white space around", " \t\f\r\n" + Layer("%3c%u7f51") + "\r\n\r\n  "},
      {"doctype", "<!DOCTYPE html>" + Layer("%3c%u7f51")},
      {"doctype in any case, on its own line", "\n <!DocType HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"\r\n"
                                               "\"http://www.w3.org/TR/html4/strict.dtd\">\r\n" +
                                                   Layer("%3c%u7f51")},
  };
  for (const auto& c : cases) {
    std::int64_t verdict = 0;
    EXPECT_EQ(Decode(c.input, kUtf8Lf, &verdict), "<\xE7\xBD\x91") << c.name;
    EXPECT_EQ(verdict, -1) << c.name;
  }
}

TEST(DecodePassTest, WritesUnitsInTheForm) {
  const struct {
    const char* name;
    std::string body;
    DecodeForm form;
    std::string text;
  } cases[] = {
      // Line breaks: as they are for an inner layer, else read as a browser
      // reads them (CR LF, CR and LF each one line break).
      {"breaks as they are", "%61%0d%62%0a%63%0d%0a%64%0a%0d%65", kInnerLayer, "a\rb\nc\r\nd\n\re"},
      {"breaks as LF", "%61%0d%62%0a%63%0d%0a%64%0a%0d%65", kUtf8Lf, "a\nb\nc\nd\n\ne"},
      {"breaks as CR LF", "%61%0d%62%0a%63%0d%0a%64%0a%0d%65", {CodePage::kGbk, LineBreaks::kCrLf},
       "a\r\nb\r\nc\r\nd\r\n\r\ne"},
      {"CR then a character", "%0d%u7f51%0d", kUtf8Lf, "\n\xE7\xBD\x91\n"},
      {"control bytes and NUL", "%00%01%1a%7f", kUtf8Lf, std::string("\0\x01\x1A\x7F", 4)},
      // UTF-8.
      {"UTF-8 two and three bytes", "%u00e9%u7f51", kUtf8Lf, "\xC3\xA9\xE7\xBD\x91"},
      {"UTF-8 surrogate pair", "%ud83d%ude00", kUtf8Lf, "\xF0\x9F\x98\x80"},
      {"UTF-8 highest code point", "%udbff%udfff", kInnerLayer, "\xF4\x8F\xBF\xBF"},
      {"UTF-8 lone low surrogate", "%ude00%61", kUtf8Lf, "\xEF\xBF\xBD" "a"},
      {"UTF-8 lone high before a unit", "%ud83d%61", kUtf8Lf, "\xEF\xBF\xBD" "a"},
      {"UTF-8 high, high, low", "%ud83d%ud83d%ude00", kUtf8Lf, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"UTF-8 lone high before a line break", "%ud83d%0d", kUtf8Lf, "\xEF\xBF\xBD\n"},
      {"UTF-8 lone high at the end", "%61%ud83d", kUtf8Lf, "a\xEF\xBF\xBD"},
      // GBK, and character references where it has no character.
      {"GBK characters", "%u7f51%u9875", kGbkLf, "\xCD\xF8\xD2\xB3"},
      {"GBK single bytes", "%u20ac%uf8f5", kGbkLf, "\x80\xFF"},
      {"GBK pinyin letter", "%u00e9", kGbkLf, "\xA8\xA6"},
      {"GBK has no Hangul", "%ud55c", kGbkLf, "&#54620;"},
      // UTF-16, after its mark, in the order asked.
      {"UTF-16LE", "%61%u7f51%ud83d%ude00", {CodePage::kUtf16Le, LineBreaks::kLf},
       std::string("\xFF\xFE" "a\0\x51\x7F\x3D\xD8\x00\xDE", 10)},
      {"UTF-16BE", "%61%u7f51", {CodePage::kUtf16Be, LineBreaks::kLf}, std::string("\xFE\xFF\0a\x7F\x51", 6)},
      {"UTF-16 line breaks", "%0d%0a%0a%0d", {CodePage::kUtf16Le, LineBreaks::kCrLf},
       std::string("\xFF\xFE\r\0\n\0\r\0\n\0\r\0\n\0", 14)},
      {"UTF-16 lone surrogates", "%udc00%ud800", {CodePage::kUtf16Be, LineBreaks::kLf}, "\xFE\xFF\xFF\xFD\xFF\xFD"},
      {"UTF-16 empty text has its mark", "", {CodePage::kUtf16Le, LineBreaks::kLf}, "\xFF\xFE"},
      {"GBK astral", "%ud83d%ude00", kGbkLf, "&#128512;"},
      {"GBK replacement character", "%ufffd", kGbkLf, "&#65533;"},
      {"GBK lone surrogate", "%udc00%61", kGbkLf, "&#65533;a"},
      {"GBK non-character", "%uffff", kGbkLf, "&#65535;"},
  };
  for (const auto& c : cases) {
    std::int64_t verdict = 0;
    EXPECT_EQ(Decode(Layer(c.body), c.form, &verdict), c.text) << c.name;
    EXPECT_EQ(verdict, -1) << c.name;
  }
}

// A unit cut by the end of the source's buffer, or of a stretch the loop
// takes at once, is gathered whole; a CR LF pair so cut is one line break.
TEST(DecodePassTest, UnitsAcrossBufferEdges) {
  for (std::size_t edge : {std::size_t{33 + 4096}, std::size_t{131072}}) {
    for (std::size_t start = edge - 8; start <= edge + 2; ++start) {
      const std::size_t spaces = (start - 33) % 3, letters = (start - 33) / 3;
      std::string body;
      for (std::size_t i = 0; i < letters; ++i) body += "%61";
      std::string page = std::string(spaces, ' ') + Layer(body + "%u7f51%0d%0a%62%0d%0a%63");
      std::string text = Decode(page, {CodePage::kGbk, LineBreaks::kCrLf});
      EXPECT_EQ(text, std::string(letters, 'a') + "\xCD\xF8\r\nb\r\nc") << "unit at " << start;
      std::string shifted = Decode(" " + page, {CodePage::kGbk, LineBreaks::kCrLf});
      EXPECT_EQ(shifted, text) << "unit at " << start + 1;
    }
  }
}

// An encrypted page saved again as UTF-8 by an editor starts with a
// byte-order mark: the outermost layer may, the layers inside may not.
TEST(DecodePassTest, TheOutermostLayerMayStartWithAByteOrderMark) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    std::string input;
    LayerAt at;
    std::int64_t verdict;
  } cases[] = {
      {"mark", mark + Layer("%61"), LayerAt::kOutermost, -1},
      {"mark, doctype, line breaks", mark + "<!DOCTYPE html>\r\n" + Layer("%61") + "\r\n", LayerAt::kOutermost, -1},
      {"no mark", Layer("%61"), LayerAt::kOutermost, -1},
      {"inside", mark + Layer("%61"), LayerAt::kInner, 0},
      {"a mark cut short", "\xEF\xBB" + Layer("%61"), LayerAt::kOutermost, 2},
      {"two marks", mark + mark + Layer("%61"), LayerAt::kOutermost, 3},
      {"a mark after white space", " " + mark + Layer("%61"), LayerAt::kOutermost, 1},
  };
  for (const auto& c : cases) {
    std::int64_t verdict = 0;
    const std::string text = Decode(c.input, kUtf8Lf, &verdict, c.at);
    EXPECT_EQ(verdict, c.verdict) << c.name;
    if (c.verdict == -1) EXPECT_EQ(text, "a") << c.name;
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.input.data());
    EXPECT_EQ(PreviewLayer(data, c.input.size(), c.at).depth, c.verdict == -1 ? 1 : 0) << c.name;
  }
}

// A text that an inner layer's pass wrote, written again in a page's form,
// is what a pass in that form writes for the layer.
TEST(DecodePassTest, RecodingTextGivesWhatDecodingInTheFormGives) {
  const std::string bodies[] = {
      "%3cp%3e%u7f51%u9875%0d%0a%0d%0d%0a%09%61%ud83d%ude00%ud83d%61%ude00%u00e9%ud55c%0a",
      "%0d",
      "%ud83d",
      "",
  };
  const DecodeForm forms[] = {kUtf8Lf,
                              kGbkLf,
                              {CodePage::kGbk, LineBreaks::kCrLf},
                              {CodePage::kUtf8, LineBreaks::kCrLf},
                              {CodePage::kUtf16Le, LineBreaks::kCrLf},
                              {CodePage::kUtf16Be, LineBreaks::kLf}};
  for (const std::string& body : bodies) {
    const std::string text = Decode(Layer(body), kInnerLayer);
    for (const DecodeForm& form : forms) {
      EXPECT_EQ(test::Recode(text, form), Decode(Layer(body), form)) << body;
    }
  }
  // Characters across the source's buffer edges.
  std::string body;
  for (int i = 0; i < 70000; ++i) body += i % 3 ? "%u7f51" : "%ud83d%ude00";
  const std::string text = Decode(Layer(body), kInnerLayer);
  EXPECT_TRUE(test::Recode(text, kGbkLf) == Decode(Layer(body), kGbkLf));
}

TEST(DecodePassTest, PeelsWhatTheEncodePassWrote) {
  const std::string page = "<p class=\"x\">\xCD\xF8\xD2\xB3 100%</p>\r\n";
  std::string layer = Encode(page, CodePage::kGbk);
  std::string outer = Encode(layer, CodePage::kGbk);
  std::int64_t verdict = 0;
  EXPECT_EQ(Decode(outer, kInnerLayer, &verdict), layer);
  EXPECT_EQ(verdict, -1);
  EXPECT_EQ(Decode(layer, kGbkLf, &verdict), "<p class=\"x\">\xCD\xF8\xD2\xB3 100%</p>\n");
  EXPECT_EQ(verdict, -1);
}

TEST(DecodePassTest, PreviewCountsNestedLayers) {
  std::string page;
  for (int i = 0; i < 400; ++i) page += "<p>line " + std::to_string(i) + "</p>\r\n";
  std::string layer = page;
  for (int depth = 1; depth <= 4; ++depth) {
    layer = Encode(layer, CodePage::kGbk);
    const auto* data = reinterpret_cast<const std::uint8_t*>(layer.data());
    LayerPreview preview = PreviewLayer(data, std::min(layer.size(), kPreviewBytes));
    EXPECT_EQ(preview.depth, depth);
  }
  EXPECT_GT(layer.size(), kPreviewBytes);  // the window showed only the start

  auto depth_of = [](const std::string& bytes) {
    return PreviewLayer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).depth;
  };
  const std::string inner = Encode("<p>x</p>", CodePage::kGbk);
  EXPECT_EQ(depth_of("<html>"), 0);
  EXPECT_EQ(depth_of(kPrefix.substr(0, 20)), 0);
  // White space and a doctype may come before an inner layer too.
  EXPECT_EQ(depth_of(Encode("\r\n<!DOCTYPE html>\r\n" + inner, CodePage::kGbk)), 2);
  // A text whose start the bytes do not settle may be a layer: only peeling
  // it tells. A text that ends before its start settles is none.
  std::string outer = Encode(inner, CodePage::kGbk);
  EXPECT_EQ(depth_of(outer.substr(0, 33 + 3 * 10)), 2);
  EXPECT_EQ(depth_of(outer.substr(0, 33 + 3 * 33)), 3);  // a whole prefix, then nothing
  EXPECT_EQ(depth_of(outer.substr(0, 33 + 3 * 34)), 3);  // and a "%" that may start a unit
  EXPECT_EQ(depth_of(Layer("%20%3c%73")), 1);
  EXPECT_EQ(depth_of(Layer("")), 1);
  // Starting as a layer is enough; what follows is the pass's business.
  EXPECT_EQ(depth_of(Encode(kPrefix + "%zz", CodePage::kGbk)), 2);
}

TEST(DecodePassTest, PreviewReadsWhatThePageDeclares) {
  const struct {
    const char* name;
    std::string page;
    std::optional<CodePage> declared;
  } cases[] = {
      {"meta UTF-8", "<html><meta charset=\"utf-8\"><p>\xE7\xBD\x91", CodePage::kUtf8},
      {"http-equiv GB2312", "<meta http-equiv=Content-Type content=\"text/html; charset=gb2312\">", CodePage::kGbk},
      {"another label is GBK", "<meta charset=big5>", CodePage::kGbk},
      {"nothing declared", "<p>\xE7\xBD\x91</p>", std::nullopt},
      {"declared too late", std::string(1100, ' ') + "<meta charset=utf-8>", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string layer = Encode(c.page, CodePage::kUtf8);
    LayerPreview preview = PreviewLayer(reinterpret_cast<const std::uint8_t*>(layer.data()), layer.size());
    EXPECT_EQ(preview.depth, 1) << c.name;
    EXPECT_EQ(preview.declared, c.declared) << c.name;
  }
  // A text that opens with U+FEFF, a byte-order mark, is UTF-8.
  std::string bom = Layer("%ufeff%61");
  EXPECT_EQ(PreviewLayer(reinterpret_cast<const std::uint8_t*>(bom.data()), bom.size()).declared, CodePage::kUtf8);
}

}  // namespace
}  // namespace tarvik
