// Plain reference models of the passes, written for clarity over whole
// buffers, for the engine's streaming passes to be held against. Shared by
// the unit tests and the fuzz targets; nothing here uses a test framework.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"

namespace tarvik::reference {

// Pages are byte strings.
using Bytes = std::string;

// HTML's white space as the compress pass knows it.
bool IsWhite(std::uint8_t b);

// What a text-mode source delivers: CR LF as LF, nothing from 0x1A on.
Bytes TextModeView(std::string_view raw);

// The compress pass; with `keep_pre`, leaving the text of pre, textarea,
// listing and plaintext elements as it stands. A page that starts with a
// UTF-16 byte-order mark is compressed in its units.
Bytes Compress(std::string_view in, bool keep_pre = false);

// Which bytes of `page` lie inside those elements, as compress walks its
// tags: from after the element's name up to its end tag's "<".
std::vector<bool> RawText(std::string_view page);

// A UTF-16 page's bytes from `from` on as units in the byte order, and
// back; an odd byte at the end has no unit.
std::u16string Units(std::string_view bytes, std::size_t from, bool big_endian);
Bytes UnitBytes(std::u16string_view units, bool big_endian);

// Code page 936 as the data file lists it, read independently of the
// engine's generated table. 0 marks a pair that does not convert.
struct Cp936 {
  explicit Cp936(const char* tsv_path);  // aborts when the file is unreadable
  std::uint16_t single[256] = {};        // 0x80 and 0xFF
  std::vector<std::uint16_t> pairs = std::vector<std::uint16_t>(65536, 0);
};

// A valid UTF-8 sequence at `at`: its code point and length; length 0 when
// none starts there (no overlong forms, surrogates or values past U+10FFFF).
std::size_t DecodeUtf8(std::string_view b, std::size_t at, std::uint32_t& cp);

// The whole output of one encode pass over `raw`, the bytes as stored (read
// as text, or as units in UTF-16).
Bytes Encode(std::string_view raw, CodePage code_page, const Cp936& table, bool keep_pre = false);

// Whether every character of the page is a character of the code page: GBK
// pairs and single bytes the table lists, valid UTF-8, or UTF-16 units of
// even length with every surrogate paired (GBK and UTF-8 in the text-mode
// view). Such a page survives encryption and decryption unchanged but for
// its white space.
bool WellFormed(std::string_view raw, CodePage code_page, const Cp936& table);

// What decrypting the encryption of a well-formed page gives back, in the
// page's own code page: the text-mode view (UTF-16: the units), the
// byte-order mark dropped (UTF-16: written again), every run of line breaks
// as one LF (CR LF with `crlf`), every run of tabs as one space; with
// `keep_pre`, inside the elements it keeps, each line break as one and each
// tab as it is.
Bytes RoundTrip(std::string_view raw, CodePage code_page, bool crlf, bool keep_pre = false);

}  // namespace tarvik::reference
