// Finding the doctype that opens a page, so an encrypted page can start with
// it and keep the original's rendering mode: a browser picks standards or
// quirks mode from the doctype before anything a script writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvik {

// The page's doctype, from its "<!" to its ">": the first markup of the page
// after a UTF-8 byte-order mark, white space and comments (as a browser reads
// "<!--...-->" and "<?...>" before the doctype), if that is a "<!DOCTYPE"
// declaration in any case. Nothing when the first markup is anything else,
// or when it does not end within the bytes given.
std::optional<std::string_view> LeadingDoctype(const std::uint8_t* data, std::size_t size);

}  // namespace tarvik
