// The compress pass against its reference model, whatever the reads look
// like; and the properties a user relies on: it never makes a page longer and
// compressing twice changes nothing.
#include "fuzz_support.h"
#include "passes.h"
#include "reference_models.h"

using tarvik::ByteSink;
using tarvik::ByteSource;

namespace {

fuzz::Bytes Compress(const fuzz::Bytes& data, const std::vector<std::size_t>& chunks) {
  return fuzz::RunPass(data, chunks, ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
                       [](ByteSource& in, ByteSink& out) { tarvik::CompressPass(in, out); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Chunked input = fuzz::SplitInput(data, size);
  fuzz::Bytes once = Compress(input.data, input.chunks);

  fuzz::Bytes expected = tarvik::reference::Compress(input.data);
  FUZZ_CHECK(once == expected, "input %s\n  %s", fuzz::Show(input.data).c_str(),
             fuzz::Diff(once, expected).c_str());
  FUZZ_CHECK(once.size() <= input.data.size(), "grew from %zu to %zu bytes", input.data.size(), once.size());

  fuzz::Bytes twice = Compress(once, {once.size()});
  FUZZ_CHECK(twice == once, "not idempotent\n  once  %s\n  twice %s", fuzz::Show(once).c_str(),
             fuzz::Show(twice).c_str());
  return 0;
}
