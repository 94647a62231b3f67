/*
 * Converts text values between UTF-8 and the UTF-16LE byte form they are stored in, and counts
 * code points for the text writer. The two converters walk their input one code point at a time
 * and keep ASCII on a direct path. Code points above U+FFFF become surrogate pairs one way and are
 * rejoined the other way.
 */
#include "xml/XmlUnicode.h"

#include <cstdint>

#include "util/TextCodec.h"

namespace corvena {


void AppendUtf16LeFromUtf8(std::string& aBytes, std::string_view s) {
    // Every UTF-8 byte yields at most two output bytes, so this reserve covers the worst case.
    aBytes.reserve(aBytes.size() + 2 * s.size());
    for (std::size_t i = 0; i < s.size();) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        if (c < 0x80) {
            aBytes.push_back(static_cast<char>(c));
            aBytes.push_back('\0');
            ++i;
            continue;
        }
        // DecodeUtf8CodePoint must advance i, since the loop has no other step for non-ASCII
        // input.
        char32_t cp = DecodeUtf8CodePoint(s, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, giving the high unit 0xD83D and the low unit 0xDE00.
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
        // A high surrogate is joined only with a following low one; 0xD83D followed by 0xDE00
        // gives U+1F600.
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
    // Only bytes other than 10xxxxxx are counted, so "é" (C3 A9) counts as one.
    for (char c : s) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace corvena
