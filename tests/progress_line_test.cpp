// The command line's progress line, fitted to the terminal's width.
#include "progress_line.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace tarvik::cli {
namespace {

// A narrow terminal drops whole fields, the highest rank first, and keeps
// the rest in their order; no number is ever cut.
TEST(ProgressLineTest, NarrowTerminalsDropWholeFieldsLeastImportantFirst) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const text::ProgressFields site = {
      {"files 1234/12000", 0}, {"1234.5/22716.3 MB", 2}, {"512.3 MB/s", 3}, {"1:02:03 left", 1}};
  // "剩余 0:02" takes 9 cells, though 11 bytes.
  const text::ProgressFields page = {{" 37%", 0}, {"512.3 MB/s", 2}, {"\u5269\u4f59 0:02", 1}};
  const struct {
    const text::ProgressFields& fields;
    int columns;
    std::string line;
  } cases[] = {
      {site, 200, "files 1234/12000  1234.5/22716.3 MB  512.3 MB/s  1:02:03 left"},
      {site, 61, "files 1234/12000  1234.5/22716.3 MB  512.3 MB/s  1:02:03 left"},  // exactly
      {site, 60, "files 1234/12000  1234.5/22716.3 MB  1:02:03 left"},
      {site, 49, "files 1234/12000  1234.5/22716.3 MB  1:02:03 left"},
      {site, 48, "files 1234/12000  1:02:03 left"},
      {site, 39, "files 1234/12000  1:02:03 left"},
      {site, 29, "files 1234/12000"},
      {site, 15, ""},
      {page, 27, " 37%  512.3 MB/s  \u5269\u4f59 0:02"},
      {page, 26, " 37%  \u5269\u4f59 0:02"},
      {page, 15, " 37%  \u5269\u4f59 0:02"},
      {page, 14, " 37%"},
      {page, 0, ""},
      {{}, 80, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FittedLine(c.fields, c.columns), c.line) << c.columns;
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
}  // namespace tarvik::cli
