/*
 * Converts text between UTF-8, UTF-16 code units and Windows-1251 bytes, and provides ASCII-only
 * case helpers. DecodeUtf8CodePoint and AppendUtf8 are the primitives the UTF conversions build
 * on. The Windows-1251 side maps a byte to a code point by range or table, and a reverse map built
 * on first use serves the other direction. Invalid input never throws: it becomes U+FFFD on the
 * Unicode side, and characters Windows-1251 cannot hold become '?'.
 */
#include "util/TextCodec.h"

#include <array>
#include <unordered_map>

namespace corvena {

namespace {
// Windows-1251, bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F. 0x98 is unassigned.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Bytes below 0x80 are ASCII and bytes from 0xC0 map in order onto U+0410..U+044F, so only
// 0x80..0xBF need the table.
char32_t Cp1251ToCodePoint(uint8_t b) {
    if (b < 0x80) return b;
    if (b >= 0xC0) return 0x0410 + (b - 0xC0);
    return kCp1251High[b - 0x80];
}

const std::unordered_map<char32_t, uint8_t>& ReverseCp1251() {
    // Built once, on first use, from the forward mapping of bytes 0x80..0xFF; emplace keeps the
    // first byte when two bytes give the same code point.
    static const std::unordered_map<char32_t, uint8_t> kMap = [] {
        std::unordered_map<char32_t, uint8_t> m;
        for (int b = 0x80; b <= 0xFF; ++b) m.emplace(Cp1251ToCodePoint(static_cast<uint8_t>(b)), static_cast<uint8_t>(b));
        return m;
    }();
    return kMap;
}

} // namespace

char32_t DecodeUtf8CodePoint(std::string_view s, std::size_t& i) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) { ++i; return c; }
    int len = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else { ++i; return 0xFFFD; }
    if (i + static_cast<std::size_t>(len) > s.size()) { ++i; return 0xFFFD; }
    for (int k = 1; k < len; ++k) {
        uint8_t cc = static_cast<uint8_t>(s[i + static_cast<std::size_t>(k)]);
        // Each continuation byte adds 6 bits; for D0 96, (0x10 << 6) | 0x16 = 0x416.
        if ((cc & 0xC0) != 0x80) { ++i; return 0xFFFD; }
        cp = (cp << 6) | (cc & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms, surrogates and values above U+10FFFF fail like the others: exactly one byte
    // is consumed, so decoding resumes at the next byte.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return 0xFFFD; }
    i += static_cast<std::size_t>(len);
    return cp;
}
void AppendUtf8(std::string& out, char32_t cp) {
    // Values no UTF-8 sequence may carry are replaced before encoding.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Cp1251ToUtf8(std::string_view in) {
    std::string out;
    // One byte per input byte is the minimum; letters above ASCII take two.
    out.reserve(in.size());
    for (char ch : in) {
        uint8_t b = static_cast<uint8_t>(ch);
        if (b < 0x80) out.push_back(ch);
        else AppendUtf8(out, Cp1251ToCodePoint(b));
    }
    return out;
}

std::string Utf8ToCp1251(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    const auto& rev = ReverseCp1251();
    for (std::size_t i = 0; i < in.size();) {
        // ASCII is copied without a lookup.
        if (static_cast<uint8_t>(in[i]) < 0x80) { out.push_back(in[i++]); continue; }
        // An invalid sequence decodes to U+FFFD, which is then looked up like any other code
        // point.
        char32_t cp = DecodeUtf8CodePoint(in, i);
        auto it = rev.find(cp);
        out.push_back(it == rev.end() ? '?' : static_cast<char>(it->second));
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        char32_t cp = DecodeUtf8CodePoint(in, i);
        // Above U+FFFF a surrogate pair is needed: U+1F600 minus 0x10000 is 0xF600, giving 0xD800
        // + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::size_t Utf16Length(std::string_view in) {
    std::size_t n = 0;
    // Uses the same decoder as Utf8ToUtf16, so each invalid byte counts as one unit there as well.
    for (std::size_t i = 0; i < in.size();) n += DecodeUtf8CodePoint(in, i) >= 0x10000 ? 2 : 1;
    return n;
}

std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string AsciiLower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string AsciiUpper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
    // Only A..Z are folded; any other byte, including UTF-8 bytes, must match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace corvena
