/*
 * Percent-encodes bytes one at a time, keeping only letters, digits and "-_.~".
 */
#include "server/UrlEncoding.h"

namespace corvena {

std::string PercentEncode(std::string_view aText) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(aText.size());
    for (unsigned char c : aText) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble comes first, then the low one, so a space (0x20) becomes "%20" and
            // UTF-8 'é' becomes "%C3%A9".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace corvena
