// Peeling one layer off an encrypted page: the way back from the encode pass.
//
// A layer is what one encode pass writes: the prefix, a run of escape units
// ("%xx", "%uxxxx"), the suffix; white space around it, and one doctype
// before it, are allowed too. The pass reads a layer and writes the text its
// units spell, either byte for byte (an inner layer of the page) or as the
// page a reader gets back, in a code page and with line breaks of a kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "byte_stream.h"
#include "code_page.h"

namespace tarvik {

enum class LineBreaks {
  kAsIs,  // CR and LF units are the bytes they are
  kLf,    // a CR, an LF or a CR LF pair of units is one line break, as a
          // browser reads them, written LF
  kCrLf,  // the same, written CR LF
};

// How the units of a layer are written: a unit below 0x80 as that byte; a
// character above in the code page; a surrogate pair as the character it
// makes, and a surrogate without its partner as U+FFFD; in GBK a character
// it cannot hold as "&#N;" with N its decimal code point. In UTF-16 every
// unit is a unit, in the byte order named, after the byte-order mark.
struct DecodeForm {
  CodePage code_page = CodePage::kUtf8;
  LineBreaks line_breaks = LineBreaks::kAsIs;
};

// An inner layer holds an encrypted page, which is ASCII: it comes out
// byte for byte. A text that turns out to be the page after all is still
// whole in this form (a character above ASCII in UTF-8), and RecodePass
// writes it in the form the page wants.
inline constexpr DecodeForm kInnerLayer{CodePage::kUtf8, LineBreaks::kAsIs};

// Where a layer stands. The outermost one is the file as its user keeps it,
// and an editor that saved it again as UTF-8 (Notepad does) may have put a
// byte-order mark before it; the layers inside are as the encode pass wrote
// them.
enum class LayerAt { kInner, kOutermost };

// Peels one layer: for the outermost one a UTF-8 byte-order mark, then white
// space, at most one doctype ("<!DOCTYPE" in any case, up to the first ">")
// followed by white space, the prefix, escape units with hex digits in
// either case, the suffix, white space, the end.
// Returns -1 when the input is such a layer, else the offset from its start
// of the first byte where it is not: the end of the input when it ends
// early. Source in binary mode, sink in binary mode. One forward pass in
// constant memory; on a refusal the sink holds part of the text.
std::int64_t DecodePass(ByteSource& in, ByteSink& out, const DecodeForm& form, LayerAt at = LayerAt::kInner);

// Writes a text that a decode pass wrote in kInnerLayer form again in
// `form`: the same bytes a decode pass in `form` would have written for its
// layer. For a text that looked like another layer but was the page.
// Source and sink in binary mode; one forward pass in constant memory.
void RecodePass(ByteSource& in, ByteSink& out, const DecodeForm& form);

// What the first bytes of a layer show of the layers nested in it, so that
// a plan knows before a pass whether the text it writes is another layer or
// the page itself.
struct LayerPreview {
  // 0 when the bytes do not start as a layer does; 1 when they do but the
  // text its units spell does not start so; 2 when that text does, and so
  // on, as deep as the bytes reach. A text whose start the bytes do not
  // settle may be a layer, and counts as one: only peeling it tells.
  int depth = 0;
  // When depth is 1 or more, what the text declares, should it be the page:
  // UTF-8 when its first unit is U+FEFF, else as DeclaredCodePage reads its
  // first kPrescanBytes units.
  std::optional<CodePage> declared;
};

// `data` holds the first bytes of a layer, kPreviewBytes or all of it.
LayerPreview PreviewLayer(const std::uint8_t* data, std::size_t size, LayerAt at = LayerAt::kInner);
inline constexpr std::size_t kPreviewBytes = 64 * 1024;

}  // namespace tarvik
