// A gettext catalog (.mo) read from memory: how the dialog and the browser
// page find the Simplified Chinese texts of po/zh_CN.po, the one place of
// those texts, in the catalog they carry inside them.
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
