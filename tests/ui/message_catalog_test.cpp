#include "message_catalog.h"

#include "chinese_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "messages.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A catalog image laid out as msgfmt writes it, in either byte order: the
// header, the two tables, then the texts, each ending in a NUL byte.
std::string CatalogImage(const Entries& entries, bool big_endian = false) {
  std::string image;
  auto put = [&](std::size_t at, std::uint32_t v) {
    if (image.size() < at + 4) image.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i)
      image[at + i] = static_cast<char>(big_endian ? v >> (24 - 8 * i) : v >> (8 * i));
  };
  const std::uint32_t count = static_cast<std::uint32_t>(entries.size());
  const std::uint32_t originals = 28, translations = originals + 8 * count;
  put(0, 0x950412de);
  put(4, 0);
  put(8, count);
  put(12, originals);
  put(16, translations);
  put(20, 0);  // no hash table
  put(24, 0);
  image.resize(translations + 8 * count);
  for (std::uint32_t i = 0; i < count; ++i) {
    for (int side = 0; side < 2; ++side) {
      const std::string& text = side == 0 ? entries[i].first : entries[i].second;
      put((side == 0 ? originals : translations) + 8 * i, static_cast<std::uint32_t>(text.size()));
      put((side == 0 ? originals : translations) + 8 * i + 4, static_cast<std::uint32_t>(image.size()));
      image += text;
      image += '\0';
    }
  }
  return image;
}

const Entries kEntries = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"cannot read the source file", "无法读取源文件!!"},
    {"unknown command: %s", "未知命令: %s"},
};

TEST(MessageCatalog, ReadsTheTranslationsInEitherByteOrder) {
  for (bool big_endian : {false, true}) {
    MessageCatalog catalog(CatalogImage(kEntries, big_endian));
    ASSERT_FALSE(catalog.empty()) << big_endian;
    EXPECT_STREQ(catalog.Find("cannot read the source file"), "无法读取源文件!!");
    EXPECT_STREQ(catalog.Find("unknown command: %s"), "未知命令: %s");
    EXPECT_EQ(catalog.Find("cannot read the source"), nullptr);
    // The header is no translation.
    EXPECT_EQ(catalog.Find(""), nullptr);
  }
}

// A damaged image gives an empty catalog (the texts stay English), never a
// read outside it.
TEST(MessageCatalog, DamagedImagesGiveAnEmptyCatalog) {
  const std::string good = CatalogImage(kEntries);
  auto with_word = [&](std::size_t at, std::uint32_t v) {
    std::string image = good;
    std::memcpy(image.data() + at, &v, 4);
    return image;
  };
  const struct {
    const char* name;
    std::string image;
  } cases[] = {
      {"empty", ""},
      {"header cut short", good.substr(0, 14)},
      {"texts cut short", good.substr(0, good.size() - 5)},
      {"no magic number", with_word(0, 0x12345678)},
      {"an unknown revision", with_word(4, 0x00020000)},
      {"more texts than the tables hold", with_word(8, 0xffffffff)},
      {"a table beyond the end", with_word(16, 0xfffffff0)},
      {"a text beyond the end", with_word(28 + 8 * 3 + 8 + 4, 0xffffff00)},
      {"a length beyond the end", with_word(28 + 8 * 3 + 8, 0x7fffffff)},
      {"a text without its NUL", with_word(28 + 8 * 3 + 8, 3)},
  };
  for (const auto& c : cases) {
    MessageCatalog catalog(c.image);
    EXPECT_TRUE(catalog.empty()) << c.name;
    EXPECT_EQ(catalog.Find("cannot read the source file"), nullptr) << c.name;
  }
}

// The dialog speaks Chinese whatever the locale: its catalog is compiled in.
TEST(ChineseText, GivesTheCompiledInChineseTexts) {
  using tarvik::FailedAt;
  namespace text = tarvik::text;
  EXPECT_STREQ(text::Headline(ChineseText, FailedAt::kSource), "无法读取源文件!!");
  EXPECT_STREQ(text::SourceEmpty(ChineseText), "源文件路径不能为空!!");
  EXPECT_EQ(text::CutWarning(ChineseText, 6), "源文件在第 7 字节处遇到 0x1A, 其后的内容未处理");
  EXPECT_EQ(text::FailureMessage(ChineseText, {FailedAt::kBadLevel, "9", 0}), "加密强度必须是 0 到 3: 9");
  // Every headline, to the last FailedAt (past it Headline gives "").
  for (int where = static_cast<int>(FailedAt::kNone) + 1; *text::Headline(text::English, FailedAt(where)); ++where)
    EXPECT_STRNE(text::Headline(ChineseText, FailedAt(where)), text::Headline(text::English, FailedAt(where))) << where;
  // A text the catalog lacks stays as it is.
  const char* unknown = "no such text";
  EXPECT_EQ(ChineseText(unknown), unknown);
}

}  // namespace
