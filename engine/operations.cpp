#include "operations.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "decode_pass.h"
#include "destination.h"
#include "doctype.h"
#include "passes.h"

namespace tarvik {

namespace {

constexpr char kTempPrefix[] = "my_";

bool Cancelled(const Options& options) { return tarvik::Cancelled(options.cancel); }

// The input of a pass, cancellable and reporting progress.
void Prepare(ByteSource& in, const Options& options) {
  in.set_cancel(options.cancel);
  in.set_progress(options.progress);
}

// Announces pass `pass` (from 1) of `passes`.
void BeginPass(const Options& options, int pass, int passes) {
  if (options.progress != nullptr) options.progress->BeginPass(pass, passes);
}

bool OpenSource(ByteSource& in, const std::string& path, ByteSource::Mode mode, const Options& options) {
  Prepare(in, options);
  if (options.source_fd >= 0) return in.open_fd(options.source_fd, mode, path);
  int fd = DescriptorNamed(path, options.dash_is_stdio, true);
  return fd >= 0 ? in.open_fd(fd, mode, path) : in.open(path, mode);
}

// An input that would not open; a signal that ended the wait for it (a pipe
// with no writer yet) is a cancellation.
Result OpenFailure(ByteSource& in, FailedAt role, const std::string& name) {
  Result r = in.error() == ECANCELED ? Result{FailedAt::kCancelled, {}, 0} : Result{role, name, in.error()};
  in.close();
  return r;
}

// One end of a pass: the descriptor, what a failure there is called, and the
// name it goes by in messages.
struct End {
  int fd;
  FailedAt role;
  std::string name;
};

// Names the stream that failed, or success.
Result Outcome(const ByteSource& in, const End& from, const ByteSink& out, const End& to, const Options& options) {
  if (Cancelled(options) || in.error() == ECANCELED || out.error() == ECANCELED) return {FailedAt::kCancelled, {}, 0};
  if (in.failed()) return {from.role, from.name, in.error()};
  if (out.failed()) return {to.role, to.name, out.error()};
  return {};
}

// A cancel interrupts whatever call was waiting (with EINTR, say): the run
// was cancelled, whatever that call then reported.
Result Finished(Result result, const Options& options) {
  if (!result.ok() && Cancelled(options)) return {FailedAt::kCancelled, {}, 0};
  return result;
}

// The destination as the options ask for it.
void Configure(Destination& dest, const Options& options) {
  dest.set_new_file_mode(options.new_file_mode);
  dest.set_flush(options.flush_each);
  if (options.destination_folder >= 0) dest.set_place(options.destination_folder, options.destination_name);
}

// Whether the two ends are one file, which writing the destination would
// destroy before it is read: by their descriptors where the options give them.
bool SameEnds(const std::string& source, const std::string& destination, const Options& options) {
  if (options.source_fd >= 0 && options.destination_folder >= 0)
    return SameFileAt(options.source_fd, options.destination_folder, options.destination_name);
  return SameFile(source, destination, options.dash_is_stdio);
}

// Every byte as it comes.
void CopyPass(ByteSource& in, ByteSink& out, const Options&) {
  while (in.available() > 0 || in.fill()) {
    out.write(in.data(), in.available());
    in.skip(in.available());
  }
}

// One binary pass from the source straight into the destination.
Result Transform(ByteSource& in, ByteSink& out, const std::string& source, const std::string& destination,
                 const Options& options, void (*pass)(ByteSource&, ByteSink&, const Options&)) {
  if (SameEnds(source, destination, options)) return {FailedAt::kSamePath, destination, 0};
  BeginPass(options, 1, 1);
  if (!OpenSource(in, source, ByteSource::Mode::kBinaryRead, options)) return OpenFailure(in, FailedAt::kSource, source);
  Destination dest(destination, options.dash_is_stdio, options.cancel);
  Configure(dest, options);
  if (Result r = dest.Open(); !r.ok()) {
    in.close();
    return r;
  }
  out.set_cancel(options.cancel);
  out.open_fd(dest.fd(), ByteSink::Mode::kBinaryTruncate, destination);
  pass(in, out, options);
  out.close();
  in.close();
  const End from{-1, FailedAt::kSource, source}, to{dest.fd(), FailedAt::kDestination, destination};
  if (Result r = Outcome(in, from, out, to, options); !r.ok()) return r;
  return dest.Commit();
}

// What --keep-doctype puts in front of the encrypted page, with its line
// break: the doctype that opens the page's first `n` bytes. In a UTF-16 page
// it is looked for among the units after the mark, and kept only when it is
// ASCII, as the encrypted page is.
std::string KeptDoctype(const std::uint8_t* data, std::size_t n, CodePage code_page) {
  std::string units;
  if (IsUtf16(code_page)) {
    const bool big = code_page == CodePage::kUtf16Be;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      const unsigned u = big ? data[i] << 8 | data[i + 1] : data[i + 1] << 8 | data[i];
      if (i == 0 && u == 0xFEFF) continue;
      units.push_back(static_cast<char>(u < 0x80 ? u : 0x80));
    }
    data = reinterpret_cast<const std::uint8_t*>(units.data());
    n = units.size();
  }
  const std::optional<std::string_view> found = LeadingDoctype(data, n);
  if (!found || (IsUtf16(code_page) && found->find('\x80') != std::string_view::npos)) return {};
  return std::string(*found) + "\n";
}

Result Encrypt(ByteSource& in, ByteSink& out, const std::string& source, const std::string& destination,
               StrengthLevel level, const Options& options) {
  if (level < 0 || level > kMaxStrength) return {FailedAt::kBadLevel, std::to_string(level), 0};
  if (SameEnds(source, destination, options)) return {FailedAt::kSamePath, destination, 0};

  // The temporary file comes first, whatever the level. Level 0 never uses
  // it, so there a temporary folder that fails stops nothing.
  const std::string temp_folder = TempFolder(options.temp_dir);
  ScratchFile temp;
  if (!temp.Create(temp_folder, kTempPrefix) && level > 0) return {FailedAt::kTempCreate, temp_folder, errno};

  Destination dest(destination, options.dash_is_stdio, options.cancel);
  Configure(dest, options);
  if (Result r = dest.Open(); !r.ok()) return r;
  // A stream takes only the last pass: an earlier pass bound for the
  // destination (level 2) goes to a second scratch file instead.
  ScratchFile early;

  // S the source, T the temporary file, D the destination.
  enum File { S, T, D };
  static constexpr File kPlans[kMaxStrength + 1][kMaxStrength + 1][2] = {
      {{S, D}},
      {{S, T}, {T, D}},
      {{S, D}, {D, T}, {T, D}},
      {{S, T}, {T, D}, {D, T}, {T, D}},
  };

  // Auto reads the page as its first bytes say; until then the source is
  // text unless a UTF-16 mark opens it (whose bytes are then units).
  CodePage code_page = CodePageFor(options.charset).value_or(CodePage::kGbk);
  const ByteSource::Mode source_mode = options.charset == Charset::kAuto ? ByteSource::Mode::kTextUnlessUtf16
                                       : IsUtf16(code_page)             ? ByteSource::Mode::kBinaryRead
                                                                        : ByteSource::Mode::kTextMustExist;
  std::int64_t cut_at = -1;
  std::string doctype;  // with the line break after it, for the last pass
  for (int pass = 0; pass <= level; ++pass) {
    const File from = kPlans[level][pass][0];
    const File to = kPlans[level][pass][1];
    const bool early_d = dest.is_stream() && pass < level;
    BeginPass(options, pass + 1, level + 1);

    // The input, read from its start.
    End input{-1, FailedAt::kSource, source};
    if (from == T) {
      input = {temp.fd(), FailedAt::kTempRead, temp.name()};
      if (!temp.Rewind(false)) return {input.role, input.name, errno};
    } else if (from == D && dest.is_stream()) {
      input = {early.fd(), FailedAt::kTempRead, early.name()};
      if (!early.Rewind(false)) return {input.role, input.name, errno};
    } else if (from == D) {
      input = {dest.fd(), FailedAt::kDestination, destination};
      if (!dest.Rewind(false)) return {input.role, input.name, errno};
    }
    Prepare(in, options);
    bool opened = from == S ? OpenSource(in, source, source_mode, options)
                            : in.open_fd(input.fd, ByteSource::Mode::kTextMustExist, input.name);
    if (!opened) return OpenFailure(in, input.role, input.name);
    if (from == S && (options.charset == Charset::kAuto || options.keep_doctype)) {
      std::size_t n = in.peek(kSniffBytes + 1);
      if (options.charset == Charset::kAuto) code_page = DetectCodePage(in.data(), n, n > kSniffBytes);
      if (options.keep_doctype) doctype = KeptDoctype(in.data(), std::min(n, kSniffBytes), code_page);
    }

    // The output. The temporary file is updated in place: every later pass
    // writes more than the one before, so it holds exactly the last output.
    End output{dest.fd(), FailedAt::kDestination, destination};
    ByteSink::Mode mode = ByteSink::Mode::kTextTruncate;
    bool ready = true;
    if (to == T) {
      output = {temp.fd(), FailedAt::kTempWrite, temp.name()};
      mode = ByteSink::Mode::kTextUpdate;
      ready = temp.Rewind(false);
    } else if (early_d) {
      if (early.fd() < 0 && !early.Create(temp_folder, kTempPrefix)) {
        in.close();
        return {FailedAt::kTempCreate, temp_folder, errno};
      }
      output = {early.fd(), FailedAt::kTempWrite, early.name()};
      ready = early.Rewind(true);
    } else if (!dest.is_stream()) {
      ready = dest.Rewind(true);
    }
    if (!ready) {
      in.close();
      return {output.role, output.name, errno};
    }
    out.set_cancel(options.cancel);
    out.open_fd(output.fd, mode, output.name);

    // The doctype goes in front of the outermost layer only: that is the one
    // the browser reads first. The page inside keeps its own copy, which the
    // browser passes over there.
    if (pass == level) out.write(doctype.data(), doctype.size());
    // Later passes read what a pass wrote: printable ASCII, one line, the
    // same in any 8-bit code page, with no raw element text to keep.
    if (from == S) {
      EncodePass(in, out, code_page, options.keep_pre);
    } else {
      EncodePass(in, out, CodePage::kUtf8);
    }
    if (from == S) cut_at = in.cut_at();
    in.close();
    out.close();
    if (Result r = Outcome(in, input, out, output, options); !r.ok()) return r;
  }
  Result r = dest.Commit();
  if (r.ok()) r.cut_at = cut_at;
  return r;
}

Result Decrypt(ByteSource& in, ByteSink& out, const std::string& source, const std::string& destination,
               const Options& options) {
  if (SameEnds(source, destination, options)) return {FailedAt::kSamePath, destination, 0};
  const std::string temp_folder = TempFolder(options.temp_dir);
  Destination dest(destination, options.dash_is_stdio, options.cancel);
  Configure(dest, options);
  if (Result r = dest.Open(); !r.ok()) return r;

  // The page in the character set asked for, else the one it declares, else
  // UTF-8, which holds every character it may have.
  auto page_form = [&options](std::optional<CodePage> declared) {
    DecodeForm form;
    form.code_page = CodePageFor(options.charset).value_or(declared.value_or(CodePage::kUtf8));
    form.line_breaks = options.crlf ? LineBreaks::kCrLf : LineBreaks::kLf;
    return form;
  };
  const bool exact = options.layers > 0;
  auto refused = [&source](std::int64_t offset, int layer) {
    Result r{FailedAt::kNotEncrypted, source, 0};
    r.offset = offset;
    r.layer = layer;
    return r;
  };

  // Inner layers go back and forth between two scratch files, each made
  // when first needed: layer k writes the text it spells into scratch[k % 2]
  // and layer k + 1 reads it there. A layer that does not parse leaves the
  // text of the layer before it untouched, and that text is then the page.
  ScratchFile scratch[2];
  const ScratchFile* page_text = nullptr;  // the page, when it is in a scratch file
  int passes = 1;
  for (int layer = 1;; ++layer) {
    if (options.progress != nullptr) options.progress->BeginPass(layer, passes, true);
    End input{-1, FailedAt::kSource, source};
    Prepare(in, options);
    bool opened;
    if (layer == 1) {
      opened = OpenSource(in, source, ByteSource::Mode::kBinaryRead, options);
    } else {
      ScratchFile& from = scratch[(layer - 1) % 2];
      input = {from.fd(), FailedAt::kTempRead, from.name()};
      if (!from.Rewind(false)) return {input.role, input.name, errno};
      opened = in.open_fd(input.fd, ByteSource::Mode::kBinaryRead, input.name);
    }
    if (!opened) return OpenFailure(in, input.role, input.name);

    // Whether the text this layer spells is another layer or the page: asked
    // for, or as far as its start shows. A text that starts as a layer is
    // only one when it parses whole, which its own pass finds out.
    const LayerAt at = layer == 1 ? LayerAt::kOutermost : LayerAt::kInner;
    const std::size_t seen = in.peek(kPreviewBytes);
    const LayerPreview preview = PreviewLayer(in.data(), seen, at);
    const bool last = exact ? layer == options.layers : preview.depth < 2;
    passes = exact ? options.layers : std::max(passes, layer - 1 + std::max(preview.depth, 1));
    if (options.progress != nullptr) options.progress->SetPasses(passes);

    // The page goes straight into the destination unless a refusal of this
    // layer would have to take it back from a stream: a refusal of the
    // outermost layer, or of any layer asked for, fails the run anyway, and
    // a file can be emptied again.
    const bool direct = last && (layer == 1 || exact || !dest.is_stream());
    End output{dest.fd(), FailedAt::kDestination, destination};
    DecodeForm form = kInnerLayer;
    if (direct) {
      form = page_form(preview.declared);
    } else {
      ScratchFile& to = scratch[layer % 2];
      if (to.fd() < 0 && !to.Create(temp_folder, kTempPrefix)) {
        in.close();
        return {FailedAt::kTempCreate, temp_folder, errno};
      }
      output = {to.fd(), FailedAt::kTempWrite, to.name()};
      // Each layer is about a third of the one before: empty the file first.
      if (!to.Rewind(true)) {
        in.close();
        return {output.role, output.name, errno};
      }
    }
    out.set_cancel(options.cancel);
    out.open_fd(output.fd, ByteSink::Mode::kBinaryTruncate, output.name);

    const std::int64_t broken_at = DecodePass(in, out, form, at);
    in.close();
    out.close();
    if (Result r = Outcome(in, input, out, output, options); !r.ok()) return r;
    if (broken_at >= 0) {
      if (layer == 1 || exact) return refused(broken_at, layer);
      // No layer after all: the text the layer before spelt is the page,
      // whatever this pass left in the destination.
      if (direct && !dest.Rewind(true)) return {output.role, output.name, errno};
      page_text = &scratch[(layer - 1) % 2];
      break;
    }
    if (direct) break;
    if (last) {
      page_text = &scratch[layer % 2];
      ++passes;
      break;
    }
  }

  if (page_text != nullptr) {
    // The page, in the scratch file as an inner layer's text, written again
    // as the page. It declares its character set at its start, as ever.
    if (options.progress != nullptr) options.progress->BeginPass(passes, passes, true);
    const End input{page_text->fd(), FailedAt::kTempRead, page_text->name()};
    const End output{dest.fd(), FailedAt::kDestination, destination};
    Prepare(in, options);
    if (!RewindFile(input.fd, false) || !in.open_fd(input.fd, ByteSource::Mode::kBinaryRead, input.name))
      return OpenFailure(in, input.role, input.name);
    const std::size_t seen = in.peek(kPrescanBytes);
    const DecodeForm form = page_form(DeclaredCodePage(in.data(), seen));
    out.set_cancel(options.cancel);
    out.open_fd(output.fd, ByteSink::Mode::kBinaryTruncate, output.name);
    RecodePass(in, out, form);
    in.close();
    out.close();
    if (Result r = Outcome(in, input, out, output, options); !r.ok()) return r;
  }
  return dest.Commit();
}

}  // namespace

Result CompressFile(ByteSource& in, ByteSink& out, const std::string& source, const std::string& destination,
                    const Options& options) {
  return Finished(Transform(in, out, source, destination, options,
                           [](ByteSource& in, ByteSink& out, const Options& options) {
                             CompressPass(in, out, options.keep_pre);
                           }),
                  options);
}

Result CopyFile(ByteSource& in, ByteSink& out, const std::string& source, const std::string& destination,
                const Options& options) {
  return Finished(Transform(in, out, source, destination, options, CopyPass), options);
}

Result EncryptPlan(ByteSource& in, ByteSink& out, const std::string& source, const std::string& destination,
                   StrengthLevel level, const Options& options) {
  return Finished(Encrypt(in, out, source, destination, level, options), options);
}

Result DecryptPlan(ByteSource& in, ByteSink& out, const std::string& source, const std::string& destination,
                   const Options& options) {
  return Finished(Decrypt(in, out, source, destination, options), options);
}

}  // namespace tarvik
