// Typed attribute values: the buffer holds the bytes the stream stores,
// the accessors convert them to and from text.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "xml/XMMF.h"
#include "util/TextCodec.h"
#include "xml/XmlUnicode.h"

namespace corvena {

namespace {
// Holds attribute values as a type code plus the raw little-endian bytes the binary stream stores,
// with text held as UTF-16LE. Setters replace both the type and the buffer. Getters read the
// buffer directly when the type matches and otherwise parse the text from Value(). Integer text
// shares one parser that accepts decimal and "$", "x" or "0x" hexadecimal. ParamStr joins the name
// and the escaped value into the name="value" form of text files.
const std::string kEmptyName;

// The range of dates the text form can show (years 1..9999).
constexpr double kMinDate = -693593.0;
constexpr double kMaxDateExclusive = 2958466.0;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Shared syntax of integer texts. aMagnitude is at most 0xFFFFFFFF.
bool ParseIntegerText(std::string_view s, bool& aNegative, bool& aHex, uint64_t& aMagnitude) {
    // Leading spaces are skipped but trailing ones fail. " -$FF" gives negative, hex, magnitude
    // 255, while "-0x" alone fails for lack of digits.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    aNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) aNegative = s[i++] == '-';
    aHex = false;
    if (i < s.size() && s[i] == '$') { aHex = true; ++i; }
    else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) { aHex = true; ++i; }
    else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) { aHex = true; i += 2; }
    if (i >= s.size()) return false;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        int d = aHex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
        if (d < 0) return false;
        v = v * (aHex ? 16 : 10) + static_cast<uint64_t>(d);
        // Checked per digit, so no accepted text can exceed 32 bits.
        if (v > 0xFFFFFFFFull) return false;
    }
    aMagnitude = v;
    return true;
}

// Two uppercase digits per byte: {0x0A, 0xFF} gives "0AFF".
std::string HexText(std::string_view aBytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.resize(aBytes.size() * 2);
    for (std::size_t i = 0; i < aBytes.size(); ++i) {
        auto b = static_cast<uint8_t>(aBytes[i]);
        out[2 * i] = kDigits[b >> 4];
        out[2 * i + 1] = kDigits[b & 15];
    }
    return out;
}
} // namespace

// The fixed byte width of each stored type. Text and hex strings have variable length and give 0,
// and unknown codes give 1.
std::size_t PXTypeWidth(uint8_t aType) {
    switch (aType) {
    case pxtNone:
    case pxtHexString: return 0;
    case pxtWord: return 2;
    case pxtBool: return 1;
    case pxtDateTime: return 8;
    case pxtSingle: return 4;
    case pxtByte: return 1;
    case pxtCardinal: return 4;
    case pxtShortInt: return 1;
    default: return 1;
    }
}

bool TryParseXmlInteger(std::string_view aText, int32_t& aValue) {
    bool neg, hex;
    uint64_t mag;
    if (!ParseIntegerText(aText, neg, hex, mag)) return false;
    if (hex) {
        // Hexadecimal fills the 32 bits, as "$FFFFFFFF" = -1.
        uint32_t bits = static_cast<uint32_t>(mag);
        // Negates in two's complement: "-$1" gives 0xFFFFFFFF, which is -1.
        if (neg) bits = 0u - bits;
        aValue = static_cast<int32_t>(bits);
        return true;
    }
    // Decimal is limited to -2147483648..2147483647. On any failure aValue is left unchanged.
    if (neg ? mag > 2147483648ull : mag > 2147483647ull) return false;
    aValue = static_cast<int32_t>(neg ? -static_cast<int64_t>(mag) : static_cast<int64_t>(mag));
    return true;
}

TXmlParam::TXmlParam(std::string_view aName)
    : fOwnName(std::make_unique<std::string>(aName)) {
    // fName points into the owned heap string, so the pointer stays valid when the object moves.
    fName = fOwnName.get();
}

// Shares a name-table string instead of copying it. FNameIndex records its index.
TXmlParam::TXmlParam(const std::string* aTableName, uint16_t aNameIndex) : fName(aTableName), FNameIndex(aNameIndex) {}

// A param with no name yields a shared empty string instead of a null reference.
const std::string& TXmlParam::Name() const { return fName ? *fName : kEmptyName; }

const TXmlFormatSettings& TXmlParam::Formats() {
    // Built once on first use and shared by every param.
    static const TXmlFormatSettings kFormats;
    return kFormats;
}

void TXmlParam::SetBytes(uint8_t aTypeCode, std::span<const uint8_t> aBytes) {
    if (aBytes.size() > 0xFFFF) throw EcvError("Attribute value is longer than 65535 bytes");
    FParType = aTypeCode;
    Fbuff.assign(reinterpret_cast<const char*>(aBytes.data()), aBytes.size());
}

// Zero-fills when growing and truncates when shrinking, keeping FParType.
void TXmlParam::SetCount(uint16_t aCount) { Fbuff.resize(aCount, '\0'); }

std::string TXmlParam::Value() const {
    switch (FParType) {
    case pxtNone: {
        std::string out;
        AppendUtf8FromUtf16Le(out, Fbuff);
        return out;
    }
    case pxtWord:
    // Word and Byte read their bytes zero-extended, so they print as non-negative.
    case pxtByte: return std::to_string(GetAsInteger());
    case pxtCardinal: return std::to_string(GetAsCardinal()); // unsigned: RecNo spans all 32 bits
    case pxtShortInt: return Fbuff.empty() ? "0" : std::to_string(static_cast<int8_t>(Fbuff[0]));
    case pxtBool: return !Fbuff.empty() && Fbuff[0] != 0 ? "1" : "0";
    case pxtDateTime: {
        double v = AsDateTime();
        // A non-finite value or one outside the years 1..9999 prints as empty text. A whole day
        // count prints the date alone.
        if (!std::isfinite(v) || v < kMinDate || v >= kMaxDateExclusive) return {};
        return v == std::trunc(v) ? FormatDateDMY(v) : FormatDateTimeDMY(v);
    }
    case pxtSingle: {
        float f = AsSingle();
        if (!std::isfinite(f)) return {};
        char buf[32];
        // to_chars gives the shortest text that reads back as the same float.
        auto r = std::to_chars(buf, buf + sizeof buf, f);
        return std::string(buf, r.ptr);
    }
    case pxtHexString: return HexText(Fbuff);
    default: return {};
    }
}

void TXmlParam::SetValue(std::string_view aUtf8) {
    // UTF-16 never has more units than UTF-8 has bytes: count only when it may matter.
    if (aUtf8.size() > kMaxXmlTextLength && Utf16Length(aUtf8) > kMaxXmlTextLength)
        throw EcvError("Text value is longer than 32767 characters");
    FParType = pxtNone;
    Fbuff.clear();
    AppendUtf16LeFromUtf8(Fbuff, aUtf8);
}

std::u16string TXmlParam::ValueUtf16() const {
    if (FParType != pxtNone) {
        std::string v = Value();
        return Utf8ToUtf16(v);
    }
    // Pairs bytes little-endian. An odd trailing byte is dropped.
    std::u16string out(Fbuff.size() / 2, u'\0');
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<char16_t>(static_cast<uint8_t>(Fbuff[2 * k]) | (static_cast<uint8_t>(Fbuff[2 * k + 1]) << 8));
    return out;
}

void TXmlParam::SetValueUtf16(std::u16string_view aText) {
    if (aText.size() > kMaxXmlTextLength) throw EcvError("Text value is longer than 32767 characters");
    FParType = pxtNone;
    Fbuff.clear();
    Fbuff.reserve(aText.size() * 2);
    for (char16_t u : aText) AppendUtf16LeUnit(Fbuff, u);
}

std::string TXmlParam::HexString() const { return FParType == pxtHexString ? HexText(Fbuff) : Value(); }

void TXmlParam::SetHexString(std::string_view aHex) {
    std::string padded;
    // An odd length gets a leading zero: "ABC" becomes "0ABC", giving bytes {0x0A, 0xBC}.
    if (aHex.size() % 2) {
        padded.reserve(aHex.size() + 1);
        padded.push_back('0');
        padded.append(aHex);
        aHex = padded;
    }
    if (aHex.size() / 2 > 0xFFFF) throw EcvError("Attribute value is longer than 65535 bytes");
    std::string bytes(aHex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        int hi = HexDigit(aHex[2 * i]), lo = HexDigit(aHex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            throw EcvError("'" + std::string(aHex.substr(2 * i, 2)) + "' is not a valid hexadecimal value");
        bytes[i] = static_cast<char>(hi * 16 + lo);
    }
    FParType = pxtHexString;
    Fbuff.swap(bytes);
}

TDateTime TXmlParam::AsDateTime() const {
    if (FParType == pxtDateTime) {
        uint8_t raw[8] = {};
        // A buffer shorter than 8 bytes is read zero-padded.
        std::memcpy(raw, Fbuff.data(), std::min<std::size_t>(8, Fbuff.size()));
        LeReader r(raw);
        return r.F64();
    }
    // Any other type is parsed from its text. Text that does not parse as a date gives 0.0.
    auto parsed = ParseDateTimeDMY(Value());
    return parsed ? *parsed : 0.0;
}

void TXmlParam::SetAsDateTime(TDateTime aValue) {
    LeWriter w;
    w.F64(aValue);
    SetBytes(pxtDateTime, w.Buffer());
}

bool TXmlParam::AsBool() const {
    if (FParType == pxtBool) return !Fbuff.empty() && Fbuff[0] != 0;
    std::string v = Value();
    // Only exactly "1" or lowercase "true" count as true.
    return v == "1" || v == "true";
}

void TXmlParam::SetAsBool(bool aValue) {
    FParType = pxtBool;
    Fbuff.assign(1, aValue ? '\1' : '\0');
}

int32_t TXmlParam::GetAsInteger(TPXType) const {
    if (FParType == pxtNone) {
        int32_t v = 0;
        return TryParseXmlInteger(Value(), v) ? v : 0;
    }
    uint32_t v = 0;
    std::size_t n = std::min<std::size_t>(4, Fbuff.size());
    // Reads up to four stored bytes little-endian, zero-extended, whatever the type. A ShortInt
    // 0xFF gives 255 here, while Value() shows -1.
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(Fbuff[i])) << (8 * i);
    return static_cast<int32_t>(v);
}

uint32_t TXmlParam::GetAsCardinal() const {
    if (FParType != pxtNone) return static_cast<uint32_t>(GetAsInteger());
    bool neg, hex;
    uint64_t mag;
    if (!ParseIntegerText(Value(), neg, hex, mag)) return 0;
    // Decimal negatives down to -2147483648 wrap: "-1" gives 0xFFFFFFFF. Unparsable text gives 0.
    if (neg && !hex && mag > 2147483648ull) return 0;
    return neg ? 0u - static_cast<uint32_t>(mag) : static_cast<uint32_t>(mag);
}

void TXmlParam::SetAsInteger(TPXType aType, int64_t aValue) {
    switch (aType) {
    case pxtNone: SetValue(std::to_string(aValue)); return;
    case pxtDateTime: SetAsDateTime(static_cast<double>(aValue)); return;
    case pxtSingle: SetAsSingle(static_cast<float>(aValue)); return;
    default: break;
    }
    // Keeps the low bytes only. 70000 as pxtWord stores 0x70,0x11 and reads back as 4464.
    // pxtHexString stores four bytes.
    std::size_t width = aType == pxtHexString ? 4 : PXTypeWidth(aType);
    FParType = aType;
    Fbuff.resize(width);
    auto bits = static_cast<uint64_t>(aValue);
    for (std::size_t i = 0; i < width; ++i) Fbuff[i] = static_cast<char>(bits >> (8 * i));
}

float TXmlParam::AsSingle() const {
    if (FParType == pxtSingle) {
        uint8_t raw[4] = {};
        std::memcpy(raw, Fbuff.data(), std::min<std::size_t>(4, Fbuff.size()));
        LeReader r(raw);
        return r.F32();
    }
    std::string v = Value();
    float f = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), f);
    // from_chars must consume the whole text with no leading '+' or spaces. Anything else gives 0.
    return r.ec == std::errc() && r.ptr == v.data() + v.size() ? f : 0.0f;
}

void TXmlParam::SetAsSingle(float aValue) {
    LeWriter w;
    w.F32(aValue);
    SetBytes(pxtSingle, w.Buffer());
}

std::string TXmlParam::ParamStr() const {
    const std::string& name = Name();
    std::string out;
    std::string value = Value();
    out.reserve(name.size() + value.size() + 3);
    out.append(name);
    out.append("=\"");
    // Only the value is escaped. The name is written as it stands.
    out.append(XmlEscapeValue(value));
    out.push_back('"');
    return out;
}

} // namespace corvena
