#pragma once
// Arithmetic helpers of the detector: single-precision ratios compared with
// decimal thresholds, and clamping in the order the detector applies it.
#include <cfloat>
#include <cstdint>

namespace corvena::detmath {

// a / b rounded to single precision. A zero divisor gives the largest
// float of the numerator's sign (0 for 0 / 0) instead of a floating trap,
// so every comparison stays defined.
inline float SRatio(double a, double b)
{
    if (b == 0) return a == 0 ? 0.0f : (a > 0 ? FLT_MAX : -FLT_MAX);
    return static_cast<float>(a / b);
}

// Lower bound first, then the upper one (the upper wins when they cross).
// Round half to even, as DelphiRound, without a library call: adding and
// subtracting 1.5 * 2^52 leaves the nearest integer (ties to even) under the
// default rounding mode. Exact for |x| < 2^51, which every detector value is.
inline int32_t RoundHalfEven(double x)
{
    constexpr double kMagic = 6755399441055744.0;
    const double shifted = x + kMagic;  // exact as long as no -ffast-math reassociates it
    return static_cast<int32_t>(shifted - kMagic);
}

inline int32_t EnsureRange(int32_t aValue, int32_t aMin, int32_t aMax)
{
    int32_t r = aValue;
    if (r < aMin) r = aMin;
    if (r > aMax) r = aMax;
    return r;
}

} // namespace corvena::detmath
