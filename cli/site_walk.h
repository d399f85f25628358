// A whole site at once: SRC is a folder, and DST becomes a complete copy of
// it in which every page (.html, .htm) has gone through the command. Other
// files are copied, symbolic links made again as links, special files skipped.
#pragma once

#include "commands.h"

namespace tarvik::cli {

int RunSite(const Invocation& invocation, const PageOperation& operation);

// Whether two folders overlap: one folder, or either inside the other, also
// through links and bind mounts. `destination` need not exist yet.
bool FoldersOverlap(const std::string& source, const std::string& destination);

}  // namespace tarvik::cli
