#include "xml/XmlUnicode.h"

#include <cstdint>

#include "util/TextCodec.h"

namespace corvena {

namespace {
// One code point from UTF-8 at i (advancing i); invalid sequences yield
// U+FFFD and consume one byte, as util/TextCodec does.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    int len;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else { ++i; return 0xFFFD; }
    if (i + static_cast<std::size_t>(len) > s.size()) { ++i; return 0xFFFD; }
    for (int k = 1; k < len; ++k) {
        uint8_t cc = static_cast<uint8_t>(s[i + static_cast<std::size_t>(k)]);
        if ((cc & 0xC0) != 0x80) { ++i; return 0xFFFD; }
        cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return 0xFFFD; }
    i += static_cast<std::size_t>(len);
    return cp;
}
} // namespace

void AppendUtf16LeFromUtf8(std::string& aBytes, std::string_view s) {
    aBytes.reserve(aBytes.size() + 2 * s.size());
    for (std::size_t i = 0; i < s.size();) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        if (c < 0x80) {
            aBytes.push_back(static_cast<char>(c));
            aBytes.push_back('\0');
            ++i;
            continue;
        }
        char32_t cp = DecodeUtf8(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            AppendUtf16LeUnit(aBytes, static_cast<char16_t>(0xD800 + (cp >> 10)));
            AppendUtf16LeUnit(aBytes, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            AppendUtf16LeUnit(aBytes, static_cast<char16_t>(cp));
        }
    }
}

void AppendUtf8FromUtf16Le(std::string& aOut, std::string_view b) {
    const std::size_t n = b.size() / 2;
    aOut.reserve(aOut.size() + n);
    auto unit = [&](std::size_t k) -> char32_t {
        return static_cast<uint8_t>(b[2 * k]) | (static_cast<char32_t>(static_cast<uint8_t>(b[2 * k + 1])) << 8);
    };
    for (std::size_t k = 0; k < n; ++k) {
        char32_t c = unit(k);
        if (c < 0x80) {
            aOut.push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < n) {
            char32_t d = unit(k + 1);
            if (d >= 0xDC00 && d <= 0xDFFF) {
                AppendUtf8(aOut, 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
                ++k;
                continue;
            }
        }
        AppendUtf8(aOut, c); // lone surrogates become U+FFFD there
    }
}

std::size_t Utf8CharCount(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace corvena
