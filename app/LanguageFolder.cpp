/*
 * Picks the folder to load language files from by probing candidate folders for any .xmmf file.
 */
#include "app/LanguageFolder.h"

#include <system_error>

namespace corvena {

namespace fs = std::filesystem;

namespace {

bool HoldsLanguageFiles(const fs::path& aFolder) {
    // The error_code overloads make a missing or unreadable folder give false instead of throwing.
    // The loop also stops on the first iteration error.
    std::error_code ec;
    if (!fs::is_directory(aFolder, ec)) return false;
    for (fs::directory_iterator it(aFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".xmmf") return true;
    return false;
}

} // namespace

fs::path FindLanguageFolder(const TDataPaths& aPaths, const fs::path& aProgramFile) {
    if (HoldsLanguageFiles(aPaths.LanguageDir())) return aPaths.LanguageDir();
    if (!aProgramFile.empty()) {
        // For a program /opt/x/bin/corvena, bin is /opt/x/bin, and the candidates are
        // /opt/x/bin/language, /opt/x/language and /opt/x/share/corvena/language.
        fs::path bin = aProgramFile.parent_path();
        for (const fs::path& candidate :
             {bin / "language", bin.parent_path() / "language", bin.parent_path() / "share" / "corvena" / "language"})
            if (HoldsLanguageFiles(candidate)) return candidate;
    }
    return aPaths.LanguageDir();
}

} // namespace corvena
