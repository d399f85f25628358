#include <gtest/gtest.h>

#include <string>

#include "reference_models.h"
#include "test_util.h"

namespace tarvik {
namespace {

using test::Compress;

struct Case {
  const char* name;
  std::string input;
  std::string output;
};

TEST(CompressPassTest, Table) {
  const Case cases[] = {
      {"runs collapse, leading dropped, trailing kept", "  <p>a  b</p>  ", "<p>a b</p> "},
      {"line breaks outside scripts are spaces", "a\r\n\r\nb\n\tc", "a b c"},
      {"script keeps CR runs",
       "<SCRIPT>\r\nx=1;\r\n  y=2;\r\n</SCRIPT>", "<script>\rx=1;\ry=2;\r</script>"},
      {"script keeps LF-only runs as LF", "<SCRIPT>\nx=1 // note\n  y=2\n</SCRIPT>",
       "<script>\nx=1 // note\ny=2\n</script>"},
      {"script run of spaces and tabs is a space", "<script>a \t b</script>", "<script>a b</script>"},
      {"script run with CR and LF is CR", "<script>a\n\r\nb</script>", "<script>a\rb</script>"},
      {"after the script line breaks are spaces again", "<script>a</script>\n\nb", "<script>a</script> b"},
      {"s tags lowercase the s", "<STRONG><Span><style>", "<sTRONG><span><style>"},
      {"other tags untouched", "<DIV></DIV>", "<DIV></DIV>"},
      {"closing script outside a script is kept", "</SCRIPT>", "</SCRIPT>"},
      {"prefix match sets the flag", "<scripting>\n</scripting>", "<scripting>\n</scripting>"},
      {"empty", "", ""},
      {"only white space", " \r\n\t ", ""},
      {"short tail after <s", "<sab", "<sab"},
      {"short tail after <s with spaces", "<s  x", "<s x"},
      {"ends with <", "a<", "a<"},
      {"byte after < is raw, the next space starts a run", "a<  b", "a<  b"},
      {"<< is not looked into", "<<script>\nx", "<<script> x"},
      {"<s then a tag", "<s<script>\na", "<s<script>\na"},
      {"pre collapses too", "<pre>a   b</pre>", "<pre>a b</pre>"},
      {"double-byte text passes", "\xCD\xF8 \xD2\xB3", "\xCD\xF8 \xD2\xB3"},
      {"</ in a script that is not the end", "<script>a</b>\n</SCRIPT>", "<script>a</b>\n</script>"},
      {"</ at the very end of a script", "<script>x</", "<script>x</"},
      {"<script inside a script keeps it open", "<script>a<SCRIPT>\n\nb</Script>\n",
       "<script>a<script>\nb</script> "},
      {"the byte after < is taken even when it is <", "<script>a<</script>\n", "<script>a<</script>\n"},
      {"<s cut short by the end", "<Scrip", "<scrip"},
      {"</ cut short by the end inside a script", "<script></SCRIP", "<script></SCRIP"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compress(c.input), c.output) << c.name;
}

// Bulk copying must not skip decisions that fall near a buffer refill.
TEST(CompressPassTest, DecisionsAtBufferBoundaries) {
  for (std::size_t pad : {131066u, 131067u, 131068u, 131071u, 131072u}) {
    std::string input(pad, 'x');
    input += "<SCRIPT>\n\n y</SCRIPT>  z";
    std::string expected(pad, 'x');
    expected += "<script>\ny</script> z";
    EXPECT_EQ(Compress(input), expected) << "pad " << pad;
  }
}

// Outside scripts long stretches are handled in blocks; a run or a tag may
// fall anywhere in a block, or across two.
TEST(CompressPassTest, RunsAndTagsAtEveryBlockOffset) {
  for (std::size_t off = 0; off < 140; ++off) {
    std::string a(off + 1, 'a'), b(70, 'b');
    std::string input = a + "  \t\r\n  " + b + "\t<P>\n\n<s" + b + " x\r\n";
    std::string expected = a + " " + b + " <P> <s" + b + " x ";
    EXPECT_EQ(Compress(input), expected) << "offset " << off;
  }
}

TEST(CompressPassTest, ScriptRunsAtEveryBlockOffset) {
  for (std::size_t off = 0; off < 140; ++off) {
    std::string a(off + 1, 'a'), b(70, 'b');
    std::string input = "<script>" + a + " \t\n\n " + b + "\r\n\t<b<\t " + b + "  " + b + "</SCRIPT>\n\n" + b;
    std::string expected = "<script>" + a + "\n" + b + "\r<b<\t " + b + " " + b + "</script> " + b;
    EXPECT_EQ(Compress(input), expected) << "offset " << off;
  }
}

TEST(CompressPassTest, NeverLongerAndIdempotent) {
  const std::string inputs[] = {
      "  <html>\r\n <SCRIPT>\r\n var a = 1;\n\n</SCRIPT>\t\t<p> x </p>\r\n",
      "<s<s<scr<script>\r\n</scri</script> ",
  };
  for (const std::string& in : inputs) {
    std::string once = Compress(in);
    EXPECT_LE(once.size(), in.size());
    EXPECT_EQ(Compress(once), once);
  }
}

// Pages long enough for the vector blocks, with runs, tags and scripts at
// every offset of a block and across blocks, against the plain model (and,
// through Compress, every vector level against the widest).
TEST(CompressPassTest, RandomPagesMatchTheModel) {
  for (unsigned seed = 0; seed < 24; ++seed) {
    const std::string page = test::RandomPage(seed, 200 + seed * 397);
    EXPECT_EQ(Compress(page), reference::Compress(page)) << "seed " << seed;
  }
}

}  // namespace
}  // namespace tarvik
