#include "code_page.h"

#include <cstring>

namespace tarvik {

namespace {

// The encoding prescan of the HTML standard, reduced to what we need: the
// label of the first meta element that declares one.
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
  // an encoding.
  bool Meta(std::string& label) {
    bool got_pragma = false, seen_http_equiv = false, seen_content = false, seen_charset = false;
    int need_pragma = -1;  // unknown
    std::string charset, name, value;
    while (Attribute(name, value)) {
      if (name == "http-equiv" && !seen_http_equiv) {
        seen_http_equiv = true;
        got_pragma = value == "content-type";
      } else if (name == "content" && !seen_content) {
        seen_content = true;
        if (charset.empty()) {
          charset = FromContent(value);
          if (!charset.empty()) need_pragma = 1;
        }
      } else if (name == "charset" && !seen_charset) {
        seen_charset = true;
        charset = Trim(value);
        need_pragma = 0;
      }
    }
    if (aborted_) return false;
    ++p_;
    if (need_pragma == -1 || (need_pragma == 1 && !got_pragma) || charset.empty()) return false;
    label = charset;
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

bool IsUtf8Label(const std::string& label) {
  // A page declaring UTF-16 in a meta element is read as UTF-8 by browsers.
  static constexpr const char* kLabels[] = {
      "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8",      "utf8",
      "x-unicode20utf8",   "csunicode",     "iso-10646-ucs-2", "ucs-2",    "unicode",
      "unicodefeff",       "unicodefffe",   "utf-16",        "utf-16be",   "utf-16le"};
  for (const char* l : kLabels)
    if (label == l) return true;
  return false;
}

}  // namespace

std::string PrescanCharset(const std::uint8_t* data, std::size_t size) {
  return Prescan(data, size).Run();
}

CodePage DetectCodePage(const std::uint8_t* data, std::size_t size) {
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) return CodePage::kUtf8;
  return IsUtf8Label(PrescanCharset(data, size)) ? CodePage::kUtf8 : CodePage::kGbk;
}

}  // namespace tarvik
