// The compress pass against its reference model, whatever the reads look
// like and at every vector level the machine has, with --keep-pre when bit
// 0x40 of the first byte is set (a page that opens with a UTF-16 mark is
// compressed in units, which the fuzzer finds by itself); and the properties
// a user relies on: it never makes a page longer and compressing twice
// changes nothing.
#include "fuzz_support.h"
#include "passes.h"
#include "reference_models.h"
#include "vector_level.h"

using tarvik::ByteSink;
using tarvik::ByteSource;

namespace {

fuzz::Bytes Compress(const fuzz::Bytes& data, const std::vector<std::size_t>& chunks, bool keep_pre,
                     tarvik::VectorLevel level = tarvik::MachineVectorLevel()) {
  return fuzz::RunPass(data, chunks, ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
                       [&](ByteSource& in, ByteSink& out) { tarvik::CompressPassAt(in, out, level, keep_pre); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Chunked input = fuzz::SplitInput(data, size);
  const bool keep_pre = size > 0 && (data[0] & 0x40) != 0;
  fuzz::Bytes once = Compress(input.data, input.chunks, keep_pre);

  fuzz::Bytes expected = tarvik::reference::Compress(input.data, keep_pre);
  FUZZ_CHECK(once == expected, "input %s\n  %s", fuzz::Show(input.data).c_str(),
             fuzz::Diff(once, expected).c_str());
  // Every narrower vector level writes the same bytes.
  for (int l = 0; l < static_cast<int>(tarvik::MachineVectorLevel()); ++l) {
    const auto level = static_cast<tarvik::VectorLevel>(l);
    fuzz::Bytes at = Compress(input.data, input.chunks, keep_pre, level);
    FUZZ_CHECK(at == expected, "at %s, input %s\n  %s", tarvik::VectorLevelName(level),
               fuzz::Show(input.data).c_str(), fuzz::Diff(at, expected).c_str());
  }
  FUZZ_CHECK(once.size() <= input.data.size(), "grew from %zu to %zu bytes", input.data.size(), once.size());

  // Leading white space goes, so bytes FF FE or FE FF behind it start the
  // result, which then reads as a UTF-16 page: only then may a second run
  // differ.
  const auto utf16 = [](const fuzz::Bytes& b) {
    return b.size() >= 2 && ((b[0] == '\xFF' && b[1] == '\xFE') || (b[0] == '\xFE' && b[1] == '\xFF'));
  };
  if (utf16(once) && !utf16(input.data)) return 0;
  fuzz::Bytes twice = Compress(once, {once.size()}, keep_pre);
  FUZZ_CHECK(twice == once, "not idempotent\n  once  %s\n  twice %s", fuzz::Show(once).c_str(),
             fuzz::Show(twice).c_str());
  return 0;
}
