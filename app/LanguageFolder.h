#pragma once
#include <filesystem>

#include "config/DataRoot.h"

namespace corvena {

// Where the language files are: the data root's language/ when it holds
// any, else beside the program (language/ next to it, one level up in a
// build tree, or share/corvena/language of an installed program). The data
// root's folder when none has any.
std::filesystem::path FindLanguageFolder(const TDataPaths& aPaths, const std::filesystem::path& aProgramFile);

} // namespace corvena
