// The language of tarvik's texts: the user's locale picks it, the gettext
// catalog of domain "tarvik" holds the translations.
#pragma once

namespace tarvik::cli {

// Takes the locale from the environment (LC_ALL, LC_MESSAGES, LANG and
// LANGUAGE, as gettext reads them) and finds the catalogs: beside the
// program when it runs from the build tree or a relocated install, else in
// the folder it was installed for.
void UseLocaleLanguage();

// The text in the locale's language and encoding; the English text where
// the catalog has none. A text::Translate.
const char* Localized(const char* english);

}  // namespace tarvik::cli
