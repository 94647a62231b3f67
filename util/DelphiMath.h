#pragma once
#include <cmath>
#include <cstdint>

namespace corvena {

// Stored files and measured values were defined with banker's rounding
// (halves to even) and truncating integer division; keep both exact.
inline int32_t DelphiRound(double x) { return static_cast<int32_t>(std::nearbyint(x)); }
inline int64_t DelphiRound64(double x) { return static_cast<int64_t>(std::nearbyint(x)); }
inline int32_t DelphiTrunc(double x) { return static_cast<int32_t>(std::trunc(x)); }
// C++ integer division already truncates toward zero, like div.
inline int32_t Div(int32_t a, int32_t b) { return a / b; }

} // namespace corvena
