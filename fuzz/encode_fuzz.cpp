// The encode pass in one code page (FUZZ_CODE_PAGE), over inputs delivered in
// arbitrary reads (in text mode, UTF-16 in binary), at every vector level
// the machine has, with --keep-pre when bit 0x40 of the first byte is set.
// Checks the output is one line of printable ASCII in the encrypted page
// format, equals the reference model byte for byte, and that a second pass
// over it (the next encryption level) spells it out exactly. The decode pass
// takes both back: the second pass to the first byte for byte, the first to
// the input, with line-break runs as LF and tab runs as a space (inside
// --keep-pre's elements each as it is), whenever the input is well formed in
// the code page.
#include <string>

#include "decode_pass.h"
#include "fuzz_support.h"
#include "passes.h"
#include "reference_models.h"
#include "vector_level.h"

using tarvik::ByteSink;
using tarvik::ByteSource;
using tarvik::CodePage;
namespace reference = tarvik::reference;

namespace {

constexpr CodePage kCodePage = CodePage::FUZZ_CODE_PAGE;
constexpr std::size_t kPrefix = sizeof tarvik::kEncodePrefix - 1;
constexpr std::size_t kSuffix = sizeof tarvik::kEncodeSuffix - 1;

const reference::Cp936& Table() {
  static const reference::Cp936 table(TARVIK_CP936_TSV);
  return table;
}

std::string Encode(const fuzz::Bytes& data, const std::vector<std::size_t>& chunks, CodePage cp, bool keep_pre,
                   tarvik::VectorLevel level = tarvik::MachineVectorLevel()) {
  const auto mode = tarvik::IsUtf16(cp) ? ByteSource::Mode::kBinaryRead : ByteSource::Mode::kTextMustExist;
  return fuzz::RunPass(data, chunks, mode, ByteSink::Mode::kTextTruncate, [&](ByteSource& in, ByteSink& sink) {
    tarvik::EncodePassAt(in, sink, cp, level, keep_pre);
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Table();  // read the data file once, before the first input
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Chunked input = fuzz::SplitInput(data, size);
  const bool keep_pre = size > 0 && (data[0] & 0x40) != 0;
  std::string out = Encode(input.data, input.chunks, kCodePage, keep_pre);

  for (unsigned char ch : out) FUZZ_CHECK(ch >= 0x20 && ch < 0x7F, "byte 0x%02x in the output", ch);
  FUZZ_CHECK(out.size() >= kPrefix + kSuffix && out.compare(0, kPrefix, tarvik::kEncodePrefix) == 0 &&
                 out.compare(out.size() - kSuffix, kSuffix, tarvik::kEncodeSuffix) == 0,
             "not framed as a script: %s", out.substr(0, 80).c_str());

  std::string expected = reference::Encode(input.data, kCodePage, Table(), keep_pre);
  FUZZ_CHECK(out == expected, "input %s\n  %s", fuzz::Show(input.data).c_str(), fuzz::Diff(out, expected).c_str());
  // Every narrower vector level writes the same bytes.
  for (int l = 0; l < static_cast<int>(tarvik::MachineVectorLevel()); ++l) {
    const auto level = static_cast<tarvik::VectorLevel>(l);
    std::string at = Encode(input.data, input.chunks, kCodePage, keep_pre, level);
    FUZZ_CHECK(at == expected, "at %s, input %s\n  %s", tarvik::VectorLevelName(level),
               fuzz::Show(input.data).c_str(), fuzz::Diff(at, expected).c_str());
  }

  // Decrypting gives the page back, in its own code page.
  std::int64_t verdict;
  const tarvik::DecodeForm text{kCodePage, tarvik::LineBreaks::kLf};
  fuzz::Bytes back = fuzz::RunDecode(out, {out.size()}, text, verdict);
  FUZZ_CHECK(verdict == -1, "the decode pass refuses the output at %lld", static_cast<long long>(verdict));
  if (reference::WellFormed(input.data, kCodePage, Table())) {
    fuzz::Bytes original = reference::RoundTrip(input.data, kCodePage, false, keep_pre);
    FUZZ_CHECK(back == original, "input %s\n  decrypted: %s", fuzz::Show(input.data).c_str(),
               fuzz::Diff(back, original).c_str());
  }

  // The next level reads this output, as ASCII whatever the page was:
  // exactly three bytes per byte, and peeling it gives this output back.
  std::string again = Encode(out, {out.size()}, tarvik::IsUtf16(kCodePage) ? CodePage::kUtf8 : kCodePage, false);
  FUZZ_CHECK(again.size() == 3 * out.size() + kPrefix + kSuffix, "second pass wrote %zu bytes for %zu", again.size(),
             out.size());
  fuzz::Bytes inner = fuzz::RunDecode(again, {again.size()}, tarvik::kInnerLayer, verdict);
  FUZZ_CHECK(verdict == -1 && inner == out, "peeling the second pass does not give the first: %s",
             fuzz::Diff(inner, out).c_str());
  return 0;
}
