// The engine's entry for the browser page's worker (worker.js): one run at a
// time, its outcome kept for the worker to read in the dialog's words.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <memory>
#include <string>

#include "message_catalog.h"
#include "messages.h"
#include "operations.h"
#include "progress.h"

// The Chinese catalog compiled from po/zh_CN.po, built into the module.
extern const unsigned char kZhCnCatalog[];
extern const std::size_t kZhCnCatalogSize;

namespace {

const char* ChineseText(const char* english) {
  static const MessageCatalog catalog(std::string(reinterpret_cast<const char*>(kZhCnCatalog), kZhCnCatalogSize));
  const char* chinese = catalog.Find(english);
  return chinese != nullptr ? chinese : english;
}

// The run under way or the last one, read between the engine's reads.
std::unique_ptr<tarvik::Progress> progress;
std::string message;
std::string warning;

}  // namespace

// mode 0 compresses, 1 encrypts at `level`; charset 0 auto, 1 GBK, 2 UTF-8.
// 0 on success; otherwise tarvik_message() says what failed.
extern "C" EMSCRIPTEN_KEEPALIVE int tarvik_run(int mode, int level, int charset, const char* source,
                                                const char* destination) {
  progress = std::make_unique<tarvik::Progress>();
  tarvik::Options options;
  options.charset = charset == 2 ? tarvik::Charset::kUtf8 : charset == 1 ? tarvik::Charset::kGbk : tarvik::Charset::kAuto;
  options.progress = progress.get();
  tarvik::ByteSource in;
  tarvik::ByteSink out;
  const tarvik::Result result = mode == 0 ? tarvik::CompressFile(in, out, source, destination, options)
                                          : tarvik::EncryptPlan(in, out, source, destination, level, options);
  // The same-path refusal reads as the page's own check does.
  message = result.ok()                                     ? ""
            : result.where == tarvik::FailedAt::kSamePath ? tarvik::text::SamePath(ChineseText)
                                                            : tarvik::text::FailureMessage(ChineseText, result);
  warning = result.ok() && result.cut_at >= 0 ? tarvik::text::CutWarning(ChineseText, result.cut_at) : "";
  return result.ok() ? 0 : 1;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* tarvik_message() { return message.c_str(); }
extern "C" EMSCRIPTEN_KEEPALIVE const char* tarvik_warning() { return warning.c_str(); }
extern "C" EMSCRIPTEN_KEEPALIVE double tarvik_fraction() { return progress ? progress->Fraction() : -1; }
