/*
 * Reference models that the tests check the real program against, built on bytes or UTF-16 units.
 * Byte pages first go through TextModeView, which stops at 0x1A and folds each CR LF to LF; UTF-16
 * pages are split by Units and rejoined by UnitBytes. CompressUnits models the compress pass, and
 * it also serves as the raw-element scanner: RawText and the keep_pre paths of Encode and
 * RoundTrip call it only to fill its `raw` mask. Encode builds the expected script of %xx and
 * %uXXXX escapes, RoundTrip builds the text decrypting should give back, and WellFormed checks
 * that a generated page decodes cleanly, with GBK read through a Cp936 table.
 */
#include "reference_models.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvik::reference {

namespace {

// Only the page's units are lowercased, so `word` must be written in lowercase; a word that would
// run past the end never matches.
template <typename Unit>
bool MatchesNoCase(std::basic_string_view<Unit> b, std::size_t at, const char* word) {
  std::size_t n = std::strlen(word);
  if (at + n > b.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = b[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<Unit>(c + ('a' - 'A'));
    if (c != static_cast<Unit>(word[i])) return false;
  }
  return true;
}

// Reads the byte as unsigned, so comparisons such as c >= 0x80 hold even where char is signed.
std::uint8_t At(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

// Writes two lowercase hex digits of the low byte; for example, 0x3C gives "3c".
void AppendHex2(Bytes& s, unsigned b) {
  static const char kHex[] = "0123456789abcdef";
  s += kHex[(b >> 4) & 15];
  s += kHex[b & 15];
}

// For example, 0x7F51 gives "%u7f51".
void AppendUnit(Bytes& s, std::uint16_t u) {
  s += "%u";
  AppendHex2(s, u >> 8);
  AppendHex2(s, u & 0xFF);
}

// GBK trail bytes are 0x40–0x7E and 0x80–0xFE; 0x7F and 0xFF never trail.
bool IsTrail(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

bool HasBom(std::string_view in) { return in.size() >= 3 && in.substr(0, 3) == "\xEF\xBB\xBF"; }

}  // namespace

// Form feed is not white here, though EndsName accepts it.
bool IsWhite(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

// For example, "ab\r\nc\rd\x1Aef" gives "ab\nc\rd": a lone CR stays, and nothing after 0x1A is
// kept.
Bytes TextModeView(std::string_view raw) {
  Bytes out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == 0x1A) break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out.push_back(raw[i]);
  }
  return out;
}

namespace {

constexpr const char* kRawNames[] = {"pre", "textarea", "listing", "plaintext"};

// A name counts only when one of these follows it, so "<prefix" is not taken for "pre".
template <typename Unit>
bool EndsName(Unit c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>';
}

// The raw element whose name, and a byte that ends it, start at `at`.
template <typename Unit>
const char* RawNameAt(std::basic_string_view<Unit> in, std::size_t at) {
  // The check at + len < in.size() requires a unit after the name, so a name at the very end of
  // the page opens no element.
  for (const char* name : kRawNames) {
    std::size_t len = std::strlen(name);
    if (at + len < in.size() && MatchesNoCase(in, at, name) && EndsName(in[at + len])) return name;
  }
  return nullptr;
}

// The compress pass over units (bytes, or UTF-16 units); `raw` marks the
// units inside the elements kept.
template <typename Unit>
std::basic_string<Unit> CompressUnits(std::basic_string_view<Unit> in, bool keep_pre, std::vector<bool>* raw) {
  using Text = std::basic_string<Unit>;
  auto white = [](Unit c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto append = [](Text& out, const char* s) {
    for (; *s; ++s) out.push_back(static_cast<Unit>(*s));
  };
  Text out;
  std::size_t i = 0, n = in.size();
  // The mask is indexed by input position, not output position, which lets callers test inside[i]
  // while walking the input.
  if (raw != nullptr) raw->assign(n, false);
  while (i < n && white(in[i])) ++i;
  bool in_script = false;
  // While set, every unit is copied unchanged and marked raw until the matching closing tag;
  // "plaintext" never closes.
  const char* element = nullptr;  // the raw element we are in
  while (i < n) {
    Unit c = in[i];
    if (element != nullptr) {
      std::size_t len = std::strlen(element);
      // The closing tag is copied in its own case and left unmarked, so its bytes are treated like
      // ordinary text by callers.
      if (c == '<' && std::strcmp(element, "plaintext") != 0 && i + 1 < n && in[i + 1] == '/' &&
          MatchesNoCase(in, i + 2, element) && i + 2 + len < n && EndsName(in[i + 2 + len])) {
        out.append(in.substr(i, 2 + len));
        i += 2 + len;
        element = nullptr;
        continue;
      }
      if (raw != nullptr) (*raw)[i] = true;
      out.push_back(c);
      ++i;
    } else if (white(c)) {
      // A white run becomes one unit. Inside a script it becomes CR if the run held a CR,
      // otherwise LF if it held an LF, otherwise a space; outside a script it is always a space.
      // For example, "\t\n " inside a script gives "\n".
      bool cr = false, lf = false;
      for (; i < n && white(in[i]); ++i) {
        cr |= in[i] == '\r';
        lf |= in[i] == '\n';
      }
      out.push_back(static_cast<Unit>(in_script && cr ? '\r' : in_script && lf ? '\n' : ' '));
    } else if (c == '<') {
      out.push_back('<');
      // A '<' as the last unit ends the output there.
      if (++i == n) break;
      Unit d = in[i];
      const char* name = nullptr;
      // "script" is written in lowercase whatever its case in the input, and a lone s or S is
      // written as 's'.
      if (d == 's' || d == 'S') {
        if (MatchesNoCase(in, i + 1, "cript")) {
          append(out, "script");
          in_script = true;
          i += 6;
        } else {
          out.push_back('s');
          i += 1;
        }
      } else if (d == '/' && in_script && MatchesNoCase(in, i + 1, "script")) {
        append(out, "/script");
        in_script = false;
        i += 7;
      } else if (keep_pre && !in_script && (name = RawNameAt(in, i)) != nullptr) {
        out.append(in.substr(i, std::strlen(name)));
        i += std::strlen(name);
        element = name;
      } else if (keep_pre && !in_script && d == '<' && (name = RawNameAt(in, i + 1)) != nullptr) {
        out.append(in.substr(i, 1 + std::strlen(name)));
        i += 1 + std::strlen(name);
        element = name;
      } else {
        // The unit after '<' is copied as it stands, even if it is white, so it never joins a
        // white run.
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

// The byte order a UTF-16 page's mark says; nothing for other pages.
int MarkOrder(std::string_view in) {
  // 0 means little-endian, 1 big-endian, and -1 no UTF-16 mark.
  if (in.size() >= 2 && in[0] == '\xFF' && in[1] == '\xFE') return 0;
  if (in.size() >= 2 && in[0] == '\xFE' && in[1] == '\xFF') return 1;
  return -1;
}

}  // namespace

// A trailing odd byte is dropped; `from` is a byte offset.
std::u16string Units(std::string_view bytes, std::size_t from, bool big_endian) {
  std::u16string units;
  for (std::size_t i = from; i + 1 < bytes.size(); i += 2) {
    unsigned a = static_cast<std::uint8_t>(bytes[i]), b = static_cast<std::uint8_t>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? a << 8 | b : b << 8 | a));
  }
  return units;
}

Bytes UnitBytes(std::u16string_view units, bool big_endian) {
  Bytes out;
  for (char16_t u : units) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// The two mark bytes and any odd last byte pass through unchanged; only the units between them are
// compressed.
Bytes Compress(std::string_view in, bool keep_pre) {
  const int order = MarkOrder(in);
  if (order < 0) return CompressUnits(in, keep_pre, nullptr);
  const bool big = order == 1;
  Bytes out(in.substr(0, 2));
  out += UnitBytes(CompressUnits(std::u16string_view(Units(in, 2, big)), keep_pre, nullptr), big);
  if (in.size() % 2 == 1) out += in.back();
  return out;
}

// The page is scanned as bytes, with keep_pre on.
std::vector<bool> RawText(std::string_view page) {
  std::vector<bool> raw;
  CompressUnits(page, true, &raw);
  return raw;
}

// Codes below 0x100 fill `single`, and larger ones fill `pairs`, indexed by the two-byte code.
// Reading stops at the first line that does not parse as two hex numbers, and the program aborts
// if the file cannot be opened or yields fewer than 20000 entries.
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

// Returns the sequence's length, or 0 for a continuation byte or 0xF8+ lead, a truncated or
// malformed tail, an overlong form, a surrogate, or a value above 0x10FFFF. For example, E7 BD 91
// gives 3 and cp 0x7F51.
std::size_t DecodeUtf8(std::string_view b, std::size_t at, std::uint32_t& cp) {
  std::uint8_t lead = At(b, at);
  std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (len == 0 || lead >= 0xF8 || at + len > b.size()) return 0;
  // 0x7F >> len keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
  cp = lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((At(b, at + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (At(b, at + k) & 0x3F);
  }
  static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

namespace {

// The encode pass over UTF-16 units.
Bytes EncodeUnits(std::string_view raw, bool big, bool keep_pre) {
  // UTF-16 pages get no text-mode view, so a unit holding 0x1A is escaped like any other, and a
  // leading U+FEFF is skipped.
  std::u16string in = Units(raw, 0, big);
  Bytes s = "<script>document.write(unescape(\"";
  std::size_t i = !in.empty() && in[0] == 0xFEFF ? 1 : 0, n = in.size();
  std::vector<bool> inside(n, false);
  if (keep_pre) CompressUnits(std::u16string_view(in), true, &inside);
  while (i < n) {
    char16_t c = in[i];
    // Inside kept elements, CR, LF and tab are escaped one by one instead of being folded.
    if ((c == '\r' || c == '\n' || c == '\t') && inside[i]) {
      s += '%';
      AppendHex2(s, c);
      ++i;
    } else if (c == '\r' || c == '\n') {
      while (i < n && (in[i] == '\r' || in[i] == '\n') && !inside[i]) ++i;
      s += "%0d";
    } else if (c == '\t') {
      while (i < n && in[i] == '\t' && !inside[i]) ++i;
      s += "%20";
    } else if (c < 0x80) {
      s += '%';
      AppendHex2(s, c);
      ++i;
    } else {
      // Surrogate units are written one %u escape each, so astral characters keep their pair.
      AppendUnit(s, c);
      ++i;
    }
  }
  // An odd last byte becomes one U+FFFD.
  if (raw.size() % 2 == 1) AppendUnit(s, 0xFFFD);
  s += "\"));</script>";
  return s;
}

}  // namespace

Bytes Encode(std::string_view raw, CodePage code_page, const Cp936& table, bool keep_pre) {
  if (IsUtf16(code_page)) return EncodeUnits(raw, code_page == CodePage::kUtf16Be, keep_pre);
  Bytes in = TextModeView(raw);
  std::vector<bool> inside(in.size(), false);
  if (keep_pre) inside = RawText(in);
  Bytes s = "<script>document.write(unescape(\"";
  std::size_t i = 0, n = in.size();
  // The UTF-8 mark is skipped only for UTF-8 pages; a GBK page escapes its bytes.
  if (code_page == CodePage::kUtf8 && HasBom(in)) i = 3;
  while (i < n) {
    std::uint8_t c = At(in, i);
    if ((c == '\r' || c == '\n' || c == '\t') && inside[i]) {
      // Each its own escape; every CR left in the text-mode view is a line
      // break by itself, written as an LF so that none pairs with the next.
      s += '%';
      AppendHex2(s, c == '\r' ? '\n' : c);
      ++i;
    } else if (c == '\r' || c == '\n') {
      while (i < n && (in[i] == '\r' || in[i] == '\n') && !inside[i]) ++i;
      s += "%0d";
    } else if (c == '\t') {
      while (i < n && in[i] == '\t' && !inside[i]) ++i;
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
      // A nonzero single entry marks a one-byte character, such as 0x80; otherwise a lead byte
      // needs a trail byte, or it becomes U+FFFD alone.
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

// UTF-16 pages need an even size and properly paired surrogates. Byte pages, once in text-mode
// view, need valid UTF-8, or GBK bytes that are single characters or mapped pairs.
bool WellFormed(std::string_view raw, CodePage code_page, const Cp936& table) {
  if (IsUtf16(code_page)) {
    if (raw.size() % 2 == 1) return false;
    std::u16string units = Units(raw, 0, code_page == CodePage::kUtf16Be);
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (units[i] >= 0xDC00 && units[i] <= 0xDFFF) return false;
      if (units[i] >= 0xD800 && units[i] <= 0xDBFF) {
        if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
        ++i;
      }
    }
    return true;
  }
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

namespace {

// RoundTrip over units: bytes, or UTF-16 units.
template <typename Unit>
std::basic_string<Unit> RoundTripUnits(std::basic_string_view<Unit> in, std::size_t from, bool crlf, bool keep_pre) {
  std::basic_string<Unit> out;
  std::vector<bool> inside(in.size(), false);
  if (keep_pre) CompressUnits(in, true, &inside);
  auto line_break = [&] {
    if (crlf) out.push_back('\r');
    out.push_back('\n');
  };
  std::size_t i = from;
  while (i < in.size()) {
    Unit c = in[i];
    // Kept breaks give one line break each; only UTF-16 units can still hold a CR LF pair here,
    // because the byte path's text-mode view has already merged it.
    if ((c == '\r' || c == '\n') && inside[i]) {
      // A CR LF pair is one line break (only units can hold one here).
      i += c == '\r' && i + 1 < in.size() && in[i + 1] == '\n' && inside[i + 1] && sizeof(Unit) == 2 ? 2 : 1;
      line_break();
    } else if (c == '\r' || c == '\n') {
      while (i < in.size() && (in[i] == '\r' || in[i] == '\n') && !inside[i]) ++i;
      line_break();
    } else if (c == '\t' && !inside[i]) {
      while (i < in.size() && in[i] == '\t' && !inside[i]) ++i;
      out.push_back(' ');
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

// The UTF-16 result always begins with a mark, whether or not the page had one.
Bytes RoundTrip(std::string_view raw, CodePage code_page, bool crlf, bool keep_pre) {
  if (IsUtf16(code_page)) {
    const bool big = code_page == CodePage::kUtf16Be;
    std::u16string units = Units(raw, 0, big);
    std::size_t from = !units.empty() && units[0] == 0xFEFF ? 1 : 0;
    std::u16string back = u"\uFEFF";
    back += RoundTripUnits(std::u16string_view(units), from, crlf, keep_pre);
    return UnitBytes(back, big);
  }
  Bytes in = TextModeView(raw);
  // A UTF-8 mark is dropped from the expected text.
  std::size_t from = code_page == CodePage::kUtf8 && HasBom(in) ? 3 : 0;
  return RoundTripUnits(std::string_view(in), from, crlf, keep_pre);
}

}  // namespace tarvik::reference
