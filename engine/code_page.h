// Code pages the encode pass converts from and the decode pass converts to,
// and how one is picked for a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

// UTF-16 is what a page that starts with its byte-order mark is in (Windows
// Notepad's "Unicode"): the encode pass reads its units, the decode pass
// writes them, low byte first (LE) or high byte first (BE).
enum class CodePage { kGbk, kUtf8, kUtf16Le, kUtf16Be };
enum class Charset { kAuto, kGbk, kUtf8, kUtf16Le, kUtf16Be };

inline bool IsUtf16(CodePage code_page) {
  return code_page == CodePage::kUtf16Le || code_page == CodePage::kUtf16Be;
}

// UTF-16 unit for a GBK (Windows code page 936) byte of 0x80 or above and the
// byte after it; 0xFFFD when the pair is not a character. For 0x80 and 0xFF,
// characters by themselves, the second byte does not matter.
extern const std::uint16_t kCp936Table[128 * 256];  // generated from cp936.tsv
inline std::uint16_t Cp936ToUtf16(std::uint8_t lead, std::uint8_t trail) {
  return lead < 0x80 ? lead : kCp936Table[(lead - 0x80) * 256 + trail];
}

// The way back: the GBK bytes of a UTF-16 unit of 0x80 or above, as lead <<
// 8 | trail, or as the byte alone for the two single-byte characters (0x80,
// 0xFF); 0 when GBK has no such character.
extern const std::uint16_t kUtf16ToCp936[65536];  // generated from cp936.tsv
inline std::uint16_t Utf16ToCp936(std::uint16_t unit) { return unit < 0x80 ? unit : kUtf16ToCp936[unit]; }

// The code point of the UTF-8 sequence at `p`, of which `avail` bytes (at
// least one) are there, and the bytes it takes. Valid means no overlong
// form, no surrogate, nothing above U+10FFFF; a byte that starts no valid
// sequence, or one cut short, is U+FFFD, taken alone.
std::size_t NextUtf8(const std::uint8_t* p, std::size_t avail, std::uint32_t& code_point);

// The encoding an HTML encoding label names ("utf-8", "gbk", "windows-1252",
// "utf-16le", ...), the label matched in any ASCII case; empty for a label
// browsers do not know.
std::string_view EncodingForLabel(std::string_view label);

// What `--charset` takes: "auto", or a label of GBK, UTF-8, UTF-16LE or
// UTF-16BE, in any ASCII case ("utf-16" and "unicode" name UTF-16LE, as in
// the HTML standard). Nothing for any other label.
std::optional<Charset> CharsetFromLabel(std::string_view label);
// The code page a charset names; nothing for auto.
std::optional<CodePage> CodePageFor(Charset charset);
// Those labels, "auto" first, for a usage message: "auto, gbk, ...".
std::string CharsetLabelList();

// The code page to read a page in, picked from its first bytes as browsers
// pick it: by its byte-order mark, UTF-8 (EF BB BF), UTF-16LE (FF FE) or
// UTF-16BE (FE FF); else by the first meta
// element in the first kPrescanBytes that declares a known label (UTF-8 for a
// UTF-8 or UTF-16 label, GBK for any other); else, as for a page opened from
// a file, UTF-8 when the first kSniffBytes hold a multi-byte UTF-8 sequence
// and nothing that is not UTF-8, GBK when not. `more_follows` says whether
// the input goes on after data[size - 1], which decides whether a sequence
// cut there is passed over or spoils the page; bytes past kSniffBytes are not
// looked at, and mean that it does.
CodePage DetectCodePage(const std::uint8_t* data, std::size_t size, bool more_follows);

// What the page's first bytes declare: the code page of its byte-order mark;
// else the first meta element in the first kPrescanBytes that declares a
// known label, UTF-8 for a UTF-8 or UTF-16 label and GBK for any other;
// nothing when they declare nothing.
std::optional<CodePage> DeclaredCodePage(const std::uint8_t* data, std::size_t size);

// The code page of the byte-order mark the bytes start with, if any.
std::optional<CodePage> CodePageOfMark(const std::uint8_t* data, std::size_t size);

// The label the first meta element in the first kPrescanBytes declares that
// is a known one, lowercased and trimmed; empty when there is none. Exposed
// for tests.
std::string PrescanCharset(const std::uint8_t* data, std::size_t size);

inline constexpr std::size_t kPrescanBytes = 1024;
inline constexpr std::size_t kSniffBytes = 65536;

}  // namespace tarvik
