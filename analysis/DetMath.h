#pragma once
// Arithmetic helpers of the detector: single-precision ratios compared with
// decimal thresholds, and clamping in the order the detector applies it.
#include <cfloat>
#include <cstdint>
#include <limits>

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

// The same for a float: 1.5 * 2^23 in float arithmetic, exact for
// |x| < 2^22, where it gives what RoundHalfEven gives for the float's
// value. Loops over floats then stay in float vectors.
inline int32_t RoundHalfEvenF(float x)
{
    constexpr float kMagic = 12582912.0f;
    const float shifted = x + kMagic;
    return static_cast<int32_t>(shifted - kMagic);
}

// The same in long double, for values computed there: nearbyintl is a
// library call that saves and restores the floating-point state, which made
// it one of the costliest steps of measuring a beat. The magic constant is
// 1.5 * 2^(digits - 1), from where the long doubles step by 1: exact for
// |x| < 2^(digits - 2).
constexpr long double RoundHalfEvenMagicX()
{
    long double m = 1.5L;
    for (int i = 1; i < std::numeric_limits<long double>::digits; ++i) m *= 2;
    return m;
}

inline int32_t RoundHalfEvenX(long double x)
{
    constexpr long double kMagic = RoundHalfEvenMagicX();
    const long double shifted = x + kMagic;
    return static_cast<int32_t>(shifted - kMagic);
}

// Truncating division of |n| < 2^23 by a divisor 1 <= d < 2^23 through a
// float division, which vector code does in a few steps where the integer
// one takes many. Exact: n and d are floats exactly, and n / d is rounded by
// at most |n / d| * 2^-24 < 1 / d, less than what separates a quotient with
// a remainder from the integers around it; one without comes out whole.
inline int32_t TruncDivSmall(int32_t n, int32_t d)
{
    return static_cast<int32_t>(static_cast<float>(n) / static_cast<float>(d));
}

// Truncating division of 32-bit values by a divisor fixed for a loop,
// without a division instruction: |n| / d as floor(|n| * m / 2^(32 + l))
// with l = ceil(log2 d) and m = floor(2^(32 + l) / d) + 1, which is exact
// for every |n| < 2^32 (m * d exceeds 2^(32 + l) by at most d <= 2^l);
// |n| < 2^31 keeps the product within 64 bits. The sign follows n, as
// with the / operator.
class TruncDivider {
public:
    explicit TruncDivider(int32_t aDivisor) {
        const uint64_t d = static_cast<uint64_t>(aDivisor < 1 ? 1 : aDivisor);
        int l = 0;
        while ((uint64_t{1} << l) < d) ++l;
        fShift = 32 + l;
        fMagic = (uint64_t{1} << fShift) / d + 1;
    }
    // aDivisor must be at least 1; n any value but INT32_MIN.
    int32_t operator()(int32_t n) const {
        const uint64_t u = static_cast<uint64_t>(n < 0 ? -static_cast<int64_t>(n) : n);
        const int32_t q = static_cast<int32_t>((u * fMagic) >> fShift);
        return n < 0 ? -q : q;
    }

private:
    uint64_t fMagic = 0;
    int fShift = 32;
};

inline int32_t EnsureRange(int32_t aValue, int32_t aMin, int32_t aMax)
{
    int32_t r = aValue;
    if (r < aMin) r = aMin;
    if (r > aMax) r = aMax;
    return r;
}

} // namespace corvena::detmath
