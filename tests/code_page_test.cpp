#include "code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

CodePage Detect(const std::string& s) {
  return DetectCodePage(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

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
  for (const auto& c : cases)
    EXPECT_EQ(Cp936ToUtf16(c.lead, c.trail), c.unit) << std::hex << int(c.lead) << " " << int(c.trail);
}

TEST(DetectCodePageTest, Table) {
  struct {
    const char* name;
    std::string page;
    CodePage expected;
  } cases[] = {
      {"no declaration", "<html><p>\xCD\xF8</p>", CodePage::kGbk},
      {"byte-order mark", "\xEF\xBB\xBF<html>", CodePage::kUtf8},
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
  for (const auto& c : cases) EXPECT_EQ(Detect(c.page), c.expected) << c.name;
}

TEST(PrescanCharsetTest, ReturnsTheTrimmedLowercaseLabel) {
  std::string page = "<meta http-equiv=content-type content='text/html;charset= \"GB2312\"'>";
  EXPECT_EQ(PrescanCharset(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()), "gb2312");
}

}  // namespace
}  // namespace tarvik
