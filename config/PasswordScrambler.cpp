/*
 * Turns a password into alphabet text and back. UTF-8 is converted to Windows-1251, passed through
 * a byte stream step keyed by the constants, then packed six bits per character. Unscrambling runs
 * the same steps in reverse order with the same constants, so both directions must use one
 * TScramblerConstants.
 */
#include "config/PasswordScrambler.h"

#include <array>

#include "util/TextCodec.h"

namespace corvena {

namespace {
// Scrambling feeds the output byte back into the state, unscrambling the
// input byte: in both cases the scrambled byte, so the two are inverse.
std::string StreamStep(std::string_view aIn, const TScramblerConstants& c, bool aScrambling) {
    std::string out(aIn.size(), '\0');
    uint16_t state = c.Key;
    for (std::size_t i = 0; i < aIn.size(); ++i) {
        auto in = static_cast<uint8_t>(aIn[i]);
        // Each output byte is the input XORed with the high byte of the 16-bit state.
        auto o = static_cast<uint8_t>(in ^ (state >> 8));
        out[i] = static_cast<char>(o);
        uint8_t cipher = aScrambling ? o : in;
        // The new state is cut to 16 bits on assignment.
        state = static_cast<uint16_t>((cipher + state) * c.M + c.A);
    }
    return out;
}
} // namespace

std::string ScramblePassword(std::string_view aPlainUtf8, const TScramblerConstants& c) {
    std::string bytes = StreamStep(Utf8ToCp1251(aPlainUtf8), c, true);
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        for (std::size_t k = 0; k < n; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + k])) << (8 * k);
        // Bytes go in little-endian in groups of three, and n bytes give n+1 characters, low six
        // bits first. So 3 bytes give 4 characters, a trailing 2 give 3 and a trailing 1 gives 2;
        // no padding is added.
        for (std::size_t k = 0; k <= n; ++k) out.push_back(c.Alphabet[(v >> (6 * k)) & 63]);
    }
    return out;
}

std::string UnscramblePassword(std::string_view aScrambled, const TScramblerConstants& c) {
    std::array<uint8_t, 256> code{};
    for (std::size_t i = 0; i < c.Alphabet.size() && i < 64; ++i)
        code[static_cast<uint8_t>(c.Alphabet[i])] = static_cast<uint8_t>(i);
    std::string bytes;
    bytes.reserve(aScrambled.size() / 4 * 3 + 2);
    for (std::size_t i = 0; i < aScrambled.size(); i += 4) {
        std::size_t n = std::min<std::size_t>(4, aScrambled.size() - i);
        // A group of n characters yields n-1 bytes, so 7 characters give 3 + 2 = 5 bytes.
        if (n < 2) break;
        uint32_t v = 0;
        for (std::size_t k = 0; k < n; ++k) v += static_cast<uint32_t>(code[static_cast<uint8_t>(aScrambled[i + k])]) << (6 * k);
        for (std::size_t k = 0; k + 1 < n; ++k) bytes.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    }
    return Cp1251ToUtf8(StreamStep(bytes, c, false));
}

} // namespace corvena
