// Whole-file operations: compressing a page, encrypting it at a strength,
// and decrypting an encrypted page back to the page.
//
// Each one either replaces the destination with the complete result or leaves
// it exactly as it was (destination.h says how); a stream destination takes
// the result as it is produced. No exception leaves these functions; a
// failure comes back as a Result naming what failed and why.
#pragma once

#include <string>

#include "byte_stream.h"
#include "code_page.h"
#include "progress.h"
#include "result.h"

namespace tarvik {

// Number of encode passes minus one.
using StrengthLevel = int;
// The highest strength: levels run from 0 to this.
inline constexpr StrengthLevel kMaxStrength = 3;

struct Options {
  // Encrypting: the code page the source is read in; auto picks it as
  // DetectCodePage does (a UTF-16 page by its byte-order mark). Decrypting:
  // the one the page is written in, UTF-16 with its byte-order mark; auto is
  // what the decrypted page declares, UTF-8 when it declares UTF-8 and GBK
  // otherwise.
  Charset charset = Charset::kAuto;
  // Compressing and encrypting: the text of pre, textarea, listing and
  // plaintext elements passes unchanged: no white space collapsed, and each
  // line break and tab written as an escape of its own (passes.h).
  bool keep_pre = false;
  // Decrypting: line breaks are written CR LF rather than LF.
  bool crlf = false;
  // Decrypting: how many layers to peel; 0 peels as long as the text a layer
  // spells parses whole as another layer.
  int layers = 0;
  // Encrypting: the result starts with the source's doctype, on a line of
  // its own, so that a browser renders it in the mode of the original. The
  // doctype is looked for in the source's first kSniffBytes (LeadingDoctype
  // in doctype.h says how); its line breaks come out CR LF, like every line
  // break the encryption writes.
  bool keep_doctype = false;
  // "-" as the source reads standard input and as the destination writes
  // standard output. Off for callers whose paths come from a user's typing.
  bool dash_is_stdio = false;
  const CancelFlag* cancel = nullptr;
  // Where the run reports how far it has come; null for no reports.
  Progress* progress = nullptr;
  // Folder for temporary files; empty means $TMPDIR, else /tmp.
  std::string temp_dir;
  // Permission bits for a destination that does not exist yet, before the
  // umask. A replaced destination keeps its own.
  unsigned new_file_mode = 0666;
  // Each result reaches the disk before it takes its name. A caller that
  // writes many files turns this off and flushes them together at its end
  // (a crash before then may leave some of them empty, never half-named).
  bool flush_each = true;
  // Folder runs reach every file through descriptors, so that no link is
  // followed below the folders the user named: the source already open
  // (read once, from where it stands) instead of opened by its path, and
  // the destination as `destination_name` in the open folder
  // `destination_folder`, where a link or a special file is replaced, never
  // followed (Destination::set_place). The paths stay what messages name.
  // -1: by path.
  int source_fd = -1;
  int destination_folder = -1;
  std::string destination_name;
};

// Compresses `source` into `destination` through the caller's two streams.
Result CompressFile(ByteSource& in, ByteSink& out, const std::string& source,
                    const std::string& destination, const Options& options = {});

// Copies `source` into `destination` byte for byte, with the same guarantees.
Result CopyFile(ByteSource& in, ByteSink& out, const std::string& source, const std::string& destination,
                const Options& options = {});

// Encodes `source` level + 1 times into `destination`, through one unnamed
// temporary file ("my_" prefix in the temporary folder).
Result EncryptPlan(ByteSource& in, ByteSink& out, const std::string& source,
                   const std::string& destination, StrengthLevel level,
                   const Options& options = {});

// Peels every layer off the encrypted page `source` and writes the page into
// `destination`: one decode pass per layer through unnamed temporary files
// ("my_" prefix), for as long as the text a layer spells parses whole as
// another layer (or as many as options.layers asks for). The first text that
// does not is the page, written whole. A source that is no encrypted page,
// or that holds fewer layers than asked for, fails with kNotEncrypted.
Result DecryptPlan(ByteSource& in, ByteSink& out, const std::string& source,
                   const std::string& destination, const Options& options = {});

}  // namespace tarvik
