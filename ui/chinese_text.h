// The engine's texts in Simplified Chinese, which the dialog shows whatever
// the locale: they are part of its design. The catalog compiled from
// po/zh_CN.po is carried as a resource.
#pragma once

// The Chinese text for one of the engine's English texts (UTF-8), from the
// catalog compiled into the program; a tarvik::text::Translate.
const char* ChineseText(const char* english);
