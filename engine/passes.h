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
// is dropped. Source in binary mode, sink in binary mode.
void CompressPass(ByteSource& in, ByteSink& out);

// Writes the input as one script element that rebuilds it in the browser:
// <script>document.write(unescape("...")));</script> with every byte, or
// character of the code page, as a percent escape; a run of line breaks is
// one %0d, a run of tabs one %20. Source in text mode, sink in text mode.
void EncodePass(ByteSource& in, ByteSink& out, CodePage code_page);

inline constexpr char kEncodePrefix[] = "<script>document.write(unescape(\"";
inline constexpr char kEncodeSuffix[] = "\"));</script>";

}  // namespace tarvik
