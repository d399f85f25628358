// The engine's texts in Simplified Chinese, which the dialog shows whatever
// the locale: they are part of its design. They come from po/zh_CN.po, the
// one place of the Chinese texts, compiled by msgfmt into a gettext catalog
// (.mo) that the program carries as a resource.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

// A gettext catalog read from memory.
class MessageCatalog {
 public:
  // An empty catalog when `image` is no catalog or a damaged one.
  explicit MessageCatalog(std::string image);
  MessageCatalog(const MessageCatalog&) = delete;
  MessageCatalog& operator=(const MessageCatalog&) = delete;

  // The translation of `english`; nullptr when there is none.
  const char* Find(std::string_view english) const;
  bool empty() const { return translations_.empty(); }

 private:
  std::string image_;
  // Views into image_.
  std::unordered_map<std::string_view, const char*> translations_;
};

// The Chinese text for one of the engine's English texts (UTF-8), from the
// catalog compiled into the program; a tarvik::text::Translate.
const char* ChineseText(const char* english);
