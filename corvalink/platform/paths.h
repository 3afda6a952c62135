// The per-user application-data folders of the programs.
#pragma once

#include <string>

namespace corva {

// The program's own folder below the user's application-data folder,
// `<data home>/Quorvane/<programFolderName>` (on Linux the XDG data home,
// normally ~/.local/share). The folder is created with any missing parents.
//
// `programFolderName` is one plain folder name ("Trawlmark", "Flashwright"): no
// separators, not "." or "..". On failure the result is empty and, when `error` is
// given, it receives the reason; nothing is thrown.
std::string ProgramDataFolder(const std::string& programFolderName, std::string* error = nullptr);

}  // namespace corva
