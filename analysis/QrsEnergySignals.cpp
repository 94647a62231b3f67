// Energy, quality and derivative signals of the candidate layer: the
// per-portion signals every candidate comes from, the tables they use,
// and the construction of the layer, which sizes their buffers.
#include "analysis/QrsCandidates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "analysis/DetMath.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

using detmath::EnsureRange;
using detmath::SRatio;

namespace {

// Derivative taps by sampling rate: the higher the rate, the wider the span
// so that the filter keeps about the same time span.
constexpr ThxDigFilter kDifFilters[5] = {
    {7, 3, 3, {0, -2, 0, 0, 0, 2, 0}},
    {7, 3, 20, {-2, -2, 0, 0, 0, 2, 2}},
    {11, 5, 30, {-1, -2, -3, -2, -1, 0, 1, 2, 3, 2, 1}},
    {15, 7, 40, {-1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3, 3, 3, 2, 1}},
    {15, 7, 50, {-1, -2, -3, -4, -3, -2, -1, 0, 1, 2, 3, 4, 3, 2, 1}},
};

// Quality base of a channel whose mean energy is above kBusyMeanEnergy.
// On the PhysioNet records, whose mean energy often lies between 47 and 64,
// this base makes quality runs last for seconds and beats merge; a base
// capped at 47 finds far more of them there (see the accuracy notes). The
// recorders' own signals are weaker, and the rule is kept as defined.
constexpr int32_t kBusyMeanEnergy = 47;
constexpr int32_t kBusyBase = 7;

// Quality of an energy excess x >= 1: squared and scaled, compressed above 47.
int16_t QualityOfExcess(int32_t x, double aFactor)
{
    int32_t v = detmath::RoundHalfEven(static_cast<double>(x) * x * aFactor);
    if (v > 47) v = (v - 47) / 4 + 47;
    return static_cast<int16_t>(v);
}

int32_t DeltaForRate(int32_t f, bool aHFMode)
{
    int32_t d = 2 * ((f / 31) / 2);
    if (f > 900) d -= 2;
    // The high-rate mode halves the span, keeping it even: an odd D (15 at
    // 1024 per second) makes the two sums of a slope value unequal in
    // length, and the value then follows the signal's level, not its slope.
    if (aHFMode) d = 2 * ((d / 2) / 2);
    return std::max(4, d);
}

// The span whose D / 8 divides the slopes. The high-rate mode halves D but
// not the divisor: it stands for twice the mode's span (never more than the
// normal span, which at 128 per second the mode keeps). A divisor halved with
// D would leave the mode's energy of a slope at half its normal value where
// D / 8 can halve, but at 256 per second it is already 1 and cannot, so
// there the energy falls to about a quarter: the same recording's energies
// in the mode came out 2.5 times higher at 512 than at 256 per second, and
// the T waves that then became candidates at 512 kept the mode on at normal
// rhythms. With the divisor kept, the energy in the mode is the same at
// every rate.
int32_t SlopeDivisorSpan(int32_t f, bool aHFMode)
{
    const int32_t d = DeltaForRate(f, aHFMode);
    return aHFMode ? std::min(2 * d, DeltaForRate(f, false)) : d;
}

} // namespace

namespace {

// The energy cap: QRS energies up to it are what the candidate and noise
// limits (47, 60, 80) are made for.
constexpr int32_t kQrsEnergyCap = 200;

int32_t JudgedAgainstQrs(int32_t aValue, int32_t aQrsEnergy)
{
    if (aQrsEnergy <= kQrsEnergyCap) return aValue;
    return static_cast<int32_t>(static_cast<int64_t>(aValue) * kQrsEnergyCap / aQrsEnergy);
}

} // namespace

int32_t NoiseDifLength(const ThxDetChannelData& aCh)
{
    return JudgedAgainstQrs(aCh.rDifLength, aCh.rCandidatePortionQrsEnergy);
}

PhxDigFilter DifFilterForRate(int32_t f)
{
    if (f < 200) return &kDifFilters[0];
    if (f < 400) return &kDifFilters[1];
    if (f < 800) return &kDifFilters[2];
    if (f < 1600) return &kDifFilters[3];
    return &kDifFilters[4];
}

ThxMarkaBeatDetectorObject::ThxMarkaBeatDetectorObject(TcvECGObject& aECG) : ThxBeatDetectorObject(aECG)
{
    // Sized once for the widest span this rate uses (outside high-rate mode),
    // so the slope window holds L + 1 values at every rate.
    const int32_t dMax = DeltaForRate(fMeasFreq, false);
    fSlopes.assign(static_cast<std::size_t>(fPortionLengthTimeCount + 2 * dMax + 2), 0);
    fEnergyLin.assign(static_cast<std::size_t>(fPortionLengthTimeCount), 0);
    fDerivativeLin.assign(static_cast<std::size_t>(fPortionLengthTimeCount) + std::size(kDifFilters[0].rData), 0);
    fDerivativeOut.assign(static_cast<std::size_t>(fPortionLengthTimeCount), 0);
    fPrefix.assign(static_cast<std::size_t>(fPortionLengthTimeCount + 3 * dMax + 25), 0);
    fQualityOfEnergy.assign(201, 0);
    fEnergyOfSum.reserve(static_cast<std::size_t>(200.5 * 4 * dMax) + 2);
    fAddedPeaks.reserve(static_cast<std::size_t>(fPeakPool->Count()));
    fStretchMaxSums.reserve(static_cast<std::size_t>(fPortionLengthTimeCount / std::max(1, 2 * fMeasFreq)) + 2);
    fDifFilter = DifFilterForRate(fMeasFreq);
    // Two spans (normal and high-rate mode) per channel.
    const std::size_t spans = fList.size() * 2;
    fEnergyCache.assign(spans * static_cast<std::size_t>(fBufferLengthTimeCount), 0);
    fEnergyCacheSlots.assign(spans * kEnergyCachePortions, EnergyCacheSlot{});
}

ThxMarkaBeatDetectorObject::~ThxMarkaBeatDetectorObject() = default;

void ThxMarkaBeatDetectorObject::SetDetMarkaDelta()
{
    fDetMarkaDelta = DeltaForRate(fMeasFreq, fBeatRec.rHFMode);
    fDetMarkaLength = 2 * fDetMarkaDelta + 1;
    fByteBufLength = 6 * fDetMarkaDelta + 12;
    fMarkaHalfSpan = fDetMarkaDelta / 2 - 1;
    // The high-rate mode keeps the normal slope divisor (see
    // SlopeDivisorSpan).
    const int32_t divSpan = SlopeDivisorSpan(fMeasFreq, fBeatRec.rHFMode);
    fMarkaSlopeDiv = std::max(1, divSpan / 8);
    // fMarkaPower is a shift: the energy is the slope sum divided by
    // 2^power × D, which keeps full-amplitude QRS energies below the cap of
    // 200 that the candidate thresholds (47, 60, 80) are made for.
    fMarkaScale = static_cast<float>(1.0 / (std::ldexp(1.0, fMarkaPower) * fDetMarkaDelta));
    // The slope divisor stands for D / 8, which keeps the energy of a given
    // QRS the same at every rate (the slope sums grow with D squared). Where
    // D is no multiple of 8 (30 at 1024 per second, 28 for its high-rate
    // span) the whole divisor is too small and the energy too large (by 1.25
    // and 1.17): T waves then pass as candidates at fast rhythms. The scale
    // takes up the part of D / 8 the divisor leaves out.
    if (divSpan >= 8 && divSpan % 8 != 0)
        fMarkaScale = static_cast<float>(8.0 * fMarkaSlopeDiv / (std::ldexp(1.0, fMarkaPower) * fDetMarkaDelta * divSpan));
    // Sums whose energy stays below 200; larger ones saturate.
    fEnergyOfSum.clear();
    if (!(fMarkaScale > 0)) return;
    for (int64_t sum = 0; sum <= static_cast<int64_t>(201.0 / fMarkaScale); ++sum) {
        const int32_t energy = detmath::RoundHalfEven(static_cast<double>(sum) * static_cast<double>(fMarkaScale));
        if (energy >= 200) break;
        fEnergyOfSum.push_back(static_cast<uint8_t>(energy));
    }
}

// ---- signals ----

void ThxMarkaBeatDetectorObject::ComputeEnergyAndQuality()
{
    fSavedMarkaProcEntry3 = fSavedMarkaProcEntry2;
    fSavedMarka2ProcEntry3 = fSavedMarka2ProcEntry2;
    fSavedMarkaProcEntry2 = fSavedMarkaProcEntry1;
    fSavedMarka2ProcEntry2 = fSavedMarka2ProcEntry1;
    fSavedMarkaProcEntry1 = fMarkaProcEntry;
    fSavedMarka2ProcEntry1 = fMarka2ProcEntry;

    const int32_t P = fPortionLengthTimeCount;
    const int32_t B = fBufferLengthTimeCount;
    const int32_t D = fDetMarkaDelta;
    const int32_t L = fDetMarkaLength;
    const int32_t s = fMarkaHalfSpan;
    const int32_t q = fMarkaSlopeDiv;
    const int32_t span = P + 3 * D + 2;
    const bool secondSum = s + 2 <= D;
    const uint8_t* energyOfSum = fEnergyOfSum.data();
    const int64_t energyOfSumCount = static_cast<int64_t>(fEnergyOfSum.size());
    // Prefix sums of the samples the portion reads (from D before it), kept
    // modulo 2^32: every difference taken spans at most D samples of 16
    // bits, so it comes out exact.
    uint32_t* pr = fPrefix.data();
    int32_t* slopes = fSlopes.data();
    int16_t* energy = fEnergyLin.data();

    // The QRS strength of the portion: the largest slope sum of each 2-s
    // stretch (at least one beat at any rate above 30 per minute), and the
    // smallest of those. Brought to the cap, it leaves the strongest beat of
    // every stretch at or above the cap, as the rules expect of a full-size
    // QRS; a stretch without a beat leaves the energy as it is.
    const int32_t stretch = std::max(1, 2 * fMeasFreq);
    std::vector<int64_t>& stretchMax = fStretchMaxSums;
    auto qrsSum = [&]() -> int64_t {
        stretchMax.clear();
        int64_t sum = 0;
        for (int32_t p = 0; p <= L; ++p) sum += slopes[p];
        int64_t runMax = sum;
        int32_t runLeft = stretch;
        sum -= slopes[0];
        // Stretch by stretch, so that the inner loop is the moving sum and
        // its maximum only.
        for (int32_t i = 1; i < P;) {
            const int32_t end = i + std::min(runLeft, P - i);
            runLeft -= end - i;
            // Two maxima, of the odd and the even positions, so that each
            // step waits for the sum only.
            int64_t otherMax = runMax;
            for (; i + 1 < end; i += 2) {
                runMax = std::max(runMax, sum);
                sum += slopes[i + L] - slopes[i];
                otherMax = std::max(otherMax, sum);
                sum += slopes[i + 1 + L] - slopes[i + 1];
            }
            for (; i < end; ++i) {
                runMax = std::max(runMax, sum);
                sum += slopes[i + L] - slopes[i];
            }
            runMax = std::max(runMax, otherMax);
            if (runLeft == 0) {
                stretchMax.push_back(runMax);
                runMax = 0;
                runLeft = stretch;
            }
        }
        if (runLeft <= stretch / 2 || stretchMax.empty()) stretchMax.push_back(runMax);
        return *std::min_element(stretchMax.begin(), stretchMax.end());
    };

    // The slope-energy pass of one channel: slopes of the samples, their
    // moving sum over L (L + 1 for the first position), the energy of each
    // sum, and the mean of neighbouring energies stored. The slope divisor
    // q is small (D div 8 with D at most 64); passing it as a constant lets
    // the compiler replace the division by a multiplication (slopes are
    // never negative, so the quotient is the same).
    // A busy channel whose QRS energy lies above the cap (an amplified
    // recording) has its energy brought down in proportion, so that its QRS stands
    // above its noise as it would at a smaller gain: a saturated QRS next to
    // noise that grew with the gain would lose its contrast, and every
    // limit on the energy would depend on the recording's gain.
    auto energyPass = [&](auto aQ, int64_t& aSumPos, int32_t& aMaxValue, int32_t& aQrsEnergy) {
        constexpr int32_t kQ = decltype(aQ)::value;  // 0: the divisor only known at run time
        const int32_t nSlopes = P + L;
        for (int32_t p = 0; p < nSlopes; ++p) {
            const int32_t a = static_cast<int32_t>(pr[p + s] - pr[p]);
            const int32_t b = secondSum ? static_cast<int32_t>(pr[p + D] - pr[p + s + 2]) : 0;
            const int32_t d = a > b ? a - b : b - a;
            if constexpr (kQ == 0) slopes[p] = d / q;
            else slopes[p] = d / kQ;
        }
        const double qrsEnergy = static_cast<double>(qrsSum()) * static_cast<double>(fMarkaScale);
        aQrsEnergy = qrsEnergy >= 1e9 ? 1000000000 : static_cast<int32_t>(qrsEnergy);
        // One run of the energy with the sums multiplied by aDown (16-bit
        // fixed point: 65536 keeps them as they are).
        auto energyRun = [&](int64_t aDown) {
            auto energyOf = [&](int64_t aSum) -> int32_t {
                const int64_t v = aDown == 65536 ? aSum : (aSum * aDown) >> 16;
                return v < energyOfSumCount ? energyOfSum[v] : 200;
            };
            int64_t sum = 0;
            for (int32_t p = 0; p <= L; ++p) sum += slopes[p];
            int32_t prevEnergy = energyOf(sum);
            energy[0] = static_cast<int16_t>(prevEnergy);
            sum -= slopes[0];
            int32_t sumPos = 0;
            int32_t maxValue = 0;
            for (int32_t i = 1; i < P; ++i) {
                const int32_t en = energyOf(sum);
                const int32_t stored = (prevEnergy + en) / 2;
                if (stored > 0) sumPos += std::min(80, stored);
                maxValue = std::max(maxValue, stored);
                prevEnergy = en;
                energy[i] = static_cast<int16_t>(stored);
                sum += slopes[i + L] - slopes[i];
            }
            aSumPos = sumPos;
            aMaxValue = maxValue;
        };
        energyRun(65536);
        // Brought down only where the portion is busy as it stands (the
        // noise marks would count against it): a calm portion keeps its
        // energy, and with it the extents, widths and lead choice read from
        // it, however tall its QRS.
        if (aQrsEnergy > kQrsEnergyCap && P > 0 && aSumPos / P > kBusyMeanEnergy)
            energyRun(static_cast<int64_t>(65536.0 * kQrsEnergyCap / qrsEnergy));
        else
            aQrsEnergy = std::min(aQrsEnergy, kQrsEnergyCap);
    };

    // The energy of a portion depends only on the samples from D before to
    // 2D + 2 after it and on D itself. A change of high-rate mode computes
    // the last portions again with the other span, and the next change back
    // would repeat work already done: each span keeps the energy of the
    // portions still in the ring, valid while the ring holds every sample
    // that was read for them.
    const int32_t behind = fSignalEntry - fMarkaProcEntry > 0 ? fSignalEntry - fMarkaProcEntry
                                                              : fSignalEntry - fMarkaProcEntry + B;
    const int32_t slot = P > 0 ? fMarkaProcEntry / P : 0;
    const bool cacheable = P > 0 && B == static_cast<int32_t>(kEnergyCachePortions) * P && fMarkaProcEntry % P == 0 &&
                           behind >= P + 2 * D + 2 && behind + D <= B;
    const int32_t portionTC = fSignalStartTimeCount - behind;
    const int32_t mode = fBeatRec.rHFMode ? 1 : 0;

    for (auto& chp : fList) {
        ThxDetChannelData& ch = *chp;
        const std::size_t cacheIndex = static_cast<std::size_t>((ch.rChannelNo - 1) * 2 + mode);
        EnergyCacheSlot* cs =
            cacheable ? &fEnergyCacheSlots[cacheIndex * kEnergyCachePortions + static_cast<std::size_t>(slot)] : nullptr;
        int16_t* cached = cacheable ? fEnergyCache.data() + cacheIndex * static_cast<std::size_t>(B) + fMarkaProcEntry : nullptr;
        int64_t sumPos = 0;
        int32_t maxValue = 0;
        int32_t qrsEnergyOfPortion = 0;
        const int16_t* portionEnergy = energy;
        if (cs && cs->rValid && cs->rTimeCount == portionTC && cs->rDelta == D) {
            portionEnergy = cached;
            sumPos = cs->rSumPos;
            maxValue = cs->rMaxValue;
            qrsEnergyOfPortion = cs->rQrsEnergy;
        } else {
            {
                const int16_t* v = ch.rVoltageBuf.Data();
                int32_t x = MoveEntry(fMarkaProcEntry, -D);
                uint32_t acc = 0;
                pr[0] = 0;
                for (int32_t j = 0; j < span;) {
                    const int32_t run = std::min(span - j, B - x);
                    for (int32_t k = 0; k < run; ++k) {
                        acc += static_cast<uint32_t>(static_cast<int32_t>(v[x + k]));
                        pr[j + k + 1] = acc;
                    }
                    j += run;
                    x += run;
                    if (x == B) x = 0;
                }
            }
            switch (q) {
            case 1: energyPass(std::integral_constant<int32_t, 1>{}, sumPos, maxValue, qrsEnergyOfPortion); break;
            case 2: energyPass(std::integral_constant<int32_t, 2>{}, sumPos, maxValue, qrsEnergyOfPortion); break;
            case 3: energyPass(std::integral_constant<int32_t, 3>{}, sumPos, maxValue, qrsEnergyOfPortion); break;
            case 4: energyPass(std::integral_constant<int32_t, 4>{}, sumPos, maxValue, qrsEnergyOfPortion); break;
            case 8: energyPass(std::integral_constant<int32_t, 8>{}, sumPos, maxValue, qrsEnergyOfPortion); break;
            default: energyPass(std::integral_constant<int32_t, 0>{}, sumPos, maxValue, qrsEnergyOfPortion); break;
            }
            if (cs) {
                std::copy(energy, energy + P, cached);
                *cs = EnergyCacheSlot{true, portionTC, D, sumPos, maxValue, qrsEnergyOfPortion};
            }
        }
        {
            int16_t* out = ch.rProcessBuf.Data();
            const int32_t first = std::min(P, B - fMarkaProcEntry);
            std::copy(portionEnergy, portionEnergy + first, out + fMarkaProcEntry);
            std::copy(portionEnergy + first, portionEnergy + P, out);
        }

        const int32_t mean = P > 0 ? static_cast<int32_t>(sumPos / P) : 0;
        ch.rCandidatePortionMean = ch.rProcCoef_in;
        ch.rCandidatePortionQrsEnergy = ch.rQrsEnergy;
        ch.rProcCoef_in = std::max(3, mean);
        ch.rQrsEnergy = qrsEnergyOfPortion;
        if (ChannelCount() == 1 && ch.rProcCoef_in <= 60) ch.rProcCoef_in = ch.rProcCoef_in * 3 / 4;
        // Candidates come from the analysed leads only: the others need no
        // quality signal.
        if (ch.rChannelNo > AnalysedLeadCount()) continue;
        const int32_t in2 = ch.rProcCoef_in * ch.rProcCoef_in;
        if (ch.rProcCoef == -1) ch.rProcCoef = in2;
        ch.rProcCoef = EnsureRange((ch.rProcCoef + (3 * in2) / 4) / 2, 9, 320);
        if (maxValue / 3 < ch.rProcCoef) ch.rProcCoef = maxValue / 3;

        // Quality: squared excess over the portion's mean energy, compressed
        // above 47; a busy channel (mean above 47) measures from a base of 7.
        const int32_t base = ch.rProcCoef_in > kBusyMeanEnergy ? kBusyBase : ch.rProcCoef_in;
        const double factor = static_cast<float>(1.0 / (ch.rProcCoef + 1));
        // Energies lie in 0 ... 200: their quality is looked up by the
        // energy itself, which spares the loop a test on the excess that
        // goes either way as the energy crosses the base.
        auto qualityOf = [&](int32_t aEnergy) -> int16_t {
            const int32_t x = aEnergy - base;
            return x < 1 ? int16_t{0} : QualityOfExcess(x, factor);
        };
        int16_t* quality = fQualityOfEnergy.data();
        for (int32_t e = 0; e <= 200; ++e) quality[e] = qualityOf(e);
        const int16_t* en = ch.rProcessBuf.Data();
        int16_t* qu = ch.rProcQuaBuf.Data();
        int32_t qe = fMarka2ProcEntry;
        for (int32_t i = 0; i < P;) {
            const int32_t run = std::min(P - i, B - qe);
            for (int32_t k = 0; k < run; ++k) {
                const int32_t e = en[qe + k];
                qu[qe + k] = static_cast<uint32_t>(e) <= 200 ? quality[e] : qualityOf(e);
            }
            i += run;
            qe += run;
            if (qe == B) qe = 0;
        }
    }
    fMarkaProcEntry = MoveEntry(fMarkaProcEntry, P);
    fMarka2ProcEntry = MoveEntry(fMarka2ProcEntry, P);
}

namespace {

// One portion of the derivative: aLin holds the smoothed voltage from the
// filter's offset before the portion on. The taps of a rate band are
// constants, so zero taps vanish. A filter sum of 16-bit samples stays
// below 2^20 (the taps' magnitudes add up to 32 at most), where the
// division can go through floats (TruncDivSmall).
template <int kBand>
int64_t DerivativeRun(const int16_t* aLin, int16_t* aOut, int32_t P)
{
    constexpr ThxDigFilter flt = kDifFilters[kBand];
    static_assert(flt.rDivider >= 1 && flt.rDivider <= 64);
    static_assert([] {
        int32_t taps = 0;
        for (const int16_t c : kDifFilters[kBand].rData) taps += c < 0 ? -c : c;
        return taps <= 32;
    }());
    int64_t sumAbs = 0;
    for (int32_t i = 0; i < P; ++i) {
        int32_t acc = 0;
#pragma GCC unroll 16
        for (int32_t t = 0; t < flt.rSize; ++t) acc += flt.rData[t] * aLin[i + t];
        const int32_t d = detmath::TruncDivSmall(acc, flt.rDivider);
        aOut[i] = static_cast<int16_t>(d);
        sumAbs += std::abs(d);
    }
    return sumAbs;
}

int64_t DerivativeRunAny(const ThxDigFilter& flt, const int16_t* aLin, int16_t* aOut, int32_t P)
{
    int64_t sumAbs = 0;
    for (int32_t i = 0; i < P; ++i) {
        int32_t acc = 0;
        for (int32_t t = 0; t < flt.rSize; ++t) acc += flt.rData[t] * aLin[i + t];
        const int32_t d = acc / flt.rDivider;
        aOut[i] = static_cast<int16_t>(d);
        sumAbs += std::abs(d);
    }
    return sumAbs;
}

} // namespace

void ThxMarkaBeatDetectorObject::ComputeDerivative()
{
    const int32_t P = fPortionLengthTimeCount;
    const int32_t B = fBufferLengthTimeCount;
    const ThxDigFilter& flt = *fDifFilter;
    const std::ptrdiff_t band = fDifFilter - kDifFilters;
    for (auto& chp : fList) {
        ThxDetChannelData& ch = *chp;
        const int32_t e = fDifProcEntry;
        // Linear copy of the smoothed voltage the filter reads.
        int16_t* lin = fDerivativeLin.data();
        {
            int32_t x = MoveEntry(e, -flt.rOffset);
            const int16_t* v = ch.rVolProcBuf.Data();
            const int32_t n = P + flt.rSize;
            for (int32_t j = 0; j < n;) {
                const int32_t run = std::min(n - j, B - x);
                std::copy(v + x, v + x + run, lin + j);
                j += run;
                x += run;
                if (x == B) x = 0;
            }
        }
        int16_t* ring = ch.rDifProcBuf.Data();
        const bool direct = e + P <= B;
        int16_t* out = direct ? ring + e : fDerivativeOut.data();
        int64_t sumAbs = 0;
        switch (band) {
        case 0: sumAbs = DerivativeRun<0>(lin, out, P); break;
        case 1: sumAbs = DerivativeRun<1>(lin, out, P); break;
        case 2: sumAbs = DerivativeRun<2>(lin, out, P); break;
        case 3: sumAbs = DerivativeRun<3>(lin, out, P); break;
        case 4: sumAbs = DerivativeRun<4>(lin, out, P); break;
        default: sumAbs = DerivativeRunAny(flt, lin, out, P); break;
        }
        if (!direct && P > 0) {
            const int32_t first = B - e;
            std::copy(out, out + first, ring + e);
            std::copy(out + first, out + P, ring);
        }
        // The noise screening compares the mean |derivative| with 33. Below
        // 200 per second the taps (2 over four samples, divided by 3) give a
        // slope 16/3 times the value the 256 band gives it (2 over two pairs
        // five samples apart, divided by 20), so that any clean rhythm above
        // about 100 bpm read as noise and lost all its beats; the mean is
        // brought to the 256 band's measure. The derivative itself stays.
        if (band == 0) ch.rDifLength = P > 0 ? static_cast<int32_t>(sumAbs * 3 / (16LL * P)) : 0;
        else ch.rDifLength = P > 0 ? static_cast<int32_t>(sumAbs / P) : 0;
    }
    fDifProcEntry = MoveEntry(fDifProcEntry, P);
}

void ThxMarkaBeatDetectorObject::ProcessPortionSignals()
{
    ComputeEnergyAndQuality();
    ComputeDerivative();
}



} // namespace corvena
