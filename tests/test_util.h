// Helpers shared by the engine tests: scratch folders, whole-file I/O, and
// the passes run over strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "code_page.h"
#include "decode_pass.h"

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

std::string Compress(const std::string& input);
std::string Encode(const std::string& input, CodePage code_page);

// The decode pass over a string: the text it writes; `verdict` gets what it
// returned (-1, or where the layer breaks).
std::string Decode(const std::string& page, const DecodeForm& form, std::int64_t* verdict = nullptr);

}  // namespace tarvik::test
