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

// The compress pass.
Bytes Compress(std::string_view in);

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

// The whole output of one encode pass over `raw`, the bytes as stored.
Bytes Encode(std::string_view raw, CodePage code_page, const Cp936& table);

// Whether every character of the text-mode view of `raw` is a character of
// the code page: GBK pairs and single bytes the table lists, or valid UTF-8.
// Such a page survives encryption and decryption unchanged but for its
// white space.
bool WellFormed(std::string_view raw, CodePage code_page, const Cp936& table);

// What decrypting the encryption of a well-formed page gives back, in the
// page's own code page: the text-mode view, a UTF-8 byte-order mark
// dropped, every run of line breaks as one LF (CR LF with `crlf`), every run
// of tabs as one space.
Bytes RoundTrip(std::string_view raw, CodePage code_page, bool crlf);

}  // namespace tarvik::reference
