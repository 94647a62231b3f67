/*
 * Supplies the built-in English text for each server message number and fills its "%s" slots in
 * order. A caller picks a text by number, then passes it with its arguments to FormatConstText.
 */
#include "server/ServerTexts.h"

namespace corvena {

std::string DefaultServerText(int aConst) {
    switch (aConst) {
    case ctUpdateError: return "Update error.%sPlease try to reconnect.";
    case ctDownloadError: return "Error downloading files!";
    case ctNoConnect: return "Error connect to Corvena server.%sCheck connection settings.";
    case ctConnectError: return "Error connect to Corvena server.%sPlease update program.";
    case ctWrongPass: return "You have entered an invalid username or password.%sPlease try again.";
    case ctAccessDenied: return "Access to server denied.%sContact Customer Support.";
    case ctNewVersion: return "CV-client %s Update Now Available%sDownload?";
    case ctNeedUpdate: return "CV-client %s Update Now Available%sNeed update";
    default: return {};
    }
}

std::string FormatConstText(const std::string& aText, std::initializer_list<std::string> aArgs) {
    std::string out;
    auto arg = aArgs.begin();
    for (std::size_t i = 0; i < aText.size(); ++i) {
        if (aText[i] == '%' && i + 1 < aText.size() && aText[i + 1] == 's') {
            // A "%s" beyond the arguments is dropped. A lone '%', or one before any other
            // character, is copied as is, so "50%" stays "50%".
            if (arg != aArgs.end()) out += *arg++;
            ++i;
        } else {
            out += aText[i];
        }
    }
    return out;
}

} // namespace corvena
