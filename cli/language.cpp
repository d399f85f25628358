#include "language.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <climits>
#include <string>

namespace tarvik::cli {

namespace {

constexpr char kDomain[] = "tarvik";

// The catalogs' folder. The build puts them where an install does, relative
// to the program: bin/tarvik finds them in share/locale beside bin. So the
// program in the build tree uses the catalog built with it, and so does an
// install under another prefix than the configured one (CPack's packages
// install under /usr whatever the build's prefix). Where no catalog lies
// there (the program copied on its own), the folder it was configured for.
std::string CatalogFolder() {
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string folder(exe, static_cast<std::size_t>(n));
    folder.erase(folder.rfind('/') + 1);
    folder += TARVIK_LOCALEDIR_FROM_BINDIR;
    // The one catalog we ship tells that this is our folder.
    if (::access((folder + "/zh_CN/LC_MESSAGES/" + kDomain + ".mo").c_str(), R_OK) == 0) return folder;
  }
  return TARVIK_LOCALEDIR;
}

}  // namespace

void UseLocaleLanguage() {
  std::setlocale(LC_ALL, "");
  // No bind_textdomain_codeset: gettext then converts the catalog's UTF-8
  // into the encoding of LC_CTYPE (GBK under zh_CN.GBK), the encoding of the
  // paths and of strerror's reasons that go on the same line.
  ::bindtextdomain(kDomain, CatalogFolder().c_str());
}

const char* Localized(const char* english) { return ::dgettext(kDomain, english); }

}  // namespace tarvik::cli
