#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace corvena {

// A program version text "a.b.c.d". Missing parts are 0, an empty text is
// 0.0.0.0 and five or more parts count as 0.0.0.0; each part is kept as an
// unsigned 16-bit number. A part that is not a decimal number throws EcvError.
std::array<uint16_t, 4> ParseVersion(const std::string& aText);

// Whether version a is newer than version b; equal versions are not newer.
bool VersionNewer(const std::string& a, const std::string& b);

// The running program's own version text.
std::string ProgramVersionText();

} // namespace corvena
