/*
 * Recognises and deletes the temporaries a killed run leaves in a data folder: the ".part"
 * downloads of recordings and the dot-prefixed temporaries of whole-file replacements. Names are
 * collected first and deleted afterwards, so the directory does not change while it is being
 * iterated.
 */
#include "server/StoppedRunLeftovers.h"

#include <string>
#include <vector>

namespace corvena {

namespace {

bool EndsWith(std::string_view aText, std::string_view aEnd) {
    return aText.size() >= aEnd.size() && aText.substr(aText.size() - aEnd.size()) == aEnd;
}

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The files of a data root that are replaced whole through a temporary.
bool IsReplacedWhole(std::string_view aName) {
    return EndsWith(aName, ".HDP") || EndsWith(aName, ".cvd") || aName == "ClientsDB.xmmf" || aName == "config.xml";
}

} // namespace

bool IsStoppedRunLeftover(std::string_view aFileName) {
    // The length must exceed 9 so that a bare ".cvd.part", with no name before it, is not matched.
    if (EndsWith(aFileName, ".cvd.part")) return aFileName.size() > 9;
    // ".<name>.XXXXXX": six letters or digits chosen by mkstemp.
    constexpr std::size_t kSuffix = 7;
    // The name needs nine characters at least: the leading dot, one name character and ".XXXXXX".
    if (aFileName.size() < 2 + kSuffix || aFileName.front() != '.') return false;
    std::string_view suffix = aFileName.substr(aFileName.size() - kSuffix);
    if (suffix.front() != '.') return false;
    for (char c : suffix.substr(1))
        if (!IsAlnum(c)) return false;
    return IsReplacedWhole(aFileName.substr(1, aFileName.size() - 1 - kSuffix));
}

void RemoveStoppedRunLeftovers(const std::filesystem::path& aDir) {
    std::error_code ec;
    std::vector<std::filesystem::path> found;
    for (std::filesystem::directory_iterator it(aDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (it->is_regular_file(fileEc) && IsStoppedRunLeftover(it->path().filename().string()))
            found.push_back(it->path());
    }
    for (const auto& f : found) std::filesystem::remove(f, ec);
}

} // namespace corvena
