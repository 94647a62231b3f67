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
inline int32_t EnsureRange(int32_t aValue, int32_t aMin, int32_t aMax)
{
    int32_t r = aValue;
    if (r < aMin) r = aMin;
    if (r > aMax) r = aMax;
    return r;
}

} // namespace corvena::detmath
