// Throughput of the passes on a page in the page cache, against a plain copy
// through the same streams (what `cat` would do). Run:
//   build/bin/engine_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "byte_stream.h"
#include "decode_pass.h"
#include "operations.h"
#include "passes.h"
#include "progress.h"

namespace {

using namespace tarvik;

constexpr std::size_t kPageBytes = 64 << 20;

// A plausible page: markup, Chinese text in GBK, indentation, scripts.
const std::string& PagePath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/tarvik-bench-page.html";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::mt19937 rng(1);
    const std::string pieces[] = {
        "<div class=\"item\">\r\n    <a href=\"/news/2026/12/12/index.html\">",
        "\xCD\xF8\xD2\xB3\xD1\xB9\xCB\xF5\xBC\xD3\xC3\xDC",
        "</a>\r\n  </div>\r\n",
        "<script>\r\n  var count = 0;\r\n  for (var i = 0; i < 10; i++) { count += i; }\r\n</script>\r\n",
        "<p>Plain English text in a paragraph, with some words.</p>\t\t\r\n",
    };
    std::size_t written = 0;
    while (written < kPageBytes) {
      const std::string& s = pieces[rng() % 5];
      std::fwrite(s.data(), 1, s.size(), f);
      written += s.size();
    }
    std::fclose(f);
    return p;
  }();
  return path;
}

std::string OutPath() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/tarvik-bench-out.html";
}

// The page encoded once, as decrypting reads it.
const std::string& EncodedPath() {
  static const std::string path = [] {
    std::string p = OutPath() + ".encoded";
    ByteSource in;
    ByteSink out;
    in.open(PagePath(), ByteSource::Mode::kTextMustExist);
    out.open(p, ByteSink::Mode::kTextTruncate);
    EncodePass(in, out, CodePage::kGbk);
    in.close();
    out.close();
    return p;
  }();
  return path;
}

std::int64_t SizeOf(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  std::int64_t size = std::ftell(f);
  std::fclose(f);
  return size;
}

// Runs `pass` over the file `input`; bytes per second are those it reads.
template <typename Pass>
void Run(benchmark::State& state, const std::string& input, ByteSource::Mode in_mode, ByteSink::Mode out_mode,
         Pass pass) {
  const std::int64_t input_bytes = SizeOf(input);
  ByteSource in;
  ByteSink out;
  // Argument 1: with the progress report a display would poll.
  Progress progress;
  if (state.range(0) != 0) in.set_progress(&progress);
  std::size_t written = 0;
  for (auto _ : state) {
    in.open(input, in_mode);
    out.open(OutPath(), out_mode);
    pass(in, out);
    in.close();
    out.close();
    state.PauseTiming();
    written += static_cast<std::size_t>(SizeOf(OutPath()));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * input_bytes);
  state.counters["out_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}

void BM_Copy(benchmark::State& state) {
  Run(state, PagePath(), ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
      [](ByteSource& in, ByteSink& out) {
        while (in.fill()) {
          out.write(in.data(), in.available());
          in.skip(in.available());
        }
      });
}

void BM_Compress(benchmark::State& state) {
  Run(state, PagePath(), ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate, CompressPass);
}

void BM_EncodeGbk(benchmark::State& state) {
  Run(state, PagePath(), ByteSource::Mode::kTextMustExist, ByteSink::Mode::kTextTruncate,
      [](ByteSource& in, ByteSink& out) { EncodePass(in, out, CodePage::kGbk); });
}

void BM_EncodeUtf8(benchmark::State& state) {
  Run(state, PagePath(), ByteSource::Mode::kTextMustExist, ByteSink::Mode::kTextTruncate,
      [](ByteSource& in, ByteSink& out) { EncodePass(in, out, CodePage::kUtf8); });
}

// Peeling the encoded page: as an inner layer (byte for byte) and as the
// page itself, in GBK with CR LF line breaks.
void BM_DecodeLayer(benchmark::State& state) {
  Run(state, EncodedPath(), ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
      [](ByteSource& in, ByteSink& out) { DecodePass(in, out, kInnerLayer); });
}

void BM_DecodePage(benchmark::State& state) {
  Run(state, EncodedPath(), ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
      [](ByteSource& in, ByteSink& out) { DecodePass(in, out, {CodePage::kGbk, LineBreaks::kCrLf}); });
}

BENCHMARK(BM_Copy)->ArgName("progress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compress)->ArgName("progress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeGbk)->ArgName("progress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeUtf8)->ArgName("progress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeLayer)->ArgName("progress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePage)->ArgName("progress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
