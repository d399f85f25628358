/*
 * Carries out StepAt's tag rules: inside a raw element only its own end tag is sought; otherwise
 * script words come first, then, with keep_raw and outside scripts, a raw element's start. Every
 * matched length stops before the byte that ends the name.
 */
#include "markup.h"

namespace tarvik {

namespace {

// The raw element whose name, and a byte that ends it, start at `p`; 0 for
// none.
std::uint8_t RawElementAt(const std::uint8_t* p, std::size_t avail) {
  for (std::uint8_t e = 1; e <= kPlaintext; ++e) {
    const std::string_view name = kRawElements[e];
    // avail must exceed the name's length so that the byte after it, which EndsTagName checks, can
    // be read; "<prefix" thus opens nothing.
    if (avail > name.size() && MatchesWord(p, name) && EndsTagName(p[name.size()])) return e;
  }
  return 0;
}

TagStep Step(TagStep::Kind kind, std::size_t length) { return {kind, static_cast<std::uint8_t>(length)}; }

}  // namespace

TagStep StepAt(const std::uint8_t* p, std::size_t avail, Markup& markup, bool keep_raw) {
  if (markup.raw != 0) {
    const std::string_view name = kRawElements[markup.raw];
    // The +2 covers "</"; inside pre, "</pre>" needs avail of at least 6 and returns length 5,
    // leaving ">" to the caller.
    if (markup.raw != kPlaintext && avail > name.size() + 2 && p[1] == '/' && MatchesWord(p + 2, name) &&
        EndsTagName(p[name.size() + 2])) {
      markup.raw = 0;
      return Step(TagStep::kRawClose, name.size() + 2);
    }
    return Step(TagStep::kOther, 1);
  }
  if (avail < 2) return Step(TagStep::kOther, 1);
  const std::uint8_t d = p[1];
  const std::string_view word = ScriptWord(d, markup.in_script);
  if (!word.empty() && avail > word.size() && MatchesWord(p + 1, word)) {
    markup.in_script = d != '/';
    return Step(markup.in_script ? TagStep::kScriptOpen : TagStep::kScriptClose, word.size() + 1);
  }
  if (keep_raw && !markup.in_script) {
    const std::size_t at = d == '<' ? 2 : 1;
    if (std::uint8_t e = RawElementAt(p + at, avail - at)) {
      markup.raw = e;
      return Step(TagStep::kRawOpen, at + kRawElements[e].size());
    }
  }
  return Step(TagStep::kOther, 2);
}

}  // namespace tarvik
