// Code-page detection over arbitrary bytes: no crash or overread (the
// sanitizers watch the prescan), and answers that agree with each other.
#include <cstring>
#include <string>

#include "code_page.h"
#include "fuzz_support.h"

using tarvik::CodePage;

namespace {

bool DeclaresUtf8(const std::string& label) {
  // The labels that name UTF-8, and UTF-16 ones, which a meta element cannot
  // truly declare (the page's bytes were readable as ASCII) and so mean UTF-8.
  static const char* const kLabels[] = {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8",
                                        "utf8", "x-unicode20utf8", "csunicode", "iso-10646-ucs-2",
                                        "ucs-2", "unicode", "unicodefeff", "unicodefffe",
                                        "utf-16", "utf-16be", "utf-16le"};
  for (const char* l : kLabels)
    if (label == l) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Copies of exactly the bytes given, so the sanitizer catches any overread.
  fuzz::Bytes bytes(data, data + size);
  std::string label = tarvik::PrescanCharset(bytes.data(), bytes.size());
  CodePage cp = tarvik::DetectCodePage(bytes.data(), bytes.size());

  for (char ch : label) FUZZ_CHECK(!(ch >= 'A' && ch <= 'Z'), "label not lowercased: %s", label.c_str());
  if (!label.empty()) {
    auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f'; };
    FUZZ_CHECK(!space(label.front()) && !space(label.back()), "label not trimmed: '%s'", label.c_str());
  }

  bool bom = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0;
  FUZZ_CHECK((cp == CodePage::kUtf8) == (bom || DeclaresUtf8(label)), "detected %s for label '%s'",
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
