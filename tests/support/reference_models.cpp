#include "reference_models.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvik::reference {

namespace {

bool MatchesNoCase(std::string_view b, std::size_t at, const char* word) {
  std::size_t n = std::strlen(word);
  if (at + n > b.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = b[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != word[i]) return false;
  }
  return true;
}

std::uint8_t At(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

void AppendHex2(Bytes& s, unsigned b) {
  static const char kHex[] = "0123456789abcdef";
  s += kHex[(b >> 4) & 15];
  s += kHex[b & 15];
}

void AppendUnit(Bytes& s, std::uint16_t u) {
  s += "%u";
  AppendHex2(s, u >> 8);
  AppendHex2(s, u & 0xFF);
}

bool IsTrail(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

bool HasBom(std::string_view in) { return in.size() >= 3 && in.substr(0, 3) == "\xEF\xBB\xBF"; }

}  // namespace

bool IsWhite(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

Bytes TextModeView(std::string_view raw) {
  Bytes out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == 0x1A) break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out.push_back(raw[i]);
  }
  return out;
}

Bytes Compress(std::string_view in) {
  Bytes out;
  std::size_t i = 0, n = in.size();
  while (i < n && IsWhite(At(in, i))) ++i;
  bool in_script = false;
  while (i < n) {
    char c = in[i];
    if (IsWhite(At(in, i))) {
      bool cr = false, lf = false;
      for (; i < n && IsWhite(At(in, i)); ++i) {
        cr |= in[i] == '\r';
        lf |= in[i] == '\n';
      }
      out.push_back(in_script && cr ? '\r' : in_script && lf ? '\n' : ' ');
    } else if (c == '<') {
      out.push_back('<');
      if (++i == n) break;
      char d = in[i];
      if (d == 's' || d == 'S') {
        if (MatchesNoCase(in, i + 1, "cript")) {
          out += "script";
          in_script = true;
          i += 6;
        } else {
          out.push_back('s');
          i += 1;
        }
      } else if (d == '/' && in_script && MatchesNoCase(in, i + 1, "script")) {
        out += "/script";
        in_script = false;
        i += 7;
      } else {
        out.push_back(d);
        i += 1;
      }
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

Cp936::Cp936(const char* tsv_path) {
  std::FILE* f = std::fopen(tsv_path, "r");
  if (f == nullptr) {
    std::perror(tsv_path);
    std::abort();
  }
  unsigned from, to;
  int lines = 0;
  while (std::fscanf(f, "%x %x", &from, &to) == 2) {
    if (from < 0x100) {
      single[from] = static_cast<std::uint16_t>(to);
    } else {
      pairs[from] = static_cast<std::uint16_t>(to);
    }
    ++lines;
  }
  std::fclose(f);
  if (lines < 20000) {
    std::fprintf(stderr, "%s: table too short\n", tsv_path);
    std::abort();
  }
}

std::size_t DecodeUtf8(std::string_view b, std::size_t at, std::uint32_t& cp) {
  std::uint8_t lead = At(b, at);
  std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || lead >= 0xF8 || at + len > b.size()) return 0;
  cp = lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((At(b, at + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (At(b, at + k) & 0x3F);
  }
  static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

Bytes Encode(std::string_view raw, CodePage code_page, const Cp936& table) {
  Bytes in = TextModeView(raw);
  Bytes s = "<script>document.write(unescape(\"";
  std::size_t i = 0, n = in.size();
  if (code_page == CodePage::kUtf8 && HasBom(in)) i = 3;
  while (i < n) {
    std::uint8_t c = At(in, i);
    if (c == '\r' || c == '\n') {
      while (i < n && (in[i] == '\r' || in[i] == '\n')) ++i;
      s += "%0d";
    } else if (c == '\t') {
      while (i < n && in[i] == '\t') ++i;
      s += "%20";
    } else if (c < 0x80) {
      s += '%';
      AppendHex2(s, c);
      ++i;
    } else if (code_page == CodePage::kGbk) {
      // A lead byte takes the byte after it only when that is a trail byte;
      // 0x80 and 0xFF are characters by themselves.
      std::uint16_t u = 0xFFFD;
      std::size_t len = 1;
      if (table.single[c] != 0) {
        u = table.single[c];
      } else if (i + 1 < n && IsTrail(At(in, i + 1))) {
        u = table.pairs[c * 256 + At(in, i + 1)];
        if (u == 0) u = 0xFFFD;
        len = 2;
      }
      AppendUnit(s, u);
      i += len;
    } else {
      std::uint32_t cp;
      std::size_t len = DecodeUtf8(in, i, cp);
      if (len == 0) {
        AppendUnit(s, 0xFFFD);
        i += 1;
      } else if (cp > 0xFFFF) {
        cp -= 0x10000;
        AppendUnit(s, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
        AppendUnit(s, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        i += len;
      } else {
        AppendUnit(s, static_cast<std::uint16_t>(cp));
        i += len;
      }
    }
  }
  s += "\"));</script>";
  return s;
}

bool WellFormed(std::string_view raw, CodePage code_page, const Cp936& table) {
  Bytes in = TextModeView(raw);
  for (std::size_t i = 0; i < in.size();) {
    std::uint8_t c = At(in, i);
    if (c < 0x80) {
      ++i;
    } else if (code_page == CodePage::kUtf8) {
      std::uint32_t cp;
      std::size_t len = DecodeUtf8(in, i, cp);
      if (len == 0) return false;
      i += len;
    } else if (table.single[c] != 0) {
      ++i;
    } else {
      if (i + 1 >= in.size() || !IsTrail(At(in, i + 1)) || table.pairs[c * 256 + At(in, i + 1)] == 0) return false;
      i += 2;
    }
  }
  return true;
}

Bytes RoundTrip(std::string_view raw, CodePage code_page, bool crlf) {
  Bytes in = TextModeView(raw);
  Bytes out;
  std::size_t i = code_page == CodePage::kUtf8 && HasBom(in) ? 3 : 0;
  while (i < in.size()) {
    char c = in[i];
    if (c == '\r' || c == '\n') {
      while (i < in.size() && (in[i] == '\r' || in[i] == '\n')) ++i;
      out += crlf ? "\r\n" : "\n";
    } else if (c == '\t') {
      while (i < in.size() && in[i] == '\t') ++i;
      out += ' ';
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace tarvik::reference
