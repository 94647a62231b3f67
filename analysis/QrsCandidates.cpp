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
    if (aHFMode) d /= 2;
    return std::max(4, d);
}

} // namespace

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
    fQualityOfExcess.assign(201, 0);
    fEnergyOfSum.reserve(static_cast<std::size_t>(200.5 * 4 * dMax) + 2);
    fAddedPeaks.reserve(static_cast<std::size_t>(fPeakPool->Count()));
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
    fMarkaSlopeDiv = std::max(1, fDetMarkaDelta / 8);
    // fMarkaPower is a shift: the energy is the slope sum divided by
    // 2^power × D, which keeps full-amplitude QRS energies below the cap of
    // 200 that the candidate thresholds (47, 60, 80) are made for.
    fMarkaScale = static_cast<float>(1.0 / (std::ldexp(1.0, fMarkaPower) * fDetMarkaDelta));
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

    // The slope-energy pass of one channel: slopes of the samples, their
    // moving sum over L (L + 1 for the first position), the energy of each
    // sum, and the mean of neighbouring energies stored. The slope divisor
    // q is small (D div 8 with D at most 64); passing it as a constant lets
    // the compiler replace the division by a multiplication (slopes are
    // never negative, so the quotient is the same).
    auto energyPass = [&](auto aQ, int64_t& aSumPos, int32_t& aMaxValue) {
        constexpr int32_t kQ = decltype(aQ)::value;  // 0: the divisor only known at run time
        const int32_t nSlopes = P + L;
        for (int32_t p = 0; p < nSlopes; ++p) {
            const int32_t a = static_cast<int32_t>(pr[p + s] - pr[p]);
            const int32_t b = secondSum ? static_cast<int32_t>(pr[p + D] - pr[p + s + 2]) : 0;
            const int32_t d = a > b ? a - b : b - a;
            if constexpr (kQ == 0) slopes[p] = d / q;
            else slopes[p] = d / kQ;
        }
        auto energyOf = [&](int64_t aSum) -> int32_t { return aSum < energyOfSumCount ? energyOfSum[aSum] : 200; };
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
        const int16_t* portionEnergy = energy;
        if (cs && cs->rValid && cs->rTimeCount == portionTC && cs->rDelta == D) {
            portionEnergy = cached;
            sumPos = cs->rSumPos;
            maxValue = cs->rMaxValue;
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
            case 1: energyPass(std::integral_constant<int32_t, 1>{}, sumPos, maxValue); break;
            case 2: energyPass(std::integral_constant<int32_t, 2>{}, sumPos, maxValue); break;
            case 3: energyPass(std::integral_constant<int32_t, 3>{}, sumPos, maxValue); break;
            case 4: energyPass(std::integral_constant<int32_t, 4>{}, sumPos, maxValue); break;
            case 8: energyPass(std::integral_constant<int32_t, 8>{}, sumPos, maxValue); break;
            default: energyPass(std::integral_constant<int32_t, 0>{}, sumPos, maxValue); break;
            }
            if (cs) {
                std::copy(energy, energy + P, cached);
                *cs = EnergyCacheSlot{true, portionTC, D, sumPos, maxValue};
            }
        }
        {
            int16_t* out = ch.rProcessBuf.Data();
            const int32_t first = std::min(P, B - fMarkaProcEntry);
            std::copy(portionEnergy, portionEnergy + first, out + fMarkaProcEntry);
            std::copy(portionEnergy + first, portionEnergy + P, out);
        }

        const int32_t mean = P > 0 ? static_cast<int32_t>(sumPos / P) : 0;
        ch.rProcCoef_in = std::max(3, mean);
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
        // Energies lie in 0 ... 200, so the excess does too.
        int16_t* quality = fQualityOfExcess.data();
        quality[0] = 0;
        for (int32_t x = 1; x <= 200; ++x) quality[x] = QualityOfExcess(x, factor);
        const int16_t* en = ch.rProcessBuf.Data();
        int16_t* qu = ch.rProcQuaBuf.Data();
        int32_t qe = fMarka2ProcEntry;
        for (int32_t i = 0; i < P;) {
            const int32_t run = std::min(P - i, B - qe);
            for (int32_t k = 0; k < run; ++k) {
                const int32_t x = en[qe + k] - base;
                qu[qe + k] = x < 1 ? 0 : x <= 200 ? quality[x] : QualityOfExcess(x, factor);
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
// constants, so zero taps vanish and the divisor becomes a multiplication.
template <int kBand>
int64_t DerivativeRun(const int16_t* aLin, int16_t* aOut, int32_t P)
{
    constexpr ThxDigFilter flt = kDifFilters[kBand];
    int64_t sumAbs = 0;
    for (int32_t i = 0; i < P; ++i) {
        int32_t acc = 0;
#pragma GCC unroll 16
        for (int32_t t = 0; t < flt.rSize; ++t) acc += flt.rData[t] * aLin[i + t];
        const int32_t d = acc / flt.rDivider;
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
        ch.rDifLength = P > 0 ? static_cast<int32_t>(sumAbs / P) : 0;
    }
    fDifProcEntry = MoveEntry(fDifProcEntry, P);
}

void ThxMarkaBeatDetectorObject::ProcessPortionSignals()
{
    ComputeEnergyAndQuality();
    ComputeDerivative();
}

int32_t ThxMarkaBeatDetectorObject::EnergyAt(const ThxDetChannelData& aCh, int32_t aTimeCount) const
{
    return aCh.rProcessBuf[EntryByTimeCount(aTimeCount)];
}

// ---- start and portion order ----

void ThxMarkaBeatDetectorObject::InitDetection(int32_t aStartTimeCount)
{
    ThxBeatDetectorObject::InitDetection(aStartTimeCount);
    const int32_t f = fMeasFreq;
    fMarkaProcEntry = fMarka2ProcEntry = fDifProcEntry = 0;
    fSavedMarkaProcEntry1 = fSavedMarka2ProcEntry1 = 0;
    fSavedMarkaProcEntry2 = fSavedMarka2ProcEntry2 = 0;
    fSavedMarkaProcEntry3 = fSavedMarka2ProcEntry3 = 0;
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) {
        ThxDetExtremumParamRec& dp = Channel(i).rDetParams;
        // Candidates start half a second in.
        dp.rProcEntry = f / 2;
        dp.rProcTimeCount = aStartTimeCount + f / 2;
        dp.rPredP = dp.rProcTimeCount;
        dp.rBadBeginTimeCount = -1;
        dp.rSavedNormalPeakTC = -1;
    }
    fMarkaPower = f > 200 ? 4 : 2;
    fInfo_TRec.rMaxValueT = 0;
    fBeatRec.rPredDetMax = 47;
    fBeatRec.rRTLock = fBeatRec.rMinRT;
    fhhRRMax = SRatio(47, fBeatRec.rRRMax);
    fDifFilter = DifFilterForRate(f);
    fPortionOnChannelMap = 0;
    fAddedPeaks.clear();
    for (EnergyCacheSlot& cs : fEnergyCacheSlots) cs = EnergyCacheSlot{};
    SetDetMarkaDelta();

    // Priming: each stage runs one portion behind the previous one.
    ReadPortion();
    MirrorPortionStart(&ThxDetChannelData::rVoltageBuf);
    StartAverages();

    ReadPortion();
    ProcessVolProcAverage();
    ProcessIsolineAverage();
    MirrorPortionStart(&ThxDetChannelData::rIsoline);
    ComputeEnergyAndQuality();
    MirrorPortionStart(&ThxDetChannelData::rProcessBuf);

    ReadPortion();
    ProcessVolProcAverage();
    ProcessIsolineAverage();
    ProcessPortionSignals();
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) ExtractChannelPeaks(i);

    ReadPortion();
    ProcessVolProcAverage();
    ProcessIsolineAverage();
    ProcessPortionSignals();
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) ExtractChannelPeaks(i);
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) AnalyseChannelRhythm(i);
    InitialRhythm();
    fAddedPeaks.clear();
    MergeChannels();
    if (ChannelCount() > 1)
        for (PhxDetPeakRec p : fAddedPeaks) p->rOnChannelMap = static_cast<uint16_t>(fPortionOnChannelMap);
    fAddedPeaks.clear();
}

void ThxMarkaBeatDetectorObject::ProcessNextPortion()
{
    DropStaleCommonPeaks();
    ConsumeCandidates(fBeatRec.rTime2sec, 4, false);
    PruneChannelPeaks();
    ThxBeatDetectorObject::ProcessNextPortion();
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) ExtractChannelPeaks(i);
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) AnalyseChannelRhythm(i);
    fAddedPeaks.clear();
    MergeChannels();
    if (ChannelCount() > 1)
        for (PhxDetPeakRec p : fAddedPeaks) p->rOnChannelMap = static_cast<uint16_t>(fPortionOnChannelMap);
    fAddedPeaks.clear();
}

void ThxMarkaBeatDetectorObject::FinishDetection()
{
    DropStaleCommonPeaks();
    ConsumeCandidates(fBeatRec.rTime2sec / 2, 2, true);
    FillGapToTheEnd();
    PruneChannelPeaks();
    ThxBeatDetectorObject::FinishDetection();
}

void ThxMarkaBeatDetectorObject::MeasureChannelBeat(int32_t aChannelNo, int32_t)
{
    // The candidate's own points stand for the measurement: R at the peak,
    // Q and J at the run's ends; no T wave (zero RT, so no refractory
    // change and nothing stored as an RT value).
    ThxDetBeatParamRec& bp = Channel(aChannelNo).rBeatParams;
    bp.rEnabled = true;
    bp.rT_TimeCount = bp.rT2_TimeCount = bp.rR_TimeCount;
    bp.rT_Entry = bp.rT2_Entry = bp.rR_Entry;
}

// ---- one channel's view of a candidate ----

void ThxMarkaBeatDetectorObject::EvaluateChannelBeat(int32_t aChannelNo)
{
    ThxDetChannelData& ch = Channel(aChannelNo);
    ThxDetBeatParamRec& bp = ch.rBeatParams;
    const ThxDetBeatRec& b = fBeatRec;
    const int32_t R = bp.rR_TimeCount;

    // 1. Strongest energy around the candidate.
    const int32_t n = std::max(b.rMinPeakWidth, R - bp.rQ_TimeCount);
    const int32_t len1 = n + std::max(b.rMinPeakWidth, bp.rJ_TimeCount - R);
    int32_t bestT = R - n, best = EnergyAt(ch, bestT);
    for (int32_t i = 1; i < len1; ++i) {
        const int32_t v = EnergyAt(ch, R - n + i);
        if (v > best) {
            best = v;
            bestT = R - n + i;
        }
    }
    bp.rQualityParam = best;
    bp.rBeatTimeCount = bestT;
    bp.rBeatEntry = EntryByTimeCount(bestT);

    // 2. Quality window.
    const int32_t h = std::min(bp.rLeftOffset, b.rProcRRMin);
    const int32_t r = std::min(bp.rRightOffset, b.rProcRRMin);
    const int32_t cap = std::max(1, (5 * bp.rQualityParam) >> 4);
    int64_t u = 0;
    int32_t t = -1, tPos = bp.rBeatTimeCount;
    for (int32_t i = 0; i < h + r + 1; ++i) {
        const int32_t x = bp.rBeatTimeCount - h + i;
        const int32_t v = EnergyAt(ch, x);
        if (v > t) {
            t = v;
            tPos = x;
        }
        u += std::min(cap, v);
    }
    // 3. A larger energy close to R takes over.
    if (tPos != bp.rBeatTimeCount && std::abs(tPos - R) <= b.rdRMax) {
        bp.rBeatTimeCount = tPos;
        bp.rBeatEntry = EntryByTimeCount(tPos);
        bp.rQualityParam = t;
    }
    const int32_t strength = bp.rQualityParam;
    // 4.
    bp.rQualityValue = DelphiRound(static_cast<double>(u) * 1000.0 /
                                   (static_cast<double>(h + r + 1) * std::max(1, std::min(200, strength) / 2)));
    // 5. Extent of the complex in the energy signal.
    const int32_t a = std::max(3, std::min(100, strength) / 2);
    const int32_t bb = std::max(3, a / 2);
    const int32_t c = std::max(3, a / 3);
    const int32_t bt = bp.rBeatTimeCount;
    int32_t steps = 0;
    {
        int32_t x = bt - 1;
        while (steps < b.rProcRRMin) {
            const int32_t v = EnergyAt(ch, x);
            if (v < bb) break;
            if (v == bb && EnergyAt(ch, x + 1) < a) break;
            --x;
            ++steps;
        }
    }
    bp.rBeatLeftOffset = steps + 1;
    {
        int32_t lowest = 0, lowPos = -1, firstBelowA = -1, stopAt = b.rProcRRMin + 1;
        for (int32_t j = 1; j <= b.rProcRRMin; ++j) {
            const int32_t v = EnergyAt(ch, bt + j);
            if (v < a) {
                if (firstBelowA < 0) firstBelowA = j;
                if (lowPos < 0 || v < lowest) {
                    lowest = v;
                    lowPos = j;
                }
            }
            if (v < c || (firstBelowA >= 0 && j - firstBelowA > b.rRjMax)) {
                stopAt = j;
                break;
            }
        }
        bp.rBeatRightOffset = lowPos >= 0 ? lowPos : stopAt;
    }
    // 6. R far outside the extent: no beat in this channel.
    if (R < bt - 5 * bp.rBeatLeftOffset || R > bt + 3 * bp.rBeatRightOffset) {
        bp.rQualityParam = 0;
        bp.rQualityValue = 0;
    } else if (strength > 160) {
        bp.rQualityParam = (280 - strength) / 8;
    }
}

void ThxMarkaBeatDetectorObject::ChooseLeadChannel()
{
    ThxDetBeatRec& b = fBeatRec;
    b.rLeadChannelID = 0;
    const int32_t k = AnalysedLeadCount();
    float ratio[4] = {700, 700, 700, 700};
    int32_t rated = 0;
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetChannelData& ch = Channel(i);
        ThxDetBeatParamRec& bp = ch.rBeatParams;
        bp.rQualityRate = -1;
        ratio[i] = 700;
        const bool candidate = bp.rQualityParam > 3 && ch.rProcCoef_in < 64 && bp.rQualityValue > 120 &&
                               bp.rBeatLeftOffset > 0 && bp.rBeatRightOffset > 0;
        if (!candidate) continue;
        if (bp.rBeatLeftOffset + bp.rBeatRightOffset > (9 * b.rMaxPeakWidth) / 8) bp.rQualityValue = 1000;
        if (bp.rQualityValue < 1000) bp.rQualityRate = bp.rQualityValue;
        ratio[i] = SRatio(bp.rQualityValue, bp.rQualityParam);
        if (bp.rQualityRate > 0) ++rated;
    }
    // Smallest ratio wins, the stronger channel on equal ratios; a channel
    // already chosen is not chosen again.
    auto choose = [&](bool aStrict) {
        int32_t sel = 0;
        for (int32_t i = 1; i <= k; ++i) {
            const ThxDetBeatParamRec& bp = Channel(i).rBeatParams;
            if (bp.rQualityRate <= 0 || bp.r_NoLead_BaseCode != 0) continue;
            if (aStrict ? !(ratio[i] < 500) : !(ratio[i] <= 500)) continue;
            if (sel == 0 || ratio[i] < ratio[sel] ||
                (ratio[i] == ratio[sel] && bp.rQualityParam > Channel(sel).rBeatParams.rQualityParam))
                sel = i;
        }
        return sel;
    };
    const int32_t first = choose(false);
    if (first == 0) return;
    b.rLeadChannelID = first;
    Channel(first).rBeatParams.r_NoLead_BaseCode = 16;
    ratio[first] = 500;
    if (rated > 1) {
        const int32_t second = choose(false);
        if (second > 0) Channel(second).rBeatParams.r_NoLead_BaseCode = 32;
        if (rated > 2) {
            const int32_t third = choose(true);
            if (third > 0) Channel(third).rBeatParams.r_NoLead_BaseCode = 64;
        }
    }
}

// ---- candidates of a channel ----

void ThxMarkaBeatDetectorObject::LinkChannelPeak(ThxDetChannelData& aCh, PhxDetPeakRec aPeak)
{
    PhxDetPeakRec last = aCh.rPeakRec.rPredPeak;
    aPeak->rPredPeak = last;
    aPeak->rNextPeak = nullptr;
    if (last) last->rNextPeak = aPeak;
    else aCh.rFirstPeak = aPeak;
    aCh.rPeakRec.rPredPeak = aPeak;
}

void ThxMarkaBeatDetectorObject::ClearSmallState(ThxDetChannelData& aCh)
{
    aCh.rDetParams.rSmallPeak = nullptr;
    aCh.rDetParams.rSmallPeakCount = 0;
    aCh.rDetParams.rSavedNormalPeakTC = -1;
}

void ThxMarkaBeatDetectorObject::ReleaseSmallPeaks(ThxDetChannelData& aCh)
{
    for (int32_t i = 0; i < aCh.rDetParams.rSmallPeakCount; ++i) {
        PhxDetPeakRec last = aCh.rPeakRec.rPredPeak;
        if (!last) break;
        PhxDetPeakRec pred = last->rPredPeak;
        if (pred) pred->rNextPeak = nullptr;
        else aCh.rFirstPeak = nullptr;
        aCh.rPeakRec.rPredPeak = pred;
        last->rPredPeak = last->rNextPeak = nullptr;
        fPeakPool->ReleaseRec(last);
    }
    ClearSmallState(aCh);
}

void ThxMarkaBeatDetectorObject::RegisterChannelPeak(ThxDetChannelData& aCh)
{
    ThxDetExtremumParamRec& dp = aCh.rDetParams;
    const ThxDetPeakRec& run = aCh.rPeakRec;
    PhxDetPeakRec last = run.rPredPeak;
    const int32_t lastTC = last ? last->rMaxTimeCount : fBeatRec.rPredBeatTimeCount;

    if (run.rMaxValue < 3) {
        if (dp.rSmallPeakCount == 0) dp.rSavedNormalPeakTC = lastTC;
        PhxDetPeakRec p = fPeakPool->GetFreeRec();
        *p = run;
        p->rCode = pnUnknown;
        p->rPP = p->rMaxTimeCount - lastTC;
        LinkChannelPeak(aCh, p);
        dp.rSmallPeak = p;
        ++dp.rSmallPeakCount;
        if (p->rMaxTimeCount - dp.rSavedNormalPeakTC > fBeatRec.rTime3sec) {
            dp.rPeakCount += dp.rSmallPeakCount;
            ClearSmallState(aCh);
        }
        return;
    }

    const int32_t ref = dp.rSavedNormalPeakTC > 0 ? dp.rSavedNormalPeakTC : lastTC;
    int32_t gap = run.rMaxTimeCount - ref;
    if (dp.rSmallPeakCount > 0) {
        if (gap > std::min(fBeatRec.rSinRR * 3 / 2, fBeatRec.rMaxPPTimeCount)) {
            // A long gap: the small runs were real and stay.
            if (dp.rSmallPeak) gap = run.rMaxTimeCount - dp.rSmallPeak->rMaxTimeCount;
            dp.rPeakCount += dp.rSmallPeakCount;
            ClearSmallState(aCh);
        } else {
            ReleaseSmallPeaks(aCh);
        }
    }
    PhxDetPeakRec p = fPeakPool->GetFreeRec();
    *p = run;
    p->rCode = pnUnknown;
    p->rPP = gap;
    LinkChannelPeak(aCh, p);
    ++dp.rPeakCount;
}

void ThxMarkaBeatDetectorObject::ExtractChannelPeaks(int32_t aChannelNo)
{
    ThxDetChannelData& ch = Channel(aChannelNo);
    ch.rSavedDetParams2 = ch.rSavedDetParams;
    ch.rSavedDetParams = ch.rDetParams;
    ThxDetExtremumParamRec& dp = ch.rDetParams;
    ThxDetPeakRec& run = ch.rPeakRec;
    const int32_t P = fPortionLengthTimeCount;
    const int32_t endCount = fBeatRec.rMinPeakWidth / 6;
    const int32_t B = fBufferLengthTimeCount;
    const int16_t* quality = ch.rProcQuaBuf.Data();
    int32_t e = dp.rProcEntry;
    int32_t tc = dp.rProcTimeCount;
    // In runs between ring wraps; outside a candidate, samples below 1 are
    // passed over in a tight loop.
    for (int32_t i = 0; i < P;) {
        const int32_t len = std::min(P - i, B - e);
        const int32_t stop = e + len;
        for (int32_t x = e; x < stop; ++x, ++tc) {
            const int32_t v = quality[x];
            if (!dp.rInPeak) {
                if (v < 1) {
                    const int32_t from = x;
                    while (x + 1 < stop && quality[x + 1] < 1) ++x;
                    tc += x - from;
                    continue;
                }
                dp.rInPeak = true;
                run.rStartEntry = run.rMaxEntry = x;
                run.rStartTimeCount = run.rMaxTimeCount = tc;
                run.rMaxValue = v;
                run.rLength = 0;  // samples below 1 so far
            } else {
                if (v >= run.rMaxValue) {
                    run.rMaxValue = v;
                    run.rMaxEntry = x;
                    run.rMaxTimeCount = tc;
                }
                if (v < 1) {
                    ++run.rLength;
                    if (run.rLength >= endCount) {
                        run.rFinishEntry = x;
                        run.rFinishTimeCount = tc;
                        run.rLength = 0;
                        if (run.rFinishTimeCount - run.rStartTimeCount > 1 && run.rMaxValue > 1) RegisterChannelPeak(ch);
                        dp.rInPeak = false;
                        dp.rPeakEnd = false;
                    }
                }
            }
        }
        i += len;
        e = stop == B ? 0 : stop;
    }
    if (run.rFinishTimeCount < run.rMaxTimeCount) {
        run.rFinishTimeCount = run.rMaxTimeCount;
        run.rFinishEntry = run.rMaxEntry;
    }
    dp.rProcEntry = MoveEntry(dp.rProcEntry, P);
    dp.rProcTimeCount += P;
}

void ThxMarkaBeatDetectorObject::PruneChannelPeaks()
{
    if (fList.empty()) return;
    const int32_t P = fPortionLengthTimeCount;
    ThxDetExtremumParamRec& dp1 = fList.front()->rDetParams;
    dp1.rPredP = dp1.rProcTimeCount - P - fBeatRec.rRRMin;
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) {
        ThxDetChannelData& ch = Channel(i);
        ThxDetExtremumParamRec& dp = ch.rDetParams;
        const int32_t limit = std::max(dp.rProcTimeCount - DelphiRound(2.8 * P), fBeatRec.rPredBeatTimeCount + fBeatRec.rMinRT);
        int32_t total = 0;
        for (PhxDetPeakRec p = ch.rFirstPeak; p; p = p->rNextPeak) ++total;
        const int32_t confirmed = total - dp.rSmallPeakCount;
        int32_t released = 0;
        while (ch.rFirstPeak && ch.rFirstPeak->rMaxTimeCount <= limit) {
            PhxDetPeakRec p = ch.rFirstPeak;
            ch.rFirstPeak = p->rNextPeak;
            if (ch.rFirstPeak) ch.rFirstPeak->rPredPeak = nullptr;
            else ch.rPeakRec.rPredPeak = nullptr;
            if (dp.rSmallPeak == p) dp.rSmallPeak = nullptr;
            p->rPredPeak = p->rNextPeak = nullptr;
            fPeakPool->ReleaseRec(p);
            ++released;
        }
        // Pruned pending small runs are gone: keep the count of those left.
        const int32_t left = total - released;
        if (released > confirmed) dp.rPeakCount = std::max(0, dp.rPeakCount - confirmed);
        else dp.rPeakCount = std::max(0, dp.rPeakCount - released);
        if (dp.rSmallPeakCount > left) dp.rSmallPeakCount = left;
        if (dp.rSmallPeakCount == 0 || !dp.rSmallPeak) ClearSmallState(ch);
    }
}

// ---- rhythm of a channel ----

void ThxMarkaBeatDetectorObject::AnalyseChannelRhythm(int32_t aChannelNo)
{
    ThxDetChannelData& ch = Channel(aChannelNo);
    ThxDetExtremumParamRec& dp = ch.rDetParams;
    const ThxDetBeatRec& b = fBeatRec;
    for (int32_t& v : dp.rDiagram) v = 0;
    dp.rAvgPP = dp.rRhytmPP = dp.rRhytmCount = dp.rMinPP = dp.rMaxPP = 0;
    const int32_t rrMin = b.rProcRRMin;

    // 1. Start values.
    int32_t hm = dp.rBaseDetValue;
    if (hm < 3) {
        int64_t sum = 0;
        int32_t cnt = 0;
        for (PhxDetPeakRec p = ch.rFirstPeak; p; p = p->rNextPeak)
            if (p->rMaxValue > 3) {
                sum += p->rMaxValue;
                ++cnt;
            }
        hm = cnt > 0 ? std::max<int32_t>(3, static_cast<int32_t>(sum / cnt)) : 3;
    }
    int32_t d = dp.rPredBaseTimeCount;
    if (d == 0 && ch.rFirstPeak) d = ch.rFirstPeak->rMaxTimeCount;
    int32_t e = dp.rPredPP;
    if (e == 0) {
        int64_t sum = 0;
        int32_t cnt = 0;
        if (ch.rFirstPeak) {
            int32_t lastTC = ch.rFirstPeak->rMaxTimeCount;
            for (PhxDetPeakRec p = ch.rFirstPeak->rNextPeak; p; p = p->rNextPeak) {
                if (!(SRatio(p->rMaxValue, hm) > 0.25)) continue;
                const int32_t gap = p->rMaxTimeCount - lastTC;
                if (gap > rrMin) {
                    sum += gap;
                    ++cnt;
                    lastTC = p->rMaxTimeCount;
                }
            }
        }
        e = cnt < 2 ? b.rPredRR : std::max<int32_t>(rrMin, static_cast<int32_t>(sum / cnt));
    }
    int32_t g = dp.rRhytmLastTimeCount != 0 ? dp.rRhytmLastTimeCount : d;
    int64_t sumStrength = hm;
    int32_t nStrength = 1, mean = hm;
    int64_t c = 0;
    int32_t j = 0;
    int64_t intervalSum = 0;
    int32_t intervalCount = 0;
    int32_t longest = rrMin, shortest = 2 * b.rRRMax;

    // 2. Walk the candidates from the last rhythm base on.
    for (PhxDetPeakRec p = ch.rFirstPeak; p; p = p->rNextPeak) {
        const int32_t l = p->rMaxTimeCount;
        if (l < d) continue;
        const int32_t r = p->rMaxValue;
        const int32_t m = l - d;
        const float o = SRatio(l - g, e);
        const float rho = SRatio(r, mean);
        bool accept = false;
        if (m < rrMin) {
            if (m < 0) {
                accept = false;
            } else if (o > 0.8 && o < 1.2) {
                accept = true;
                c += l - g;
                ++j;
                g = l;
            } else if (rho > 0.4) {
                accept = true;
                if (o > 2.3) g = l;
            }
        } else if (e < rrMin) {
            if (rho > 0.3) {
                accept = true;
                e = m;
            }
        } else {
            const float w = SRatio(m, e);
            if (w > 0.8 && w < 1.2) {
                if (rho > 0.2) {
                    accept = true;
                    c += m;
                    ++j;
                    g = l;
                }
            } else if (w >= 1.2) {
                accept = true;
                if (o > 1.8 && o < 2.08) {
                    c += l - g;
                    j += 2;
                    g = l;
                } else if (o > 2.8 && o < 3.08) {
                    c += DelphiRound((l - g) / 3.0);
                    j += 2;
                    g = l;
                } else {
                    const float o2 = SRatio(l - g, (m + 2 * e) / 3);
                    if (o2 < 1.2) {
                        c += m;
                        ++j;
                        g = l;
                    } else if (o2 > 1.8 && o2 < 2.08) {
                        c += l - g;
                        j += 2;
                        g = l;
                    } else if (o2 > 2.8 && o2 < 3.08) {
                        c += DelphiRound((l - g) / 3.0);
                        j += 2;
                        g = l;
                    }
                }
            } else {
                if (!(rho <= 0.3 && w <= 0.45)) {
                    accept = true;
                    if (o > 0.8 && o < 1.2) {
                        c += l - g;
                        ++j;
                        g = l;
                    }
                }
            }
        }
        if (!accept) continue;
        // 3.
        p->rCode = pnRS;
        sumStrength += r;
        ++nStrength;
        mean = std::max(3, DelphiRound(static_cast<double>(sumStrength) / nStrength));
        if (m > (3 * rrMin) / 4) {
            e = (m + 2 * e) / 3;
            longest = std::max(longest, m);
            shortest = std::min(shortest, m);
            intervalSum += m;
            ++intervalCount;
        }
        if (m > 1) {
            const int32_t bin = std::min(47, DelphiRound(static_cast<double>(m) / b.rRRMax * 48.0));
            ++dp.rDiagram[std::max(0, bin)];
        }
        d = l;
    }

    // 4. Results.
    dp.rPredBaseTimeCount = d;
    dp.rPredPP = e;
    dp.rBaseDetValue = std::max(3, DelphiRound(static_cast<double>(sumStrength) / nStrength));
    if (intervalCount > 2) dp.rAvgPP = DelphiRound(static_cast<double>(intervalSum) / intervalCount);
    if (j > 2 || (j > 0 && j == intervalCount)) {
        dp.rRhytmPP = DelphiRound(static_cast<double>(c) / j);
        dp.rRhytmCount = j;
        dp.rRhytmLastTimeCount = g;
    } else {
        dp.rRhytmPP = dp.rRhytmCount = dp.rRhytmLastTimeCount = 0;
    }
    dp.rMinPP = shortest;
    dp.rMaxPP = longest;
}

int32_t ThxMarkaBeatDetectorObject::RhythmScore(int32_t aChannelNo) const
{
    const ThxDetExtremumParamRec& dp = Channel(aChannelNo).rDetParams;
    const int32_t sinRR = fBeatRec.rSinRR;
    int32_t lo = DelphiRound(0.8 * fhhRRMax * sinRR);
    int32_t hi = DelphiRound(1.2 * fhhRRMax * sinRR);
    if (dp.rRhytmCount >= 1 && dp.rRhytmPP >= 1) {
        if (dp.rRhytmPP < sinRR) lo = DelphiRound(0.8 * fhhRRMax * dp.rRhytmPP);
        if (dp.rRhytmPP > sinRR) hi = DelphiRound(1.2 * fhhRRMax * dp.rRhytmPP);
    }
    int64_t all = 0, in = 0;
    // Bins are numbered 1 ... 48.
    for (int32_t bin = 1; bin <= 48; ++bin) {
        const int32_t v = dp.rDiagram[bin - 1];
        all += v;
        if (sinRR >= 1 && bin >= lo && bin <= hi) in += v;
    }
    if (all == 0) return -1;
    return DelphiRound(100.0 * static_cast<double>(in) / static_cast<double>(all));
}

int32_t ThxMarkaBeatDetectorObject::MultiChannelShare(int32_t aChannelNo) const
{
    int32_t total = 0, multi = 0;
    for (PhxDetPeakRec p = fBeatRec.rFirstPeak; p; p = p->rNextPeak) {
        if (!ChannelEnabled(*p, aChannelNo)) continue;
        ++total;
        if (EnableChannelCount(*p) > 1) ++multi;
    }
    if (total == 0) return -1;
    return DelphiRound(100.0 * multi / total);
}

void ThxMarkaBeatDetectorObject::InitialRhythm()
{
    ThxDetBeatRec& b = fBeatRec;
    const int32_t k = AnalysedLeadCount();
    b.rRhytmChCount = 0;
    int32_t chosen = 0, bestCount = 0;
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetExtremumParamRec& dp = Channel(i).rDetParams;
        if (dp.rRhytmPP >= 1) {
            ++b.rRhytmChCount;
            dp.rSNIndex = 0;
        }
        if (dp.rRhytmCount > bestCount) {
            bestCount = dp.rRhytmCount;
            chosen = i;
        }
    }
    if (chosen == 0) {
        // Channels whose mean intervals agree pairwise.
        uint32_t agree = 0;
        auto ratio = [](int32_t x, int32_t y) { return SRatio(std::min(x, y), std::max(x, y)); };
        for (int32_t i = 1; i <= k; ++i)
            for (int32_t j = i + 1; j <= k; ++j) {
                const int32_t ai = Channel(i).rDetParams.rAvgPP, aj = Channel(j).rDetParams.rAvgPP;
                if (ai <= 0 || aj <= 0) continue;
                const float r1 = ratio(ai, aj), r2 = ratio(ai, b.rSinRR);
                if (r1 >= 0.8 && r1 <= 1.2 && r2 >= 0.7 && r2 <= 2.1) agree |= (1u << i) | (1u << j);
            }
        for (int32_t i = 1; i <= k && chosen == 0; ++i)
            if (agree & (1u << i)) chosen = i;
    }
    if (chosen == 0) return;
    ThxDetChannelData& ch = Channel(chosen);
    const int32_t rr = ch.rDetParams.rRhytmPP != 0 ? ch.rDetParams.rRhytmPP : ch.rDetParams.rAvgPP;
    // A rhythm interval of 0 would later divide; keep the defaults then.
    if (rr > 0) b.rSinRR = b.rPredRR = rr;
    int32_t looked = 0, sum = 0;
    for (PhxDetPeakRec p = ch.rFirstPeak; p && looked < 16; p = p->rNextPeak) {
        ++looked;
        if (p->rMaxValue > 6) sum += p->rMaxValue;
    }
    // The quotient can be 0 for a few weak candidates; strengths divide by
    // this value, so a zero leaves the start value in place.
    if (looked > 4 && sum > 0 && sum / looked > 0) b.rPredDetMax = sum / looked;
}

// ---- channel merge ----

void ThxMarkaBeatDetectorObject::InsertChannelPeaks(int32_t aChannelNo, bool aMergeOnly, bool aRhythmMarkedOnly)
{
    for (PhxDetPeakRec p = Channel(aChannelNo).rFirstPeak; p; p = p->rNextPeak) {
        if (aRhythmMarkedOnly && p->rCode != pnRS) continue;
        PhxDetPeakRec added = InsertCommonPeak(*p, aMergeOnly);
        if (added) fAddedPeaks.push_back(added);
    }
}

void ThxMarkaBeatDetectorObject::UseRhythmChannel(int32_t aChannelNo)
{
    ThxDetChannelData& ch = Channel(aChannelNo);
    ch.rDetParams.rChCode = 2;
    fPortionOnChannelMap |= 1 << (aChannelNo - 1);
    fPortionLeadChannelID = aChannelNo;
    InsertChannelPeaks(aChannelNo, false, true);
}

void ThxMarkaBeatDetectorObject::ClearCommonChannelBits()
{
    for (PhxDetPeakRec p = fBeatRec.rFirstPeak; p; p = p->rNextPeak) p->rDetChannelMap = 0;
}

void ThxMarkaBeatDetectorObject::RemoveSingleChannelPeaks(int32_t aChannelNo)
{
    const uint16_t bit = static_cast<uint16_t>(1u << (aChannelNo - 1));
    PhxDetPeakRec p = fBeatRec.rFirstPeak;
    while (p) {
        PhxDetPeakRec next = p->rNextPeak;
        if (p->rDetChannelMap == bit) {
            for (auto it = fAddedPeaks.begin(); it != fAddedPeaks.end(); ++it)
                if (*it == p) {
                    fAddedPeaks.erase(it);
                    break;
                }
            RemoveCommonPeak(p);
        }
        p = next;
    }
}

void ThxMarkaBeatDetectorObject::InsertSyntheticPeaks()
{
    // No channel carries a signal: candidates without channel bits every
    // 2 s keep the beat table filled with code-4 beats.
    const ThxDetBeatRec& b = fBeatRec;
    const int32_t limit = std::min(fSignalFinishTimeCount, fList.front()->rDetParams.rProcTimeCount - b.rTime2sec / 2);
    const int32_t half = 3 * b.rSmallStep;
    // On the 2 s grid after the last beat, from the first filler whose
    // samples are still in the ring: older ones would only be let go again.
    int32_t t = b.rPredBeatTimeCount + b.rTime2sec;
    const int32_t oldest = OldestUsableTimeCount() + half;
    if (t < oldest && b.rTime2sec > 0) t += (oldest - t + b.rTime2sec - 1) / b.rTime2sec * b.rTime2sec;
    for (; t <= limit; t += b.rTime2sec) {
        ThxDetPeakRec p{};
        p.rStartTimeCount = t - half;
        p.rMaxTimeCount = t;
        p.rFinishTimeCount = t + half;
        p.rStartEntry = EntryByTimeCount(p.rStartTimeCount);
        p.rMaxEntry = EntryByTimeCount(t);
        p.rFinishEntry = EntryByTimeCount(p.rFinishTimeCount);
        PhxDetPeakRec added = InsertCommonPeak(p, false);
        if (added) fAddedPeaks.push_back(added);
    }
}

bool ThxMarkaBeatDetectorObject::IntervalPatternClear(const ThxDetChannelData& aCh) const
{
    const ThxDetExtremumParamRec& dp = aCh.rDetParams;
    const ThxDetBeatRec& b = fBeatRec;
    if (!(dp.rMinPP <= 0.7 * b.rSinRR)) return true;
    const int32_t lastBin = std::min(47, DelphiRound(static_cast<double>(dp.rAvgPP) / b.rRRMax * 48.0)) + 1;
    int32_t above1 = 0;
    bool one = false;
    for (int32_t bin = 1; bin <= std::min(48, lastBin); ++bin) {
        const int32_t v = dp.rDiagram[bin - 1];
        if (v > 1) ++above1;
        if (v == 1) one = true;
    }
    return !(above1 > 2 || one);
}

void ThxMarkaBeatDetectorObject::SetHFMode(bool aOn)
{
    ThxDetBeatRec& b = fBeatRec;
    const int32_t f = fMeasFreq;
    b.rHFMode = aOn;
    if (aOn) {
        b.rProcRRMin = b.rRRMin / 2;
        b.rRhytmRRMin = DelphiRound(0.2 * f);
        b.rMinRT = DelphiRound(0.08 * f);
    } else {
        b.rProcRRMin = b.rRRMin;
        b.rRhytmRRMin = DelphiRound(0.4 * f);
        b.rMinRT = DelphiRound(0.16 * f);
    }
    SetDetMarkaDelta();
    // Recompute the last three portions of energy and quality with the new
    // span, then redo the candidates of the last two.
    fMarkaProcEntry = fSavedMarkaProcEntry3;
    fMarka2ProcEntry = fSavedMarka2ProcEntry3;
    for (int32_t i = 0; i < 3; ++i) ComputeEnergyAndQuality();
    const int32_t k = AnalysedLeadCount();
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetChannelData& ch = Channel(i);
        ch.rDetParams = ch.rSavedDetParams2;
        ClearSmallState(ch);
        ch.rDetParams.rInPeak = false;
        const int32_t from = ch.rDetParams.rProcTimeCount;
        // Release the channel's candidates from the restored position on.
        PhxDetPeakRec p = ch.rPeakRec.rPredPeak;
        while (p && p->rMaxTimeCount >= from) {
            PhxDetPeakRec pred = p->rPredPeak;
            if (pred) pred->rNextPeak = nullptr;
            else ch.rFirstPeak = nullptr;
            p->rPredPeak = p->rNextPeak = nullptr;
            fPeakPool->ReleaseRec(p);
            if (ch.rDetParams.rPeakCount > 0) --ch.rDetParams.rPeakCount;
            p = pred;
        }
        ch.rPeakRec.rPredPeak = p;
    }
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t i = 1; i <= k; ++i) ExtractChannelPeaks(i);
        for (int32_t i = 1; i <= k; ++i) AnalyseChannelRhythm(i);
    }
}

void ThxMarkaBeatDetectorObject::MergeChannels()
{
    ThxDetBeatRec& b = fBeatRec;
    const int32_t f = fMeasFreq;
    const int32_t k = AnalysedLeadCount();
    if (k == 0) return;
    b.rCurrentOnChMap = fPortionOnChannelMap;
    fPortionLeadChannelID = 0;
    fPortionOnChannelMap = 0;

    // 2. High-rate mode. At least one channel must agree even for a single
    // analysed channel, so that the mode does not flip every portion.
    const int32_t needed = std::max(1, k - 1);
    if (!b.rHFMode) {
        const int32_t lim = DelphiRound(3.0 * f / 7.0);
        int32_t cnt = 0;
        for (int32_t i = 1; i <= k; ++i) {
            const ThxDetExtremumParamRec& dp = Channel(i).rDetParams;
            if ((dp.rAvgPP > 0 && dp.rAvgPP < lim) || (dp.rRhytmPP > 0 && dp.rRhytmPP < lim)) ++cnt;
        }
        if (cnt >= needed) SetHFMode(true);
    } else {
        const int32_t lim = DelphiRound(6.0 * f / 11.0);
        int32_t cnt = 0;
        for (int32_t i = 1; i <= k; ++i)
            if (Channel(i).rDetParams.rAvgPP > lim) ++cnt;
        if (cnt >= needed) SetHFMode(false);
    }

    // 3. Noise and rhythm screening.
    b.rMaxPeakCount = 0;
    b.rRhytmChCount = 0;
    int32_t best = 0;
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetChannelData& ch = Channel(i);
        ThxDetExtremumParamRec& dp = ch.rDetParams;
        if (ch.rProcCoef_in > 60) b.rMaxPeakCount += 70;
        if (ch.rDifLength > 33) dp.rRhytmCount = 0;
        else if (ch.rProcCoef_in > 41 || dp.rBaseDetValue < 15) dp.rRhytmCount = dp.rRhytmCount / 3 + 1;
        dp.rSNIndex = 0;
        dp.rChCode = 0;
        if (dp.rRhytmCount >= 2) {
            ++b.rRhytmChCount;
            dp.rSNIndex = RhythmScore(i);
            if (best == 0 || dp.rRhytmCount > Channel(best).rDetParams.rRhytmCount + 1) best = i;
        }
    }

    auto ppRatio = [&](int32_t i) { return SRatio(Channel(i).rDetParams.rRhytmPP, b.rSinRR); };
    auto relDiff = [](int32_t x, int32_t y) {
        const int32_t mx = std::max(x, y);
        return mx == 0 ? 1.0f : SRatio(std::abs(x - y), mx);
    };

    bool noRhythm = b.rRhytmChCount == 0;
    if (b.rRhytmChCount >= 2) {
        // 4. Several rhythm channels.
        const int32_t firstBest = best;
        const float ratio = ppRatio(best);
        if ((ratio < 0.7 || ratio > 1.6) && Channel(best).rDetParams.rRhytmCount <= 4) {
            float nearest = 0;
            int32_t sel = 0;
            for (int32_t i = 1; i <= k; ++i) {
                if (Channel(i).rDetParams.rRhytmCount < 2) continue;
                const float dist = std::abs(ppRatio(i) - 1.0f);
                if (sel == 0 || dist < nearest) {
                    nearest = dist;
                    sel = i;
                }
            }
            if (sel > 0) best = sel;
        }
        UseRhythmChannel(best);
        const ThxDetExtremumParamRec& bd = Channel(best).rDetParams;
        const ThxDetExtremumParamRec& fd = Channel(firstBest).rDetParams;
        for (int32_t i = 1; i <= k; ++i) {
            if (i == best) continue;
            ThxDetExtremumParamRec& dp = Channel(i).rDetParams;
            if (dp.rRhytmPP >= 1) {
                const float delta = relDiff(bd.rRhytmPP, dp.rRhytmPP);
                if (delta < 0.36 || dp.rSNIndex == 100) {
                    dp.rChCode = 2;
                    fPortionOnChannelMap |= 1 << (i - 1);
                }
                const bool insert = delta < 0.05 || fd.rSNIndex < 100 || dp.rSNIndex == 100 ||
                                    dp.rRhytmCount >= fd.rRhytmCount - 1;
                InsertChannelPeaks(i, !insert, true);
            } else {
                InsertChannelPeaks(i, true, true);
            }
        }
        if (bd.rSNIndex < 100 && bd.rSkipPeakCount > 0) {
            for (PhxDetPeakRec p = Channel(best).rFirstPeak; p; p = p->rNextPeak)
                if (p->rCode != pnRS) InsertCommonPeak(*p, true);
        }
    } else if (b.rRhytmChCount == 1) {
        // 5. One rhythm channel.
        ThxDetExtremumParamRec& bd = Channel(best).rDetParams;
        bd.rSNIndex = RhythmScore(best);
        const float diff = relDiff(b.rSinRR, bd.rRhytmPP);
        const bool reject = (bd.rRhytmPP > b.rRhytmRRMax && diff > 0.15) ||
                            (bd.rRhytmPP < b.rRhytmRRMin && (diff > 0.3 || (diff > 0.1 && bd.rSNIndex < 100)));
        if (reject) {
            noRhythm = true;
        } else {
            UseRhythmChannel(best);
            for (int32_t i = 1; i <= k; ++i) {
                if (i == best) continue;
                ThxDetChannelData& ch = Channel(i);
                if (ch.rDetParams.rMinPP < std::min(b.rRhytmRRMin, DelphiRound(0.6 * b.rSinRR)) || ch.rProcCoef_in > 60) {
                    InsertChannelPeaks(i, true, true);
                } else {
                    InsertChannelPeaks(i, false, true);
                    ch.rDetParams.rChCode = 3;
                }
            }
        }
    }
    if (!noRhythm) return;

    // 6. No usable rhythm.
    int32_t code3 = 0, only = 0;
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetChannelData& ch = Channel(i);
        if (ch.rDifLength <= 33) {
            ch.rDetParams.rChCode = 3;
            fPortionOnChannelMap |= 1 << (i - 1);
            InsertChannelPeaks(i, false, true);
            ++code3;
            only = i;
        } else {
            ch.rDetParams.rChCode = 4;
            fPortionOnChannelMap &= ~(1 << (i - 1));
        }
    }
    // Quiet channels without a single candidate (a flat line, a recording
    // past its end) carry no signal either: fill them like noisy ones.
    bool anyCandidate = false;
    for (int32_t i = 1; i <= k; ++i)
        if (Channel(i).rDetParams.rChCode == 3 && Channel(i).rFirstPeak) anyCandidate = true;
    if (code3 == 0 || !anyCandidate) {
        fPortionOnChannelMap = 0;
        InsertSyntheticPeaks();
        fPortionLeadChannelID = 0;
        return;
    }
    if (code3 == 1) {
        ThxDetChannelData& ch = Channel(only);
        if (ch.rDetParams.rSkipPeakCount > std::max(2, ch.rDetParams.rPeakCount / 2)) {
            fPortionOnChannelMap = 0;
            ClearCommonChannelBits();
            fPortionLeadChannelID = 0;
            return;
        }
        if (ch.rDetParams.rPeakCount < 41) {
            fPortionLeadChannelID = only;
            return;
        }
        ch.rDetParams.rChCode = 4;
        fPortionOnChannelMap &= ~(1 << (only - 1));
    }
    // Share rule: trust the channels whose candidates other channels see too.
    int32_t bestShare = -1, bestCh = 0, at100 = 0, ch100 = 0;
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetExtremumParamRec& dp = Channel(i).rDetParams;
        if (dp.rChCode != 3) continue;
        dp.rSNIndex = MultiChannelShare(i);
        if (dp.rSNIndex > bestShare) {
            bestShare = dp.rSNIndex;
            bestCh = i;
        }
        if (dp.rSNIndex == 100) {
            ++at100;
            ch100 = i;
        }
    }
    if (bestShare < 25) {
        fPortionOnChannelMap = 0;
        ClearCommonChannelBits();
        return;
    }
    int32_t threshold = 25;
    if (bestShare == 100) {
        threshold = 100;
        if (at100 == 1 &&
            Channel(ch100).rDetParams.rMaxPP >= EnsureRange(DelphiRound(1.6 * b.rSinRR), b.rProcRRMin, b.rRRMax))
            threshold = 12;
    }
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetChannelData& ch = Channel(i);
        const ThxDetExtremumParamRec& dp = ch.rDetParams;
        if (dp.rChCode != 3 || dp.rSNIndex >= threshold) continue;
        const int32_t mx = std::max(dp.rAvgPP, b.rSinRR);
        if (!IntervalPatternClear(ch) && std::abs(dp.rAvgPP - b.rSinRR) > 0.1 * mx) RemoveSingleChannelPeaks(i);
    }
    fPortionLeadChannelID = bestCh;
}

// ---- consuming candidates ----

int32_t ThxMarkaBeatDetectorObject::PeakA(const ThxDetPeakRec& aPeak) const
{
    return aPeak.rMaxTimeCount - fBeatRec.rPredBeatTimeCount;
}

float ThxMarkaBeatDetectorObject::PeakS(const ThxDetPeakRec& aPeak) const
{
    return SRatio(aPeak.rMaxValue, fBeatRec.rPredDetMax);
}

float ThxMarkaBeatDetectorObject::PeakC(const ThxDetPeakRec& aPeak) const
{
    return SRatio(PeakA(aPeak), fBeatRec.rSinRR);
}

void ThxMarkaBeatDetectorObject::DropUpTo(PhxDetPeakRec aPeak)
{
    DropCommonPeaksUpTo(aPeak);
}

void ThxMarkaBeatDetectorObject::ForcePeak(const ThxDetPeakRec& aPeak)
{
    ThxDetBeatRec& b = fBeatRec;
    b.rCurRTLock = b.rMinRT2;
    for (auto& chp : fList) PrepareChannelBeat(*chp, aPeak);
    b.rCurrentBeatCode = 4;
    if (b.rLeadChannelID <= 0) b.rLeadChannelID = 1;
}

ThxMarkaBeatDetectorObject::TConsumeResult ThxMarkaBeatDetectorObject::TakePeak(PhxDetPeakRec aPeak)
{
    bool ok = false;
    if (aPeak->rDetChannelMap != 0) ok = EvaluateCandidate(*aPeak);
    else fBeatRec.rLeadChannelID = 0;
    if (!ok) ForcePeak(*aPeak);
    const bool accepted = AcceptBeat();
    DropUpTo(aPeak);
    return accepted ? TConsumeResult::Accepted : TConsumeResult::Dropped;
}

ThxMarkaBeatDetectorObject::TConsumeResult ThxMarkaBeatDetectorObject::ConsumeStep()
{
    return fBeatRec.rSinRRCount > 0 ? RhythmStep() : SearchStep();
}

void ThxMarkaBeatDetectorObject::ConsumeCandidates(int32_t aMinSpan, int32_t aMinCount, bool)
{
    ThxDetBeatRec& b = fBeatRec;
    // The chain count is lowered by the search step as a stop signal; start
    // each round from the true number of members.
    b.rPeakCount = 0;
    for (PhxDetPeakRec p = b.rFirstPeak; p; p = p->rNextPeak) ++b.rPeakCount;
    // Every step that does something removes at least one member, so the
    // chain length bounds the number of steps.
    int32_t guard = b.rPeakCount + 1;
    while (b.rPeakTimeCount >= aMinSpan && b.rPeakCount >= aMinCount && guard-- > 0) {
        if (ConsumeStep() == TConsumeResult::Nothing) break;
    }
}

ThxMarkaBeatDetectorObject::TConsumeResult ThxMarkaBeatDetectorObject::SearchStep()
{
    ThxDetBeatRec& b = fBeatRec;
    const int32_t n = ChannelCount();
    auto N = [&](PhxDetPeakRec x) { return EnableChannelCount(*x); };
    auto S = [&](PhxDetPeakRec x) { return PeakS(*x); };
    auto C = [&](PhxDetPeakRec x) { return PeakC(*x); };

    PhxDetPeakRec p = b.rFirstPeak;
    // 1.
    while (p && PeakA(*p) < 0) p = p->rNextPeak;
    if (b.rPredDetMax == 0 || !p) return TConsumeResult::Nothing;
    // 2.
    while (p && C(p) < 0.5 && S(p) < 0.1) p = p->rNextPeak;
    while (p && N(p) == 1 && C(p) < 0.85 && S(p) < 0.55) p = p->rNextPeak;
    // 3.
    while (p && PeakA(*p) <= b.rRTLock && ((C(p) < 0.65 && S(p) < 0.63) || (C(p) < 0.35 && N(p) < n)))
        p = p->rNextPeak;
    if (!p) return TConsumeResult::Nothing;
    // 4. An early choice gives way to a stronger follower close by.
    if (C(p) < 0.85) {
        for (PhxDetPeakRec q = p->rNextPeak; q && static_cast<double>(C(q)) - C(p) < 0.25 && C(q) < 1.25; q = q->rNextPeak)
            if (S(q) >= S(p) && (N(p) == 1 || (N(q) >= N(p) && S(q) > S(p)))) p = q;
    }
    // 5. A weak single-channel choice.
    if (N(p) == 1 && ((C(p) < 1.3 && S(p) < 0.2) || (C(p) < 1.5 && S(p) < 0.1))) {
        PhxDetPeakRec f = p->rNextPeak;
        if (!f) {
            --b.rPeakCount;
            return TConsumeResult::Nothing;
        }
        if (C(f) < 1.7 && S(f) >= S(p) && N(f) >= N(p)) p = f;
    }
    // 6. Evaluate, then accept, discard or move on.
    int32_t chv = N(p);
    for (;;) {
        const float c = C(p), s = S(p);
        const int32_t a = PeakA(*p);
        const bool beat = EvaluateCandidate(*p);
        const uint8_t code = b.rCurrentBeatCode;
        if (beat && code == 0 &&
            ((c < 0.75 && s < 0.35) || (c < 1.15 && s < 0.15) || (chv == 1 && c < 1.3 && s < 0.2) || (c < 0.3 && a <= b.rRTLock))) {
            DropUpTo(p);
            return TConsumeResult::Dropped;
        }
        if (beat && code == 4 && (c < 0.6 || (b.rRhytmRRMax / 2 >= b.rSinRR && c < 0.8))) {
            DropUpTo(p);
            return TConsumeResult::Dropped;
        }
        PhxDetPeakRec f = p->rNextPeak;
        float cv = c, sv = s;
        if (beat && chv == 1 && c < 1.5 && s < 0.5 && f) {
            if (N(f) >= 2 && C(f) < 1.5 && S(f) > 0.6) {
                p = f;
                chv = N(p);
                continue;
            }
            chv = N(f);
            sv = S(f);
            cv = C(f);
        }
        if (!beat) {
            bool accepted = false;
            if (f && f->rMaxTimeCount - p->rMaxTimeCount > b.rProcRRMin) {
                ForcePeak(*p);
                accepted = AcceptBeat();
            }
            DropUpTo(p);
            return accepted ? TConsumeResult::Accepted : TConsumeResult::Dropped;
        }
        const bool weakSingle = chv == 1 && code == 0 && cv < 1.2 && sv < 0.7;
        if (!weakSingle || !f || N(f) == 1 || C(f) >= 1.5) {
            const int32_t dR = Channel(b.rLeadChannelID).rBeatParams.rR_TimeCount - b.rPredBeatTimeCount;
            const bool veto = dR < b.rRTLock && cv < 0.65 && dR <= 2 * b.rMinRT && b.rPredBeatCode == 3 && (code == 0 || code == 3);
            const bool accept = (dR > b.rRTLock && (sv > 0.2 || cv > 0.9)) ||
                                (!veto && ((dR > b.rMinRT && chv >= 2 && (cv > 0.7 || sv > 0.5)) || (chv >= 2 && sv > 0.9) ||
                                           (cv > 0.5 && sv > 1.5)));
            if (accept) {
                const bool accepted = AcceptBeat();
                DropUpTo(p);
                return accepted ? TConsumeResult::Accepted : TConsumeResult::Dropped;
            }
        }
        p = f;
        if (!p) return TConsumeResult::Nothing;
    }
}

ThxMarkaBeatDetectorObject::TConsumeResult ThxMarkaBeatDetectorObject::RhythmStep()
{
    ThxDetBeatRec& b = fBeatRec;
    const int32_t n = ChannelCount();
    const float rrRatio = SRatio(b.rPredRR, b.rSinRR);
    const int32_t X = (rrRatio > 0.9 && rrRatio < 1.1) ? b.rPredRR : b.rSinRR;
    auto A = [&](PhxDetPeakRec x) {
        const int32_t a = PeakA(*x);
        return (x == b.rFirstPeak && a < 0) ? 0 : a;
    };
    auto Lr = [&](PhxDetPeakRec x) { return SRatio(A(x), X); };
    auto N = [&](PhxDetPeakRec x) { return EnableChannelCount(*x); };
    auto S = [&](PhxDetPeakRec x) { return PeakS(*x); };
    auto leadDR = [&] { return Channel(b.rLeadChannelID).rBeatParams.rR_TimeCount - b.rPredBeatTimeCount; };

    // 1.
    PhxDetPeakRec p = b.rFirstPeak;
    while (p && A(p) <= b.rRTLock && rrRatio < 0.9 && S(p) < 0.45) p = p->rNextPeak;
    if (!p) return TConsumeResult::Nothing;
    // 2. Weak single-channel candidates before their time.
    int32_t skips = 0;
    bool dropped = false;
    while (p && N(p) == 1 && static_cast<double>(Lr(p)) + S(p) < 1.8 &&
           ((Lr(p) < 0.72 && S(p) < 0.38) || (Lr(p) < 0.51 && S(p) < 0.51) || (Lr(p) < 1.25 && S(p) < 0.12))) {
        PhxDetPeakRec next = p->rNextPeak;
        if (++skips >= 3) {
            DropUpTo(p);
            dropped = true;
        }
        p = next;
    }
    const TConsumeResult idle = dropped ? TConsumeResult::Dropped : TConsumeResult::Nothing;
    if (!p) return idle;
    const float l = Lr(p);

    if (l < 0.85) {
        // 4. Early candidate waits for its followers.
        if (!p->rNextPeak) return idle;
        // 3.
        PhxDetPeakRec B = p, Y = nullptr, lastScanned = nullptr;
        float sB = S(p), lB = l;
        int32_t nB = N(p);
        const float sP = S(p);
        const int32_t nP = N(p);
        for (PhxDetPeakRec q = p->rNextPeak; q; q = q->rNextPeak) {
            lastScanned = q;
            const float lq = Lr(q);
            if (!(lq < 1.17)) break;
            const float sq = S(q);
            const int32_t nq = N(q);
            if (lq < 1.07 && sq >= sB && sB < 1.01 && (nB == 1 || (nq >= nB && sq > sB))) {
                B = q;
                sB = sq;
                lB = lq;
                nB = nq;
            }
            if (!Y && lq > 0.85 && nq >= nP && sq >= sP) Y = q;
        }
        const float lastL = lastScanned ? Lr(lastScanned) : 0.0f;

        if (!Y || Y == B) {
            const bool ok = EvaluateCandidate(*B);
            bool beat = b.rLeadChannelID > 0;
            if (!ok && beat) b.rCurrentBeatCode = 4;
            if (beat) {
                const int32_t dR = leadDR();
                if ((dR < b.rRTLock && dR <= 2 * b.rMinRT && lB < 0.65 && b.rPredBeatCode == 3 && sB < 0.9) || dR < b.rMinRT ||
                    (dR < b.rRTLock / 2 && sB < 0.35))
                    beat = false;
            }
            bool accepted = false;
            if (beat && (b.rCurrentBeatCode != 0 || lastL > 1.2)) accepted = AcceptBeat();
            DropUpTo(B);
            return accepted ? TConsumeResult::Accepted : TConsumeResult::Dropped;
        }

        const float sY = S(Y);
        const int32_t nY = N(Y);
        if (nB == 1 && nY > nB && sB < 0.3 && sY > 0.6) return TakePeak(Y);
        if (!(nB <= nY || sB <= 0.6 || sY >= 0.3)) return TakePeak(B);
        if (b.rPredBeatCode == 4 && nB == 1) return TakePeak(Y);
        const bool ok = EvaluateCandidate(*B);
        bool beat = b.rLeadChannelID > 0;
        if (!ok && beat) b.rCurrentBeatCode = 4;
        if (beat && leadDR() < b.rRTLock && lB < 0.85) beat = false;
        const int32_t g = Y->rMaxTimeCount - B->rFinishTimeCount;
        const uint8_t code = b.rCurrentBeatCode;
        auto acceptDrop = [&](PhxDetPeakRec aUpTo) {
            const bool accepted = AcceptBeat();
            DropUpTo(aUpTo);
            return accepted ? TConsumeResult::Accepted : TConsumeResult::Dropped;
        };
        if (!beat || code == 0) {
            if (g < b.rqRMax && sB > 0.5) {
                ForcePeak(*Y);
                return acceptDrop(Y);
            }
            if (!beat || static_cast<double>(sB) < 3.0 * sY) return TakePeak(Y);
            return acceptDrop(B);
        }
        if (code == 2 && sB >= sY && g <= b.rdRMax) return acceptDrop(Y);
        if (g < b.rdRMax) {
            ForcePeak(*Y);
            return acceptDrop(Y);
        }
        ChooseTLeadChannel();
        if (g >= b.rCurRTLock || (nB >= nY && static_cast<double>(sY) <= 2.5 * sB)) {
            if (AcceptBeat()) {
                DropUpTo(B);
                return TConsumeResult::Accepted;
            }
            return TakePeak(Y);
        }
        return TakePeak(Y);
    }

    if (l < 1.15) {
        // 5. On time.
        if (!p->rNextPeak) return idle;
        PhxDetPeakRec choice = p;
        for (PhxDetPeakRec q = p->rNextPeak; q && Lr(q) < 1.3; q = q->rNextPeak)
            if ((S(choice) < 0.25 && S(q) > 0.7) || (N(q) > n && N(q) > N(choice))) choice = q;
        return TakePeak(choice);
    }
    // 6. Late.
    return TakePeak(p);
}

} // namespace corvena
