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

// --keep-pre: the text of pre, textarea, listing and plaintext stays as it
// stands, from the element's name to its own end tag.
TEST(CompressPassTest, KeepPre) {
  const Case cases[] = {
      {"pre keeps its white space", "<p>a  b</p>\n<pre>\n  x\t y\r\n\n</pre>  <p>c  d",
       "<p>a b</p> <pre>\n  x\t y\r\n\n</pre> <p>c d"},
      {"names in any case, the start tag as it stands", "<PRE class=\"x\"  id=y>a  b</Pre >  c",
       "<PRE class=\"x\"  id=y>a  b</Pre > c"},
      {"textarea and listing", "<textarea\nrows=2> a  b </textarea><listing>\t\tx</LISTING>\t",
       "<textarea\nrows=2> a  b </textarea><listing>\t\tx</LISTING> "},
      {"plaintext has no end", "<plaintext>a  b</plaintext>  c\n\n", "<plaintext>a  b</plaintext>  c\n\n"},
      {"the name must end there", "<prefix>a  b</prefix> <pres>c  d", "<prefix>a b</prefix> <pres>c d"},
      {"a name at the very end opens nothing", "a  <pre", "a <pre"},
      {"only its own end tag ends it", "<pre>a  </textarea>  </pre2>  </pre>  b",
       "<pre>a  </textarea>  </pre2>  </pre> b"},
      {"an end tag cut by the end", "<pre>a  </pre", "<pre>a  </pre"},
      {"tags inside stay as they are", "<pre><SCRIPT>a\n\n b</SCRIPT>  <b>x</b></pre>\n\nc",
       "<pre><SCRIPT>a\n\n b</SCRIPT>  <b>x</b></pre> c"},
      {"not inside a script", "<script>s = \"<pre>  a\";\n\n</script>  b", "<script>s = \"<pre> a\";\n</script> b"},
      {"after a second <", "a<<pre>  b</pre>  c", "a<<pre>  b</pre> c"},
      {"<S still lowercased outside", "<S>  <pre>  </pre>", "<s> <pre>  </pre>"},
      {"leading white space still goes", "  \n<pre> x</pre>", "<pre> x</pre>"},
      {"form feed ends a name", "<pre\f>  a</pre\f>  b", "<pre\f>  a</pre\f> b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compress(c.input, true), c.output) << c.name;
  // Without the option, pre collapses as ever.
  EXPECT_EQ(Compress("<pre>a  b</pre>", false), "<pre>a b</pre>");
}

// A page that opens with a UTF-16 mark is compressed in its units, in its
// own byte order, the mark kept; bytes 0x20, 0x09, 0x0A and 0x0D inside
// units such as U+4E20 and U+0A0D are no white space.
TEST(CompressPassTest, Utf16Units) {
  struct Utf16Case {
    const char* name;
    std::u16string input;
    std::u16string output;
  };
  const Utf16Case cases[] = {
      {"runs collapse, leading white space goes", u"  <p>a  \r\n b</p>  ", u"<p>a b</p> "},
      {"units holding white-space bytes pass", u"\u4E20\u0A0D\u2009\u0920 \u200A", u"\u4E20\u0A0D\u2009\u0920 \u200A"},
      {"scripts keep line breaks", u"<SCRIPT>a\r\n\r\n b\n</Script>\n\nc", u"<script>a\rb\n</script> c"},
      {"<S lowercased, not a unit that merely ends in S", u"<S><\u0153x", u"<s><\u0153x"},
      {"a tag's letters must be ASCII units", u"<\u0173cript>\n\nx", u"<\u0173cript> x"},
      {"Chinese text", u"\u7F51\u9875  \u4E1A\t\u4E20", u"\u7F51\u9875 \u4E1A \u4E20"},
      {"surrogates pass", u"\U0001F600  x", u"\U0001F600 x"},
      {"ends with <", u"a<", u"a<"},
  };
  for (bool big : {false, true}) {
    for (const Utf16Case& c : cases) {
      EXPECT_EQ(Compress(test::Utf16(c.input, big)), test::Utf16(c.output, big)) << c.name << (big ? " BE" : " LE");
    }
    // An odd last byte passes, after the run before it.
    EXPECT_EQ(Compress(test::Utf16(u"a  ", big) + "\x4E"), test::Utf16(u"a ", big) + "\x4E");
    // The mark alone, and a mark with only white space, stay a mark.
    EXPECT_EQ(Compress(test::Utf16(u"", big)), test::Utf16(u"", big));
    EXPECT_EQ(Compress(test::Utf16(u" \r\n", big)), test::Utf16(u"", big));
    // --keep-pre works on units too.
    EXPECT_EQ(Compress(test::Utf16(u"<pre> \u4E20 \r\n</PRE>  x", big), true),
              test::Utf16(u"<pre> \u4E20 \r\n</PRE> x", big));
  }
  // Without a mark the bytes are bytes: 0x20 in U+4E20 collapses.
  EXPECT_EQ(Compress(std::string("a") + test::Utf16(u"\u4E20\u2020", false, false)), "a N ");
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
  // With --keep-pre each stretch is peeked ahead: tags at every offset
  // around a refill and around a stretch's end.
  for (std::size_t pad = 4070; pad < 4110; ++pad) {
    for (std::size_t far : {0u, 131072u - 4096u}) {
      std::string input(pad + far, 'x');
      input += "  <plaintext\t  a  </plaintext>";
      std::string expected(pad + far, 'x');
      expected += " <plaintext\t  a  </plaintext>";
      EXPECT_EQ(Compress(input, true), expected) << "pad " << pad + far;
    }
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
    EXPECT_EQ(Compress(page, true), reference::Compress(page, true)) << "seed " << seed << ", keeping pre";
  }
}

// The same pages as UTF-16 units, a byte of the page each, so that tags and
// runs fall at every offset and across the pass's stretches.
TEST(CompressPassTest, RandomUtf16PagesMatchTheModel) {
  for (unsigned seed = 0; seed < 8; ++seed) {
    const std::string bytes = test::RandomPage(seed, 200 + seed * 1597);
    std::u16string units;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      units.push_back(static_cast<char16_t>(b < 0x80 ? b : 0x4E00 + b));
    }
    for (bool big : {false, true}) {
      const std::string page = test::Utf16(units, big) + (seed % 2 ? "x" : "");
      EXPECT_EQ(Compress(page), reference::Compress(page)) << "seed " << seed;
      EXPECT_EQ(Compress(page, true), reference::Compress(page, true)) << "seed " << seed << ", keeping pre";
    }
  }
}

}  // namespace
}  // namespace tarvik
