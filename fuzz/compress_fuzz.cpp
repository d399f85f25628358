// The compress pass against its reference model, whatever the reads look
// like and at every vector level the machine has; and the properties a user relies on: it never makes a page longer and
// compressing twice changes nothing.
#include "fuzz_support.h"
#include "passes.h"
#include "reference_models.h"
#include "vector_level.h"

using tarvik::ByteSink;
using tarvik::ByteSource;

namespace {

fuzz::Bytes Compress(const fuzz::Bytes& data, const std::vector<std::size_t>& chunks,
                     tarvik::VectorLevel level = tarvik::MachineVectorLevel()) {
  return fuzz::RunPass(data, chunks, ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
                       [level](ByteSource& in, ByteSink& out) { tarvik::CompressPassAt(in, out, level); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Chunked input = fuzz::SplitInput(data, size);
  fuzz::Bytes once = Compress(input.data, input.chunks);

  fuzz::Bytes expected = tarvik::reference::Compress(input.data);
  FUZZ_CHECK(once == expected, "input %s\n  %s", fuzz::Show(input.data).c_str(),
             fuzz::Diff(once, expected).c_str());
  // Every narrower vector level writes the same bytes.
  for (int l = 0; l < static_cast<int>(tarvik::MachineVectorLevel()); ++l) {
    const auto level = static_cast<tarvik::VectorLevel>(l);
    fuzz::Bytes at = Compress(input.data, input.chunks, level);
    FUZZ_CHECK(at == expected, "at %s, input %s\n  %s", tarvik::VectorLevelName(level),
               fuzz::Show(input.data).c_str(), fuzz::Diff(at, expected).c_str());
  }
  FUZZ_CHECK(once.size() <= input.data.size(), "grew from %zu to %zu bytes", input.data.size(), once.size());

  fuzz::Bytes twice = Compress(once, {once.size()});
  FUZZ_CHECK(twice == once, "not idempotent\n  once  %s\n  twice %s", fuzz::Show(once).c_str(),
             fuzz::Show(twice).c_str());
  return 0;
}
