/*
 * Turns a raw request target into a list of named parameters, percent-decoding each name and value
 * within QueryLimits and reporting the first problem as an error text. Decoded text that is not
 * valid UTF-8 is converted from Windows-1251, and control bytes become spaces, so handlers only
 * ever see UTF-8 without control characters. Repeated names are all kept; lookups return the
 * first.
 */
#include "devserver/QueryDecoder.h"

#include "util/TextCodec.h"

namespace corvena::devserver {

// Linear scan in arrival order; a copy of the value is returned.
std::optional<std::string> QueryParams::Get(std::string_view aName) const {
    for (const auto& [name, value] : fItems)
        if (name == aName) return value;
    return std::nullopt;
}

std::string QueryParams::GetOr(std::string_view aName, std::string_view aDefault) const {
    auto v = Get(aName);
    return v ? *v : std::string(aDefault);
}

// Lead bytes C0, C1 and F5 to FF are refused outright: C0 and C1 can only start overlong two-byte
// forms, F5 and above start values past U+10FFFF.
bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + len > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong three- and four-byte forms and surrogates are refused: E0 80 80 decodes to 0,
        // below 0x800, and fails.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes into aOut; false on a broken escape or when the result
// would pass aMax bytes.
bool PercentDecode(std::string_view aIn, std::size_t aMax, std::string& aOut) {
    aOut.clear();
    for (std::size_t i = 0; i < aIn.size(); ++i) {
        char c = aIn[i];
        if (c == '%') {
            if (i + 2 >= aIn.size()) return false;
            int hi = HexDigit(aIn[i + 1]), lo = HexDigit(aIn[i + 2]);
            if (hi < 0 || lo < 0) return false;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (aOut.size() >= aMax) return false;
        aOut.push_back(c);
    }
    return true;
}

std::string NormaliseText(std::string aText) {
    // One invalid byte makes the whole text be read as Windows-1251, including parts that were
    // valid UTF-8.
    if (!IsValidUtf8(aText)) aText = Cp1251ToUtf8(aText);
    for (char& c : aText) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return aText;
}

} // namespace

QueryDecodeResult DecodeQuery(std::string_view aTarget, const QueryLimits& aLimits) {
    QueryDecodeResult result;
    std::size_t q = aTarget.find('?');
    // A target without "?" gives no parameters and no error.
    if (q == std::string_view::npos) return result;
    std::string_view query = aTarget.substr(q + 1);
    // A fragment never reaches a server, but a hand-made request may carry one.
    if (std::size_t h = query.find('#'); h != std::string_view::npos) query = query.substr(0, h);

    std::size_t count = 0;
    std::string name, value;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Empty parts, as in "a=1&&b=2", are skipped and not counted toward MaxParams.
        if (part.empty()) continue;
        if (++count > aLimits.MaxParams) {
            result.Error = "too many parameters";
            return result;
        }
        std::size_t eq = part.find('=');
        std::string_view rawName = part.substr(0, eq);
        // A part without "=" is a name with an empty value; "=x" fails because its name is empty.
        std::string_view rawValue = eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1);
        if (!PercentDecode(rawName, aLimits.MaxNameBytes, name) || name.empty()) {
            result.Error = "bad parameter name";
            return result;
        }
        if (!PercentDecode(rawValue, aLimits.MaxValueBytes, value)) {
            // The name is normalised before it goes into the error text, so control bytes never
            // reach the reply.
            result.Error = "bad or too long value of " + NormaliseText(name);
            return result;
        }
        result.Params.Add(NormaliseText(name), NormaliseText(value));
    }
    return result;
}

} // namespace corvena::devserver
