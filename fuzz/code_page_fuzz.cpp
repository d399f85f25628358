// Code-page detection over arbitrary bytes: no crash or overread (the
// sanitizers watch the prescan and the sniff), and answers that agree with a
// plain model of the rules.
#include <algorithm>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>

#include "code_page.h"
#include "fuzz_support.h"
#include "reference_models.h"

using tarvik::CodePage;

namespace {

// Whether the bytes from `at` on begin a UTF-8 sequence that only their end
// cuts short: some continuation bytes would complete it. Only the byte after
// the lead has a narrower range than 0x80 to 0xBF, so trying one value for
// all the missing bytes is enough.
bool CutShort(const fuzz::Bytes& b, std::size_t at) {
  for (unsigned fill = 0x80; fill <= 0xBF; ++fill) {
    fuzz::Bytes t(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
    std::size_t have = t.size();
    t.resize(have + 3, static_cast<char>(fill));
    std::uint32_t cp;
    if (tarvik::reference::DecodeUtf8(t, 0, cp) > have) return true;
  }
  return false;
}

// The sniff over a window: UTF-8 when it holds a valid multi-byte sequence
// and no invalid byte; a sequence cut by the window's end is ignored when
// more input follows and invalid when not.
CodePage ModelSniff(const fuzz::Bytes& window, bool more_follows) {
  bool multi = false;
  for (std::size_t i = 0; i < window.size();) {
    if (static_cast<std::uint8_t>(window[i]) < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t cp;
    if (std::size_t len = tarvik::reference::DecodeUtf8(window, i, cp)) {
      multi = true;
      i += len;
      continue;
    }
    if (more_follows && CutShort(window, i)) break;
    return CodePage::kGbk;
  }
  return multi ? CodePage::kUtf8 : CodePage::kGbk;
}

// The whole decision: what the page declares (a byte-order mark, or the
// prescan's label, whose code page DeclaredCodePage knows), else the sniff
// over kSniffBytes.
CodePage Model(const std::uint8_t* data, std::size_t size, bool more_follows) {
  std::string label = tarvik::PrescanCharset(data, size);
  std::optional<CodePage> marked;
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) marked = CodePage::kUtf8;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) marked = CodePage::kUtf16Le;
  if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) marked = CodePage::kUtf16Be;
  const bool bom = marked.has_value();
  std::optional<CodePage> declared = tarvik::DeclaredCodePage(data, size);
  FUZZ_CHECK(declared.has_value() == (bom || !label.empty()), "declared %d, byte-order mark %d, label '%s'",
             declared.has_value(), bom, label.c_str());
  if (bom) FUZZ_CHECK(declared == marked, "a byte-order mark does not declare its code page");
  if (declared) return *declared;
  std::size_t n = std::min(size, tarvik::kSniffBytes);
  return ModelSniff(fuzz::Bytes(data, data + n), more_follows || size > n);
}

const char* Name(CodePage cp) {
  return cp == CodePage::kUtf8 ? "UTF-8" : cp == CodePage::kUtf16Le ? "UTF-16LE" : cp == CodePage::kUtf16Be ? "UTF-16BE" : "GBK";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Copies of exactly the bytes given, so the sanitizer catches any overread.
  fuzz::Bytes bytes(data, data + size);
  std::string label = tarvik::PrescanCharset(fuzz::U8(bytes), bytes.size());

  for (char ch : label) FUZZ_CHECK(!(ch >= 'A' && ch <= 'Z'), "label not lowercased: %s", label.c_str());
  if (!label.empty()) {
    auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f'; };
    FUZZ_CHECK(!space(label.front()) && !space(label.back()), "label not trimmed: '%s'", label.c_str());
    FUZZ_CHECK(!tarvik::EncodingForLabel(label).empty(), "unknown label returned: '%s'", label.c_str());
  }

  for (bool more : {false, true}) {
    CodePage cp = tarvik::DetectCodePage(fuzz::U8(bytes), bytes.size(), more);
    CodePage want = Model(fuzz::U8(bytes), bytes.size(), more);
    FUZZ_CHECK(cp == want, "detected %s, model %s (label '%s', more input %d)", Name(cp), Name(want),
               label.c_str(), more);
  }

  // Only the first 1024 bytes count for the label.
  if (size > tarvik::kPrescanBytes) {
    fuzz::Bytes head(data, data + tarvik::kPrescanBytes);
    FUZZ_CHECK(tarvik::PrescanCharset(fuzz::U8(head), head.size()) == label, "bytes after 1024 changed the label");
  }
  // Deterministic, and the same whatever lies after the buffer.
  FUZZ_CHECK(tarvik::PrescanCharset(fuzz::U8(bytes), bytes.size()) == label, "second run differs");

  // The same bytes behind kSniffBytes of white space, then one more byte,
  // read from the middle of the bytes on: the window then ends inside them,
  // so the fuzzer decides what its end cuts and what lies past it, which must
  // not count. The buffer is made once: it is large and the run is hot.
  if (size > tarvik::kSniffBytes - tarvik::kPrescanBytes) return 0;
  static fuzz::Bytes padded(tarvik::kSniffBytes, ' ');
  padded.resize(tarvik::kSniffBytes);
  padded.insert(padded.end(), bytes.begin(), bytes.end());
  padded.push_back('a');
  std::size_t skip = size / 2;
  CodePage cp = tarvik::DetectCodePage(fuzz::U8(padded) + skip, padded.size() - skip, false);
  // The white space is no byte-order mark and fills the prescan's bytes, so
  // the sniff decides, over the bytes before the window's end.
  CodePage want = ModelSniff(fuzz::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(skip)), true);
  FUZZ_CHECK(cp == want, "window ending %zu bytes in: detected %s, model %s", skip, Name(cp), Name(want));
  return 0;
}
