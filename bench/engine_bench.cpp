// Throughput of the operations on 64 MiB pages, each against its yard: a loop
// that reads and writes as many bytes as the operation, pass for pass,
// through the same streams in the same modes, and does no work. The ratio
// real ÷ yard is what the work costs over moving the bytes; both are timed
// in the same iteration, in alternating order, so that drift hits both.
// Run on a memory file system, where the disk does not hide the work:
//   TMPDIR=/dev/shm build/bin/engine_bench
//   TMPDIR=/dev/shm build/bin/engine_bench --benchmark_filter=Encrypt/level:1
// Level 3 writes 5 GiB per run: the memory file system needs ~8 GiB free.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "decode_pass.h"
#include "operations.h"
#include "passes.h"
#include "progress.h"
#include "vector_level.h"

namespace {

using namespace tarvik;

constexpr std::size_t kPageBytes = 64 << 20;

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/tarvik-bench-" + name;
}

// A plausible page: markup, Chinese text, indentation, scripts; the text in
// GBK or in UTF-8, otherwise byte for byte the same.
std::string MakePage(CodePage code_page) {
  const bool gbk = code_page == CodePage::kGbk;
  std::string path = TempPath(gbk ? "page-gbk.html" : "page-utf8.html");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::mt19937 rng(1);
  const std::string pieces[] = {
      "<div class=\"item\">\r\n    <a href=\"/news/2026/12/12/index.html\">",
      gbk ? "\xCD\xF8\xD2\xB3\xD1\xB9\xCB\xF5\xBC\xD3\xC3\xDC"
          : "\xE7\xBD\x91\xE9\xA1\xB5\xE5\x8E\x8B\xE7\xBC\xA9\xE5\x8A\xA0\xE5\xAF\x86",  // 网页压缩加密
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
  return path;
}

const std::string& PagePath(CodePage code_page) {
  static const std::string gbk = MakePage(CodePage::kGbk);
  static const std::string utf8 = MakePage(CodePage::kUtf8);
  return code_page == CodePage::kGbk ? gbk : utf8;
}

std::string OutPath() { return TempPath("out.html"); }

// The page encoded once, as decrypting reads it.
const std::string& EncodedPath() {
  static const std::string path = [] {
    std::string p = TempPath("encoded.html");
    ByteSource in;
    ByteSink out;
    in.open(PagePath(CodePage::kGbk), ByteSource::Mode::kTextMustExist);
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
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  std::int64_t size = std::ftell(f);
  std::fclose(f);
  return size;
}

// The bytes a source in `mode` hands over: a text source drops the CR of
// every CR LF.
std::int64_t Delivered(const std::string& path, ByteSource::Mode mode) {
  ByteSource in;
  in.open(path, mode);
  std::int64_t n = 0;
  while (in.fill()) {
    n += static_cast<std::int64_t>(in.available());
    in.skip(in.available());
  }
  return n;
}

// The process's peak resident memory since the last ResetPeakRss(), in MiB.
void ResetPeakRss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakRssMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  }
  return 0;
}

// ------------------------------------------------------------------ the yard

// One pass of the yard: every buffer the source delivers is written out
// again, repeated or cut short to `ratio` times its length, through the
// sink's reserve and commit as the passes write.
void YardPass(ByteSource& in, ByteSink& out, double ratio) {
  constexpr std::size_t kPiece = 16 * 1024;
  double owed = 0;
  while (in.fill()) {
    const std::size_t n = in.available();
    owed += static_cast<double>(n) * ratio;
    while (owed >= 1) {
      std::size_t k = static_cast<std::size_t>(owed);
      if (k > n) k = n;
      if (k > kPiece) k = kPiece;
      std::uint8_t* w = out.reserve(k);
      std::memcpy(w, in.data(), k);
      out.commit(w + k);
      owed -= static_cast<double>(k);
    }
    in.skip(n);
  }
}

// A plan of yard passes: the first reads `source`, each later one what the
// one before wrote, and the last writes `destination`; pass k writes
// ratios[k] times what it reads.
struct Yard {
  ByteSource::Mode in_mode;
  ByteSink::Mode out_mode;
  std::vector<double> ratios;
};

void RunYard(ByteSource& in, ByteSink& out, const std::string& source, const std::string& destination,
             const Yard& yard) {
  const std::string scratch[2] = {TempPath("yard-a"), TempPath("yard-b")};
  std::string from = source;
  for (std::size_t k = 0; k < yard.ratios.size(); ++k) {
    const std::string to = k + 1 == yard.ratios.size() ? destination : scratch[k % 2];
    in.open(from, yard.in_mode);
    out.open(to, yard.out_mode);
    YardPass(in, out, yard.ratios[k]);
    in.close();
    out.close();
    from = to;
  }
  std::remove(scratch[0].c_str());
  std::remove(scratch[1].c_str());
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Times `real` (an operation from `source` into OutPath()) against `yard`,
// in pairs, and reports both with the ratio: the median of the pairs'
// ratios, so that a burst of other work on the machine, which hits a pair
// or two, does not move it.
template <typename Real>
void Paired(benchmark::State& state, const std::string& source, const Yard& yard, Real real) {
  ByteSource in;
  ByteSink out;
  const std::string dest = OutPath();
  std::vector<double> real_s, yard_s, ratios;
  std::int64_t out_bytes = 0;
  bool real_first = true;
  ResetPeakRss();
  for (auto _ : state) {
    double times[2] = {};  // real, yard
    for (int turn = 0; turn < 2; ++turn) {
      const bool is_real = (turn == 0) == real_first;
      std::remove(dest.c_str());
      const auto start = std::chrono::steady_clock::now();
      if (is_real) {
        if (!real(in, out, dest).ok()) state.SkipWithError("the operation failed");
      } else {
        RunYard(in, out, source, dest, yard);
      }
      times[is_real ? 0 : 1] = Seconds(std::chrono::steady_clock::now() - start);
      if (is_real) out_bytes = SizeOf(dest);
    }
    std::remove(dest.c_str());
    real_first = !real_first;
    real_s.push_back(times[0]);
    yard_s.push_back(times[1]);
    ratios.push_back(times[0] / times[1]);
    state.SetIterationTime(times[0]);
  }
  const double real_median = Median(real_s);
  state.counters["x_yard"] = Median(ratios);
  state.counters["yard_ms"] = Median(yard_s) * 1e3;
  state.counters["in_MBps"] = static_cast<double>(SizeOf(source)) / real_median / 1e6;
  state.counters["out_MBps"] = static_cast<double>(out_bytes) / real_median / 1e6;
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}

CodePage PageOf(const benchmark::State& state) {
  return state.range(0) == 0 ? CodePage::kGbk : CodePage::kUtf8;
}

Options BenchOptions(CodePage code_page) {
  Options options;
  options.charset = code_page == CodePage::kGbk ? Charset::kGbk : Charset::kUtf8;
  options.flush_each = false;  // the passes are measured, not the disk
  return options;
}

void BM_Compress(benchmark::State& state) {
  const std::string& page = PagePath(PageOf(state));
  const Options options = BenchOptions(PageOf(state));
  auto real = [&](ByteSource& in, ByteSink& out, const std::string& dest) {
    return CompressFile(in, out, page, dest, options);
  };
  ByteSource in;
  ByteSink out;
  real(in, out, OutPath());
  const Yard yard{ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
                  {static_cast<double>(SizeOf(OutPath())) / static_cast<double>(SizeOf(page))}};
  Paired(state, page, yard, real);
}

// Every pass after the first reads printable ASCII and writes each byte as
// "%xx": three bytes for one. The first pass's ratio is measured.
void BM_Encrypt(benchmark::State& state) {
  const int level = static_cast<int>(state.range(1));
  const std::string& page = PagePath(PageOf(state));
  const Options options = BenchOptions(PageOf(state));
  auto real = [&](ByteSource& in, ByteSink& out, const std::string& dest) {
    return EncryptPlan(in, out, page, dest, level, options);
  };
  ByteSource in;
  ByteSink out;
  EncryptPlan(in, out, page, OutPath(), 0, options);
  Yard yard{ByteSource::Mode::kTextMustExist, ByteSink::Mode::kTextTruncate, {}};
  yard.ratios.push_back(static_cast<double>(SizeOf(OutPath())) /
                        static_cast<double>(Delivered(page, ByteSource::Mode::kTextMustExist)));
  yard.ratios.resize(static_cast<std::size_t>(level) + 1, 3.0);
  Paired(state, page, yard, real);
}

// The passes alone, in and out of already named files. Argument: with the
// progress report a display would poll.
template <typename Pass>
void Run(benchmark::State& state, const std::string& input, ByteSource::Mode in_mode, ByteSink::Mode out_mode,
         Pass pass) {
  const std::int64_t input_bytes = SizeOf(input);
  ByteSource in;
  ByteSink out;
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

// Argument "vectors": the vector level (vector_level.h), capped at what the
// machine has.
VectorLevel LevelOf(const benchmark::State& state) {
  return std::min(static_cast<VectorLevel>(state.range(1)), MachineVectorLevel());
}

void BM_EncodePass(benchmark::State& state) {
  const VectorLevel level = LevelOf(state);
  state.SetLabel(VectorLevelName(level));
  Run(state, PagePath(CodePage::kGbk), ByteSource::Mode::kTextMustExist, ByteSink::Mode::kTextTruncate,
      [level](ByteSource& in, ByteSink& out) { EncodePassAt(in, out, CodePage::kGbk, level); });
}

void BM_CompressPass(benchmark::State& state) {
  const VectorLevel level = LevelOf(state);
  state.SetLabel(VectorLevelName(level));
  Run(state, PagePath(CodePage::kGbk), ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
      [level](ByteSource& in, ByteSink& out) { CompressPassAt(in, out, level); });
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

// Argument "utf8": 0 for the GBK page, 1 for the UTF-8 one.
BENCHMARK(BM_Compress)->ArgName("utf8")->DenseRange(0, 1)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encrypt)
    ->ArgNames({"utf8", "level"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(11)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encrypt)
    ->ArgNames({"utf8", "level"})
    ->ArgsProduct({{0, 1}, {3}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressPass)
    ->ArgNames({"progress", "vectors"})
    ->ArgsProduct({{0}, {0, 1, 2, 3, 4}})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EncodePass)
    ->ArgNames({"progress", "vectors"})
    ->ArgsProduct({{0}, {0, 2}})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DecodeLayer)->ArgName("progress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePage)->ArgName("progress")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
