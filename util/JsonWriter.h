#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvena {

// Appends the JSON form of a text, quotes included. Control characters are
// escaped; bytes that are not valid UTF-8 become U+FFFD so the output is
// always valid JSON.
void AppendJsonString(std::string& aOut, std::string_view aUtf8);

// A small streaming JSON writer for the machine-readable output of the tools.
// Commas and the colon after a key are placed automatically; the output is
// compact (no spaces or line breaks).
class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The next value is the member aName of the enclosing object.
    JsonWriter& Key(std::string_view aName);

    JsonWriter& String(std::string_view aUtf8);
    JsonWriter& Int(int64_t aValue);
    JsonWriter& UInt(uint64_t aValue);
    // Shortest text that reads back to the same double; NaN and infinities
    // have no JSON form and are written as null.
    JsonWriter& Double(double aValue);
    JsonWriter& Bool(bool aValue);
    JsonWriter& Null();

    // Key followed by a value, for brevity.
    JsonWriter& Member(std::string_view aName, std::string_view aUtf8) { return Key(aName).String(aUtf8); }
    JsonWriter& Member(std::string_view aName, const char* aUtf8) { return Key(aName).String(aUtf8); }
    JsonWriter& MemberInt(std::string_view aName, int64_t aValue) { return Key(aName).Int(aValue); }

    const std::string& Text() const { return fOut; }
    std::string Take() { return std::move(fOut); }

private:
    void BeforeValue();

    std::string fOut;
    // One entry per open object or array: whether it already has an element.
    std::vector<bool> fHasItem;
    bool fAfterKey = false;
};

} // namespace corvena
