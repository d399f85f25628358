// The decode pass over arbitrary input delivered in arbitrary reads: no
// crash, no overread, output bounded by the input, and answers that hold
// together: the same whatever the reads, the same in every form (UTF-16
// whole units after its mark); a refusal at
// offset k is also a refusal at k of the first k bytes alone; what it accepts
// the encode pass spells again so that it decodes to the same text; the text
// of an inner layer recodes to what decoding in a page's form writes; and the
// preview counts the same layers as peeling them does.
#include <string>

#include "decode_pass.h"
#include "fuzz_support.h"
#include "passes.h"

using tarvik::ByteSink;
using tarvik::ByteSource;
using tarvik::CodePage;
using tarvik::DecodeForm;
using tarvik::LineBreaks;

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string Encode(const fuzz::Bytes& data) {
  return fuzz::RunPass(data, {data.size()}, ByteSource::Mode::kTextMustExist, ByteSink::Mode::kTextTruncate,
                       [](ByteSource& in, ByteSink& sink) { tarvik::EncodePass(in, sink, CodePage::kUtf8); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Chunked input = fuzz::SplitInput(data, size);
  const fuzz::Bytes& page = input.data;
  const auto length = static_cast<std::int64_t>(page.size());

  std::int64_t verdict, whole_verdict, text_verdict;
  fuzz::Bytes inner = fuzz::RunDecode(page, input.chunks, tarvik::kInnerLayer, verdict);
  fuzz::Bytes whole = fuzz::RunDecode(page, {page.size()}, tarvik::kInnerLayer, whole_verdict);
  FUZZ_CHECK(verdict >= -1 && verdict <= length, "verdict %lld for %lld bytes", static_cast<long long>(verdict),
             static_cast<long long>(length));
  FUZZ_CHECK(verdict == whole_verdict && inner == whole, "the reads change the result: %lld / %lld\n  %s",
             static_cast<long long>(verdict), static_cast<long long>(whole_verdict), fuzz::Diff(inner, whole).c_str());

  // Where a layer breaks does not depend on what its units become; what
  // they become is bounded.
  fuzz::Bytes text = fuzz::RunDecode(page, input.chunks, DecodeForm{CodePage::kGbk, LineBreaks::kCrLf}, text_verdict);
  FUZZ_CHECK(text_verdict == verdict, "GBK with CR LF breaks at %lld, as it is at %lld",
             static_cast<long long>(text_verdict), static_cast<long long>(verdict));
  FUZZ_CHECK(inner.size() <= page.size() && text.size() <= 2 * page.size(), "%zu bytes gave %zu and %zu",
             page.size(), inner.size(), text.size());
  // UTF-16: the mark, then whole units, within the same bound.
  std::int64_t units_verdict;
  fuzz::Bytes units =
      fuzz::RunDecode(page, input.chunks, DecodeForm{CodePage::kUtf16Be, LineBreaks::kCrLf}, units_verdict);
  FUZZ_CHECK(units_verdict == verdict, "UTF-16 breaks at %lld, as it is at %lld", static_cast<long long>(units_verdict),
             static_cast<long long>(verdict));
  FUZZ_CHECK(units.size() % 2 == 0 && units.size() <= 2 * page.size() + 2 &&
                 (verdict != -1 || units.compare(0, 2, "\xFE\xFF") == 0),
             "UTF-16: %zu bytes gave %zu", page.size(), units.size());

  // The first k bytes alone break at k too, or, when the byte at k is all
  // that spoils them, are a whole layer.
  if (verdict >= 0 && verdict < length) {
    std::int64_t cut_verdict;
    fuzz::Bytes cut(page, 0, static_cast<std::size_t>(verdict));
    fuzz::RunDecode(cut, {cut.size()}, tarvik::kInnerLayer, cut_verdict);
    FUZZ_CHECK(cut_verdict == verdict || (cut_verdict == -1 && !IsSpace(page[static_cast<std::size_t>(verdict)])),
               "the first %lld bytes alone give %lld", static_cast<long long>(verdict),
               static_cast<long long>(cut_verdict));
  }

  // The text as an inner layer holds it, written again as a page, is what
  // the pass writes as a page.
  if (verdict == -1) {
    fuzz::Bytes recoded =
        fuzz::RunPass(inner, fuzz::ChunksFor(input.chunks, inner.size()), ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
                      [](ByteSource& in, ByteSink& out) {
                        tarvik::RecodePass(in, out, DecodeForm{CodePage::kGbk, LineBreaks::kCrLf});
                      });
    FUZZ_CHECK(recoded == text, "recoded text differs: %s", fuzz::Diff(recoded, text).c_str());
  }

  // The outermost layer may have a byte-order mark before it, which moves
  // where it breaks by three bytes and changes nothing else.
  {
    std::int64_t marked_verdict;
    const fuzz::Bytes marked = "\xEF\xBB\xBF" + page;
    fuzz::Bytes marked_inner = fuzz::RunPass(
        marked, {marked.size()}, ByteSource::Mode::kBinaryRead, ByteSink::Mode::kBinaryTruncate,
        [&](ByteSource& in, ByteSink& out) {
          marked_verdict = tarvik::DecodePass(in, out, tarvik::kInnerLayer, tarvik::LayerAt::kOutermost);
        });
    FUZZ_CHECK(marked_verdict == (verdict == -1 ? -1 : verdict + 3), "behind a mark: %lld, without: %lld", static_cast<long long>(marked_verdict),
               static_cast<long long>(verdict));
    if (verdict == -1) FUZZ_CHECK(marked_inner == inner, "a mark changes the text");
  }

  // The preview sees all of a short input: it finds a layer where the pass
  // accepts one, and as many inside it as peeling finds.
  tarvik::LayerPreview preview = tarvik::PreviewLayer(fuzz::U8(page), page.size());
  if (verdict == -1) {
    FUZZ_CHECK(preview.depth >= 1, "an accepted layer previews as depth 0");
    tarvik::LayerPreview next = tarvik::PreviewLayer(fuzz::U8(inner), inner.size());
    FUZZ_CHECK(preview.depth == 1 + next.depth || (preview.depth == 1 && next.depth == 0),
               "depth %d, the text inside %d", preview.depth, next.depth);
  }

  // Accepted text without the bytes the encode pass folds or stops at (line
  // breaks, tabs, 0x1A, a leading byte-order mark) is spelt again by it, in
  // UTF-8, so that it peels to the same text.
  if (verdict == -1 && inner.find_first_of(std::string("\r\n\t\x1A", 4)) == fuzz::Bytes::npos &&
      inner.compare(0, 3, "\xEF\xBB\xBF") != 0) {
    fuzz::Bytes again = Encode(inner);
    std::int64_t again_verdict;
    fuzz::Bytes back = fuzz::RunDecode(again, {again.size()}, tarvik::kInnerLayer, again_verdict);
    FUZZ_CHECK(again_verdict == -1 && back == inner, "re-encoded text peels to something else: %s",
               fuzz::Diff(back, inner).c_str());
  }
  return 0;
}
