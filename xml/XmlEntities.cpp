// Escaping for attribute values written as text, and the decoding the
// reader applies.
#include <array>

#include "util/TextCodec.h"
#include "xml/XMMF.h"
#include "xml/XmlEntities.h"
#include "xml/XmlUnicode.h"

namespace corvena {

namespace {
// Turns attribute text into the escaped form that Windows-1251 text files carry, and decodes that
// form back. XmlEscapeValue walks UTF-8 input one character at a time. It replaces markup
// characters with named entities, spaces at either end with "&nbsp;", and control bytes and
// characters the code page lacks with "&#x...;" references. AppendDecodedEntitiesUtf16Le reverses
// this into UTF-16LE bytes using the same entity table. XmlDecodeEntities converts those bytes
// back to UTF-8.
struct NamedEntity {
    std::string_view Text;
    char Char;
};
// The decoder tries these in order. "&nbsp;" maps to a plain space, so escaped end spaces come
// back as ordinary spaces.
constexpr std::array<NamedEntity, 6> kNamedEntities{{
    {"&nbsp;", ' '}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
}};

// Collects uppercase digits lowest first into buf, then emits them reversed with no leading zeros:
// 0x9 gives "&#x9;" and 0x41F gives "&#x41F;". Eight slots hold any 32-bit value.
void AppendHexRef(std::string& out, uint32_t aUnit) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buf[8];
    int n = 0;
    do {
        buf[n++] = kDigits[aUnit & 15];
        aUnit >>= 4;
    } while (aUnit);
    out.append("&#x");
    while (n) out.push_back(buf[--n]);
    out.push_back(';');
}

// Length of the UTF-8 sequence starting with lead byte c (1 for invalid).
std::size_t SequenceLength(uint8_t c) {
    // Continuation bytes and bytes from 0xF8 up fall through to 1, so the caller handles them as
    // single bytes.
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

// True when Windows-1251 holds the character, so the file carries it as is.
bool FitsCp1251(std::string_view aChar) {
    if (aChar.size() == 2) {
        // Decodes the two-byte sequence so the main Cyrillic letters skip the converter.
        uint32_t cp = ((static_cast<uint8_t>(aChar[0]) & 0x1Fu) << 6) | (static_cast<uint8_t>(aChar[1]) & 0x3Fu);
        if (cp >= 0x410 && cp <= 0x44F) return true; // the Cyrillic alphabet proper
    }
    // Otherwise relies on the converter giving "?" for a character it cannot map.
    return Utf8ToCp1251(aChar) != "?";
}

[[noreturn]] void ThrowBadHex(std::string_view aRun) {
    // Keeps the error message short when a long run reaches the end of the text.
    if (aRun.size() > 40) aRun = aRun.substr(0, 40);
    throw EcvError("'" + std::string(aRun) + "' is not a valid hexadecimal value");
}
} // namespace

std::string XmlEscapeValue(std::string_view v) {
    std::string out;
    out.reserve(v.size() + 8);
    for (std::size_t i = 0; i < v.size();) {
        char c = v[i];
        auto uc = static_cast<uint8_t>(c);
        switch (c) {
        case ' ':
            // Only a space at either end becomes "&nbsp;". " a b" gives "&nbsp;a b", and a value
            // of one space gives "&nbsp;".
            out.append(i == 0 || i + 1 == v.size() ? "&nbsp;" : " ");
            ++i;
            continue;
        case '&': out.append("&amp;"); ++i; continue;
        case '<': out.append("&lt;"); ++i; continue;
        case '>': out.append("&gt;"); ++i; continue;
        case '"': out.append("&quot;"); ++i; continue;
        case '\'': out.append("&apos;"); ++i; continue;
        default: break;
        }
        if (uc < 0x20 || uc == 0x7F) {
            // A line break or tab written raw would be lost: the reader joins lines.
            AppendHexRef(out, uc);
            ++i;
            continue;
        }
        if (uc < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // Clamped so a sequence cut short at the end of v is taken as far as it goes, without
        // reading past it.
        std::size_t len = std::min(SequenceLength(uc), v.size() - i);
        std::string_view ch = v.substr(i, len);
        // A character outside the BMP yields two references, one per surrogate, and the decoder
        // writes each back as the same unit.
        if (FitsCp1251(ch)) {
            out.append(ch);
        } else {
            // Characters the code page lacks travel as references, so they survive.
            for (char16_t u : Utf8ToUtf16(ch)) AppendHexRef(out, u);
        }
        i += len;
    }
    return out;
}

void AppendDecodedEntitiesUtf16Le(std::string& aBytes, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t amp = s.find('&', i);
        // Text up to the next '&', or to the end, is converted as it stands.
        AppendUtf16LeFromUtf8(aBytes, s.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
        if (amp == std::string_view::npos) return;
        std::string_view rest = s.substr(amp);
        // Defaults to just past the '&', so an unrecognized sequence leaves its remaining
        // characters to be copied as text.
        i = amp + 1;
        bool named = false;
        for (const auto& e : kNamedEntities) {
            if (rest.starts_with(e.Text)) {
                AppendUtf16LeUnit(aBytes, static_cast<char16_t>(e.Char));
                i = amp + e.Text.size();
                named = true;
                break;
            }
        }
        if (named) continue;
        // A sequence such as "&copy;" or the decimal "&#65;" keeps its '&' literally.
        if (!rest.starts_with("&#x")) {
            AppendUtf16LeUnit(aBytes, u'&');
            continue;
        }
        std::size_t start = amp + 3;
        // The run reaches the next ';' anywhere after it, or the end of input when there is none.
        // So "&#x41 b;" throws on the space, and "&#x41" with no ';' ends the text.
        std::size_t semi = s.find(';', start);
        std::string_view run = s.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
        if (run.empty()) ThrowBadHex(run);
        uint32_t v = 0;
        for (char c : run) {
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
            if (d < 0) ThrowBadHex(run);
            v = v * 16 + static_cast<uint32_t>(d);
            // Checked after each digit, so v stays within 32 bits and anything above U+10FFFF
            // throws.
            if (v > 0x10FFFF) ThrowBadHex(run);
        }
        // Splits into a surrogate pair. 0x1F600 minus 0x10000 is 0xF600, giving 0xD800+0x3D =
        // 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (v >= 0x10000) {
            v -= 0x10000;
            AppendUtf16LeUnit(aBytes, static_cast<char16_t>(0xD800 + (v >> 10)));
            AppendUtf16LeUnit(aBytes, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            AppendUtf16LeUnit(aBytes, static_cast<char16_t>(v));
        }
        i = semi == std::string_view::npos ? s.size() : semi + 1;
    }
}

// Decodes through UTF-16LE bytes so the entity logic exists only once, then converts back to
// UTF-8.
std::string XmlDecodeEntities(std::string_view aText) {
    std::string bytes;
    AppendDecodedEntitiesUtf16Le(bytes, aText);
    std::string out;
    AppendUtf8FromUtf16Le(out, bytes);
    return out;
}

} // namespace corvena
