#include "doctype.h"

#include <cstring>

namespace tarvik {

namespace {

bool IsSpace(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }

// Where the comment opened by the "<!--" at `p` ends (the byte after it), or
// null when it does not end before `end`. Like a browser: "<!-->" and
// "<!--->" are whole comments, and "--!>" ends one as "-->" does.
const std::uint8_t* CommentEnd(const std::uint8_t* p, const std::uint8_t* end) {
  p += 4;
  if (end - p >= 1 && p[0] == '>') return p + 1;
  if (end - p >= 2 && p[0] == '-' && p[1] == '>') return p + 2;
  for (; end - p >= 3; ++p) {
    if (p[0] != '-' || p[1] != '-') continue;
    if (p[2] == '>') return p + 3;
    if (end - p >= 4 && p[2] == '!' && p[3] == '>') return p + 4;
  }
  return nullptr;
}

// Whether the bytes at `p` (at least kDoctypeOpenBytes of them) open a
// doctype: "<!DOCTYPE" in any case.
constexpr std::size_t kDoctypeOpenBytes = 9;

bool OpensDoctype(const std::uint8_t* p) {
  static constexpr char kWord[] = "doctype";
  if (p[0] != '<' || p[1] != '!') return false;
  for (std::size_t i = 0; i < 7; ++i) {
    std::uint8_t b = p[2 + i];
    if ((b >= 'A' && b <= 'Z' ? b | 0x20 : b) != static_cast<std::uint8_t>(kWord[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> LeadingDoctype(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* p = data;
  const std::uint8_t* end = data + size;
  if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  for (;;) {
    while (p < end && IsSpace(*p)) ++p;
    if (end - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
      p = CommentEnd(p, end);
    } else if (end - p >= 2 && p[0] == '<' && p[1] == '?') {
      p = static_cast<const std::uint8_t*>(std::memchr(p, '>', static_cast<std::size_t>(end - p)));
      if (p != nullptr) ++p;
    } else {
      break;
    }
    if (p == nullptr) return std::nullopt;
  }
  if (static_cast<std::size_t>(end - p) < kDoctypeOpenBytes || !OpensDoctype(p)) return std::nullopt;
  // A browser ends a doctype at its first ">", even inside quotes.
  const auto* close = static_cast<const std::uint8_t*>(std::memchr(p, '>', static_cast<std::size_t>(end - p)));
  if (close == nullptr) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(close + 1 - p));
}

}  // namespace tarvik
