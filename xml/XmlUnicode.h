#pragma once
// Text values are held as UTF-16LE bytes (the stream's form); these move
// between that and the UTF-8 the rest of the program uses, without an
// intermediate u16string.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvena {

// Appends the UTF-16LE bytes of a UTF-8 text (invalid bytes as U+FFFD).
void AppendUtf16LeFromUtf8(std::string& aBytes, std::string_view aUtf8);
// Appends one UTF-16 code unit, little-endian.
inline void AppendUtf16LeUnit(std::string& aBytes, char16_t aUnit) {
    aBytes.push_back(static_cast<char>(aUnit & 0xFF));
    aBytes.push_back(static_cast<char>(aUnit >> 8));
}
// Appends the UTF-8 form of UTF-16LE bytes (an odd last byte is ignored,
// lone surrogates become U+FFFD).
void AppendUtf8FromUtf16Le(std::string& aOut, std::string_view aBytes);
// Number of characters as the text writer counts line length: code points.
std::size_t Utf8CharCount(std::string_view aUtf8);

} // namespace corvena
