#include "ecg/cvFilter.h"

#include <algorithm>

#include "util/DelphiMath.h"

namespace corvena {

double TFilter::HPF(double R) {
    constexpr int kHalf = cvRingSize / 2;
    int i = fHPFIndex;
    fHPFAcc = fHPFAcc + R - fZH[static_cast<std::size_t>(i)];
    fZH[static_cast<std::size_t>(i)] = R;
    double b = fZH[static_cast<std::size_t>((i + kHalf) % cvRingSize)] - fHPFAcc / cvRingSize;
    i = (i + 1) % cvRingSize;
    fHPFIndex = i;
    fHPFAcc = fHPFAcc + b - fZH[static_cast<std::size_t>(i)];
    fZH[static_cast<std::size_t>(i)] = b;
    double result = fZH[static_cast<std::size_t>((i + kHalf) % cvRingSize)] - fHPFAcc / cvRingSize;
    if (FCycle > 0) FBuferIsFull = true;
    if (fHPFIndex > cvRingSize - 2) ++FCycle;
    fHPFIndex = (fHPFIndex + 1) % cvRingSize;
    return result;
}

namespace {
constexpr int kSmoothHalfWidth = 6;
constexpr int kSmoothTaps = 2 * kSmoothHalfWidth + 1;
constexpr int kSmoothCoef[kSmoothTaps] = {-1, -1, 0, 2, 5, 7, 8, 7, 5, 2, 0, -1, -1};

// Halves to even, as DelphiRound(aSum / 32.0) rounds: the quotient by a
// power of two is exact, so integer arithmetic gives the same result.
inline int16_t RoundSum32(int32_t aSum) {
    const int32_t q = aSum >> 5;  // floor
    const int32_t r = aSum & 31;
    // Up when the remainder is above one half, or exactly one half with q odd.
    return static_cast<int16_t>(q + ((r + (q & 1)) > 16));
}

// One position the plain way: the window clamped to the buffer, a missing
// sample anywhere in it making the result missing.
int16_t SmoothAt(const int16_t* aIn, int n, int c) {
    const int j0 = std::max(c - kSmoothHalfWidth, 0);
    int sum = 0;
    for (int k = 0; k < kSmoothTaps; ++k) {
        const int16_t v = aIn[std::min(j0 + k, n - 1)];
        if (v == cvMissingSample) return cvMissingSample;
        sum += v * kSmoothCoef[k];
    }
    return RoundSum32(sum);
}
} // namespace

void SmoothSamples(const int16_t* aIn, int n, int16_t* aOut) {
    if (n <= 0) return;
    int missing = 0;
    for (int i = 0; i < n; ++i) missing += aIn[i] == cvMissingSample;
    if (missing > 0 || n < kSmoothTaps) {
        for (int c = 0; c < n; ++c) aOut[c] = SmoothAt(aIn, n, c);
        return;
    }
    // Positions 0-6 all use the window 0..12; from 7 to n - 7 the window is
    // centred and inside the buffer; the last six clamp at the end.
    const int16_t first = SmoothAt(aIn, n, kSmoothHalfWidth);
    for (int c = 0; c <= kSmoothHalfWidth; ++c) aOut[c] = first;
    const int end = n - kSmoothHalfWidth;  // first position of the clamped tail
    for (int c = kSmoothHalfWidth + 1; c < end; ++c) {
        // kSmoothCoef written out, so that the loop runs on vectors.
        const int16_t* w = aIn + c - kSmoothHalfWidth;
        const int32_t sum = -w[0] - w[1] + 2 * w[3] + 5 * w[4] + 7 * w[5] + 8 * w[6] + 7 * w[7] + 5 * w[8] +
                            2 * w[9] - w[11] - w[12];
        aOut[c] = RoundSum32(sum);
    }
    for (int c = std::max(kSmoothHalfWidth + 1, end); c < n; ++c) aOut[c] = SmoothAt(aIn, n, c);
}

TcvSmallIntArray SmoothChannelBuf(const TcvSmallIntArray& aBuf) {
    TcvSmallIntArray out(aBuf.size());
    SmoothSamples(aBuf.data(), static_cast<int>(aBuf.size()), out.data());
    return out;
}

} // namespace corvena
