// The little of HTML the passes know: where script elements open and close,
// and, for --keep-pre, the elements whose text a browser shows or takes as
// it stands. The compress and the encode pass share it, so that both find
// the same tags; a UTF-16 page is looked at through its units, each below
// 0x80 as that byte and any other as 0x80.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvik {

// ASCII case-insensitive match against a lowercase word. Setting bit 0x20
// folds letters exactly, but a "/" would also match 0x0F: a word holds one
// only as its first byte, which the caller has already checked.
inline bool MatchesWord(const std::uint8_t* bytes, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if ((bytes[i] | 0x20) != static_cast<std::uint8_t>(word[i])) return false;
  }
  return true;
}

// The word that may follow "<" when `d` does: one that opens a script or,
// inside one, closes it; or none.
inline std::string_view ScriptWord(std::uint8_t d, bool in_script) {
  return (d | 0x20) == 's' ? "script" : d == '/' && in_script ? "/script" : "";
}

// Whether `b` ends a tag name, as a browser reads one: white space (form
// feed included), "/" or ">".
inline bool EndsTagName(std::uint8_t b) {
  return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '/' || b == '>';
}

// The elements --keep-pre leaves alone, numbered from 1: pre and listing,
// whose white space a browser shows, textarea, whose text is its value, and
// plaintext, which takes the rest of the page.
inline constexpr std::string_view kRawElements[] = {"", "pre", "textarea", "listing", "plaintext"};
inline constexpr std::uint8_t kPlaintext = 4;

// Where the page is for the tags: inside a script element, and inside which
// raw element (0 for none).
struct Markup {
  bool in_script = false;
  std::uint8_t raw = 0;
};

// What the passes take at a "<" they look at.
struct TagStep {
  enum Kind : std::uint8_t {
    kOther,        // "<" and the byte after it, written as it is (an "S" as "s"); or "<" alone at the end
    kScriptOpen,   // "<script", any case
    kScriptClose,  // "</script", any case, inside a script
    kRawOpen,      // "<pre", ... (or "<<pre"), before a byte that ends the name
    kRawClose,     // "</pre", ... inside that element, the same
  };
  Kind kind;
  std::uint8_t length;  // bytes taken from the "<" on
};

// The most bytes a step looks at: "<<plaintext" and the byte after it.
inline constexpr std::size_t kLongestStep = 12;

// The UTF-16 units at `p` (`bytes` of them there, big-endian or not) as
// StepAt looks at them, up to kLongestStep into `narrow`; returns how many.
inline std::size_t NarrowUnits(const std::uint8_t* p, std::size_t bytes, bool big_endian, std::uint8_t* narrow) {
  const std::size_t n = bytes / 2 < kLongestStep ? bytes / 2 : kLongestStep;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned u = big_endian ? p[2 * i] << 8 | p[2 * i + 1] : p[2 * i + 1] << 8 | p[2 * i];
    narrow[i] = static_cast<std::uint8_t>(u < 0x80 ? u : 0x80);
  }
  return n;
}

// The step at the "<" at `p`, where `avail` bytes are: all that the step
// looks at, or all that is left of the input. Updates `markup`. The rules:
// - inside a raw element only its own end tag counts, and plaintext has
//   none; any other "<" is taken alone;
// - otherwise "<script" opens a script and, inside one, "</script" closes
//   it; else, with `keep_raw` and outside scripts, a raw element's name
//   opens it, right after the "<" or after a second "<"; else the "<" and
//   the byte after it are taken, that byte never starting a tag itself.
TagStep StepAt(const std::uint8_t* p, std::size_t avail, Markup& markup, bool keep_raw);

}  // namespace tarvik
