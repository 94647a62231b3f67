// One channel's view of a candidate and the choice of the lead channel.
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

// ---- one channel's view of a candidate ----

namespace {

// Reads a channel's energy ring one sample after another from a ring
// position (forward or back): the windows around a candidate are read in
// order, and stepping the position spares the ring arithmetic of a time
// count at every sample.
class EnergyWalk {
public:
    EnergyWalk(const ThxDetDataBuffer& aRing, int32_t aEntry, int32_t aLength)
        : fRing(aRing.Data()), fEntry(aEntry), fLength(aLength) {}
    int32_t Next()
    {
        const int32_t v = fRing[fEntry];
        if (++fEntry == fLength) fEntry = 0;
        return v;
    }
    int32_t Previous()
    {
        const int32_t v = fRing[fEntry];
        if (--fEntry < 0) fEntry = fLength - 1;
        return v;
    }

private:
    const int16_t* fRing;
    int32_t fEntry;
    int32_t fLength;
};

// The largest energy of a window of the ring above aAbove (and its first
// position in the window, -1 where none is) and the sum of the energies
// capped at aCap. The window is read in linear runs of the ring, in loops
// the compiler turns into vector code; the first position of the largest
// is then looked up in its run.
struct WindowEnergy {
    int32_t Max;
    int32_t MaxAt = -1;
    int64_t CappedSum = 0;
};

WindowEnergy MeasureWindow(const ThxDetDataBuffer& aRing, int32_t aEntry, int32_t aCount, int32_t aLength,
                           int32_t aCap, int32_t aAbove)
{
    WindowEnergy w{aAbove};
    const int16_t* ring = aRing.Data();
    int32_t e = aEntry;
    for (int32_t done = 0; done < aCount;) {
        const int32_t run = std::min(aCount - done, aLength - e);
        const int16_t* p = ring + e;
        int32_t m = w.Max;
        int64_t sum = 0;
        for (int32_t k = 0; k < run; ++k) {
            m = std::max<int32_t>(m, p[k]);
            sum += std::min<int32_t>(aCap, p[k]);
        }
        if (m > w.Max) {
            int32_t k = 0;
            while (p[k] != m) ++k;
            w.Max = m;
            w.MaxAt = done + k;
        }
        w.CappedSum += sum;
        done += run;
        e += run;
        if (e == aLength) e = 0;
    }
    return w;
}

} // namespace

// Where the energy around the beat's peak stays at or above the levels:
// to the left while above aStop (at aStop only while the next one is at or
// above aHalf), to the right up to the lowest point below aHalf, ending
// where it drops below aEnd or stays below aHalf longer than R to J can
// last. Sets the beat's left and right offsets.
void ThxMarkaBeatDetectorObject::MeasureEnergyExtent(ThxDetChannelData& aCh, int32_t aHalf, int32_t aStop, int32_t aEnd)
{
    const ThxDetBeatRec& b = fBeatRec;
    ThxDetBeatParamRec& bp = aCh.rBeatParams;
    const int32_t bt = bp.rBeatTimeCount;
    int32_t steps = 0;
    {
        // Back from bt - 1; "after" is the energy one sample later.
        EnergyWalk back(aCh.rProcessBuf, EntryByTimeCount(bt), fBufferLengthTimeCount);
        int32_t after = back.Previous();
        while (steps < b.rProcRRMin) {
            const int32_t v = back.Previous();
            if (v < aStop) break;
            if (v == aStop && after < aHalf) break;
            after = v;
            ++steps;
        }
    }
    bp.rBeatLeftOffset = steps + 1;
    int32_t lowest = 0, lowPos = -1, firstBelowA = -1, stopAt = b.rProcRRMin + 1;
    EnergyWalk forth(aCh.rProcessBuf, EntryByTimeCount(bt + 1), fBufferLengthTimeCount);
    for (int32_t j = 1; j <= b.rProcRRMin; ++j) {
        const int32_t v = forth.Next();
        if (v < aHalf) {
            if (firstBelowA < 0) firstBelowA = j;
            if (lowPos < 0 || v < lowest) {
                lowest = v;
                lowPos = j;
            }
        }
        if (v < aEnd || (firstBelowA >= 0 && j - firstBelowA > b.rRjMax)) {
            stopAt = j;
            break;
        }
    }
    bp.rBeatRightOffset = lowPos >= 0 ? lowPos : stopAt;
}

bool ThxMarkaBeatDetectorObject::ExtentWiderThanQrs(const ThxDetBeatParamRec& aParams) const
{
    return aParams.rBeatLeftOffset + aParams.rBeatRightOffset > (9 * fBeatRec.rMaxPeakWidth) / 8;
}

void ThxMarkaBeatDetectorObject::EvaluateChannelBeat(int32_t aChannelNo)
{
    ThxDetChannelData& ch = Channel(aChannelNo);
    ThxDetBeatParamRec& bp = ch.rBeatParams;
    const ThxDetBeatRec& b = fBeatRec;
    const int32_t R = bp.rR_TimeCount;

    // 1. Strongest energy around the candidate.
    const int32_t n = std::max(b.rMinPeakWidth, R - bp.rQ_TimeCount);
    const int32_t len1 = n + std::max(b.rMinPeakWidth, bp.rJ_TimeCount - R);
    int32_t bestT = R - n;
    EnergyWalk around(ch.rProcessBuf, EntryByTimeCount(bestT), fBufferLengthTimeCount);
    int32_t best = around.Next();
    for (int32_t i = 1; i < len1; ++i) {
        const int32_t v = around.Next();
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
    const WindowEnergy window = MeasureWindow(ch.rProcessBuf, EntryByTimeCount(bp.rBeatTimeCount - h), h + r + 1,
                                              fBufferLengthTimeCount, cap, -1);
    const int64_t u = window.CappedSum;
    const int32_t t = window.Max;
    const int32_t tPos = window.MaxAt >= 0 ? bp.rBeatTimeCount - h + window.MaxAt : bp.rBeatTimeCount;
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
    const int32_t bt = bp.rBeatTimeCount;
    MeasureEnergyExtent(ch, a, std::max(3, a / 2), std::max(3, a / 3));
    // The levels above stop at a quarter and a sixth of the strength (and
    // never above 25 and 16). In a busy channel the energy between the waves
    // stays above them, so that the extent of a strong complex runs into its
    // P and T waves and looks wider than any QRS; the complex then leads in
    // no channel and the beat is lost. A complex standing clear of the
    // background (above twice the channel's mean energy) ends where its
    // energy falls back to that mean.
    const int32_t background = ch.rProcCoef_in;
    // Only the channels the lead is chosen from keep a clear extent.
    const bool leadable = aChannelNo <= AnalysedLeadCount();
    if (leadable) fClearExtent[static_cast<std::size_t>(aChannelNo)] = ClearExtent{};
    if (ExtentWiderThanQrs(bp) && background > std::max(3, a / 2) && background < a) {
        MeasureEnergyExtent(ch, a, background, background);
        // Noise above the background on both sides can still carry the
        // extent past any QRS. Where the complex stands at its half level
        // is kept aside, for a beat that no channel could lead otherwise.
        if (leadable && ExtentWiderThanQrs(bp)) {
            const int32_t left = bp.rBeatLeftOffset, right = bp.rBeatRightOffset;
            MeasureEnergyExtent(ch, a, a, a);
            fClearExtent[static_cast<std::size_t>(aChannelNo)] = ClearExtent{bp.rBeatLeftOffset, bp.rBeatRightOffset};
            bp.rBeatLeftOffset = left;
            bp.rBeatRightOffset = right;
        }
    }
    // 6. R far outside the extent: no beat in this channel.
    if (R < bt - 5 * bp.rBeatLeftOffset || R > bt + 3 * bp.rBeatRightOffset) {
        bp.rQualityParam = 0;
        bp.rQualityValue = 0;
    } else if (strength > 160) {
        bp.rQualityParam = (280 - strength) / 8;
    }
}

// Noise around a beat can carry its extent past any QRS in every channel:
// no channel leads and the beat is lost, though its complex stands clear of
// the noise. Then a channel whose extent at the complex's half level is a
// QRS's, with R inside it as step 6 of the channel's view asks and the
// complex otherwise fit to lead, takes that extent and is rated again. Only
// a candidate as strong as a beat (0.7 of the usual strength, the bound of a
// weak choice) gets this second look: a weaker one in such noise is as
// likely a burst of the noise itself. Returns whether any channel was rated.
bool ThxMarkaBeatDetectorObject::TakeClearExtents(float* aRatio, const int32_t* aValue, int32_t& aRated)
{
    if (SRatio(fBeatRec.rCurDetMax, fBeatRec.rPredDetMax) < 0.7f) return false;
    bool any = false;
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) {
        ThxDetChannelData& ch = Channel(i);
        ThxDetBeatParamRec& bp = ch.rBeatParams;
        const ClearExtent& clear = fClearExtent[static_cast<std::size_t>(i)];
        if (clear.Left <= 0 || clear.Right <= 0 || bp.rQualityRate > 0) continue;
        if (!(bp.rQualityParam > 3 && ch.rCandidatePortionMean < 64 && aValue[i] > 120 && aValue[i] < 1000)) continue;
        const int32_t R = bp.rR_TimeCount, bt = bp.rBeatTimeCount;
        if (R < bt - 5 * clear.Left || R > bt + 3 * clear.Right) continue;
        ThxDetBeatParamRec narrowed = bp;
        narrowed.rBeatLeftOffset = clear.Left;
        narrowed.rBeatRightOffset = clear.Right;
        if (ExtentWiderThanQrs(narrowed)) continue;
        bp.rBeatLeftOffset = clear.Left;
        bp.rBeatRightOffset = clear.Right;
        bp.rQualityValue = bp.rQualityRate = aValue[i];
        aRatio[i] = SRatio(bp.rQualityValue, bp.rQualityParam);
        ++aRated;
        any = true;
    }
    return any;
}

void ThxMarkaBeatDetectorObject::ChooseLeadChannel()
{
    ThxDetBeatRec& b = fBeatRec;
    b.rLeadChannelID = 0;
    const int32_t k = AnalysedLeadCount();
    float ratio[4] = {700, 700, 700, 700};
    int32_t value[4] = {0, 0, 0, 0};
    int32_t rated = 0;
    for (int32_t i = 1; i <= k; ++i) {
        ThxDetChannelData& ch = Channel(i);
        ThxDetBeatParamRec& bp = ch.rBeatParams;
        bp.rQualityRate = -1;
        ratio[i] = 700;
        value[i] = bp.rQualityValue;
        const bool candidate = bp.rQualityParam > 3 && ch.rCandidatePortionMean < 64 && bp.rQualityValue > 120 &&
                               bp.rBeatLeftOffset > 0 && bp.rBeatRightOffset > 0;
        if (!candidate) continue;
        if (ExtentWiderThanQrs(bp)) bp.rQualityValue = 1000;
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
    int32_t first = choose(false);
    if (first == 0 && TakeClearExtents(ratio, value, rated)) first = choose(false);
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

} // namespace corvena
