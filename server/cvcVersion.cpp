/*
 * Turns dotted version texts into four 16-bit numbers and compares them. ParseVersion splits the
 * text with SplitDots and converts each part with PartValue. VersionNewer parses both texts and
 * lets the first differing part decide, so "1.10" is newer than "1.9" because 10 > 9.
 */
#include "server/cvcVersion.h"

#include <charconv>
#include <vector>

#include "util/cvError.h"

namespace corvena {

namespace {

// Every dot starts a new part, so "1..2" or "1." yield an empty part, which PartValue then
// rejects.
std::vector<std::string> SplitDots(const std::string& aText) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        auto dot = aText.find('.', start);
        parts.push_back(aText.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Leading spaces and one sign are accepted; an empty part, trailing characters or a value above
// 0x7FFFFFFF throws.
uint16_t PartValue(const std::string& aPart) {
    std::string_view s(aPart);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v > 0x7FFFFFFFLL)
        throw EcvError("'" + aPart + "' is not a valid integer value");
    // Kept in 16 bits, as the version record stores it.
    return static_cast<uint16_t>(negative ? -v : v);
}

} // namespace

std::array<uint16_t, 4> ParseVersion(const std::string& aText) {
    std::array<uint16_t, 4> v{0, 0, 0, 0};
    if (aText.empty()) return v;
    auto parts = SplitDots(aText);
    // Five or more parts return all zeros before any part is parsed, so such a text never throws.
    if (parts.size() >= 5) return v;
    for (std::size_t i = 0; i < parts.size(); ++i) v[i] = PartValue(parts[i]);
    return v;
}

bool VersionNewer(const std::string& a, const std::string& b) {
    auto va = ParseVersion(a);
    auto vb = ParseVersion(b);
    for (int i = 0; i < 4; ++i)
        if (va[i] != vb[i]) return va[i] > vb[i];
    return false;
}

std::string ProgramVersionText() {
#ifdef CORVENA_PROGRAM_VERSION
    return CORVENA_PROGRAM_VERSION;
#else
    return {};
#endif
}

} // namespace corvena
