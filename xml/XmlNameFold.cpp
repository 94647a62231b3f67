#include "xml/XmlNameFold.h"

namespace corvena {

namespace {
// Next unit of aName folded to lower case; bytes that do not start a
// two-byte UTF-8 sequence are passed through tagged, so they never equal a
// code point.
inline uint32_t NextFolded(std::string_view s, std::size_t& i) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
        ++i;
        return (c >= 'A' && c <= 'Z') ? c + 32u : c;
    }
    if ((c & 0xE0) == 0xC0 && i + 1 < s.size() && (static_cast<uint8_t>(s[i + 1]) & 0xC0) == 0x80) {
        uint32_t cp = ((c & 0x1Fu) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu);
        i += 2;
        if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;       // А..Я
        if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;       // Ѐ..Џ
        if (cp == 0x490) return 0x491;                          // Ґ
        if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20; // Latin-1 capitals
        return cp;
    }
    ++i;
    return 0x100000u | c;
}
} // namespace

std::size_t TXmlNameFoldHash::operator()(std::string_view aName) const noexcept {
    uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < aName.size();) {
        h ^= NextFolded(aName, i);
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

bool TXmlNameFoldEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (NextFolded(a, i) != NextFolded(b, j)) return false;
    return i == a.size() && j == b.size();
}

} // namespace corvena
