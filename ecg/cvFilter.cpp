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
constexpr double kSmoothDivisor = 32.0;
constexpr int kSmoothCoef[kSmoothTaps] = {-1, -1, 0, 2, 5, 7, 8, 7, 5, 2, 0, -1, -1};
} // namespace

TcvSmallIntArray SmoothChannelBuf(const TcvSmallIntArray& aBuf) {
    const int n = static_cast<int>(aBuf.size());
    TcvSmallIntArray out(aBuf.size());
    for (int c = 0; c < n; ++c) {
        const int j0 = std::max(c - kSmoothHalfWidth, 0);
        int sum = 0;
        bool missing = false;
        for (int k = 0; k < kSmoothTaps; ++k) {
            const int16_t v = aBuf[static_cast<std::size_t>(std::min(j0 + k, n - 1))];
            if (v == cvMissingSample) {
                missing = true;
                break;
            }
            sum += v * kSmoothCoef[k];
        }
        out[static_cast<std::size_t>(c)] =
            missing ? cvMissingSample : static_cast<int16_t>(DelphiRound(sum / kSmoothDivisor));
    }
    return out;
}

} // namespace corvena
