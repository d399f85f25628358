#include "doctype.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

std::optional<std::string> Found(const std::string& page) {
  auto found = LeadingDoctype(reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
  if (!found) return std::nullopt;
  return std::string(*found);
}

TEST(DoctypeTest, FirstMarkupAfterWhiteSpaceAndComments) {
  const std::string xhtml =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
      "  \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
  const struct {
    const char* name;
    std::string page;
    std::optional<std::string> doctype;
  } cases[] = {
      {"first thing", "<!DOCTYPE html><html>", "<!DOCTYPE html>"},
      {"any case", "<!doctype HTML>\n<p>", "<!doctype HTML>"},
      {"no space before the name", "<!DOCTYPEhtml>", "<!DOCTYPEhtml>"},
      {"white space and comments first", " \r\n\t\f<!-- a -->\n<!---->  <!DocType html>", "<!DocType html>"},
      {"byte-order mark first", "\xEF\xBB\xBF<!DOCTYPE html>", "<!DOCTYPE html>"},
      {"abrupt comments", "<!--><!---><!-- x --!><!DOCTYPE html>", "<!DOCTYPE html>"},
      {"XML declaration first, on two lines", "<?xml version=\"1.0\"?>\r\n" + xhtml + "\n<html>", xhtml},
      {"the first > ends it, quoted or not", "<!DOCTYPE html SYSTEM \"a>b\">", "<!DOCTYPE html SYSTEM \"a>"},
      {"no doctype", "<html><body>", std::nullopt},
      {"text first", "hello <!DOCTYPE html>", std::nullopt},
      {"an element first", "<p><!DOCTYPE html>", std::nullopt},
      {"misspelt", "<!DOCTYP html>", std::nullopt},
      {"not closed within the bytes", "<!DOCTYPE html", std::nullopt},
      {"comment not closed", "<!-- <!DOCTYPE html>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.page), c.doctype) << c.name;
}

}  // namespace
}  // namespace tarvik
