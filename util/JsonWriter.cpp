/*
 * Produces compact JSON text. AppendJsonString quotes and escapes one string and passes valid
 * UTF-8 through unchanged. JsonWriter appends values to its buffer and keeps a stack of flags, one
 * per open container, to decide where commas go. A separate flag set by Key keeps the value right
 * after a key from taking a comma. Pairing Begin with End and putting a Key before each object
 * member are left to the caller.
 */
#include "util/JsonWriter.h"

#include <charconv>
#include <cmath>

#include "util/TextCodec.h"

namespace corvena {

namespace {
// Length of the valid UTF-8 sequence starting at i, or 0 when invalid.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    auto c = static_cast<uint8_t>(s[i]);
    std::size_t len;
    char32_t cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1Fu; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0Fu; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07u; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto cc = static_cast<uint8_t>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3Fu);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin, indexed by length, rejects overlong forms: C0 80 decodes to 0, below the 0x80 a
    // two-byte sequence must reach. Surrogates and values above 0x10FFFF are also refused.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}
} // namespace

void AppendJsonString(std::string& aOut, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    aOut.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<uint8_t>(s[i]);
        if (c >= 0x80) {
            std::size_t len = Utf8SequenceLength(s, i);
            // Only the bad byte is replaced; the bytes after it are examined again, so one broken
            // sequence can yield several U+FFFD.
            if (len == 0) {
                AppendUtf8(aOut, 0xFFFD);
                ++i;
            } else {
                aOut.append(s.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
        case '"': aOut += "\\\""; break;
        case '\\': aOut += "\\\\"; break;
        case '\n': aOut += "\\n"; break;
        case '\r': aOut += "\\r"; break;
        case '\t': aOut += "\\t"; break;
        case '\b': aOut += "\\b"; break;
        case '\f': aOut += "\\f"; break;
        default:
            if (c < 0x20) {
                aOut += "\\u00";
                aOut.push_back(kHex[c >> 4]);
                aOut.push_back(kHex[c & 15]);
            } else {
                aOut.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    aOut.push_back('"');
}

void JsonWriter::BeforeValue() {
    // A value right after Key belongs to that key and takes no comma; the flag is consumed here.
    if (fAfterKey) {
        fAfterKey = false;
        return;
    }
    // At top level the stack is empty, so successive top-level values get no separator.
    if (!fHasItem.empty()) {
        if (fHasItem.back()) fOut.push_back(',');
        fHasItem.back() = true;
    }
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    fOut.push_back('{');
    fHasItem.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    // Closing skips BeforeValue because the container already counted as an item of its parent
    // when it was opened.
    fOut.push_back('}');
    if (!fHasItem.empty()) fHasItem.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    fOut.push_back('[');
    fHasItem.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    fOut.push_back(']');
    if (!fHasItem.empty()) fHasItem.pop_back();
    return *this;
}

// Example: BeginObject, Key("a"), Int(1), Key("b"), Bool(true), EndObject gives {"a":1,"b":true};
// the second Key finds the flag set by Int and writes the comma.
JsonWriter& JsonWriter::Key(std::string_view aName) {
    BeforeValue();
    AppendJsonString(fOut, aName);
    fOut.push_back(':');
    fAfterKey = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view aUtf8) {
    BeforeValue();
    AppendJsonString(fOut, aUtf8);
    return *this;
}

JsonWriter& JsonWriter::Int(int64_t aValue) {
    BeforeValue();
    fOut += std::to_string(aValue);
    return *this;
}

JsonWriter& JsonWriter::UInt(uint64_t aValue) {
    BeforeValue();
    fOut += std::to_string(aValue);
    return *this;
}

JsonWriter& JsonWriter::Double(double aValue) {
    if (!std::isfinite(aValue)) return Null();
    BeforeValue();
    char buf[64];
    // to_chars without a format gives the shortest text that reads back to the same double, so 0.1
    // stays "0.1"; 64 bytes hold any double.
    auto r = std::to_chars(buf, buf + sizeof buf, aValue);
    fOut.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool aValue) {
    BeforeValue();
    fOut += aValue ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    fOut += "null";
    return *this;
}

} // namespace corvena
