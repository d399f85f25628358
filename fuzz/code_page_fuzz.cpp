// Code-page detection over arbitrary bytes: no crash or overread (the
// sanitizers watch the prescan), and answers that agree with each other.
#include <cstring>
#include <string>
#include <string_view>

#include "code_page.h"
#include "fuzz_support.h"

using tarvik::CodePage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Copies of exactly the bytes given, so the sanitizer catches any overread.
  fuzz::Bytes bytes(data, data + size);
  std::string label = tarvik::PrescanCharset(bytes.data(), bytes.size());
  CodePage cp = tarvik::DetectCodePage(bytes.data(), bytes.size());

  for (char ch : label) FUZZ_CHECK(!(ch >= 'A' && ch <= 'Z'), "label not lowercased: %s", label.c_str());
  std::string_view encoding = tarvik::EncodingForLabel(label);
  if (!label.empty()) {
    auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f'; };
    FUZZ_CHECK(!space(label.front()) && !space(label.back()), "label not trimmed: '%s'", label.c_str());
    FUZZ_CHECK(!encoding.empty(), "unknown label returned: '%s'", label.c_str());
  }

  // A UTF-16 label means UTF-8: a meta element cannot truly declare UTF-16
  // (the page's bytes were readable as ASCII).
  bool bom = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0;
  bool utf8 = encoding == "utf-8" || encoding == "utf-16be" || encoding == "utf-16le";
  FUZZ_CHECK((cp == CodePage::kUtf8) == (bom || utf8), "detected %s for label '%s'",
             cp == CodePage::kUtf8 ? "UTF-8" : "GBK", label.c_str());

  // Only the first 1024 bytes count.
  if (size > tarvik::kPrescanBytes) {
    fuzz::Bytes head(data, data + tarvik::kPrescanBytes);
    FUZZ_CHECK(tarvik::PrescanCharset(head.data(), head.size()) == label, "bytes after 1024 changed the label");
  }
  // Deterministic, and the same whatever lies after the buffer.
  FUZZ_CHECK(tarvik::PrescanCharset(bytes.data(), bytes.size()) == label, "second run differs");
  return 0;
}
