#pragma once
#include <array>
#include <cstdint>

#include "ecg/cvTypes.h"

namespace corvena {

// The isoline-correction filter: two high-pass stages that share one
// 2048-slot ring and one running sum (even slots hold inputs, odd slots the
// first stage's outputs). Sharing the sum is what the stored recordings were
// corrected with, so a constant input settles at -c/3, not 0. The output of
// call k belongs to the input of call k - 1024; outputs before BuferIsFull
// are warm-up. One instance serves one channel for one pass.
class TFilter {
public:
    static constexpr int cvRingSize = 2048;

    TFilter() = default;

    double HPF(double R);

    bool BuferIsFull() const { return FBuferIsFull; }
    int32_t SignalProcBufSize() const { return fSignalProcBufSize; }

private:
    double fHPFAcc = 0.0;
    int32_t fHPFIndex = 0;
    std::array<double, cvRingSize> fZH{};
    bool FBuferIsFull = false;
    int32_t FCycle = 0;
    int32_t fSignalProcBufSize = 0;
};

// The 13-tap smoothing of a channel buffer: windows near the start are
// shifted right rather than truncated, positions past the end repeat the
// last sample, and any window touching a missing sample yields one.
TcvSmallIntArray SmoothChannelBuf(const TcvSmallIntArray& aBuf);
// The same for n samples, written to aOut (not overlapping aIn).
void SmoothSamples(const int16_t* aIn, int n, int16_t* aOut);

} // namespace corvena
