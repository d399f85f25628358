#include "code_page.h"

#include <cstring>
#include <optional>

namespace tarvik {

namespace {

// Every encoding browsers know and all the labels that name it, lowercase and
// one space apart, as the HTML standard's encoding table lists them.
struct Labels {
  std::string_view encoding;
  std::string_view labels;
};

constexpr Labels kLabels[] = {
    {"utf-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"ibm866", "866 cp866 csibm866 ibm866"},
    {"iso-8859-2", "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"iso-8859-3", "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"iso-8859-4", "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"iso-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"iso-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"iso-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 "
     "iso_8859-7:1987 sun_eu_greek"},
    {"iso-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 "
     "iso_8859-8:1988 visual"},
    {"iso-8859-8-i", "csiso88598i iso-8859-8-i logical"},
    {"iso-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"iso-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"iso-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"iso-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"iso-8859-16", "iso-8859-16"},
    {"koi8-r", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"koi8-u", "koi8-ru koi8-u"},
    {"macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 "
     "iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
     "windows-1254 x-cp1254"},
    {"windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"gbk", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "gb18030"},
    {"big5", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"euc-jp", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"iso-2022-jp", "csiso2022jp iso-2022-jp"},
    {"shift_jis", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"euc-kr",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 "
     "windows-949"},
    {"replacement", "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr"},
    {"utf-16be", "unicodefffe utf-16be"},
    {"utf-16le", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"x-user-defined", "x-user-defined"},
};

// Whether `a`, in any ASCII case, is the lowercase `b`.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] | 0x20) : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// Calls f(label) for each label of a space-separated list, in order.
template <typename F>
void ForEachLabel(std::string_view list, F f) {
  while (!list.empty()) {
    std::size_t space = list.find(' ');
    f(list.substr(0, space));
    list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
  }
}

// The encoding prescan of the HTML standard, reduced to what we need: the
// label of the first meta element that declares a known one.
class Prescan {
 public:
  Prescan(const std::uint8_t* data, std::size_t size)
      : p_(data), end_(data + (size < kPrescanBytes ? size : kPrescanBytes)) {}

  std::string Run() {
    while (p_ < end_) {
      if (Starts("<!--")) {
        // Skip to the end of a "-->" whose dashes come after the "<".
        const std::uint8_t* q = p_ + 2;
        while (q + 2 < end_ && !(q[0] == '-' && q[1] == '-' && q[2] == '>')) ++q;
        if (q + 2 >= end_) return {};
        p_ = q + 3;
        continue;
      }
      if (StartsNoCase("<meta") && p_ + 5 < end_ && (IsSpace(p_[5]) || p_[5] == '/')) {
        p_ += 5;
        std::string label;
        if (Meta(label)) return label;
        if (aborted_) return {};
        continue;  // Meta() left p_ on the byte after the element
      }
      if (p_ + 1 < end_ && p_[0] == '<' &&
          (IsAlpha(p_[1]) || (p_[1] == '/' && p_ + 2 < end_ && IsAlpha(p_[2])))) {
        while (p_ < end_ && !IsSpace(*p_) && *p_ != '>') ++p_;
        std::string name, value;
        while (Attribute(name, value)) {
        }
        if (aborted_) return {};
        ++p_;
        continue;
      }
      if (Starts("<!") || Starts("</") || Starts("<?")) {
        while (p_ < end_ && *p_ != '>') ++p_;
        if (p_ >= end_) return {};
      }
      ++p_;
    }
    return {};
  }

 private:
  static bool IsSpace(std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }
  static bool IsAlpha(std::uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }
  static std::uint8_t Lower(std::uint8_t b) { return b >= 'A' && b <= 'Z' ? b | 0x20 : b; }

  bool Starts(const char* s) const {
    std::size_t n = std::strlen(s);
    return static_cast<std::size_t>(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
  }
  bool StartsNoCase(const char* s) const {
    std::size_t n = std::strlen(s);
    if (static_cast<std::size_t>(end_ - p_) < n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (Lower(p_[i]) != static_cast<std::uint8_t>(s[i])) return false;
    return true;
  }

  // One attribute at p_; false at the end of the element or of the bytes.
  bool Attribute(std::string& name, std::string& value) {
    name.clear();
    value.clear();
    while (p_ < end_ && (IsSpace(*p_) || *p_ == '/')) ++p_;
    if (p_ >= end_) return Abort();
    if (*p_ == '>') return false;
    for (;; ++p_) {
      if (p_ >= end_) return Abort();
      std::uint8_t b = *p_;
      if (b == '=' && !name.empty()) {
        ++p_;
        break;
      }
      if (IsSpace(b)) {
        while (p_ < end_ && IsSpace(*p_)) ++p_;
        if (p_ >= end_) return Abort();
        if (*p_ != '=') return true;
        ++p_;
        break;
      }
      if (b == '/' || b == '>') return true;
      name.push_back(static_cast<char>(Lower(b)));
    }
    while (p_ < end_ && IsSpace(*p_)) ++p_;
    if (p_ >= end_) return Abort();
    if (*p_ == '"' || *p_ == '\'') {
      std::uint8_t quote = *p_++;
      for (; p_ < end_; ++p_) {
        if (*p_ == quote) {
          ++p_;
          return true;
        }
        value.push_back(static_cast<char>(Lower(*p_)));
      }
      return Abort();
    }
    if (*p_ == '>') return true;
    for (; p_ < end_; ++p_) {
      if (IsSpace(*p_) || *p_ == '>') return true;
      value.push_back(static_cast<char>(Lower(*p_)));
    }
    return Abort();
  }

  bool Abort() {
    aborted_ = true;
    return false;
  }

  // The attributes of a meta element; true with `label` set when it declares
  // a known encoding label. An unknown one makes browsers pass the element
  // over, so it does too.
  bool Meta(std::string& label) {
    bool got_pragma = false, seen_http_equiv = false, seen_content = false, seen_charset = false;
    int need_pragma = -1;  // unknown
    // Set by a charset attribute (even to nothing, which voids the element),
    // or by a content attribute's label when no charset attribute came first.
    std::optional<std::string> charset;
    std::string name, value;
    while (Attribute(name, value)) {
      if (name == "http-equiv" && !seen_http_equiv) {
        seen_http_equiv = true;
        got_pragma = value == "content-type";
      } else if (name == "content" && !seen_content) {
        seen_content = true;
        if (!charset) {
          std::string from = FromContent(value);
          if (!from.empty()) {
            charset = std::move(from);
            need_pragma = 1;
          }
        }
      } else if (name == "charset" && !seen_charset) {
        seen_charset = true;
        charset = Trim(value);
        need_pragma = 0;
      }
    }
    if (aborted_) return false;
    ++p_;
    if (need_pragma == -1 || (need_pragma == 1 && !got_pragma) || EncodingForLabel(*charset).empty()) return false;
    label = std::move(*charset);
    return true;
  }

  static std::string Trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && IsSpace(static_cast<std::uint8_t>(s[a]))) ++a;
    while (b > a && IsSpace(static_cast<std::uint8_t>(s[b - 1]))) --b;
    return s.substr(a, b - a);
  }

  // "text/html; charset=utf-8" -> "utf-8" (value already lowercased).
  static std::string FromContent(const std::string& s) {
    std::size_t i = 0;
    for (;;) {
      std::size_t at = s.find("charset", i);
      if (at == std::string::npos) return {};
      i = at + 7;
      while (i < s.size() && IsSpace(static_cast<std::uint8_t>(s[i]))) ++i;
      if (i < s.size() && s[i] == '=') break;
    }
    ++i;
    while (i < s.size() && IsSpace(static_cast<std::uint8_t>(s[i]))) ++i;
    if (i >= s.size()) return {};
    if (s[i] == '"' || s[i] == '\'') {
      std::size_t close = s.find(s[i], i + 1);
      if (close == std::string::npos) return {};
      return Trim(s.substr(i + 1, close - i - 1));
    }
    std::size_t j = i;
    while (j < s.size() && !IsSpace(static_cast<std::uint8_t>(s[j])) && s[j] != ';') ++j;
    return s.substr(i, j - i);
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  bool aborted_ = false;
};

// Whether a browser reads bytes labelled `encoding` as UTF-8. A meta element
// cannot truly declare UTF-16 (its bytes were readable as ASCII), so a UTF-16
// label means UTF-8 too.
bool ReadsAsUtf8(std::string_view encoding) {
  return encoding == "utf-8" || encoding == "utf-16be" || encoding == "utf-16le";
}

// Whether the bytes are UTF-8 with at least one multi-byte sequence and
// nothing else. Valid means what the encode pass converts: no overlong forms,
// no surrogates, nothing above U+10FFFF. A sequence cut by the end of the
// bytes counts neither way when more input follows, and is invalid when not.
bool LooksLikeUtf8(const std::uint8_t* p, std::size_t n, bool more_follows) {
  bool multi = false;
  std::size_t i = 0;
  while (i < n) {
    // Pages are mostly ASCII: pass over it eight bytes at a time.
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    std::uint8_t lead = p[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the byte after the lead
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lo = 0xA0;  // overlong
      if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lo = 0x90;  // overlong
      if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= need; ++k) {
      if (i + k == n) return more_follows && multi;
      std::uint8_t b = p[i + k];
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
    }
    multi = true;
    i += need + 1;
  }
  return multi;
}

}  // namespace

std::size_t NextUtf8(const std::uint8_t* p, std::size_t avail, std::uint32_t& code_point) {
  const std::uint8_t lead = p[0];
  code_point = lead;
  if (lead < 0x80) return 1;
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, code_point = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, code_point = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    code_point = 0xFFFD;
    return 1;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    const std::uint8_t b = i < avail ? p[i] : 0;
    if (i >= avail || b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
      code_point = 0xFFFD;
      return 1;
    }
    code_point = code_point << 6 | (b & 0x3F);
  }
  return need + 1;
}

std::string_view EncodingForLabel(std::string_view label) {
  for (const Labels& e : kLabels) {
    bool found = false;
    ForEachLabel(e.labels, [&](std::string_view l) { found = found || EqualsNoCase(label, l); });
    if (found) return e.encoding;
  }
  return {};
}

std::optional<Charset> CharsetFromLabel(std::string_view label) {
  if (EqualsNoCase(label, "auto")) return Charset::kAuto;
  std::string_view encoding = EncodingForLabel(label);
  if (encoding == "gbk") return Charset::kGbk;
  if (encoding == "utf-8") return Charset::kUtf8;
  if (encoding == "utf-16le") return Charset::kUtf16Le;
  if (encoding == "utf-16be") return Charset::kUtf16Be;
  return std::nullopt;
}

std::optional<CodePage> CodePageFor(Charset charset) {
  switch (charset) {
    case Charset::kGbk:
      return CodePage::kGbk;
    case Charset::kUtf8:
      return CodePage::kUtf8;
    case Charset::kUtf16Le:
      return CodePage::kUtf16Le;
    case Charset::kUtf16Be:
      return CodePage::kUtf16Be;
    case Charset::kAuto:
      break;
  }
  return std::nullopt;
}

std::string CharsetLabelList() {
  // Each encoding's own name first, the other labels after it.
  std::string list = "auto";
  for (std::string_view encoding : {"gbk", "utf-8", "utf-16le", "utf-16be"}) {
    list.append(", ").append(encoding);
    for (const Labels& e : kLabels) {
      if (e.encoding != encoding) continue;
      ForEachLabel(e.labels, [&](std::string_view l) {
        if (l != encoding) list.append(", ").append(l);
      });
    }
  }
  return list;
}

std::string PrescanCharset(const std::uint8_t* data, std::size_t size) {
  return Prescan(data, size).Run();
}

std::optional<CodePage> CodePageOfMark(const std::uint8_t* data, std::size_t size) {
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) return CodePage::kUtf8;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) return CodePage::kUtf16Le;
  if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) return CodePage::kUtf16Be;
  return std::nullopt;
}

std::optional<CodePage> DeclaredCodePage(const std::uint8_t* data, std::size_t size) {
  if (std::optional<CodePage> marked = CodePageOfMark(data, size)) return marked;
  std::string label = PrescanCharset(data, size);
  if (label.empty()) return std::nullopt;
  return ReadsAsUtf8(EncodingForLabel(label)) ? CodePage::kUtf8 : CodePage::kGbk;
}

CodePage DetectCodePage(const std::uint8_t* data, std::size_t size, bool more_follows) {
  if (std::optional<CodePage> declared = DeclaredCodePage(data, size)) return *declared;
  if (size > kSniffBytes) {
    size = kSniffBytes;
    more_follows = true;
  }
  return LooksLikeUtf8(data, size, more_follows) ? CodePage::kUtf8 : CodePage::kGbk;
}

}  // namespace tarvik
