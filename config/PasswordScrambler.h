#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace corvena {

// The saved-password scrambler of config.xml. It only hides passwords from a
// glance at the file: anyone with this source can read them back. What keeps
// them from other users is the file's mode (0600), not this.
//
// The key, the two stream constants and the alphabet belong together: a
// password scrambled with other values does not read back.
struct TScramblerConstants {
    uint16_t Key;
    uint16_t M;
    uint16_t A;
    std::string_view Alphabet; // 64 characters, all safe inside an XML attribute
};

inline constexpr TScramblerConstants kPasswordScrambler{
    0x5C3A, 0x6F1D, 0x2B97, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_"};

// UTF-8 in, scrambled text out. Characters Windows-1251 cannot hold are lost
// (they become '?'), since the scrambler works on one byte per character.
std::string ScramblePassword(std::string_view aPlainUtf8, const TScramblerConstants& aC = kPasswordScrambler);
// The reverse. Characters outside the alphabet count as its first character
// and a trailing lone character is ignored, so a damaged value reads back as
// some text rather than failing.
std::string UnscramblePassword(std::string_view aScrambled, const TScramblerConstants& aC = kPasswordScrambler);

} // namespace corvena
