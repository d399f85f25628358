// The two single-pass transformations of a page; the way back from the
// encode pass is in decode_pass.h. Each reads an open source to its end and
// writes an open sink; neither opens, closes nor reports anything: the
// streams remember their own failures.
#pragma once

#include "byte_stream.h"
#include "code_page.h"

namespace tarvik {

// Collapses every white-space run to one byte. Inside a script element a run
// holding a CR becomes CR and one holding only LF becomes LF, so the script's
// lines stay apart; everywhere else a run becomes a space. Leading white space
// is dropped. With `keep_pre` the text of pre, textarea, listing and
// plaintext elements (markup.h says where they are) passes unchanged. A page
// that starts with a UTF-16 byte-order mark is compressed in its units, the
// mark kept. Source in binary mode, sink in binary mode.
void CompressPass(ByteSource& in, ByteSink& out, bool keep_pre = false);

// Writes the input as one script element that rebuilds it in the browser:
// <script>document.write(unescape("...")));</script> with every byte, or
// character of the code page, as a percent escape; a run of line breaks is
// one %0d, a run of tabs one %20. With `keep_pre` each line break and tab
// inside a pre, textarea, listing or plaintext element is an escape of its
// own: %09 for a tab, %0a for a line break (text mode has made CR LF one
// LF, and a CR left is a line break by itself); in UTF-16, read in binary,
// %0d for CR and %0a for LF, a CR LF pair as stored. In UTF-16 the input's
// bytes are units (an odd byte at the end is U+FFFD). A byte-order mark of
// the code page at the start is not part of the page. Source in text mode
// (binary for UTF-16), sink in text mode.
void EncodePass(ByteSource& in, ByteSink& out, CodePage code_page, bool keep_pre = false);

inline constexpr char kEncodePrefix[] = "<script>document.write(unescape(\"";
inline constexpr char kEncodeSuffix[] = "\"));</script>";

}  // namespace tarvik
