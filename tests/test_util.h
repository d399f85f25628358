// Helpers shared by the engine tests: scratch folders, whole-file I/O, and
// the passes run over strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "decode_pass.h"
#include "vector_level.h"

namespace tarvik::test {

// A fresh folder, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::string Listing() const;

 private:
  std::string path_;
};

// Names of the entries in a folder, sorted and space-separated.
std::string ListFolder(const std::string& path);

void WriteFile(const std::string& path, const std::string& bytes);
std::optional<std::string> ReadFile(const std::string& path);
bool Exists(const std::string& path);

// Every vector level this machine has, portable first.
std::vector<VectorLevel> VectorLevels();

// The passes over a string, at every vector level: a level that writes other
// bytes than the widest fails the test. Encode reads UTF-16 in binary mode,
// as the plan does.
std::string Compress(const std::string& input, bool keep_pre = false);
std::string Encode(const std::string& input, CodePage code_page, bool keep_pre = false);

// A UTF-16 page: the byte-order mark (unless `mark` is false) and the units,
// low byte first or high byte first.
std::string Utf16(std::u16string_view units, bool big_endian, bool mark = true);

// `size` bytes of page-like text from `seed`: runs of markup and words
// broken by every kind of byte the passes decide on (white space of each
// sort, "<" before "s", "/" and itself, script tags in any case, the tags of
// the elements --keep-pre keeps, whole and cut, GBK and UTF-8 characters
// whole and cut, stray high bytes), so that each decision falls at every
// offset of a vector block.
std::string RandomPage(unsigned seed, std::size_t size);

// The decode pass over a string: the text it writes; `verdict` gets what it
// returned (-1, or where the layer breaks).
std::string Decode(const std::string& page, const DecodeForm& form, std::int64_t* verdict = nullptr,
                   LayerAt at = LayerAt::kInner);
// The recode pass over a string: what it writes.
std::string Recode(const std::string& text, const DecodeForm& form);

}  // namespace tarvik::test
