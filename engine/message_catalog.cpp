#include "message_catalog.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kMagic = 0x950412de;

std::uint32_t Swapped(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

}  // namespace

MessageCatalog::MessageCatalog(std::string image) : image_(std::move(image)) {
  // The layout: a magic number (which also tells the byte order), a
  // revision, the number of texts, and where the table of the originals
  // and that of the translations start; each table holds a length and an
  // offset per text, and every text ends in a NUL byte.
  const std::size_t size = image_.size();
  auto word = [&](std::size_t at, bool swap, std::uint32_t& out) {
    if (at > size || size - at < 4) return false;
    std::memcpy(&out, image_.data() + at, 4);
    if (swap) out = Swapped(out);
    return true;
  };
  std::uint32_t magic = 0, revision = 0, count = 0, originals = 0, translated = 0;
  if (!word(0, false, magic)) return;
  const bool swap = magic == Swapped(kMagic);
  if (magic != kMagic && !swap) return;
  if (!word(4, swap, revision) || !word(8, swap, count) || !word(12, swap, originals) ||
      !word(16, swap, translated))
    return;
  if ((revision >> 16) > 1) return;  // a layout this reader does not know
  // A text at `table`'s entry i, checked to lie inside the image.
  auto text = [&](std::uint32_t table, std::uint32_t i, std::string_view& out) {
    std::uint32_t length = 0, offset = 0;
    std::size_t at = table + std::size_t{8} * i;
    if (!word(at, swap, length) || !word(at + 4, swap, offset)) return false;
    if (offset >= size || size - offset <= length || image_[offset + length] != '\0') return false;
    out = std::string_view(image_.data() + offset, length);
    return true;
  };
  std::unordered_map<std::string_view, const char*> found;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view original, translation;
    if (!text(originals, i, original) || !text(translated, i, translation)) return;
    // The header (the empty original) is no text of ours.
    if (!original.empty() && !translation.empty()) found.emplace(original, translation.data());
  }
  translations_ = std::move(found);
}

const char* MessageCatalog::Find(std::string_view english) const {
  auto it = translations_.find(english);
  return it == translations_.end() ? nullptr : it->second;
}
