#pragma once
#include <functional>
#include <initializer_list>
#include <string>

namespace corvena {

// Constant numbers of the texts the server code shows.
enum TServerTextId : int {
    ctUpdateError = 31,       // "Update error.%sPlease try to reconnect."
    ctDownloadError = 32,     // "Error downloading files!"
    ctNoConnect = 33,
    ctConnectError = 34,
    ctWrongPass = 35,
    ctAccessDenied = 36,
    ctNewVersion = 37,
    ctNeedUpdate = 38,
};

// English defaults of the constants above, until the constant list of the
// localisation replaces this table; empty for any other number.
std::string DefaultServerText(int aConst);

// Heads the one message of a download run that lists, a line each, the
// recordings it could not analyse. No constant of the list says this yet.
inline constexpr const char* kNotAnalysedText =
    "These recordings could not be analysed; they will be analysed again at the next synchronisation:";

// The line break that stands for a "%s" separating two sentences.
inline constexpr const char* kTextLineBreak = "\n";

// Replaces each "%s" of aText, in order, with the next argument; "%s"
// beyond the arguments become empty.
std::string FormatConstText(const std::string& aText, std::initializer_list<std::string> aArgs);

} // namespace corvena
