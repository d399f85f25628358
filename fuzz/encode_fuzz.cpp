// The encode pass in one code page (FUZZ_CODE_PAGE), over inputs delivered in
// arbitrary reads. Checks the output is one line of printable ASCII in the
// encrypted page format, equals the reference model byte for byte, and that a
// second pass over it (the next encryption level) spells it out exactly.
// For UTF-8, also the round trip a browser makes: unescape() of the body gives
// back a well-formed input with line-break runs as CR and tab runs as space.
#include <string>

#include "fuzz_support.h"
#include "passes.h"

using tarvik::ByteSink;
using tarvik::ByteSource;
using tarvik::CodePage;

namespace {

constexpr CodePage kCodePage = CodePage::FUZZ_CODE_PAGE;
constexpr std::size_t kPrefix = sizeof tarvik::kEncodePrefix - 1;
constexpr std::size_t kSuffix = sizeof tarvik::kEncodeSuffix - 1;

const fuzz::Cp936Model& Table() {
  static const fuzz::Cp936Model table(TARVIK_CP936_TSV);
  return table;
}

std::string Encode(const fuzz::Bytes& data, const std::vector<std::size_t>& chunks, CodePage cp) {
  fuzz::Bytes out = fuzz::RunPass(data, chunks, ByteSource::Mode::kTextMustExist, ByteSink::Mode::kTextTruncate,
                                  [cp](ByteSource& in, ByteSink& sink) { tarvik::EncodePass(in, sink, cp); });
  return std::string(out.begin(), out.end());
}

// The input as the browser should see it again: text mode applied, the
// byte-order mark gone, line-break runs as one CR and tab runs as one space.
std::u16string Normalised(const fuzz::Bytes& raw, bool& well_formed) {
  fuzz::Bytes in = fuzz::TextModeView(raw);
  std::u16string s;
  std::size_t i = 0;
  if (in.size() >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) i = 3;
  well_formed = true;
  while (i < in.size()) {
    std::uint8_t c = in[i];
    if (c == '\r' || c == '\n') {
      while (i < in.size() && (in[i] == '\r' || in[i] == '\n')) ++i;
      s += u'\r';
    } else if (c == '\t') {
      while (i < in.size() && in[i] == '\t') ++i;
      s += u' ';
    } else if (c < 0x80) {
      s += static_cast<char16_t>(c);
      ++i;
    } else {
      std::uint32_t cp;
      std::size_t len = fuzz::DecodeUtf8(in, i, cp);
      if (len == 0) {
        well_formed = false;
        return s;
      }
      if (cp > 0xFFFF) {
        s += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        s += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        s += static_cast<char16_t>(cp);
      }
      i += len;
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Table();  // read the data file once, before the first input
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Chunked input = fuzz::SplitInput(data, size);
  std::string out = Encode(input.data, input.chunks, kCodePage);

  for (unsigned char ch : out) FUZZ_CHECK(ch >= 0x20 && ch < 0x7F, "byte 0x%02x in the output", ch);
  FUZZ_CHECK(out.size() >= kPrefix + kSuffix && out.compare(0, kPrefix, tarvik::kEncodePrefix) == 0 &&
                 out.compare(out.size() - kSuffix, kSuffix, tarvik::kEncodeSuffix) == 0,
             "not framed as a script: %s", out.substr(0, 80).c_str());

  std::string expected = fuzz::ModelEncode(input.data, kCodePage, Table());
  FUZZ_CHECK(out == expected, "input %s\n  %s", fuzz::Show(input.data).c_str(),
             fuzz::Diff(fuzz::Bytes(out.begin(), out.end()), fuzz::Bytes(expected.begin(), expected.end())).c_str());

  std::u16string units;
  std::string body = out.substr(kPrefix, out.size() - kPrefix - kSuffix);
  FUZZ_CHECK(fuzz::Unescape(body, units), "body is not a run of escapes: %s", body.c_str());
  if (kCodePage == CodePage::kUtf8) {
    bool well_formed;
    std::u16string original = Normalised(input.data, well_formed);
    if (well_formed) FUZZ_CHECK(units == original, "unescape() does not give the input back: %s", body.c_str());
  }

  // The next level reads this output: exactly three bytes per byte, and its
  // own body unescapes to this output.
  fuzz::Bytes again_in(out.begin(), out.end());
  std::string again = Encode(again_in, {again_in.size()}, kCodePage);
  FUZZ_CHECK(again.size() == 3 * out.size() + kPrefix + kSuffix, "second pass wrote %zu bytes for %zu", again.size(),
             out.size());
  std::string again_body = again.substr(kPrefix, again.size() - kPrefix - kSuffix);
  FUZZ_CHECK(fuzz::Unescape(again_body, units) && units == std::u16string(out.begin(), out.end()),
             "second pass does not spell out the first");
  return 0;
}
