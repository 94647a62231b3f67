#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace corvena {

// Text is UTF-8 everywhere in memory; these convert at the edges: text XML
// is Windows-1251, the binary stream keeps UTF-16LE code units.

// Characters Windows-1251 cannot hold become '?', as the Windows converter does.
std::string Utf8ToCp1251(std::string_view aUtf8);
std::string Cp1251ToUtf8(std::string_view aCp1251);

// UTF-16 code units (host order in memory); invalid UTF-8 bytes and lone
// surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view aUtf8);
std::string Utf16ToUtf8(std::u16string_view aUtf16);

// Number of UTF-16 code units aUtf8 would take.
std::size_t Utf16Length(std::string_view aUtf8);

// Decodes one code point from UTF-8 at aPos and advances aPos; an invalid
// or cut sequence yields U+FFFD and consumes one byte.
char32_t DecodeUtf8CodePoint(std::string_view aUtf8, std::size_t& aPos);

// Appends the UTF-8 form of a code point (invalid ones as U+FFFD).
void AppendUtf8(std::string& aOut, char32_t aCodePoint);

// ASCII-only case helpers (names and keywords are ASCII).
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);

} // namespace corvena
