// Code pages the encode pass converts from, and how one is picked for a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvik {

enum class CodePage { kGbk, kUtf8 };
enum class Charset { kAuto, kGbk, kUtf8 };

// UTF-16 unit for a GBK (Windows code page 936) byte of 0x80 or above and the
// byte after it; 0xFFFD when the pair is not a character. For 0x80 and 0xFF,
// characters by themselves, the second byte does not matter.
extern const std::uint16_t kCp936Table[128 * 256];  // generated from cp936.tsv
inline std::uint16_t Cp936ToUtf16(std::uint8_t lead, std::uint8_t trail) {
  return lead < 0x80 ? lead : kCp936Table[(lead - 0x80) * 256 + trail];
}

// UTF-8 when the bytes start with a UTF-8 byte-order mark or their first 1024
// bytes declare UTF-8 in a meta element (the HTML encoding prescan); GBK
// otherwise.
CodePage DetectCodePage(const std::uint8_t* data, std::size_t size);

// The encoding label a meta element in the first 1024 bytes declares,
// lowercased and trimmed; empty when there is none. Exposed for tests.
std::string PrescanCharset(const std::uint8_t* data, std::size_t size);

inline constexpr std::size_t kPrescanBytes = 1024;

}  // namespace tarvik
