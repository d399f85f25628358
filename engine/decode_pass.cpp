#include "decode_pass.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "passes.h"

namespace tarvik {

namespace {

constexpr std::size_t kPrefixBytes = sizeof kEncodePrefix - 1;
constexpr std::size_t kSuffixBytes = sizeof kEncodeSuffix - 1;

// The value of each hex digit, either case; kNotHex for any other byte, so
// that or-ing the values of a unit's digits tells whether all were digits.
constexpr std::uint8_t kNotHex = 0xF0;
constexpr std::array<std::uint8_t, 256> kHexValue = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kNotHex);
  for (int b = 0; b < 10; ++b) t['0' + b] = static_cast<std::uint8_t>(b);
  for (int b = 0; b < 6; ++b) t['a' + b] = t['A' + b] = static_cast<std::uint8_t>(10 + b);
  return t;
}();

// The units below 0x80 written as the byte they are with nothing to
// remember: all of them, or all but CR and LF when line breaks are read the
// way a browser reads them.
constexpr std::array<bool, 128> kPlainAsIs = [] {
  std::array<bool, 128> t{};
  t.fill(true);
  return t;
}();
constexpr std::array<bool, 128> kPlainInText = [] {
  std::array<bool, 128> t = kPlainAsIs;
  t['\r'] = t['\n'] = false;
  return t;
}();
// UTF-16 writes every unit as a unit.
constexpr std::array<bool, 128> kPlainNone{};

// The longest unit, "%uxxxx"; input bytes handled per reserved stretch of
// output; and the most output one input byte can make ("%ud83d%ude00" is
// twelve bytes that become the ten of "&#128512;"; "%0d" can become CR LF).
constexpr std::size_t kLongestUnit = 6;
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kMaxOutPerInByte = 2;
constexpr std::size_t kSlack = 16;
// Recoding text: the longest UTF-8 sequence, and the most output one of its
// bytes can make (the three bytes of U+FFFD become the eight of "&#65533;",
// an LF in UTF-16 with CR LF four).
constexpr std::size_t kLongestUtf8 = 4;
constexpr std::size_t kMaxOutPerTextByte = 4;

bool IsSpace(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }

// Recognises the start of a layer a byte at a time: for the outermost layer
// a UTF-8 byte-order mark, then white space, at most one doctype and white
// space after it, then the prefix.
class LayerStart {
 public:
  enum Status { kMore, kDone, kBroken };

  explicit LayerStart(LayerAt at) : state_(at == LayerAt::kOutermost ? kMark : kSpace) {}

  Status Feed(std::uint8_t b) {
    switch (state_) {
      case kMark:
        if (b == static_cast<std::uint8_t>(kByteOrderMark[matched_])) {
          if (++matched_ == sizeof kByteOrderMark - 1) state_ = kSpace;
          return kMore;
        }
        if (matched_ != 0) return kBroken;  // a mark begun and not finished
        state_ = kSpace;
        return Feed(b);
      case kSpace:
      case kSpaceAfterDoctype:
        if (IsSpace(b)) return kMore;
        if (b != '<') return kBroken;
        state_ = state_ == kSpace ? kOpen : kPrefix;
        matched_ = 1;
        return kMore;
      case kOpen:
        if (b == '!') {
          state_ = kDoctypeWord;
          matched_ = 2;
          return kMore;
        }
        state_ = kPrefix;
        return Prefix(b);
      case kPrefix:
        return Prefix(b);
      case kDoctypeWord:
        if ((b >= 'A' && b <= 'Z' ? b | 0x20 : b) != static_cast<std::uint8_t>(kDoctypeOpen[matched_]))
          return kBroken;
        if (++matched_ == sizeof kDoctypeOpen - 1) state_ = kDoctype;
        return kMore;
      case kDoctype:
        if (b == '>') state_ = kSpaceAfterDoctype;
        return kMore;
    }
    return kBroken;
  }

 private:
  enum State { kMark, kSpace, kOpen, kDoctypeWord, kDoctype, kSpaceAfterDoctype, kPrefix };

  Status Prefix(std::uint8_t b) {
    if (b != static_cast<std::uint8_t>(kEncodePrefix[matched_])) return kBroken;
    return ++matched_ == kPrefixBytes ? kDone : kMore;
  }

  static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
  static constexpr char kDoctypeOpen[] = "<!doctype";

  State state_;
  std::size_t matched_ = 0;
};

// One unit at `p`, which holds '%', with `n` bytes from there (fewer than
// kLongestUnit only at the end of the input). Returns the bytes it takes,
// or 0 with `bad` set to the offset from `p` of the byte that breaks it (n
// when the input ends first).
std::size_t ReadUnit(const std::uint8_t* p, std::size_t n, std::uint16_t& unit, std::size_t& bad) {
  std::size_t from = 1, digits = 2;
  if (n >= 2 && p[1] == 'u') from = 2, digits = 4;
  unit = 0;
  for (std::size_t i = from; i < from + digits; ++i) {
    if (i >= n) {
      bad = n;
      return 0;
    }
    std::uint8_t v = kHexValue[p[i]];
    if (v == kNotHex) {
      bad = i;
      return 0;
    }
    unit = static_cast<std::uint16_t>(unit << 4 | v);
  }
  return from + digits;
}

// Writes units in a DecodeForm, remembering across calls what a unit may
// depend on: a high surrogate waiting for its partner, and a CR whose LF
// (in the text forms) belongs to the same line break.
class UnitWriter {
 public:
  explicit UnitWriter(const DecodeForm& form) : form_(form) {}

  // Nothing is remembered: a plain unit may be written as a byte directly.
  bool clean() const { return high_ == 0 && !after_cr_; }
  const bool* plain() const {
    if (IsUtf16(form_.code_page)) return kPlainNone.data();
    return form_.line_breaks == LineBreaks::kAsIs ? kPlainAsIs.data() : kPlainInText.data();
  }

  // The start of the text: UTF-16 opens with its byte-order mark.
  std::uint8_t* Start(std::uint8_t* w) { return IsUtf16(form_.code_page) ? PutCharacter(w, 0xFEFF) : w; }

  std::uint8_t* Put(std::uint8_t* w, std::uint16_t unit) {
    const bool after_cr = after_cr_;
    after_cr_ = false;
    if (high_ != 0) {
      const std::uint16_t high = high_;
      high_ = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF)
        return PutCharacter(w, 0x10000 + ((static_cast<std::uint32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
      w = PutCharacter(w, 0xFFFD);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
      return w;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return PutCharacter(w, 0xFFFD);
    if (form_.line_breaks != LineBreaks::kAsIs && (unit == '\r' || unit == '\n')) {
      after_cr_ = unit == '\r';
      if (unit == '\n' && after_cr) return w;  // the LF of a CR LF pair
      if (form_.line_breaks == LineBreaks::kCrLf) w = PutCharacter(w, '\r');
      return PutCharacter(w, '\n');
    }
    return PutCharacter(w, unit);
  }

  // The end of the units: a high surrogate still waiting stands alone.
  std::uint8_t* Finish(std::uint8_t* w) {
    if (high_ != 0) w = PutCharacter(w, 0xFFFD);
    high_ = 0;
    after_cr_ = false;
    return w;
  }

 private:
  std::uint8_t* PutCharacter(std::uint8_t* w, std::uint32_t c) {
    if (IsUtf16(form_.code_page)) {
      if (c > 0xFFFF) {
        w = PutUtf16(w, 0xD800 + ((c - 0x10000) >> 10));
        c = 0xDC00 + (c & 0x3FF);
      }
      return PutUtf16(w, c);
    }
    if (c < 0x80) {
      *w++ = static_cast<std::uint8_t>(c);
    } else if (form_.code_page == CodePage::kGbk) {
      const std::uint16_t bytes = c <= 0xFFFF ? Utf16ToCp936(static_cast<std::uint16_t>(c)) : 0;
      if (bytes > 0xFF) {
        *w++ = static_cast<std::uint8_t>(bytes >> 8);
        *w++ = static_cast<std::uint8_t>(bytes & 0xFF);
      } else if (bytes != 0) {
        *w++ = static_cast<std::uint8_t>(bytes);
      } else {
        // A character reference rebuilds it in any browser.
        char digits[8];
        int n = 0;
        do {
          digits[n++] = static_cast<char>('0' + c % 10);
          c /= 10;
        } while (c != 0);
        *w++ = '&';
        *w++ = '#';
        while (n > 0) *w++ = static_cast<std::uint8_t>(digits[--n]);
        *w++ = ';';
      }
    } else if (c < 0x800) {
      *w++ = static_cast<std::uint8_t>(0xC0 | c >> 6);
      *w++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *w++ = static_cast<std::uint8_t>(0xE0 | c >> 12);
      *w++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else {
      *w++ = static_cast<std::uint8_t>(0xF0 | c >> 18);
      *w++ = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
      *w++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
    return w;
  }

  std::uint8_t* PutUtf16(std::uint8_t* w, std::uint32_t unit) const {
    const bool big = form_.code_page == CodePage::kUtf16Be;
    w[big ? 1 : 0] = static_cast<std::uint8_t>(unit);
    w[big ? 0 : 1] = static_cast<std::uint8_t>(unit >> 8);
    return w + 2;
  }

  const DecodeForm form_;
  std::uint16_t high_ = 0;  // a high surrogate waiting for its low one
  bool after_cr_ = false;
};

class Decoder {
 public:
  Decoder(ByteSource& in, ByteSink& out, const DecodeForm& form, LayerAt at)
      : in_(in), out_(out), units_(form), at_start_(at) {}

  std::int64_t Run() {
    if (!Start() || !Body() || !Suffix()) return fault_;
    return Trailer();
  }

 private:
  bool Fault(std::int64_t at) {
    fault_ = at;
    return false;
  }

  // Everything up to and including the prefix.
  bool Start() {
    LayerStart start(at_start_);
    for (;;) {
      const int b = in_.get();
      if (b == ByteSource::kEnd) return Fault(at_);
      const LayerStart::Status status = start.Feed(static_cast<std::uint8_t>(b));
      if (status == LayerStart::kBroken) return Fault(at_);
      ++at_;
      if (status == LayerStart::kDone) return true;
    }
  }

  // The units, up to the double quote that opens the suffix (consumed).
  bool Body() {
    out_.commit(units_.Start(out_.reserve(kSlack)));
    const bool* plain = units_.plain();
    for (;;) {
      if (!in_.fill()) return Fault(at_);
      const std::uint8_t* const base = in_.data();
      const std::uint8_t* p = base;
      const std::uint8_t* const end = p + std::min(in_.available(), kChunk);
      std::uint8_t* w = out_.reserve(kChunk * kMaxOutPerInByte + kSlack);
      bool clean = units_.clean();
      std::size_t bad = 0;
      bool broken = false;
      // Whole units only: each has all its bytes in the stretch.
      while (end - p >= static_cast<std::ptrdiff_t>(kLongestUnit) && p[0] == '%') {
        std::uint16_t unit;
        const std::uint8_t high = kHexValue[p[1]], low = kHexValue[p[2]];
        if (((high | low) & kNotHex) == 0) {
          unit = static_cast<std::uint16_t>(high << 4 | low);
          p += 3;
        } else if (std::size_t used = ReadUnit(p, kLongestUnit, unit, bad)) {
          p += used;
        } else {
          broken = true;
          break;
        }
        if (unit < 0x80 && plain[unit] && clean) {
          *w++ = static_cast<std::uint8_t>(unit);
        } else {
          w = units_.Put(w, unit);
          clean = units_.clean();
        }
      }
      out_.commit(w);
      Consume(static_cast<std::size_t>(p - base));
      if (broken) return Fault(at_ + static_cast<std::int64_t>(bad));
      if (p == end) continue;
      if (*p == '"') {
        // The suffix starts.
        out_.commit(units_.Finish(out_.reserve(kSlack)));
        Consume(1);
        return true;
      }
      if (*p != '%') return Fault(at_);
      // A unit that may run past the stretch: gather it.
      const std::size_t n = in_.peek(kLongestUnit);
      std::uint16_t unit;
      const std::size_t used = ReadUnit(in_.data(), n, unit, bad);
      if (used == 0) return Fault(at_ + static_cast<std::int64_t>(bad));
      Consume(used);
      out_.commit(units_.Put(out_.reserve(kSlack), unit));
    }
  }

  // The rest of the suffix after its double quote.
  bool Suffix() {
    for (std::size_t i = 1; i < kSuffixBytes; ++i) {
      if (in_.get() != static_cast<std::uint8_t>(kEncodeSuffix[i])) return Fault(at_);
      ++at_;
    }
    return true;
  }

  // White space to the end.
  std::int64_t Trailer() {
    for (;;) {
      const int b = in_.get();
      if (b == ByteSource::kEnd) return -1;
      if (!IsSpace(static_cast<std::uint8_t>(b))) return at_;
      ++at_;
    }
  }

  void Consume(std::size_t n) {
    in_.skip(n);
    at_ += static_cast<std::int64_t>(n);
  }

  ByteSource& in_;
  ByteSink& out_;
  UnitWriter units_;
  const LayerAt at_start_;
  std::int64_t at_ = 0;  // offset of the next byte to read
  std::int64_t fault_ = -1;
};

}  // namespace

std::int64_t DecodePass(ByteSource& in, ByteSink& out, const DecodeForm& form, LayerAt at) {
  return Decoder(in, out, form, at).Run();
}

void RecodePass(ByteSource& in, ByteSink& out, const DecodeForm& form) {
  UnitWriter units(form);
  const bool* plain = units.plain();
  // Each character as the unit, or the two surrogates, that spelt it.
  auto put = [&units](std::uint8_t* w, std::uint32_t c) {
    if (c <= 0xFFFF) return units.Put(w, static_cast<std::uint16_t>(c));
    c -= 0x10000;
    w = units.Put(w, static_cast<std::uint16_t>(0xD800 + (c >> 10)));
    return units.Put(w, static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
  };
  out.commit(units.Start(out.reserve(kSlack)));
  while (in.fill()) {
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + std::min(in.available(), kChunk);
    std::uint8_t* w = out.reserve(kChunk * kMaxOutPerTextByte + kSlack);
    bool straddles = false;
    while (p < end) {
      const std::uint8_t b = *p;
      if (b < 0x80) {
        if (plain[b] && units.clean()) {
          *w++ = b;
        } else {
          w = units.Put(w, b);
        }
        ++p;
        continue;
      }
      if (end - p < static_cast<std::ptrdiff_t>(kLongestUtf8)) {
        straddles = true;  // the character may go on past this stretch
        break;
      }
      std::uint32_t c;
      p += NextUtf8(p, kLongestUtf8, c);
      w = put(w, c);
    }
    out.commit(w);
    in.skip(static_cast<std::size_t>(p - in.data()));
    if (straddles) {
      // Gather the whole character; fewer bytes come only at the end of input.
      const std::size_t avail = in.peek(kLongestUtf8);
      std::uint32_t c;
      in.skip(NextUtf8(in.data(), avail, c));
      out.commit(put(out.reserve(kSlack), c));
    }
  }
  out.commit(units.Finish(out.reserve(kSlack)));
}

LayerPreview PreviewLayer(const std::uint8_t* data, std::size_t size, LayerAt at) {
  LayerPreview preview;
  LayerStart start(at);
  std::size_t i = 0;
  LayerStart::Status status = LayerStart::kMore;
  while (i < size && status == LayerStart::kMore) status = start.Feed(data[i++]);
  if (status != LayerStart::kDone) return preview;
  preview.depth = 1;

  // The text the units spell, as far as the bytes go; a unit of 0x80 or
  // above stands in as one byte that no markup matches.
  std::vector<std::uint16_t> units;
  std::string text;
  bool ran_out = true;  // the text may go on past what the bytes show
  while (i < size) {
    std::uint16_t unit;
    std::size_t bad = 0;
    const std::size_t used = data[i] == '%' ? ReadUnit(data + i, size - i, unit, bad) : 0;
    if (used == 0) {
      ran_out = data[i] == '%' && bad == size - i;  // a unit cut by the end
      break;
    }
    i += used;
    units.push_back(unit);
    text.push_back(static_cast<char>(unit < 0x80 ? unit : 0x80));
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());

  // What the text declares, should it be the page.
  if (!units.empty() && units[0] == 0xFEFF) {
    preview.declared = CodePage::kUtf8;
  } else {
    preview.declared = DeclaredCodePage(bytes, std::min(text.size(), kPrescanBytes));
  }
  LayerStart inner(LayerAt::kInner);
  status = LayerStart::kMore;
  for (std::size_t k = 0; k < text.size() && status == LayerStart::kMore; ++k) status = inner.Feed(bytes[k]);
  if (status == LayerStart::kDone) {
    preview.depth += PreviewLayer(bytes, text.size()).depth;
  } else if (status == LayerStart::kMore && ran_out) {
    ++preview.depth;  // the bytes ran out first: it may be a layer
  }
  return preview;
}

}  // namespace tarvik
