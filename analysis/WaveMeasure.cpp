#include "analysis/WaveMeasure.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/DetMath.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

namespace {

// The thresholds were tuned with x87 extended arithmetic: products of a
// decimal constant and an integer are compared and rounded in long double.
inline int32_t RoundX(long double x) { return detmath::RoundHalfEvenX(x); }

constexpr const char* cvModeNone = "---";
constexpr const char* cvModeDifPos = "Dif_Pos";
constexpr const char* kEndCalm = "calm";

// The walk from a T peak to its end (see SearchTBetween), on the smoothed
// voltage I2(x) against the baseline Level(x): the level before the QRS
// while the beat is measured, the line from it to the next beat's pre-QRS
// level once that is known. Returns the end (0: none); aFallReach gets the
// peak-to-end the wave's own fall allows.
struct TEndWalkInput {
    bool Positive;
    int32_t A, T, R, Limit, MaxTT2, Step, LastEnd;
};

// A walk that calms while the wave still stands a third of its height clear
// of the baseline (the bound the walk reads a wave's own fall by) has come
// to a shoulder, not to the end: the slow last part of the wave follows.
// Heights are read from the baseline in the wave's direction.
bool EndsOnAShoulder(int32_t aTop, int32_t aAtEnd) { return aTop > 0 && 3 * aAtEnd >= aTop; }

template <class Smoothed, class Level>
int32_t WalkToTEnd(const TEndWalkInput& in, Smoothed I2, Level level, int32_t& aFallReach) {
    const bool positive = in.Positive;
    const int32_t A = in.A, T = in.T, s = in.Step, limit = in.Limit;
    auto fallReach = [&](int32_t aSteepest) {
        const int32_t reach = std::min(2 * (aSteepest - T), 2 * in.MaxTT2);
        return reach > in.MaxTT2 ? reach : 0;
    };
    int32_t T2 = 0;
    int32_t x = A;
    int32_t walked = 0;
    aFallReach = 0;
    while (walked < limit && std::abs(I2(x + 1) - I2(A)) <= 2) { ++x; ++walked; }
    if (walked >= limit) return 0;
    ++x;
    // The steps are read over the same time at every rate: a quarter of a
    // small step (one sample at 256 per second, two at 512). From sample to
    // sample, a slow tail at 512 per second falls by a unit or none, half
    // its steps at 256, and a step of one against a steepest of two never
    // counts as calm: low T waves ran on to the fixed width there.
    const int32_t k = std::max(1, s / 4);
    int32_t steepest = std::abs(I2(x) - I2(x - k));
    int32_t calm = 0;
    const int32_t stop = x + limit;
    const int32_t top = positive ? I2(A) - level(A) : level(A) - I2(A);
    int32_t reachEnd = stop;
    // As far as any fall may reach, where the window holds it: at fast
    // rates the next P wave lies within that reach.
    const int32_t longest = T + 2 * in.MaxTT2 <= in.LastEnd ? T + 2 * in.MaxTT2 : 0;
    int32_t steepFrom = x;
    int32_t shoulder = 0;
    while (x < reachEnd) {
        ++x;
        // A wave read as long ends at the latest where it has come back
        // to the baseline.
        if (aFallReach > 0 && (positive ? I2(x) <= level(x) : I2(x) >= level(x))) { T2 = x; break; }
        const int32_t change = I2(x) - I2(x - k);
        const int32_t step = std::abs(change);
        if (step > steepest) steepFrom = x;
        if (step >= steepest) {
            steepest = step;
            calm = 0;
            // Only the wave's own return toward the baseline tells its
            // length: a fall within the fixed longest peak-to-end, while
            // the wave still stands a third of its height clear of the
            // baseline. A rise into a U wave, a fall through the baseline
            // into a second lobe, or a second fall after a shoulder (the
            // next P wave) does not. The steepest point is the middle of a
            // run of equally steep steps.
            const int32_t height = positive ? I2(x) - level(x) : level(x) - I2(x);
            if ((positive ? change < 0 : change > 0) && top > 0 && 3 * height >= top && x - T <= in.MaxTT2)
                aFallReach = fallReach((steepFrom + x) / 2);
            // No further than the smoothed voltage was computed.
            reachEnd = std::max(stop, std::min(T + aFallReach + s, in.LastEnd));
        } else if (2 * step < steepest) {
            // The calm began where the first calm step was read from. A
            // calm that begins before the peak is the flat between two
            // humps of a notched top, not the tail: the walk goes on.
            if (++calm >= s) {
                const int32_t at = x - s - (k - 1);
                if (at <= T) {
                    calm = 0;
                } else if (EndsOnAShoulder(top, positive ? I2(at) - level(at) : level(at) - I2(at))) {
                    // Calm with the wave still a third of its height up is
                    // a shoulder: the slow last part of the wave follows.
                    // The walk goes on from there as if the wave began
                    // again; the shoulder is the end only if nothing calms
                    // after it.
                    if (shoulder == 0) shoulder = at;
                    steepest = step;
                    steepFrom = x;
                    calm = 0;
                    continue;
                } else {
                    T2 = at;
                    break;
                }
            }
        } else {
            calm = 0;
        }
        // A wave read as long whose tail has not calmed within the reach
        // its fall gave walks on, as far as any fall may reach: an
        // exponential tail calms later than its steepest point says, and
        // the fixed width then cut it short. Where it calms, the end is
        // kept within the wave's reach (FindT).
        if (x == reachEnd && T2 == 0 && aFallReach > 0) reachEnd = std::max(reachEnd, longest);
    }
    if (T2 == 0) T2 = shoulder;
    return T2;
}

int32_t WaveLength(const ThxDetPeakRec* W) { return W->rFinishTimeCount - W->rStartTimeCount + 1; }

} // namespace

// Reads the channel's rings by time count; ring positions wrap, so every
// read stays inside the ring whatever the time count.
class ThxPeakMeasureBeatDetectorObject::Signals {
public:
    // aNear: a time count near those to be read (the beat).
    Signals(const ThxPeakMeasureBeatDetectorObject& aDet, ThxDetChannelData& aC, int32_t aNear)
        : fDet(aDet), fLength(aDet.BufferLengthTimeCount()),
          fBase(static_cast<int64_t>(aDet.EntryByTimeCount(aNear)) - aNear), fV(aC.rVoltageBuf.Data()),
          fVb(aC.rVolProcBuf.Data()), fD(aC.rDifProcBuf.Data()), fE(aC.rProcessBuf.Data()), fI(aC.rIsoline.Data()),
          fI2(aC.rIsoline2.Data()) {}
    int32_t v(int32_t tc) const { return fV[Entry(tc)]; }
    int32_t vb(int32_t tc) const { return fVb[Entry(tc)]; }
    int32_t d(int32_t tc) const { return fD[Entry(tc)]; }
    int32_t e(int32_t tc) const { return fE[Entry(tc)]; }
    int32_t I(int32_t tc) const { return fI[Entry(tc)]; }
    int32_t I2(int32_t tc) const { return fI2[Entry(tc)]; }
    void SetI2(int32_t tc, int32_t aValue) const { fI2[Entry(tc)] = static_cast<int16_t>(aValue); }

    // Linear views for loops over a span of time counts: the ring position
    // of aFrom when the aCount positions from it do not wrap, else -1.
    int32_t LinearEntry(int32_t aFrom, int32_t aCount) const {
        if (aCount < 0) return -1;
        const int32_t e = Entry(aFrom);
        return static_cast<int64_t>(e) + aCount <= fLength ? e : -1;
    }
    const int16_t* VoltageRing() const { return fV; }
    const int16_t* IsolineRing() const { return fI; }
    int16_t* Isoline2Ring() const { return fI2; }

private:
    // Entry of a time count: the entry of aNear moved by tc - aNear. The
    // common case needs one correction at most; far positions fall back to
    // the detector's own wrap.
    // The first test is inlined at every read (it is nearly always true);
    // the rest stays out of line.
    [[gnu::always_inline]] int32_t Entry(int32_t tc) const {
        const int64_t e = fBase + tc;
        if (e >= 0 && e < fLength) [[likely]] return static_cast<int32_t>(e);
        return WrappedEntry(tc, e);
    }
    [[gnu::noinline]] int32_t WrappedEntry(int32_t tc, int64_t e) const {
        if (e < 0 && e + fLength >= 0) return static_cast<int32_t>(e + fLength);
        if (e >= fLength && e - fLength < fLength) return static_cast<int32_t>(e - fLength);
        return fDet.EntryByTimeCount(tc);
    }
    const ThxPeakMeasureBeatDetectorObject& fDet;
    int32_t fLength;
    int64_t fBase;
    // The rings' storage, read directly: the reads of a measurement then
    // need no way through the channel (the rings never move while the
    // detector lives).
    const int16_t* fV;
    const int16_t* fVb;
    const int16_t* fD;
    const int16_t* fE;
    const int16_t* fI;
    int16_t* fI2;
};

void ThxPeakMeasureBeatDetectorObject::SetPoint(int32_t& aTimeCount, int32_t& aEntry, int32_t aValue) const {
    aTimeCount = aValue;
    aEntry = EntryByTimeCount(aValue);
}

void ThxPeakMeasureBeatDetectorObject::StoreEntries(ThxDetChannelData& C) const {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    SetPoint(bp.rR_TimeCount, bp.rR_Entry, bp.rR_TimeCount);
    SetPoint(bp.rQ_TimeCount, bp.rQ_Entry, bp.rQ_TimeCount);
    SetPoint(bp.rQn_TimeCount, bp.rQn_Entry, bp.rQn_TimeCount);
    SetPoint(bp.rS_TimeCount, bp.rS_Entry, bp.rS_TimeCount);
    SetPoint(bp.rJ_TimeCount, bp.rJ_Entry, bp.rJ_TimeCount);
}

// ---------------------------------------------------------------------------
// Wave chain

ThxDetPeakRec* ThxPeakMeasureBeatDetectorObject::NewWave(ThxDetChannelData& C, ThxDetPeakRec* aAfter) {
    ThxDetPeakRec* w = fPeakPool->GetFreeRec();
    if (!aAfter) {
        // Appended at the tail of the chain.
        ThxDetPeakRec* tail = C.rBeatParams.rRS_Peak;
        while (tail && tail->rNextPeak) tail = tail->rNextPeak;
        if (!tail) {
            C.rBeatParams.rRS_Peak = w;
        } else {
            tail->rNextPeak = w;
            w->rPredPeak = tail;
        }
        return w;
    }
    w->rPredPeak = aAfter;
    w->rNextPeak = aAfter->rNextPeak;
    if (aAfter->rNextPeak) aAfter->rNextPeak->rPredPeak = w;
    aAfter->rNextPeak = w;
    return w;
}

void ThxPeakMeasureBeatDetectorObject::ReleaseWaves(ThxDetChannelData& C) {
    ThxDetPeakRec* w = C.rBeatParams.rRS_Peak;
    while (w && w->rPredPeak) w = w->rPredPeak;
    while (w) {
        ThxDetPeakRec* next = w->rNextPeak;
        w->rPredPeak = nullptr;
        w->rNextPeak = nullptr;
        fPeakPool->ReleaseRec(w);
        w = next;
    }
    C.rBeatParams.rRS_Peak = nullptr;
}

void ThxPeakMeasureBeatDetectorObject::SetWaveBounds(ThxDetPeakRec* W, int32_t aStart, int32_t aMax, int32_t aFinish) {
    SetPoint(W->rStartTimeCount, W->rStartEntry, aStart);
    SetPoint(W->rMaxTimeCount, W->rMaxEntry, aMax);
    SetPoint(W->rFinishTimeCount, W->rFinishEntry, aFinish);
    W->rLength = aFinish - aStart + 1;
}

bool ThxPeakMeasureBeatDetectorObject::BuildWaves(ThxDetChannelData& C, const Signals& sg) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t left = bp.rBeatTimeCount - bp.rBeatLeftOffset;
    const int32_t right = bp.rBeatTimeCount + bp.rBeatRightOffset;
    const int32_t s = fBeatRec.rSmallStep;

    int64_t posSum = 0, negSum = 0;
    int32_t posCount = 0, negCount = 0;
    for (int32_t x = left; x <= right; ++x) {
        int32_t dv = sg.d(x);
        if (dv > 0) { posSum += dv; ++posCount; }
        if (dv < 0) { negSum += dv; ++negCount; }
    }
    bp.rDifProcAvgPos = posCount ? std::max<int32_t>(3, static_cast<int32_t>(posSum / posCount)) : 3;
    bp.rDifProcAvgNeg = negCount ? std::min<int32_t>(-3, static_cast<int32_t>(negSum / negCount)) : -3;
    const int32_t hi = std::max(3, bp.rDifProcAvgPos / 10);
    const int32_t lo = std::min(-3, bp.rDifProcAvgNeg / 10);
    auto quiet = [&](int32_t dv) { return dv >= lo && dv <= hi; };

    // Back to the start of the wave the complex begins in; a derivative that
    // never quietens stops the walk after one widest complex.
    int32_t start = left;
    for (int32_t n = 0; n < fBeatRec.rMaxPeakWidth && !quiet(sg.d(start)); ++n) --start;
    while (start <= right && quiet(sg.d(start))) ++start;
    if (start > right) return false;

    int32_t wStart = start;
    int32_t ext = sg.d(start);
    int32_t extPos = start;
    int32_t plateau = 0;
    int32_t sum = ext;
    ThxDetPeakRec* kept = nullptr;
    auto close = [&](int32_t aFinish) {
        if (aFinish - wStart + 1 < s) return; // too short: its record is reused
        ThxDetPeakRec* w = NewWave(C, nullptr);
        int32_t maxPos = extPos + (ext != 0 ? plateau / 2 : 0);
        SetWaveBounds(w, wStart, maxPos, aFinish);
        w->rMaxValue = ext;
        w->rSum = sum;
        kept = w;
    };
    for (int32_t x = start + 1;; ++x) {
        if (x > right) {
            close(right);
            break;
        }
        const int32_t xv = sg.d(x);
        const int32_t prev = sg.d(x - 1);
        bool ends;
        if (ext > hi) {
            ends = xv <= std::max(hi, ext / 3) && (xv < 0 || xv >= prev);
        } else if (ext < lo) {
            ends = xv >= lo && (xv > 0 || xv - prev < 1);
        } else {
            ends = !quiet(xv);
        }
        if (ends) {
            close(x - 1);
            wStart = x;
            ext = quiet(xv) ? 0 : xv;
            extPos = x;
            plateau = 0;
            sum = xv;
            continue;
        }
        sum += xv;
        if (ext > hi || ext < lo) {
            if ((ext > hi && xv > ext) || (ext < lo && xv < ext)) {
                ext = xv;
                extPos = x;
                plateau = 0;
            } else if (xv == ext && x == extPos + plateau + 1) {
                ++plateau;
            }
        }
    }
    (void)kept;
    return C.rBeatParams.rRS_Peak != nullptr;
}

// Where the channel's energy stands at half its height at the beat's peak
// or above, without a break: the complex the candidate was found on. In a
// noisy channel the search window also holds bursts of the noise, steeper
// at times than the complex itself, behind a dip of the energy.
ThxPeakMeasureBeatDetectorObject::Span ThxPeakMeasureBeatDetectorObject::ComplexHill(const ThxDetChannelData& C,
                                                                                     const Signals& sg) const {
    const int32_t tc = C.rBeatParams.rBeatTimeCount;
    const int32_t half = std::max(3, std::min(100, sg.e(tc)) / 2);
    const int32_t reach = fBeatRec.rMaxPeakWidth;
    Span hill{tc, tc};
    while (tc - hill.First < reach && sg.e(hill.First - 1) >= half) --hill.First;
    while (hill.Last - tc < reach && sg.e(hill.Last + 1) >= half) ++hill.Last;
    return hill;
}

// A falling wave followed by a steep rise reads as a Q wave before R unless
// it is as steep as the rise. A QS complex (or a deep S after a small r)
// may rise back faster than it fell, though: when nothing falls after the
// rise within the complex, there is no R after it for the fall to be the Q
// of, and the fall is the complex's down-slope. A dip of less than a
// quarter of the rise is a notch on the way up, not a QS.
bool ThxPeakMeasureBeatDetectorObject::IsQSDownSlope(const ThxDetBeatParamRec& bp, const ThxDetPeakRec* W,
                                                     const Span& aHill) const {
    const int32_t s = fBeatRec.rSmallStep;
    auto inHill = [&](const ThxDetPeakRec* X) {
        return X->rMaxTimeCount >= aHill.First - s && X->rMaxTimeCount <= aHill.Last + s;
    };
    const ThxDetPeakRec* F = W->rNextPeak;
    if (!inHill(W) || !F || F->rMaxValue <= bp.rDifProcAvgPos) return false;
    if (-4 * static_cast<int64_t>(W->rSum) < F->rSum) return false;
    for (const ThxDetPeakRec* X = F->rNextPeak; X; X = X->rNextPeak)
        if (inHill(X) && X->rMaxValue <= bp.rDifProcAvgNeg + 2) return false;
    return true;
}

ThxDetPeakRec* ThxPeakMeasureBeatDetectorObject::FindRSWave(ThxDetChannelData& C, const Signals& sg) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const long double avgPos = bp.rDifProcAvgPos;
    // The steepest down-slope on the complex's own energy wins over a
    // steeper one of the noise around it.
    const Span hill = ComplexHill(C, sg);
    auto onHill = [&](const ThxDetPeakRec* W) {
        return W->rMaxTimeCount >= hill.First - s && W->rMaxTimeCount <= hill.Last + s;
    };
    ThxDetPeakRec* bestOnHill = nullptr;
    ThxDetPeakRec* best = nullptr;
    for (ThxDetPeakRec* W = bp.rRS_Peak; W; W = W->rNextPeak) {
        if (W->rMaxValue > bp.rDifProcAvgNeg + 2) continue;
        ThxDetPeakRec* F = W->rNextPeak;
        ThxDetPeakRec* P = W->rPredPeak;
        bool ok = false;
        if (F && F->rMaxValue > bp.rDifProcAvgPos) {
            ok = std::abs(static_cast<long double>(W->rMaxValue)) >= 0.75L * std::min<long double>(50, F->rMaxValue) ||
                 (P && P->rMaxValue >= 1) || IsQSDownSlope(bp, W, hill);
        } else if (P && P->rMaxValue > 0.8L * avgPos) {
            ok = true;
        } else if (P && P->rFinishTimeCount - P->rStartTimeCount <= s && P->rPredPeak &&
                   P->rPredPeak->rMaxValue >= bp.rDifProcAvgPos) {
            ok = true;
        }
        if (!ok) continue;
        if (!best || W->rMaxValue < best->rMaxValue) best = W;
        if (onHill(W) && (!bestOnHill || W->rMaxValue < bestOnHill->rMaxValue)) bestOnHill = W;
    }
    if (bestOnHill) best = bestOnHill;
    if (!best) return nullptr;
    ThxDetPeakRec* P = best->rPredPeak;
    if (best->rMaxValue < 0 && P && P->rMaxValue < 1 && P->rPredPeak && P->rPredPeak->rMaxValue > 0) {
        // A quiet or shallow step before the steep fall belongs to the same slope.
        SetPoint(P->rFinishTimeCount, P->rFinishEntry, best->rFinishTimeCount);
        P->rLength = WaveLength(P);
        P->rNextPeak = best->rNextPeak;
        if (best->rNextPeak) best->rNextPeak->rPredPeak = P;
        best->rPredPeak = best->rNextPeak = nullptr;
        fPeakPool->ReleaseRec(best);
        best = P;
    }
    best->rCode = pnRS;
    bp.rRS_Peak = best;
    fMeasureRec.rRS_Width = best->rFinishTimeCount - best->rStartTimeCount + 1;
    return best;
}

// ---------------------------------------------------------------------------
// R and Q

void ThxPeakMeasureBeatDetectorObject::SetR(ThxDetChannelData& C, int32_t aR) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    bp.rR_TimeCount = aR;
    bp.rQ_TimeCount = aR;
    bp.rQn_TimeCount = aR;
    bp.rEnabled = true;
    fRules.Onset = "at R";
}

bool ThxPeakMeasureBeatDetectorObject::RSearch(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* P,
                                               ThxDetPeakRec* S) {
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t first = P->rFinishTimeCount - s;
    const int32_t last = S->rStartTimeCount + s;
    if (last < first) return false;
    int32_t best = first;
    int32_t bestV = sg.v(first);
    for (int32_t x = first + 1; x <= last; ++x)
        if (sg.v(x) > bestV) { bestV = sg.v(x); best = x; }
    if (best == first || best == last) return false;
    int32_t equal = 0;
    for (int32_t x = best + 1; x <= last; ++x)
        if (sg.v(x) == bestV) ++equal;
    SetR(C, best + equal / 2);
    return true;
}

void ThxPeakMeasureBeatDetectorObject::VoltageQSearch(ThxDetChannelData& C, const Signals& sg) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t R = bp.rR_TimeCount;
    const int32_t top = R - s;
    int32_t lowest = sg.vb(top);
    int32_t m = top;
    int32_t notLower = 0;
    for (int32_t i = 1; i <= fBeatRec.rqRMax && notLower < s; ++i) {
        int32_t x = top - i;
        if (sg.vb(x) < lowest) {
            lowest = sg.vb(x);
            m = x;
        } else {
            ++notLower;
        }
    }
    int32_t Q = top;
    int32_t qv = sg.v(top);
    for (int32_t x = m; x <= top; ++x)
        if (sg.v(x) <= qv) { qv = sg.v(x); Q = x; }
    bp.rQ_TimeCount = Q;
    bp.rQn_TimeCount = Q;
    fRules.Onset = "Q search: Q";
    int32_t x = Q;
    for (int32_t n = 0; n < fBeatRec.rQnQmax; ++n) {
        int32_t back = sg.d(x - s / 2);
        if (!(back < sg.d(x) && back != 0)) break;
        --x;
    }
    if ((sg.v(x) - sg.v(Q)) * 16 > DelphiRound(static_cast<double>(f1mv_Value))) {
        bp.rQn_TimeCount = x;
        fRules.Onset = "Q search: onset walk";
    }
}

void ThxPeakMeasureBeatDetectorObject::QWaveRule(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* W,
                                                 ThxDetPeakRec* P) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    W->rCode = pnQnQ;
    int32_t Q = W->rFinishTimeCount - 2 * s;
    int32_t qv = sg.v(Q);
    for (int32_t x = Q + 1; x <= P->rStartTimeCount + s; ++x)
        if (sg.v(x) < qv) { qv = sg.v(x); Q = x; }
    bp.rQ_TimeCount = Q;
    ThxDetPeakRec* U = W->rPredPeak;
    if (U && U->rMaxValue > 0) {
        fRules.Onset = "Q wave: rise before";
        return; // the onset is fixed when fitting
    }
    if (U) U->rCode = pnPQ;
    bp.rQn_TimeCount = Q;
    fRules.Onset = "Q wave: Q";

    int32_t y = Q - 2;
    if (sg.v(Q - 2) > sg.v(Q)) {
        int32_t prevV = sg.v(Q);
        int32_t prevE = sg.e(Q - 2);
        int32_t accepted = 0;
        int32_t end = Q - 3;
        for (int32_t i = 0; i < 2 * s; ++i) {
            end = Q - 3 - i;
            if (sg.v(end) >= prevV + 2 && sg.e(end) < prevE) {
                prevV = sg.v(end);
                prevE = sg.e(end);
                ++accepted;
            } else {
                break;
            }
        }
        y = end;
        if (accepted > 0) {
            const int32_t x0 = end;
            int32_t x = x0;
            for (int32_t j = 1; j <= 2 * s; ++j) {
                x = x0 + j;
                if (sg.v(x) < sg.v(x0) - 1) break;
            }
            if (sg.v(x) - sg.v(Q) > DelphiRound(static_cast<double>(f1mv_Value) / 100.0)) {
                bp.rQn_TimeCount = x;
                fRules.Onset = "Q wave: voltage walk";
            }
        }
    }
    if (sg.v(y - 2) > sg.v(y)) {
        int32_t prevD = sg.d(y - 2);
        int32_t accepted = 0;
        int32_t end = y - 2;
        for (int32_t i = 1; i <= 2 * s; ++i) {
            end = y - 2 - i;
            int32_t dv = sg.d(end);
            if (dv <= prevD && std::abs(dv) >= 2) {
                prevD = dv;
                ++accepted;
            } else {
                break;
            }
        }
        if (accepted > 0) {
            bp.rQn_TimeCount = end;
            fRules.Onset = "Q wave: slope walk";
        }
    }
}

bool ThxPeakMeasureBeatDetectorObject::LocateRQ(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* DS) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const long double avgPos = bp.rDifProcAvgPos;
    const long double avgNeg = bp.rDifProcAvgNeg;
    ThxDetPeakRec* P = DS->rPredPeak;

    if (!P) {
        // D1: no up-slope wave inside the complex; R from the voltage.
        const int32_t left = bp.rBeatTimeCount - bp.rBeatLeftOffset;
        int32_t R;
        if (DS->rStartTimeCount <= left) {
            R = DS->rStartTimeCount;
        } else {
            int32_t x = DS->rStartTimeCount + 1;
            for (;;) {
                if (x - 1 < left) { R = left - 1; break; }
                if (sg.v(x - 1) > sg.v(x)) { --x; continue; }
                R = sg.v(x - 1) < sg.v(x) ? x : x - 1;
                break;
            }
        }
        SetR(C, R);
        int32_t Q;
        if (sg.v(R - 1) >= sg.v(R)) {
            Q = R - 1;
        } else {
            const int32_t k = std::max(2, RoundX(0.4L * (sg.v(R) - sg.v(R - 1))));
            int32_t n = 0;
            while (n < fBeatRec.rqRMax && sg.v(R - 2 - n) <= sg.v(R - 1 - n) - k) ++n;
            Q = R - 1 - n;
        }
        bp.rQ_TimeCount = Q;
        bp.rQn_TimeCount = Q;
        fRules.Onset = "no up-slope wave";
        return true;
    }

    ThxDetPeakRec* up = nullptr;
    bool strong = false;
    if (P->rMaxValue > 0.8L * avgPos) {
        up = P;
        strong = true;
    } else if (P->rFinishTimeCount - P->rStartTimeCount <= s && P->rPredPeak && P->rPredPeak->rMaxValue > bp.rDifProcAvgPos) {
        up = P->rPredPeak;
        strong = true;
    } else if (P->rMaxValue > 0) {
        up = P;
    }

    if (up && strong) {
        up->rCode = pnQR;
        if (!RSearch(C, sg, up, DS)) return false;
        ThxDetPeakRec* W = up->rPredPeak;
        if (!W || W->rMaxValue > 0) {
            VoltageQSearch(C, sg);
        } else if (W->rMaxValue <= 0.6L * avgNeg) {
            ThxDetPeakRec* U = W->rPredPeak;
            if (U && U->rMaxValue > 0.3L * up->rMaxValue && bp.rR_TimeCount - U->rMaxTimeCount < fBeatRec.rqRMax) {
                W->rCode = pnRR1;
                U->rCode = pnQnQ;
                VoltageQSearch(C, sg);
            } else {
                QWaveRule(C, sg, W, up);
            }
        } else {
            if (!(W->rPredPeak && W->rPredPeak->rMaxValue > 0.4L * up->rMaxValue)) W->rCode = pnPQ;
            VoltageQSearch(C, sg);
        }
        return true;
    }
    if (up) {
        up->rCode = pnQR;
        if (!RSearch(C, sg, up, DS)) return false;
        ThxDetPeakRec* W = up->rPredPeak;
        if (W && W->rMaxValue < bp.rDifProcAvgNeg) {
            QWaveRule(C, sg, W, up);
        } else if (W && W->rMaxValue > 0) {
            // Q stays at R.
            fRules.Onset = "weak up-slope: Q at R";
        } else {
            if (W) W->rCode = pnPQ;
            VoltageQSearch(C, sg);
        }
        return true;
    }

    // D4: the wave before the down-slope is quiet or falling.
    const int32_t x0 = DS->rMaxTimeCount;
    const int32_t k = std::max(1, RoundX(0.2L * (sg.v(x0) - sg.v(x0 + 1))));
    const int32_t maxSteps = x0 - P->rFinishTimeCount + 2;
    int32_t x = x0;
    int32_t steep = x0;
    int32_t n = 0;
    while (n < maxSteps && sg.v(x - 1) > sg.v(x)) {
        --x;
        ++n;
        if (sg.v(x) - sg.v(x + 1) > k) steep = x;
    }
    int32_t R = x;
    if (n == 0 || n == maxSteps) R = steep - 1;
    SetR(C, R);
    int32_t Q;
    if (sg.v(R - 1) >= sg.v(R)) {
        Q = R - 1;
    } else {
        int32_t j = 2;
        while (j < s && sg.v(R - j) < sg.v(R - j + 1)) ++j;
        Q = R - j;
    }
    bp.rQ_TimeCount = Q;
    bp.rQn_TimeCount = Q;
    fRules.Onset = "quiet before down-slope";
    (void)avgNeg;
    return true;
}

// ---------------------------------------------------------------------------
// S and J

bool ThxPeakMeasureBeatDetectorObject::Flatten(const Signals& sg, int32_t aExtreme, int32_t aFinish, double aFactor,
                                               int32_t& aJ) const {
    const int32_t s = fBeatRec.rSmallStep;
    const long double factor = aFactor == 0.3 ? 0.3L : 0.15L;
    const int32_t a = sg.vb(aExtreme + 1);
    int32_t pos = aExtreme + 2;
    int32_t e = sg.vb(pos) - a;
    if (e == 0) {
        pos = aExtreme + 3;
        e = sg.vb(pos) - a;
    }
    if (e == 0) return false;
    int32_t h = e < 0 ? std::min(-1, RoundX(e * factor)) : std::max(2, RoundX(e * factor));
    int32_t run = 0;
    const int32_t maxSteps = aFinish - aExtreme + 1 + 2 * s;
    for (int32_t step = 0; step < maxSteps; ++step) {
        const int32_t diff = sg.vb(pos + 1) - sg.vb(pos);
        ++pos;
        if (e < 0) {
            if (diff > h) {
                ++run;
                if (diff > h / 2 || run > s) break;
            } else {
                run = 0;
            }
        } else {
            if (diff > e) {
                e = diff;
                h = std::max(2, RoundX(diff * factor));
            }
            if (diff > h) {
                run = 0;
            } else {
                ++run;
                if (diff < h / 2 || run > s) break;
            }
        }
    }
    aJ = pos - run;
    return true;
}

bool ThxPeakMeasureBeatDetectorObject::FlattenWave(const Signals& sg, const ThxDetPeakRec* W, double aFactor,
                                                   int32_t& aJ) const {
    return Flatten(sg, W->rMaxTimeCount, W->rFinishTimeCount, aFactor, aJ);
}

ThxDetPeakRec* ThxPeakMeasureBeatDetectorObject::CutWave(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* W,
                                                         bool aAfterDescent) {
    const int32_t oldFinish = W->rFinishTimeCount;
    int32_t finish = W->rMaxTimeCount;
    for (int32_t x = W->rMaxTimeCount; x < oldFinish; ++x) {
        const int32_t next = sg.d(x + 1), cur = sg.d(x);
        if (aAfterDescent ? next < cur : next > cur) finish = x + 1;
        else if (next != cur) break;
    }
    ThxDetPeakRec* Rm = NewWave(C, W);
    const ThxDetPeakNames code = W->rCode;
    int32_t extPos = finish;
    int32_t ext = sg.d(finish);
    for (int32_t x = finish + 1; x <= oldFinish; ++x)
        if (aAfterDescent ? sg.d(x) > ext : sg.d(x) < ext) { ext = sg.d(x); extPos = x; }
    SetWaveBounds(Rm, finish, extPos, oldFinish);
    Rm->rMaxValue = ext;
    Rm->rSum = W->rSum;
    Rm->rCode = code;
    SetPoint(W->rFinishTimeCount, W->rFinishEntry, finish);
    W->rLength = WaveLength(W);
    return Rm;
}

void ThxPeakMeasureBeatDetectorObject::LatePart(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* W) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t w = fMeasureRec.rRS_Width;
    if (W->rMaxTimeCount - W->rStartTimeCount + 1 >= 1.5L * w) {
        const int32_t formerExt = W->rMaxValue;
        const int32_t formerPos = W->rMaxTimeCount;
        const int32_t formerFinish = W->rFinishTimeCount;
        const int32_t newFinish = W->rStartTimeCount + w;
        const int32_t newStart = W->rPredPeak ? W->rPredPeak->rFinishTimeCount : W->rStartTimeCount;
        int32_t extPos = newStart;
        int32_t ext = sg.d(newStart);
        for (int32_t x = newStart + 1; x <= newFinish; ++x)
            if (sg.d(x) > ext) { ext = sg.d(x); extPos = x; }
        SetWaveBounds(W, newStart, extPos, newFinish);
        W->rMaxValue = ext;
        ThxDetPeakRec* Rm = CutWave(C, sg, W, true);
        // The remainder keeps the late part the wave had before.
        SetWaveBounds(Rm, Rm->rStartTimeCount, formerPos, std::max(formerFinish, Rm->rStartTimeCount));
        Rm->rMaxValue = formerExt;
    } else {
        CutWave(C, sg, W, true);
    }
    int32_t J;
    if (FlattenWave(sg, W, 0.3, J)) {
        W->rCode = pnSj;
        bp.rJ_TimeCount = J;
        fRules.End = "late part: flatten";
    }
}

// A fall that stops and then climbs back at least half way to the level
// where its steep part ended has a trough of its own: an S wave, whose
// return belongs to the complex. A fall that only lands on a level stays
// near its lowest point (or goes on down with the ST segment).
bool ThxPeakMeasureBeatDetectorObject::ClimbsBack(const Signals& sg, int32_t aTrough, int32_t aSpan,
                                                  int32_t aSteepEndLevel) {
    const int32_t low = sg.v(aTrough);
    const int32_t fall = aSteepEndLevel - low;
    int32_t high = low;
    for (int32_t x = aTrough + 1; x <= aTrough + aSpan; ++x) high = std::max(high, sg.v(x));
    const int32_t rise = high - low;
    return rise > 2 && 2 * rise >= fall;
}

void ThxPeakMeasureBeatDetectorObject::SWalk(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* DS,
                                             ThxDetPeakRec* N) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t x0 = DS->rMaxTimeCount;
    const int32_t k = std::max(1, RoundX(0.3L * (sg.v(x0 - 1) - sg.v(x0))));
    const int32_t n = N ? 3 * s + N->rStartTimeCount - x0 : s + DS->rFinishTimeCount - x0;
    int32_t L = x0, f = 0, T = x0;
    int32_t x = x0;
    for (int32_t step = 1; step <= n; ++step) {
        if (sg.v(x + 1) >= sg.v(x)) break;
        ++x;
        if (sg.v(x) < sg.v(L)) { L = x; f = step; }
        if (sg.v(x - 1) - sg.v(x) > k) T = x;
    }
    const long double depth = std::abs(static_cast<long double>(sg.v(x0) - sg.v(L)));
    if (f < n / 2 || (f < n && std::abs(static_cast<long double>(sg.v(T) - sg.v(L))) > 0.15L * depth) ||
        (f < n && ClimbsBack(sg, L, n, sg.v(T)))) {
        const int32_t S = L;
        bp.rS_TimeCount = S;
        int32_t y = S;
        for (int32_t i = 0; i < s + 2; ++i) {
            ++y;
            if (std::abs(sg.v(y) - sg.v(S)) > 2) break;
        }
        int32_t J;
        const bool flat = Flatten(sg, y, y + n, 0.3, J);
        bp.rJ_TimeCount = flat ? J : S;
        fRules.End = flat ? "S walk: flatten" : "S walk: at S";
    } else {
        bp.rS_TimeCount = bp.rR_TimeCount;
        bp.rJ_TimeCount = T + 1;
        fRules.End = "S walk: steep end";
    }
}

void ThxPeakMeasureBeatDetectorObject::LocateSJ(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* DS) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    bp.rS_TimeCount = bp.rJ_TimeCount = bp.rR_TimeCount;
    fRules.End = "at R";
    ThxDetPeakRec* N = DS->rNextPeak;
    if (N && N->rFinishTimeCount == N->rStartTimeCount) {
        DS = N;
        N = N->rNextPeak;
    }
    const int32_t w = fMeasureRec.rRS_Width;
    int32_t J;

    if (N && N->rMaxValue > bp.rDifProcAvgPos) {
        N->rCode = pnSj;
        int32_t S = DS->rFinishTimeCount - 2 * s;
        int32_t sv = sg.v(S);
        for (int32_t x = S + 1; x <= N->rStartTimeCount + s; ++x)
            if (sg.v(x) < sv) { sv = sg.v(x); S = x; }
        bp.rS_TimeCount = S;
        const int32_t a = WaveLength(N);
        ThxDetPeakRec* M = N->rNextPeak;
        if (a > 1.6L * w) {
            N->rCode = pnST;
            if (!M) {
                const float ratio = static_cast<float>(N->rMaxTimeCount - N->rStartTimeCount + 1) / static_cast<float>(a);
                if (static_cast<long double>(ratio) < 0.3L) {
                    ThxDetPeakRec* Rm = CutWave(C, sg, N, true);
                    if (Rm->rMaxValue < N->rMaxValue / 4) {
                        if (FlattenWave(sg, N, 0.3, J)) {
                            bp.rJ_TimeCount = J;
                            fRules.End = "wide rise: flatten";
                            N->rCode = pnSj;
                            Rm->rCode = pnUnknown;
                        }
                    } else if (FlattenWave(sg, Rm, 0.3, J)) {
                        bp.rJ_TimeCount = J;
                        fRules.End = "wide rise: remainder";
                        N->rCode = pnSS1;
                        Rm->rCode = pnSj;
                    }
                } else if (FlattenWave(sg, N, 0.3, J)) {
                    bp.rJ_TimeCount = J;
                    fRules.End = "wide rise: flatten";
                }
            } else if (M->rMaxValue < 0) {
                if (std::abs(M->rMaxValue) > N->rMaxValue) {
                    N->rCode = pnSS1;
                    LatePart(C, sg, M);
                } else {
                    LatePart(C, sg, N);
                }
            } else {
                N->rCode = pnST1;
                if (FlattenWave(sg, N, 0.3, J)) {
                    bp.rJ_TimeCount = J;
                    fRules.End = "wide rise: flatten";
                }
            }
        } else {
            ThxDetPeakRec* M2 = M ? M->rNextPeak : nullptr;
            if (M && M->rMaxValue > std::max(3, N->rMaxValue / 5) && WaveLength(M) >= std::min(a, w)) {
                N->rCode = pnSS1;
                LatePart(C, sg, M);
            } else if (M && M->rMaxValue <= 0 && M2 && M2->rMaxValue > std::max(3, N->rMaxValue / 4) &&
                       WaveLength(M2) >= std::min(a, w)) {
                N->rCode = pnSS1;
                LatePart(C, sg, M2);
            } else if (FlattenWave(sg, N, 0.3, J)) {
                bp.rJ_TimeCount = J;
                fRules.End = "rise after S: flatten";
            }
        }
        return;
    }
    if (N && N->rMaxValue != 0) {
        N->rCode = (N->rMaxValue > 0 || N->rMaxValue > bp.rDifProcAvgNeg) ? pnSj : pnRR1;
        SWalk(C, sg, DS, N);
        return;
    }
    DS->rCode = pnRj;
    if (N) N->rCode = pnjT1;
    const int32_t len = WaveLength(DS);
    const float ratio = DS->rFinishTimeCount == DS->rStartTimeCount
                            ? 1.0f
                            : static_cast<float>(DS->rMaxTimeCount - DS->rStartTimeCount + 1) / static_cast<float>(len);
    if (static_cast<long double>(ratio) > 0.3L) {
        SWalk(C, sg, DS, N);
        return;
    }
    if (len > fBeatRec.rRjMax) {
        ThxDetPeakRec* Rm = CutWave(C, sg, DS, false);
        if (-Rm->rMaxValue > (-DS->rMaxValue) / 4 && FlattenWave(sg, Rm, 0.3, J)) {
            Rm->rCode = pnRR1;
            bp.rJ_TimeCount = J;
            fRules.End = "down-slope: remainder";
            return;
        }
    }
    if (FlattenWave(sg, DS, 0.15, J)) {
        bp.rJ_TimeCount = J;
        fRules.End = "down-slope: flatten";
    }
}

// ---------------------------------------------------------------------------
// Fitting, refinement, S check

// The energy of a beat is that of its steep parts: the slower climb out of
// a deep S adds little, so the energy extent can end while the trace is
// still returning from its trough. While the climb at the extent's end
// rises at least half as fast as it did between the trough and there, the
// complex goes on to where it slows below that (never past R + the longest
// R to J).
int32_t ThxPeakMeasureBeatDetectorObject::RightLimit(const ThxDetChannelData& C, const Signals& sg) const {
    const ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t R = bp.rR_TimeCount, S = bp.rS_TimeCount;
    const int32_t extent = bp.rBeatTimeCount + bp.rBeatRightOffset;
    const int32_t most = R + fBeatRec.rRjMax;
    if (!(R < S && S < extent && extent < most)) return extent;
    int32_t steepest = 0;
    for (int32_t x = S; x < extent; ++x) steepest = std::max(steepest, sg.v(x + 1) - sg.v(x));
    if (steepest <= 2) return extent;
    int32_t x = extent;
    while (x < most && 2 * (sg.v(x + 1) - sg.v(x)) >= steepest) ++x;
    return x;
}

void ThxPeakMeasureBeatDetectorObject::FitToExtent(ThxDetChannelData& C, const Signals& sg,
                                                   const ThxDetChannelData* L, bool aRFound) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t tc = bp.rBeatTimeCount;
    const int32_t lo = bp.rBeatLeftOffset;
    const int32_t ro = bp.rBeatRightOffset;
    int32_t &R = bp.rR_TimeCount, &Q = bp.rQ_TimeCount, &Qn = bp.rQn_TimeCount, &S = bp.rS_TimeCount,
            &J = bp.rJ_TimeCount;
    if (!aRFound) {
        R = tc;
        S = J = R;
        bp.rEnabled = false;
    }
    if (R < tc - lo) {
        R = tc - lo + 1;
        if (L && std::abs(L->rBeatParams.rR_TimeCount - R) > fBeatRec.rdRMax) bp.rEnabled = false;
        Q = Qn = R;
        fRules.Onset = "fit: R moved";
    }
    const int32_t a = std::clamp(std::max(1, R + lo - tc), s, std::max(s, fBeatRec.rqRMax));
    const int32_t r2 = std::clamp(std::max(1, tc + ro - R), 2 * s, std::max(2 * s, fBeatRec.rRjMax));
    if (Q > R) {
        Q = Qn = R;
        fRules.Onset = "fit: Q after R";
    }
    if (Q < R - a) {
        Q = Qn = R - a;
        fRules.Onset = "fit: Q limit";
    }
    if (Qn > Q || Qn < Q - 2 * s) {
        Qn = Q;
        fRules.Onset = "fit: onset at Q";
    }
    const int32_t jLimit = std::max(R + r2, RightLimit(C, sg));
    fJPastExtent = J > R + r2 && jLimit > R + r2;
    if (J > jLimit) {
        J = jLimit;
        fRules.End = "fit: J limit";
    }
    if (J < R) {
        S = J = R;
        fRules.End = "fit: J before R";
    }
    if (S > J || S < R) S = R;

    // A descending ST that starts at S: J is taken at S.
    const int32_t iso = sg.I(R);
    const long double height = sg.vb(R) - iso;
    if (height > 0 && sg.vb(Q) < iso && sg.vb(S) < iso && sg.vb(J) < iso && sg.vb(R + r2) < sg.vb(J)) {
        const long double qs = std::abs(static_cast<long double>((sg.vb(Q) - iso) - (sg.vb(S) - iso)));
        const long double jDepth = iso - sg.vb(J);
        const long double rise = sg.vb(R + r2) - sg.vb(J);
        if (qs < 0.1L * height && jDepth > 0.2L * height && rise < 0.1L * height) {
            J = S;
            fRules.End = "fit: descending ST";
        }
    }
}

// The slope of the smoothed voltage dies away up to half its window after
// the voltage itself has slowed, the later the shorter the climb out of S
// (and the fewer samples the window holds). The climb's own end is where
// the voltage's steps drop below half its steepest and stay there, never
// after the end read on the smoothed slope (aEnd). The voltage is read only
// where the climb stands well out of the noise seen before the onset.
int32_t ThxPeakMeasureBeatDetectorObject::ClimbBelowHalfOnVoltage(const Signals& sg, const ThxDetBeatParamRec& bp,
                                                                  int32_t aS, int32_t aEnd) const {
    int32_t m = -1, best = 0;
    for (int32_t x = aS, here = sg.v(aS); x < aEnd; ++x) {
        const int32_t next = sg.v(x + 1);
        if (next - here > best) {
            best = next - here;
            m = x;
        }
        here = next;
    }
    const int32_t onset = std::min(bp.rQ_TimeCount, bp.rQn_TimeCount);
    if (m < 0 || !StandsOutOfNoiseBefore(sg, onset, best)) return aEnd;
    // Slowed for good: every step over the next small step stays below half
    // (a climb that goes on near half its steepest is still the complex).
    const int32_t s = fBeatRec.rSmallStep;
    // One pass: a fast step at x rules out every end up to x, so the next
    // end to try is x + 1.
    int32_t end = m + 1;
    for (int32_t x = end, here = sg.v(end); end < aEnd; ++x) {
        const int32_t next = sg.v(x + 1);
        if (2 * (next - here) >= best) end = x + 1;
        else if (x + 1 - end == s) break;
        here = next;
    }
    end = std::min(end, aEnd); // a fast step past aEnd leaves no end before it
    // Between there and aEnd the voltage carries no further deflection (1/8
    // mV, the least a deflection of the complex counts for): a slow climb
    // that goes on rising is still the complex's.
    if (end < aEnd && int64_t{sg.v(aEnd) - sg.v(end)} * 8 >= f1mv_Value) return aEnd;
    return end;
}

void ThxPeakMeasureBeatDetectorObject::RefineJQ(ThxDetChannelData& C, const Signals& sg) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t R = bp.rR_TimeCount, S = bp.rS_TimeCount;
    if (R < S && S < bp.rJ_TimeCount) {
        // A J carried past the energy extent by the climb out of S keeps
        // the climb's end as its limit.
        const int32_t limit = std::max(bp.rBeatTimeCount + bp.rBeatRightOffset,
                                       fJPastExtent ? bp.rJ_TimeCount : 0);
        int32_t x = S + 1;
        while (x < limit && sg.d(x + 1) >= sg.d(x)) ++x;
        const int32_t threshold = std::max(3, sg.d(x) / 2);
        while (x <= limit && sg.d(x) >= threshold) ++x;
        if (x <= limit) x = ClimbBelowHalfOnVoltage(sg, bp, S, x);
        if (x <= limit && x != bp.rJ_TimeCount) {
            bp.rJ_TimeCount = x;
            fRules.End = "refine: slope below half";
        }
    }
    if (bp.rQ_TimeCount == bp.rQn_TimeCount) {
        int32_t x = bp.rQ_TimeCount;
        while (x < R && std::abs(sg.vb(x) - sg.vb(x - s / 2)) * 32 <= f1mv_Value) ++x;
        if (x != bp.rQ_TimeCount) fRules.Onset = "refine: past the flat";
        fFlatStart = bp.rQ_TimeCount;
        bp.rQ_TimeCount = bp.rQn_TimeCount = x;
    }
}

void ThxPeakMeasureBeatDetectorObject::CheckS(ThxDetChannelData& C, const Signals& sg) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t R = bp.rR_TimeCount, S = bp.rS_TimeCount, J = bp.rJ_TimeCount;
    if (!(R < S && S < J) || J - S + 1 < 3) return;
    int32_t lowest = sg.vb(S);
    for (int32_t x = S + 1; x <= J; ++x) lowest = std::min(lowest, sg.vb(x));
    if (sg.vb(J) - lowest <= 5) bp.rS_TimeCount = R;
}

void ThxPeakMeasureBeatDetectorObject::CarryJOverLateDeflection(ThxDetChannelData& C, const Signals& sg) {
    // A J left on a late deflection of the complex (the peak of a second R,
    // halfway down a notched S) is followed by a swing back to the baseline
    // as steep as the complex's own slopes; ST and T leave the baseline far
    // more slowly. Such a swing still belongs to the complex: J goes on to
    // where it flattens, by the same flattening search as the other J rules.
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t R = bp.rR_TimeCount, J = bp.rJ_TimeCount;
    const int32_t onset = std::min(bp.rQ_TimeCount, bp.rQn_TimeCount);
    const int32_t last = R + fBeatRec.rRjMax;
    if (J <= R || J + 2 * s >= last) return;
    const int32_t level = sg.vb(onset); // the level the complex starts from
    const int32_t off = sg.vb(J) - level;
    // J well away from the baseline: by more than the noise of a tiny
    // complex (1/8 mV) and (below) by a quarter of the complex's span.
    if (int64_t{std::abs(off)} * 8 < f1mv_Value) return;
    // The voltage itself stands off too: the smoothed one still lags on
    // the way up a steep climb that has already levelled off at J.
    const int32_t rawOff = sg.v(J) - sg.v(onset);
    if (int64_t{rawOff} * off <= 0 || int64_t{std::abs(rawOff)} * 8 < f1mv_Value) return;
    int32_t steepest = 0, lo = sg.vb(onset), hi = lo;
    for (int32_t x = onset; x < J; ++x) {
        steepest = std::max(steepest, std::abs(sg.vb(x + 1) - sg.vb(x)));
        lo = std::min(lo, sg.vb(x + 1));
        hi = std::max(hi, sg.vb(x + 1));
    }
    if (int64_t{std::abs(off)} * 4 < int64_t{hi} - lo) return;
    const int32_t dir = off > 0 ? -1 : 1;
    // The swing starts at the deflection's turn, which may lie a little after J.
    int32_t top = J;
    for (int32_t x = J + 1; x <= J + s; ++x)
        if (dir * (sg.vb(x) - sg.vb(top)) < 0) top = x;
    int32_t m = -1, best = 0;
    for (int32_t x = top; x < top + 2 * s; ++x) {
        const int32_t step = dir * (sg.vb(x + 1) - sg.vb(x));
        if (step < 0) break;
        if (step > best) { best = step; m = x; }
    }
    if (m < 0 || int64_t{best} * 8 < steepest) return;
    int32_t end;
    if (!Flatten(sg, m - 1, last, 0.3, end) || end <= J) return;
    // It swings back at least halfway to the baseline: not a notch of noise.
    if (int64_t{dir} * (sg.vb(end) - sg.vb(top)) * 2 < std::abs(sg.vb(top) - level)) return;
    bp.rJ_TimeCount = std::min(end, last);
    fRules.End = "late deflection: flatten";
}

// The climb out of S can overshoot into a small late wave of its own (a
// terminal r', as in a right bundle branch block), which the flattening
// search ends at its top. Such a wave falls back as steeply as the
// complex's own slopes and by at least 1/8 mV (the least a deflection of
// the complex counts for); the ST and T never fall like that. The fall
// belongs to the complex: J goes on to where it flattens. It is read on the
// voltage itself, since the smoothed one spreads a wave this short to a
// fraction of its height, and so it must stand well out of the noise seen
// before the onset.
void ThxPeakMeasureBeatDetectorObject::CarryJOverTerminalWave(ThxDetChannelData& C, const Signals& sg) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t R = bp.rR_TimeCount, S = bp.rS_TimeCount, J = bp.rJ_TimeCount;
    const int32_t last = R + fBeatRec.rRjMax;
    if (!(R < S && S < J) || J + 2 * s >= last) return;
    // The wave's top: the highest point since S, at most a small step past J.
    int32_t top = S, topV = sg.v(S);
    for (int32_t x = S + 1; x <= J + s; ++x) {
        const int32_t vx = sg.v(x);
        if (vx > topV) {
            top = x;
            topV = vx;
        }
    }
    if (top < J - s || top <= S) return;
    int32_t m = -1, best = 0;
    for (int32_t x = top; x < top + 2 * s; ++x) {
        const int32_t step = sg.v(x) - sg.v(x + 1);
        if (step < 0) break;
        if (step > best) { best = step; m = x; }
    }
    if (m < 0) return;
    // The fall ends where its steps drop below 0.3 of its steepest, the
    // factor of the flattening search.
    int32_t end = m;
    while (end < last && int64_t{sg.v(end) - sg.v(end + 1)} * 10 >= int64_t{best} * 3) ++end;
    if (end <= J || int64_t{sg.v(top) - sg.v(end)} * 8 < f1mv_Value) return;
    const int32_t onset = std::min(bp.rQ_TimeCount, bp.rQn_TimeCount);
    int32_t steepest = 0;
    for (int32_t x = onset; x < J; ++x) steepest = std::max(steepest, std::abs(sg.v(x + 1) - sg.v(x)));
    if (int64_t{best} * 8 < steepest || !StandsOutOfNoiseBefore(sg, onset, best)) return;
    bp.rJ_TimeCount = end;
    fRules.End = "terminal wave: flatten";
}

// The noise of a channel before a beat: the median size of the voltage's
// steps over the four small steps before aOnset (a median, so that an onset
// placed a little late, with part of the upstroke before it, does not count
// as noise).
int32_t ThxPeakMeasureBeatDetectorObject::MedianStepBefore(const Signals& sg, int32_t aOnset) const {
    const int32_t n = 4 * fBeatRec.rSmallStep;
    // The steps fit on the stack up to 4 kHz or so; a heap buffer only
    // above that (this runs for every beat and channel).
    std::array<int32_t, 256> local;
    std::vector<int32_t> heap;
    int32_t* steps = local.data();
    if (n > static_cast<int32_t>(local.size())) {
        heap.resize(static_cast<std::size_t>(n));
        steps = heap.data();
    }
    for (int32_t i = 0; i < n; ++i) steps[i] = std::abs(sg.v(aOnset - i) - sg.v(aOnset - i - 1));
    std::nth_element(steps, steps + n / 2, steps + n);
    return steps[n / 2];
}

// Whether aStep is more than six times the noise before aOnset (the median
// step of MedianStepBefore). Read by counting, with no partial sort: the
// median of the n steps (the one at n / 2 in rising order) reaches
// k = ceil(aStep / 6) exactly when at least n - n / 2 steps reach k.
bool ThxPeakMeasureBeatDetectorObject::StandsOutOfNoiseBefore(const Signals& sg, int32_t aOnset, int32_t aStep) const {
    if (aStep <= 0) return false;
    const int32_t n = 4 * fBeatRec.rSmallStep;
    const int32_t k = (aStep - 1) / 6 + 1;
    const int32_t needed = n - n / 2;
    int32_t reach = 0;
    for (int32_t i = 0; i < n; ++i)
        if (std::abs(sg.v(aOnset - i) - sg.v(aOnset - i - 1)) >= k && ++reach >= needed) return false;
    return true;
}

void ThxPeakMeasureBeatDetectorObject::PlaceOnsetAfterFlat(ThxDetChannelData& C, const Signals& sg) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t q0 = fFlatStart;
    const int32_t Q = bp.rQ_TimeCount, R = bp.rR_TimeCount;
    if (bp.rQn_TimeCount != Q) return; // an onset of its own, before a Q wave
    if (q0 >= 0 && q0 < Q) {
        // The walk past the flat stretch stops where the slope gets steep,
        // which is already well up the QRS deflection, and runs on to R when
        // the deflection is small. The onset is where the voltage first
        // leaves the level the stretch started at (by the walk's 1/32 mV); a
        // deflection that never leaves it before R has its onset where the
        // stretch started.
        // A small deflection stays within 1/32 mV long after it has started:
        // the bound is at most a twentieth of the deflection's height. The
        // height is the complex's largest swing from the level up to J, not
        // R's: where R is a notch on a QS or a small r before a deep S, R
        // barely leaves the level and the bound fell to nothing, so that
        // the onset stayed wherever the stretch started.
        int32_t height = 0;
        for (int32_t t = q0; t <= std::max(R, bp.rJ_TimeCount); ++t) height = std::max(height, std::abs(sg.vb(t) - sg.vb(q0)));
        const int64_t bound = std::min<int64_t>(f1mv_Value, int64_t{height} * 32 / 20);
        int32_t x = q0;
        while (x < Q && int64_t{std::abs(sg.vb(x + 1) - sg.vb(q0))} * 32 <= bound) ++x;
        // The trace tells a walk that reached R (R on the level, as on a QS
        // complex) from one that left the level at once.
        const bool reachedR = x >= R;
        if (reachedR) x = q0;
        if (x != Q) {
            MoveOnsetAndQ(bp, x);
            fRules.Onset = x != q0 ? "onset: leaves the level" : reachedR ? "onset: flat start, walk reached R" : "onset: flat start";
            return;
        }
    }
    // An onset on a slope steeper than the flat bound (1/32 mV per half
    // small step) lies inside the deflection: back to where it is flat.
    int32_t x = Q;
    for (int32_t n = 0; n < fBeatRec.rQnQmax && std::abs(sg.vb(x) - sg.vb(x - s / 2)) * 32 > f1mv_Value; ++n) --x;
    if (x == Q) return;
    MoveOnsetAndQ(bp, x);
    fRules.Onset = "onset: back to the flat";
}

void ThxPeakMeasureBeatDetectorObject::OnsetBeforeADeflectionIntoIt(ThxDetChannelData& C, const Signals& sg) {
    // An onset inside the complex (at the foot of R taken on a notch of a
    // QS downstroke, in the trough of a wave the Q rules took for quiet)
    // has the complex's first deflection just before it: within two small
    // steps the voltage lies an eighth of the complex's swing away, on a
    // slope at least half as steep as the complex's steepest. P waves and
    // the tail of T are several times slower than the complex. The onset
    // goes back over that deflection to where it leaves the level, as the
    // other onset rules find it.
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t R = bp.rR_TimeCount;
    // The Q wave rules walk back over a Q wave themselves: an onset of their
    // own, before Q, is theirs.
    if (!fMarks.HasQn && bp.rQn_TimeCount != bp.rQ_TimeCount) return;
    const int32_t x = fMarks.HasQn ? fMarks.Qn : bp.rQn_TimeCount;
    if (x >= R) return;
    int32_t steepest = 0, lo = sg.vb(x), hi = lo;
    for (int32_t t = x; t < std::max(R, bp.rJ_TimeCount); ++t) {
        steepest = std::max(steepest, std::abs(sg.vb(t + 1) - sg.vb(t)));
        lo = std::min(lo, sg.vb(t + 1));
        hi = std::max(hi, sg.vb(t + 1));
    }
    int32_t far = x, nearSteepest = 0;
    for (int32_t t = x - 1; t >= x - 2 * s; --t) {
        if (std::abs(sg.vb(t) - sg.vb(x)) > std::abs(sg.vb(far) - sg.vb(x))) far = t;
        nearSteepest = std::max(nearSteepest, std::abs(sg.vb(t + 1) - sg.vb(t)));
    }
    const int64_t away = std::abs(sg.vb(far) - sg.vb(x));
    if (away * 8 < int64_t{hi} - lo || int64_t{nearSteepest} * 2 < steepest) return;
    // Back from there while the voltage still changes by more than the flat
    // bound over half a small step; the deflection leaves the level there.
    const int32_t first = x - fBeatRec.rqRMax;
    int32_t y = far;
    while (y > first && int64_t{std::abs(sg.vb(y) - sg.vb(y - s / 2))} * 32 > f1mv_Value) --y;
    if (y <= first) return; // no level within reach: noise or wander, leave it
    const int64_t bound = std::min<int64_t>(f1mv_Value, away * 32 / 20);
    int32_t z = y;
    while (z < x && int64_t{std::abs(sg.vb(z + 1) - sg.vb(y))} * 32 <= bound) ++z;
    MoveOnsetAndQ(bp, z);
    fRules.Onset = "onset: before a deflection into it";
}

void ThxPeakMeasureBeatDetectorObject::MoveOnsetAndQ(ThxDetBeatParamRec& bp, int32_t aOnset) {
    // The onset reaches the stored beat when it is stored (the PQ level and
    // ST of the beat are measured from the onset found first). Without a Q
    // wave of its own, Q is the onset: the QRS runs from it to J, and so do
    // the width that types the beat and the printed QRS. Q stays within what
    // the stored beat can hold (R - Q in one byte).
    fMarks.Qn = aOnset;
    fMarks.HasQn = true;
    if (bp.rR_TimeCount - aOnset <= 255) bp.rQ_TimeCount = aOnset;
}

// ---------------------------------------------------------------------------
// The measurement

bool ThxPeakMeasureBeatDetectorObject::MeasureQRS(ThxDetChannelData& C, const ThxDetChannelData* L) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    if (bp.rBeatLeftOffset + bp.rBeatRightOffset > fBeatRec.rMaxPeakWidth * 5 / 4) return false;
    Signals sg(*this, C, bp.rBeatTimeCount);
    if (!BuildWaves(C, sg)) return false;
    ThxDetPeakRec* DS = FindRSWave(C, sg);
    if (!DS) return false;
    int32_t shift = fBeatRec.rdRMax;
    if (L) {
        const ThxDetBeatParamRec& lp = L->rBeatParams;
        if (QrsWidth(lp) > fBeatRec.rMaxN_Width - 1) shift *= 2;
        if (std::abs(lp.rR_TimeCount - DS->rStartTimeCount) > shift) return false;
    }
    if (!LocateRQ(C, sg, DS)) {
        bp.rEnabled = false;
        return false;
    }
    if (L && std::abs(L->rBeatParams.rR_TimeCount - bp.rR_TimeCount) > shift) {
        bp.rEnabled = false;
        return false;
    }
    LocateSJ(C, sg, DS);
    FitToExtent(C, sg, L, true);
    RefineJQ(C, sg);
    MeasurePQandST(C, sg);
    CheckS(C, sg);
    CarryJOverLateDeflection(C, sg);
    CarryJOverTerminalWave(C, sg);
    if (bp.rJ_TimeCount > bp.rR_TimeCount + fBeatRec.rRjMax) {
        bp.rJ_TimeCount = bp.rR_TimeCount + fBeatRec.rRjMax;
        fRules.End = "J limit";
    }
    PlaceOnsetAfterFlat(C, sg);
    OnsetBeforeADeflectionIntoIt(C, sg);
    StoreEntries(C);
    fMarks.R = bp.rR_TimeCount;
    SearchT(C, sg);
    // The P window ends before the QRS onset: the stored onset's.
    const int32_t onset = bp.rQn_TimeCount;
    if (fMarks.HasQn) bp.rQn_TimeCount = fMarks.Qn;
    SearchP(C, sg, L == nullptr);
    bp.rQn_TimeCount = onset;
    return bp.rEnabled;
}

void ThxPeakMeasureBeatDetectorObject::MeasureChannelBeat(int32_t aChannelNo, int32_t aLeadChannelNo) {
    ThxDetChannelData& C = Channel(aChannelNo);
    const ThxDetChannelData* L =
        aLeadChannelNo >= 1 && aLeadChannelNo <= ChannelCount() && aLeadChannelNo != aChannelNo ? &Channel(aLeadChannelNo) : nullptr;
    fMeasureRec = {};
    fRules = {};
    fFlatStart = -1;
    fMarks = {};
    C.rBeatParams.rEnabled = false;
    ReleaseWaves(C);
    if (!MeasureQRS(C, L)) C.rBeatParams.rEnabled = false;
    if (C.rBeatParams.rEnabled) KeepFinishedMarks(aChannelNo);
    if (fTrace && C.rBeatParams.rEnabled) {
        fRules.Channel = aChannelNo;
        fRules.R = C.rBeatParams.rR_TimeCount;
        fTrace->push_back(fRules);
    }
}

// ---------------------------------------------------------------------------
// PQ level and ST

void ThxPeakMeasureBeatDetectorObject::MeasurePQandST(ThxDetChannelData& C, const Signals& sg) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t R = bp.rR_TimeCount, Qn = bp.rQn_TimeCount;
    int32_t n = s;
    int32_t qrs = R - Qn;
    if (Qn == bp.rQ_TimeCount) {
        n = 4 * s;
        qrs += s;
    }
    if (qrs <= 0 || qrs >= fBeatRec.rqnRMax) return;
    int64_t sumV = 0, sumI = 0;
    for (int32_t i = 0; i < n; ++i) {
        sumV += sg.v(Qn - i);
        sumI += sg.I(Qn - i);
    }
    bp.rVpq = static_cast<int32_t>(sumV / n);
    bp.rIpq = static_cast<int32_t>(sumI / n);

    const int32_t c = bp.rBeatTimeCount + bp.rBeatRightOffset;
    int32_t& S = bp.rS_TimeCount;
    int32_t& J = bp.rJ_TimeCount;
    if (R < S) {
        const int32_t count = std::max(1, c - S) + 1;
        int32_t low = S;
        for (int32_t x = S + 1; x < S + count; ++x)
            if (sg.vb(x) < sg.vb(low)) low = x;
        if (low >= J) {
            S = R;
            J = c;
            fRules.End = "ST: lowest after J";
        }
    }
    if (R < S && J < c && sg.v(J) < bp.rVpq) {
        const int32_t count = std::max(1, c - S - s) + 1;
        int32_t last = S + s;
        for (int32_t i = 0, x = S + s; i < count && sg.vb(x) <= bp.rVpq; ++i, ++x) last = x;
        int32_t high = last;
        for (int32_t x = last - 1; x >= S; --x)
            if (sg.vb(x) >= sg.vb(high)) high = x;
        J = EndOfRiseOutOfS(sg, S, high);
        fRules.End = "ST: J below PQ level";
    }
    if (J - R >= 1 && J - R <= fBeatRec.rRjMax) {
        const int32_t A = J + fBeatRec.rOffset_A, B = J + fBeatRec.rOffset_B;
        bp.rAamp = sg.vb(A) - sg.I(A) - (bp.rVpq - bp.rIpq);
        bp.rBamp = sg.vb(B) - sg.I(B) - (bp.rVpq - bp.rIpq);
        bp.rIab = (sg.I(A) + sg.I(B)) / 2;
    }
}

// The highest point of the stretch below the PQ level ends the rise out of S
// only where the ST climbs away after it. Where the ST runs level just below
// the PQ level, or creeps up toward it, its highest point lies far along the
// ST, up to where the energy of the complex has died away; the rise out of S
// ended where it flattened: the flattening search from the rise's steepest
// step, with the stricter factor (0.15) so that a slurred end of the rise
// stays in the QRS.
int32_t ThxPeakMeasureBeatDetectorObject::EndOfRiseOutOfS(const Signals& sg, int32_t aS, int32_t aHigh) const {
    int32_t steepest = aS, best = 0;
    for (int32_t x = aS; x < aHigh; ++x)
        if (sg.vb(x + 1) - sg.vb(x) > best) {
            best = sg.vb(x + 1) - sg.vb(x);
            steepest = x;
        }
    int32_t end;
    if (best <= 0 || !Flatten(sg, steepest - 1, aHigh, 0.15, end) || end <= aS || end >= aHigh) return aHigh;
    // Past the flattening the ST carries no further deflection (1/8 mV, the
    // least a deflection of the complex counts for): a notched wide complex
    // goes on after its first return and keeps its J.
    int32_t lo = sg.vb(end), hi = lo;
    for (int32_t x = end + 1; x <= aHigh; ++x) {
        lo = std::min(lo, sg.vb(x));
        hi = std::max(hi, sg.vb(x));
    }
    if (int64_t{hi - lo} * 8 >= f1mv_Value) return aHigh;
    return end;
}

void ThxPeakMeasureBeatDetectorObject::KeepFinishedMarks(int32_t aChannelNo) {
    if (fFinished.size() < static_cast<std::size_t>(ChannelCount())) fFinished.resize(ChannelCount());
    auto& slots = fFinished[aChannelNo - 1];
    fMarks.Seq = ++fMarksSeq;
    // A beat measured again (another lead choice) replaces its own marks,
    // otherwise the older of the two; never those of the beat still waiting
    // to be stored, which a candidate measured and then refused would take.
    const int32_t waiting = Channel(aChannelNo).rBeatParamsSave.rR_TimeCount;
    auto holdsWaiting = [&](const FinishedMarks& m) { return m.Seq != 0 && m.R == waiting; };
    FinishedMarks* slot = slots[0].R == fMarks.R   ? &slots[0]
                          : slots[1].R == fMarks.R ? &slots[1]
                          : holdsWaiting(slots[0]) ? &slots[1]
                          : holdsWaiting(slots[1]) ? &slots[0]
                          : slots[0].Seq <= slots[1].Seq ? &slots[0] : &slots[1];
    *slot = fMarks;
}

void ThxPeakMeasureBeatDetectorObject::ApplyFinishedMarks(int32_t aChannelNo) {
    if (fFinished.size() < static_cast<std::size_t>(aChannelNo)) return;
    ThxDetBeatParamRec& p0 = Channel(aChannelNo).rBeatParamsSave;
    for (FinishedMarks& m : fFinished[aChannelNo - 1]) {
        if (m.Seq == 0 || m.R != p0.rR_TimeCount) continue;
        if (m.HasQn) SetPoint(p0.rQn_TimeCount, p0.rQn_Entry, m.Qn);
        SetPoint(p0.rT_TimeCount, p0.rT_Entry, m.T);
        SetPoint(p0.rT2_TimeCount, p0.rT2_Entry, m.T2);
        p0.rT_Amp = m.TAmp;
        if (fApplied.size() < fFinished.size()) fApplied.resize(fFinished.size());
        fApplied[aChannelNo - 1] = m;
        m = {};
        return;
    }
}

const ThxPeakMeasureBeatDetectorObject::FinishedMarks* ThxPeakMeasureBeatDetectorObject::KeptMarks(int32_t aChannelNo) const {
    const int32_t r = Channel(aChannelNo).rBeatParamsSave.rR_TimeCount;
    if (fFinished.size() >= static_cast<std::size_t>(aChannelNo))
        for (const FinishedMarks& m : fFinished[aChannelNo - 1])
            if (m.Seq != 0 && m.R == r) return &m;
    return nullptr;
}

bool ThxPeakMeasureBeatDetectorObject::StoredWithTheBeat(int32_t aChannelNo, int32_t aLeadNo) const {
    // The storing step's test: the channel's R within the shift the lead allows.
    const ThxDetBeatParamRec& p = Channel(aChannelNo).rBeatParamsSave;
    const int32_t dRMax = fBeatRecSave.rCurrentBeatCode == 3 ? 2 * fBeatRecSave.rdRMax : fBeatRecSave.rdRMax;
    return aChannelNo != aLeadNo && p.rEnabled &&
           std::abs(p.rR_TimeCount - Channel(aLeadNo).rBeatParamsSave.rR_TimeCount) <= dRMax;
}

int32_t ThxPeakMeasureBeatDetectorObject::StoredOnset(int32_t aChannelNo) const {
    const FinishedMarks* m = KeptMarks(aChannelNo);
    return m && m->HasQn ? m->Qn : Channel(aChannelNo).rBeatParamsSave.rQn_TimeCount;
}

void ThxPeakMeasureBeatDetectorObject::TakeEarliestOnset(int32_t aLeadNo) {
    // The QRS starts where the first lead leaves the baseline; one lead may
    // still be flat while another has begun (a septal q seen in one lead
    // only, a vector at right angles to the lead at first), which puts the
    // lead's own onset late. The beat's onset, the lead's stored one, is
    // the earliest of the channels whose marks are stored with the beat
    // (their R within the shift the lead allows). A channel's onset counts
    // within two small steps before the lead's, as a channel's own onset
    // does before its Q: earlier, it is the noise or wander of that channel.
    // A channel that sees the complex small may show a hump on the level
    // before it (the tail of P, the smear of a small r before a deep S): its
    // R is the hump's top and its onset the hump's foot. When that top is
    // reached before a channel seeing the complex at least twice as large
    // has even left its level, the hump is over before the complex begins
    // and its foot is not the beat's onset, the lead's own included.
    ThxDetBeatParamRec& lead = Channel(aLeadNo).rBeatParamsSave;
    const uint8_t code = fBeatRecSave.rCurrentBeatCode;
    if (code == 0 || code == 4 || lead.rQn_TimeCount >= lead.rR_TimeCount) return;
    const int32_t earliest = lead.rQn_TimeCount - 2 * fBeatRec.rSmallStep;
    // The swings are read only for the channels the timing puts in question.
    struct Seen { int32_t Channel, Onset, R; double Span; };
    std::array<Seen, 16> seen{}; // a recording holds at most 12 channels
    std::size_t count = 0;
    auto add = [&](int32_t aChannelNo, int32_t aOnset) {
        if (count < seen.size()) seen[count++] = {aChannelNo, aOnset, Channel(aChannelNo).rBeatParamsSave.rR_TimeCount, -1.0};
    };
    auto span = [&](Seen& aSeen) {
        if (aSeen.Span < 0) aSeen.Span = ComplexSpan_mV(aSeen.Channel, aSeen.Onset);
        return aSeen.Span;
    };
    add(aLeadNo, lead.rQn_TimeCount);
    for (int32_t c = 1; c <= ChannelCount(); ++c) {
        if (!StoredWithTheBeat(c, aLeadNo)) continue;
        const int32_t o = StoredOnset(c);
        if (o < Channel(c).rBeatParamsSave.rR_TimeCount && o >= earliest) add(c, o);
    }
    auto humpBefore = [&](Seen& aSeen) {
        if (2 * (aSeen.R - aSeen.Onset) < fBeatRec.rSmallStep) return false; // R at the foot: the complex itself
        for (std::size_t i = 0; i < count; ++i)
            if (Seen& other = seen[i]; &other != &aSeen && other.Onset >= aSeen.R && span(other) >= 2 * span(aSeen)) return true;
        return false;
    };
    int32_t onset = INT32_MAX;
    for (std::size_t i = 0; i < count; ++i)
        if (!humpBefore(seen[i])) onset = std::min(onset, seen[i].Onset);
    // The lead's onset stays before its R (the stored beat holds R - onset).
    onset = onset == INT32_MAX ? lead.rQn_TimeCount : std::min(onset, lead.rR_TimeCount - 1);
    if (onset != lead.rQn_TimeCount) SetPoint(lead.rQn_TimeCount, lead.rQn_Entry, onset);
}

double ThxPeakMeasureBeatDetectorObject::ComplexSpan_mV(int32_t aChannelNo, int32_t aOnset) {
    // The swing of the channel's complex, from its onset to J (or R), in
    // millivolts: channels may differ in gain. Read from the voltage ring
    // (the smoothed ring may have been written over by the next beat).
    ThxDetChannelData& ch = Channel(aChannelNo);
    const ThxDetBeatParamRec& p = ch.rBeatParamsSave;
    const Signals sg(*this, ch, p.rR_TimeCount);
    const int32_t last = std::max(p.rJ_TimeCount, p.rR_TimeCount);
    int32_t lo = sg.v(aOnset), hi = lo;
    for (int32_t t = aOnset + 1; t <= last; ++t) {
        lo = std::min(lo, sg.v(t));
        hi = std::max(hi, sg.v(t));
    }
    return std::abs(static_cast<double>(fECG.ConvertCodeTo_mV(aChannelNo, hi - lo)));
}

ThxPeakMeasureBeatDetectorObject::FinishedMarks ThxPeakMeasureBeatDetectorObject::StoredT(int32_t aChannelNo) const {
    if (const FinishedMarks* kept = KeptMarks(aChannelNo)) return *kept;
    const ThxDetBeatParamRec& p0 = Channel(aChannelNo).rBeatParamsSave;
    FinishedMarks m;
    m.R = p0.rR_TimeCount;
    m.T = p0.rT_TimeCount;
    m.T2 = p0.rT2_TimeCount;
    m.TAmp = p0.rT_Amp;
    if (fApplied.size() >= static_cast<std::size_t>(aChannelNo)) {
        const FinishedMarks& a = fApplied[aChannelNo - 1];
        if (a.Seq != 0 && a.R == m.R && a.T == m.T && a.T2 == m.T2) {
            m.TFirstLobe = a.TFirstLobe;
            m.TRisesIntoLobe = a.TRisesIntoLobe;
            m.TEndsOnAShoulder = a.TEndsOnAShoulder;
        }
    }
    return m;
}

void ThxPeakMeasureBeatDetectorObject::TakeClearestT(int32_t aLeadNo) {
    // The lead channel is the one whose QRS is clearest, not always the one
    // whose T is: a T nearly at right angles to that lead is low or flat,
    // and its end is then read on a step, a U wave or a late hump. The T
    // peak and end the beat's QT is read from are those of the channel,
    // among those stored with the beat, whose T is tallest; the lead keeps
    // its own T amplitude (a voltage of that lead) and every other channel
    // its own marks. A channel whose T is the inverted first lobe of a
    // biphasic wave is passed over: that lobe is often the tallest, but it
    // ends where the wave's upright lobe begins.
    ThxDetBeatParamRec& lead = Channel(aLeadNo).rBeatParamsSave;
    const uint8_t code = fBeatRecSave.rCurrentBeatCode;
    if (code == 0 || code == 4) return;
    // Channels may differ in gain: heights are compared in millivolts.
    auto height = [&](int32_t aChannelNo, const FinishedMarks& m) {
        if (m.T <= m.R || m.T2 <= m.T || m.TAmp == 0) return 0.0;
        return std::abs(static_cast<double>(fECG.ConvertCodeTo_mV(aChannelNo, m.TAmp)));
    };
    // Another channel's T must end before the next beat's QRS (the beat
    // measured last, which makes this one stored): where the rhythm is too
    // fast for a T window, a channel's own may have run into it.
    const int32_t next = Channel(aLeadNo).rBeatParams.rQn_TimeCount;
    const int32_t limit = next > lead.rR_TimeCount ? next : INT32_MAX;
    const FinishedMarks own = StoredT(aLeadNo);
    double best = 0.0;
    int32_t bestT = own.T, bestT2 = own.T2;
    bool bestOnShoulder = false;
    auto choose = [&](bool aPassRising) {
        best = height(aLeadNo, own);
        bestT = own.T;
        bestT2 = own.T2;
        bestOnShoulder = own.TEndsOnAShoulder;
        for (int32_t c = 1; c <= ChannelCount(); ++c) {
            if (!StoredWithTheBeat(c, aLeadNo)) continue;
            const FinishedMarks m = StoredT(c);
            if (m.T2 >= limit || m.TFirstLobe || (aPassRising && m.TRisesIntoLobe)) continue;
            const double h = height(c, m);
            if (h > best) {
                best = h;
                bestT = m.T;
                bestT2 = m.T2;
                bestOnShoulder = m.TEndsOnAShoulder;
            }
        }
    };
    // A negative T that rises on through the level into an upright hump is
    // biphasic too, even where the hump does not come back to that level
    // (the baseline drifts, or the hump runs on): it ends where it crosses
    // the level, early against the wave's last lobe. It is passed over like
    // a first lobe, but kept where no other channel has a T at all.
    choose(true);
    if (best == 0.0) choose(false);
    if (bestOnShoulder) TakeTGoingOnPastAShoulder(aLeadNo, limit, bestT, bestT2);
    if (bestT == own.T && bestT2 == own.T2) return;
    SetPoint(lead.rT_TimeCount, lead.rT_Entry, bestT);
    SetPoint(lead.rT2_TimeCount, lead.rT2_Entry, bestT2);
}

void ThxPeakMeasureBeatDetectorObject::TakeTGoingOnPastAShoulder(int32_t aLeadNo, int32_t aLimit, int32_t& aT,
                                                                   int32_t& aT2) const {
    // The clearest T came calm on a shoulder, the wave still a third of its
    // height up: in that lead the last of the wave is slow or low, and a
    // channel whose wave goes on past the shoulder to an end of its own
    // shows where it ends. The tallest such T is taken; a channel whose T
    // ended before the shoulder says nothing of where the wave ends.
    double best = 0.0;
    for (int32_t c = 1; c <= ChannelCount(); ++c) {
        if (!StoredWithTheBeat(c, aLeadNo)) continue;
        const FinishedMarks m = StoredT(c);
        if (m.T <= m.R || m.T2 <= aT2 || m.T2 >= aLimit || m.TAmp == 0) continue;
        if (m.TFirstLobe || m.TRisesIntoLobe || m.TEndsOnAShoulder) continue;
        const double h = std::abs(static_cast<double>(fECG.ConvertCodeTo_mV(c, m.TAmp)));
        if (h > best) {
            best = h;
            aT = m.T;
            aT2 = m.T2;
        }
    }
}

bool ThxPeakMeasureBeatDetectorObject::PCountsForTheBeat(int32_t aChannelNo, int32_t aLeadNo,
                                                          int32_t aPreviousTEnd) const {
    // The channel's own P wave, its peak within the beat's P-R limits and
    // before the beat's QRS onset, its onset after the T end stored with
    // the previous beat.
    if (!StoredWithTheBeat(aChannelNo, aLeadNo)) return false;
    const ThxDetBeatParamRec& lead = Channel(aLeadNo).rBeatParamsSave;
    const ThxDetBeatParamRec& p = Channel(aChannelNo).rBeatParamsSave;
    if (p.rP_TimeCount < 1 || p.rP_TimeCount >= lead.rQn_TimeCount) return false;
    const int32_t pr = lead.rR_TimeCount - p.rP_TimeCount, o = p.rP_TimeCount - p.rP1;
    if (pr < fBeatRec.rPredPR / 2 || pr > fBeatRec.rPredPR * 3 / 2) return false;
    return o > aPreviousTEnd && o < lead.rQn_TimeCount;
}

int32_t ThxPeakMeasureBeatDetectorObject::LatestPOnsetOfTheChannels(int32_t aLeadNo, int32_t aPreviousTEnd) const {
    int32_t latest = 0, onset = 0;
    for (int32_t c = 1; c <= ChannelCount(); ++c) {
        if (!PCountsForTheBeat(c, aLeadNo, aPreviousTEnd)) continue;
        const ThxDetBeatParamRec& p = Channel(c).rBeatParamsSave;
        if (latest == 0 || p.rP_TimeCount - p.rP1 > onset) latest = c, onset = p.rP_TimeCount - p.rP1;
    }
    return latest;
}

void ThxPeakMeasureBeatDetectorObject::TakeEarliestPOnset(int32_t aLeadNo) {
    // The P wave starts where the first lead leaves the baseline, as the
    // QRS does: where the atrial vector points across the lead at first,
    // the lead's P rises late and its onset lies inside the wave. The
    // beat's P onset is the earliest of the lead's and those of the
    // channels stored with the beat that found a P wave of their own for
    // it (PCountsForTheBeat). A channel's onset counts within four small
    // steps before the lead's (the QRS onset's allowance twice over, for
    // the slower wave): earlier, it is another wave or a wander taken for
    // the P wave's foot. The lead keeps its own P peak and height; only
    // its rise (P1) reaches back.
    ThxDetBeatParamRec& lead = Channel(aLeadNo).rBeatParamsSave;
    const int32_t previousTEnd = fLastStoredTEnd;
    fLastStoredTEnd = lead.rT2_TimeCount > lead.rR_TimeCount ? lead.rT2_TimeCount : 0;
    const uint8_t code = fBeatRecSave.rCurrentBeatCode;
    if (code == 0 || code == 4) return;
    if (lead.rP_TimeCount < 1) {
        // Where the atrial vector lies across the lead all along, the lead
        // shows no P wave while others show it clearly. The channel whose
        // P wave starts latest stands in for the lead (its peak, rise and
        // fall; the lead's own P height stays nought, as it has none): its
        // onset walk ran least over what came before the wave (a wander, a
        // T tail), and the others' onsets count within the same bound
        // before it as before the lead's.
        const int32_t c = LatestPOnsetOfTheChannels(aLeadNo, previousTEnd);
        if (c == 0) return;
        const ThxDetBeatParamRec& p = Channel(c).rBeatParamsSave;
        lead.rP_TimeCount = p.rP_TimeCount;
        lead.rP_Entry = p.rP_Entry;
        lead.rP1 = p.rP1;
        lead.rP2 = p.rP2;
    }
    const int32_t leadOnset = lead.rP_TimeCount - lead.rP1;
    // The beat's record holds the rise in 8 bits.
    const int32_t earliest = std::max(leadOnset - 4 * fBeatRec.rSmallStep, lead.rP_TimeCount - 255);
    int32_t onset = leadOnset;
    for (int32_t c = 1; c <= ChannelCount(); ++c) {
        if (!PCountsForTheBeat(c, aLeadNo, previousTEnd)) continue;
        const ThxDetBeatParamRec& p = Channel(c).rBeatParamsSave;
        const int32_t o = p.rP_TimeCount - p.rP1;
        if (o < earliest) continue;
        onset = std::min(onset, o);
    }
    lead.rP1 = lead.rP_TimeCount - onset;
}

void ThxPeakMeasureBeatDetectorObject::FollowDriftToNextBeat() {
    // While a beat is measured the baseline under its T is the level before
    // its QRS; where the baseline drifts, a T measured against that level
    // ends early or late by the drift since the QRS (an upright T falling
    // through a baseline that sinks under it ends before it has come down).
    // When the beat is stored the next beat has been measured: the baseline
    // is then the line from this beat's pre-QRS level to the next beat's,
    // and a T end placed by the walk from its peak is walked again against
    // it. The walk reads the smoothed voltage again from the voltage ring:
    // the ring of smoothed values has since been written over. Marks the
    // walk did not place (a fixed width, the last lobe of a biphasic wave)
    // stay as they are. A negative T is tested again against that line for
    // a rise on through the baseline into an upright hump: a baseline
    // sinking under the wave hid the hump below the level before the QRS,
    // and the inverted lobe was then taken for the beat's clearest T.
    const int32_t lead = fBeatRecSave.rLeadChannelID;
    if (lead < 1 || lead > ChannelCount() || fFinished.size() < static_cast<std::size_t>(ChannelCount())) return;
    const int32_t half = MeasFreq() / 24;
    const int32_t divisor = std::max(1, (5 * (2 * half + 1)) / 8);
    for (int32_t c = 1; c <= ChannelCount(); ++c) {
        ThxDetChannelData& ch = Channel(c);
        const ThxDetBeatParamRec& p0 = ch.rBeatParamsSave;
        const ThxDetBeatParamRec& nb = ch.rBeatParams;
        for (FinishedMarks& m : fFinished[c - 1]) {
            if (m.Seq == 0 || m.R != p0.rR_TimeCount || !m.TWalk.Measured || m.DriftFollowed || m.T2 <= m.R) continue;
            m.DriftFollowed = true;
            const FinishedMarks::TEndWalkFrom& w = m.TWalk;
            const int32_t nextAt = nb.rQn_TimeCount - half;
            // The next beat's own onset, measured, and past this T's reach.
            if (!nb.rEnabled || nb.rR_TimeCount <= p0.rR_TimeCount || nextAt <= w.LastEnd) continue;
            if (nextAt - w.LevelAt + 2 * half + 2 >= BufferLengthTimeCount()) continue;
            Signals sg(*this, ch, p0.rR_TimeCount);
            auto smoothed = [&](int32_t x) {
                int32_t sum = 0;
                for (int32_t i = x - half; i <= x + half; ++i) sum += sg.v(i);
                return sum / divisor;
            };
            // The walk reads its steps from a little behind where it stands.
            const int32_t from = w.A - 1 - fBeatRec.rSmallStep;
            // A wave found where the rhythm expects it may have its highest
            // point past the stretch its walk may read (the window the rhythm
            // gives is not cut at that stretch): nothing to walk again.
            if (from > w.LastEnd) continue;
            std::vector<int32_t> i2(static_cast<std::size_t>(w.LastEnd + 2 - from));
            // A running sum: the same truncated quotients as the T search's.
            int32_t sum = 0;
            for (int32_t i = from - half; i <= from + half; ++i) sum += sg.v(i);
            for (int32_t x = from; x <= w.LastEnd + 1; ++x) {
                i2[x - from] = sum / divisor;
                sum += sg.v(x + half + 1) - sg.v(x - half);
            }
            auto I2 = [&](int32_t x) { return i2[std::clamp(x, from, w.LastEnd + 1) - from]; };
            const int32_t level0 = smoothed(w.LevelAt), level1 = smoothed(nextAt);
            // The line's rise at x, rounded half to even on the exact quotient
            // (a floating slope put some ties on either side).
            const int64_t rise = level1 - level0, run = nextAt - w.LevelAt;
            auto level = [&](int32_t x) {
                const int64_t num = rise * (x - w.LevelAt);
                int64_t q = num / run, r = num % run;
                if (r < 0) { --q; r += run; }
                if (2 * r > run || (2 * r == run && (q & 1) != 0)) ++q;
                return level0 + static_cast<int32_t>(q);
            };
            if (!w.Positive && !m.TFirstLobe && !m.TRisesIntoLobe) {
                const int32_t last = std::min(w.LastEnd, nextAt);
                const int32_t trough = w.A;
                if (trough < last && I2(trough) < level(trough)) {
                    int32_t x = trough;
                    const int32_t crossBy = std::min(trough + w.MaxTT2 + fBeatRec.rSmallStep, last);
                    while (x < crossBy && I2(x) <= level(x)) ++x;
                    if (I2(x) > level(x)) {
                        int32_t top = x;
                        while (top < last && I2(top + 1) >= I2(top)) ++top;
                        if (top < last && I2(top) - level(top) > 2) m.TRisesIntoLobe = true;
                    }
                }
            }
            if (!w.Valid) continue;
            const TEndWalkInput in{w.Positive, w.A, w.T, m.R, w.Limit, w.MaxTT2, fBeatRec.rSmallStep, w.LastEnd};
            int32_t reach = 0;
            const int32_t T2 = WalkToTEnd(in, I2, level, reach);
            // The walk's end holds only where the measurement's own would:
            // no shorter than the shortest T, no longer than its fall allows.
            if (T2 == 0 || T2 - w.T < fBeatRec.rMinTT2 || T2 - w.T > std::max(w.MaxTT2, reach)) continue;
            m.T2 = T2;
            const int32_t sign = w.Positive ? 1 : -1;
            m.TEndsOnAShoulder = EndsOnAShoulder(sign * (I2(w.A) - level(w.A)), sign * (I2(T2) - level(T2)));
        }
    }
}

void ThxPeakMeasureBeatDetectorObject::MeasureSavedBeatST(int32_t aChannelNo) {
    FollowDriftToNextBeat();
    MeasureSavedBeatSTWithLiteralMarks(aChannelNo);
    ApplyFinishedMarks(aChannelNo);
    if (aChannelNo == fBeatRecSave.rLeadChannelID) {
        TakeEarliestOnset(aChannelNo);
        TakeClearestT(aChannelNo);
        TakeEarliestPOnset(aChannelNo);
    }
}

void ThxPeakMeasureBeatDetectorObject::MeasureSavedBeatSTWithLiteralMarks(int32_t aChannelNo) {
    ThxDetChannelData& aChannel = Channel(aChannelNo);
    const uint8_t aNextCode = fBeatRec.rCurrentBeatCode;
    Signals sg(*this, aChannel, aChannel.rBeatParamsSave.rQn_TimeCount);
    ThxDetBeatParamRec& p0 = aChannel.rBeatParamsSave;
    const ThxDetBeatParamRec& nb = aChannel.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t w = std::max(2, nb.rQn_TimeCount - p0.rQn_TimeCount + 1);
    // Beats more than one ring apart cannot share a baseline.
    if (w + 4 * s >= BufferLengthTimeCount()) return;

    // Baseline: a one-RR running mean of the isoline, centred.
    const int32_t from = p0.rQn_TimeCount - s;
    const int32_t count = w + 4 * s;
    const int32_t half = w / 2;
    const float scale = 1.0f / static_cast<float>(w);
    int64_t sum = 0;
    const int32_t inEntry = sg.LinearEntry(from - half, w + count);
    const int32_t outEntry = sg.LinearEntry(from, count);
    if (inEntry >= 0 && outEntry >= 0) {
        // Neither span wraps in the ring: the same steps on plain pointers.
        const int16_t* iso = sg.IsolineRing() + inEntry;
        int16_t* out = sg.Isoline2Ring() + outEntry;
        for (int32_t i = 0; i < w; ++i) sum += iso[i];
        if (int64_t{w} * 32768 < (int64_t{1} << 31)) {
            // The sums fit 32 bits: a block of sums first, then their means
            // in a loop without a dependency from step to step, which the
            // compiler turns into vector code. A mean lies within the 16-bit
            // range, where the float rounding is exact.
            constexpr int32_t kBlock = 256;
            int32_t sums[kBlock];
            int32_t s32 = static_cast<int32_t>(sum);
            for (int32_t k0 = 0; k0 < count; k0 += kBlock) {
                const int32_t n = std::min(kBlock, count - k0);
                const int16_t* in = iso + k0;
                for (int32_t k = 0; k < n; ++k) {
                    sums[k] = s32;
                    s32 += in[k + w] - in[k];
                }
                int16_t* o = out + k0;
                for (int32_t k = 0; k < n; ++k)
                    o[k] = static_cast<int16_t>(detmath::RoundHalfEvenF(static_cast<float>(sums[k]) * scale));
            }
        } else {
            for (int32_t k = 0; k < count; ++k) {
                out[k] = static_cast<int16_t>(detmath::RoundHalfEven(static_cast<double>(static_cast<float>(sum) * scale)));
                sum += iso[k + w] - iso[k];
            }
        }
    } else {
        for (int32_t i = 0; i < w; ++i) sum += sg.I(from - half + i);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t x = from + k;
            sg.SetI2(x, detmath::RoundHalfEven(static_cast<double>(static_cast<float>(sum) * scale)));
            sum += sg.I(x - half + w) - sg.I(x - half);
        }
    }

    const int32_t p1 = from;
    const int32_t a = sg.I2(p1);
    p0.rIpq = a;
    int32_t p2 = nb.rQn_TimeCount - s;
    if (aNextCode == 3) p2 = nb.rQn_TimeCount - (nb.rR_TimeCount - p0.rR_TimeCount) / 2;
    const int32_t b = sg.I2(p2);
    const int32_t B = p0.rJ_TimeCount + fBeatRec.rOffset_B;
    int32_t e;
    if (p2 != p1)
        e = RoundX(a + static_cast<long double>(b - a) * (B - p1) / (p2 - p1));
    else
        e = RoundX(a + static_cast<long double>(b - a) * (B - p1));
    p0.rIab = e;
    const int32_t delta = p0.rVpq - a;
    p0.rAamp = sg.vb(p0.rJ_TimeCount + fBeatRec.rOffset_A) - e - delta;
    p0.rBamp = sg.vb(B) - e - delta;
}

// ---------------------------------------------------------------------------
// T wave

void ThxPeakMeasureBeatDetectorObject::SearchT(ThxDetChannelData& C, const Signals& sg) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t R = bp.rR_TimeCount, Qn = bp.rQn_TimeCount;
    const int32_t maxRT = std::max(std::min(fBeatRec.rMaxRT, RoundX(0.6L * fBeatRec.rSinRR)), fBeatRec.rProcRT2);
    const int32_t tt = std::min(fBeatRec.rMaxTT2, RoundX(0.2L * fBeatRec.rSinRR));
    fMeasureRec.rMaxRT = maxRT;
    fMeasureRec.rMaxRT2 = maxRT + tt;

    // Scaled running mean of the voltage over about 1/12 s for the T search.
    const int32_t f = MeasFreq();
    const int32_t half = f / 24;
    const int32_t h = 2 * half + 1;
    const int32_t divisor = std::max(1, (5 * h) / 8);
    const int32_t from = Qn - 4 * s;
    const int32_t count = std::min(R + fMeasureRec.rMaxRT2 + 4 * s - Qn, BufferLengthTimeCount() - h);
    // Past this the ring holds the values of an older stretch.
    fTSmoothedEnd = from + std::max(count, 0);
    if (count > 0) {
        int64_t sum = 0;
        const int32_t inEntry = sg.LinearEntry(from - half, h + count);
        const int32_t outEntry = sg.LinearEntry(from, count);
        // A sum of h samples of 16 bits stays within 32 bits at every rate;
        // the quotient then comes from a multiplication.
        const bool narrow = int64_t{h} * 32768 < (int64_t{1} << 31);
        if (inEntry >= 0 && outEntry >= 0 && narrow) {
            // Neither span wraps in the ring: the same steps on plain pointers.
            const int16_t* v = sg.VoltageRing() + inEntry;
            int16_t* out = sg.Isoline2Ring() + outEntry;
            int32_t s32 = 0;
            for (int32_t i = 0; i < h; ++i) s32 += v[i];
            if (int64_t{h} * 32768 < (int64_t{1} << 23)) {
                // Sums below 2^23 (below 3000 per second): a block of sums
                // first, then their quotients through floats in vector code.
                constexpr int32_t kBlock = 256;
                int32_t sums[kBlock];
                for (int32_t k0 = 0; k0 < count; k0 += kBlock) {
                    const int32_t n = std::min(kBlock, count - k0);
                    for (int32_t k = 0; k < n; ++k) {
                        sums[k] = s32;
                        s32 += v[k0 + k + h] - v[k0 + k];
                    }
                    for (int32_t k = 0; k < n; ++k) out[k0 + k] = static_cast<int16_t>(detmath::TruncDivSmall(sums[k], divisor));
                }
            } else {
                const detmath::TruncDivider div(divisor);
                for (int32_t k = 0; k < count; ++k) {
                    out[k] = static_cast<int16_t>(div(s32));
                    s32 += v[k + h] - v[k];
                }
            }
        } else {
            for (int32_t i = 0; i < h; ++i) sum += sg.v(from - half + i);
            // Reads v, writes I2: the two rings never alias.
            for (int32_t k = 0; k < count; ++k) {
                const int32_t x = from + k;
                sg.SetI2(x, static_cast<int32_t>(sum / divisor));
                sum += sg.v(x - half + h) - sg.v(x - half);
            }
        }
    }

    FindT(C, sg, maxRT, tt, false);
    KeepFoundT(bp);
    fTLastLobe = true;
    if (fTFirstLobe) StoreLastLobeT(C, sg, maxRT, tt);

    // The latest T peak follows the T ends found so far (rProcRT2, which
    // creeps on by 3 small steps a beat), so a search that once reaches
    // past the T wave takes the next beat's P wave for it from then on.
    // The stored T keeps the whole wave - its latest peak and the longest
    // peak-to-end - before the next P wave is due. The detector goes on
    // with the T it has always had (its T lock and rhythm depend on it).
    // The latest peak leaves room before the next P wave's peak for the
    // front of that P wave as the smoothed voltage the search reads shows
    // it (the P wave's rise as last measured in the channel, plus half the
    // smoothing span): the next P wave stays out of the peak search. The
    // end is searched up to the next P wave's peak. Without a measured P
    // wave the room is the longest peak-to-end, which at fast rates put
    // the limit on the T peak itself (140 per minute: T peak 47, limit
    // 45-48 samples), so that T waves were lost once P waves were found.
    const int32_t nextP = fBeatRec.rSinRR - fBeatRec.rPredPR;
    const int32_t rise = LastPRise(C.rChannelNo);
    const int32_t room = nextP - (rise > 0 ? std::min(tt, rise + half) : tt);
    if (room >= fBeatRec.rMinRT && room < maxRT) {
        const int32_t t = bp.rT_TimeCount, t2 = bp.rT2_TimeCount, amp = bp.rT_Amp;
        const ThxInfoMeasure_TRecord info = C.rInfo_T;
        const ThxMeasureDetectorRecordEx limits = fMeasureRec;
        const char* rule = fRules.TEnd;
        FindT(C, sg, room, tt, true, nextP);
        KeepFoundT(bp);
        if (fMarks.T2 != t2) fRules.TEnd = fMarks.T2 == R ? "none: before the next P" : "before the next P";
        else fRules.TEnd = rule;
        bp.rT_TimeCount = t;
        bp.rT2_TimeCount = t2;
        bp.rT_Amp = amp;
        C.rInfo_T = info;
        fMeasureRec = limits;
    }
    fTLastLobe = false;
    SetPoint(bp.rT_TimeCount, bp.rT_Entry, bp.rT_TimeCount);
    SetPoint(bp.rT2_TimeCount, bp.rT2_Entry, bp.rT2_TimeCount);
}

// The T just found, with what was learnt of its shape, as the beat keeps it.
void ThxPeakMeasureBeatDetectorObject::KeepFoundT(const ThxDetBeatParamRec& bp) {
    fMarks.T = bp.rT_TimeCount;
    fMarks.T2 = bp.rT2_TimeCount;
    fMarks.TAmp = bp.rT_Amp;
    fMarks.TFirstLobe = fTFirstLobe;
    fMarks.TRisesIntoLobe = fTRisesIntoLobe;
    fMarks.TEndsOnAShoulder = fTEndsOnAShoulder;
    fMarks.TWalk = fTWalk;
}

void ThxPeakMeasureBeatDetectorObject::StoreLastLobeT(ThxDetChannelData& C, const Signals& sg, int32_t aMaxRT,
                                                      int32_t aTT) {
    // The detector's T lock and rhythm go on with the T it found (a first
    // lobe, as they always had); the stored T of a biphasic wave is measured
    // on its last lobe.
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t t = bp.rT_TimeCount, t2 = bp.rT2_TimeCount, amp = bp.rT_Amp;
    const ThxInfoMeasure_TRecord info = C.rInfo_T;
    const ThxMeasureDetectorRecordEx limits = fMeasureRec;
    FindT(C, sg, aMaxRT, aTT, false);
    KeepFoundT(bp);
    bp.rT_TimeCount = t;
    bp.rT2_TimeCount = t2;
    bp.rT_Amp = amp;
    C.rInfo_T = info;
    fMeasureRec = limits;
}

void ThxPeakMeasureBeatDetectorObject::FindT(ThxDetChannelData& C, const Signals& sg, int32_t aMaxRT, int32_t aTT,
                                              bool aPeakWithinLimit, int32_t aMaxRT2) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t R = bp.rR_TimeCount;
    const int32_t tt = aTT;
    fMeasureRec.rMaxRT = aMaxRT;
    fMeasureRec.rMaxRT2 = aMaxRT2 > 0 ? aMaxRT2 : aMaxRT + aTT;
    bp.rT_TimeCount = bp.rT2_TimeCount = R;
    bp.rT_Amp = 0;
    C.rInfo_T.rMode = cvModeNone;
    int32_t t2First = 0;
    bool found = false;
    fTFallReach = 0;
    fTWalk = {};
    fTFirstLobe = false;
    fTRisesIntoLobe = false;
    fTEndsOnAShoulder = false;
    fRules.TEnd = "none";
    if (fBeatRec.rSumRhytmRTCount >= 13) found = TByRhythm(C, sg, t2First);
    // The rhythm's expected peak comes from the T waves found before.
    if (found && aPeakWithinLimit && bp.rT_TimeCount - R > aMaxRT) {
        found = false;
        bp.rT_TimeCount = bp.rT2_TimeCount = R;
        bp.rT_Amp = 0;
    }
    if (found) fRules.TEnd = fRules.TEnd == kEndCalm ? "rhythm: calm" : "rhythm: width";
    if (!found) {
        found = TByDerivative(C, sg, t2First);
        if (found) fRules.TEnd = fRules.TEnd == kEndCalm ? "derivative: calm" : "derivative: width";
    }
    const int32_t rt = bp.rT_TimeCount - R;
    if (found && rt >= fBeatRec.rMinRT && rt <= fBeatRec.rMaxRT2 - fBeatRec.rMinTT2) {
        if (bp.rT2_TimeCount - bp.rT_TimeCount < fBeatRec.rMinTT2) {
            bp.rT2_TimeCount = bp.rT_TimeCount + fBeatRec.rMinTT2;
            fRules.TEnd = "shortest T";
            fTWalk.Valid = false;
            fTEndsOnAShoulder = false;
        }
        // A T whose own fall is long may end that far from its peak.
        if (t2First > std::max(tt, fTFallReach)) {
            bp.rT2_TimeCount = bp.rT_TimeCount + std::max(fBeatRec.rMaxTT2, fTFallReach);
            fRules.TEnd = "longest T";
            fTWalk.Valid = false;
            fTEndsOnAShoulder = false;
        }
    } else {
        bp.rT_TimeCount = bp.rT2_TimeCount = R;
        bp.rT_Amp = 0;
        fTFirstLobe = false;
        fTRisesIntoLobe = false;
        fTEndsOnAShoulder = false;
        fTWalk.Valid = false;
        if (found) C.rInfo_T.rMode = cvModeNone;
        fRules.TEnd = found ? "none: peak out of range" : "none";
    }
}

bool ThxPeakMeasureBeatDetectorObject::TByRhythm(ThxDetChannelData& C, const Signals& sg, int32_t& aT2First) {
    const ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t R = bp.rR_TimeCount;
    const int32_t rt = fBeatRec.rRhytmRT;
    const int32_t x = R + rt;
    const int32_t base = sg.I2(bp.rJ_TimeCount);
    const int32_t c = sg.I2(x) - base;
    if (c >= -2 && c <= 2) return false;
    const bool positive = c > 2;
    auto inside = [&](int32_t p) { return positive ? sg.I2(p) - base > 2 : sg.I2(p) - base < -2; };
    int32_t i = 0;
    while (i < fBeatRec.rMaxTT2 && inside(x + i + 1)) ++i;
    int32_t k = 0;
    if (i < fBeatRec.rMaxTT2)
        while (k < fBeatRec.rMaxTT2 && inside(x - k - 1)) ++k;
    if (i + k < fBeatRec.rMinTT2) return false;
    return SearchTBetween(C, sg, positive, rt - std::min(i, k), rt + i, aT2First);
}

bool ThxPeakMeasureBeatDetectorObject::TByDerivative(ThxDetChannelData& C, const Signals& sg, int32_t& aT2First) {
    const ThxDetBeatParamRec& bp = C.rBeatParams;
    ThxInfoMeasure_TRecord& info = C.rInfo_T;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t R = bp.rR_TimeCount;
    const int32_t first = std::max(fBeatRec.rMinRT, bp.rJ_TimeCount - R + 2 * s);
    const int32_t last = fMeasureRec.rMaxRT;
    if (first > last) return false;
    const int32_t ref = sg.I2(bp.rJ_TimeCount + fBeatRec.rOffset_A);

    info.rMaxValueT = info.rMinValueT = sg.I2(R + first) - ref;
    info.rMaxValuePos = info.rMinValuePos = first;
    info.rMaxDifT = info.rMinDifT = sg.d(R + first);
    info.rMaxDifPosT = info.rMinDifPosT = first;
    info.rMaxMarkaT = sg.e(R + first);
    info.rMaxMarkaPosT = first;
    for (int32_t o = first + 1; o <= last; ++o) {
        const int32_t iv = sg.I2(R + o) - ref, dv = sg.d(R + o), ev = sg.e(R + o);
        if (iv > info.rMaxValueT) { info.rMaxValueT = iv; info.rMaxValuePos = o; }
        if (iv <= info.rMinValueT) { info.rMinValueT = iv; info.rMinValuePos = o; }
        if (dv >= info.rMaxDifT) { info.rMaxDifT = dv; info.rMaxDifPosT = o; }
        if (dv <= info.rMinDifT) { info.rMinDifT = dv; info.rMinDifPosT = o; }
        if (ev >= info.rMaxMarkaT) { info.rMaxMarkaT = ev; info.rMaxMarkaPosT = o; }
    }

    // Zero crossing of the derivative between its two extremes.
    const int32_t a = std::min(info.rMaxDifPosT, info.rMinDifPosT);
    const int32_t b = std::max(info.rMaxDifPosT, info.rMinDifPosT);
    int32_t sign = 0;
    info.rZeroDifPosT = 0;
    for (int32_t o = a; o <= b; ++o) {
        const int32_t dv = sg.d(R + o);
        const int32_t sg1 = dv > 0 ? 1 : (dv < 0 ? -1 : sign);
        if (sign != 0 && sg1 != sign) { info.rZeroDifPosT = o; break; }
        sign = sg1;
    }
    if (info.rZeroDifPosT == 0) return false; // no crossing: no T wave

    // End of the energy hump: where it has fallen to 3/8 of its largest value.
    info.rMarkaPos2T = 0;
    for (int32_t o = info.rMaxMarkaPosT; o <= fMeasureRec.rMaxRT2 + 3 * s; ++o)
        if (sg.e(R + o) * 8 <= info.rMaxMarkaT * 3) { info.rMarkaPos2T = o; break; }
    if (info.rMarkaPos2T == 0) return false;
    for (int32_t o = info.rMaxMarkaPosT; o <= info.rMarkaPos2T; ++o)
        if (sg.e(R + o) >= info.rMaxMarkaT) { info.rMaxMarkaT = sg.e(R + o); info.rMaxMarkaPosT = o; }
    // The candidate layer folds a saturated QRS strength (above 160) down to
    // (280 - strength) div 8; compared with that, every T wave of a strong
    // complex would count as "as strong as the QRS". The energy at the beat's
    // place is the strength before the fold.
    int32_t qrsStrength = bp.rQualityParam;
    if (sg.e(bp.rBeatTimeCount) > 160) qrsStrength = sg.e(bp.rBeatTimeCount);
    if (info.rMaxMarkaT > RoundX(0.75L * qrsStrength)) {
        // As strong as the QRS itself: not a T wave.
        info.rMaxMarkaT = -info.rMaxMarkaT;
        info.rMaxMarkaPosT = 0;
        info.rMarkaPos2T = 0;
        return false;
    }
    const int32_t g = std::min(std::abs(info.rMaxValuePos - info.rZeroDifPosT), std::abs(info.rMinValuePos - info.rZeroDifPosT)) + 1;
    if (g > 3 * s || info.rMaxDifPosT <= 0 || info.rMinDifPosT <= 0) return false;
    const bool positive = std::abs(info.rMaxValuePos - info.rZeroDifPosT) <= std::abs(info.rMinValuePos - info.rZeroDifPosT);
    if (!SearchTBetween(C, sg, positive, a, b, aT2First)) return false;
    info.rMode = cvModeDifPos;
    return true;
}

bool ThxPeakMeasureBeatDetectorObject::EndsInAnUprightLobe(const ThxDetChannelData& C, const Signals& sg,
                                                          int32_t aTrough, UprightLobe& aLobe, bool* aRises) const {
    // A negative T that rises back through the level before the QRS into an
    // upright lobe, which falls back to that level, is biphasic. A rise that
    // stays up (a shifted baseline, the next P wave) is no lobe. Each part
    // is looked for within the longest peak-to-end, and no further than the
    // smoothed voltage was computed: past it the ring holds an older
    // stretch, whose values were read as the lobe's return.
    const ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t base = sg.I2(bp.rQn_TimeCount - MeasFreq() / 24);
    const int32_t longest = fBeatRec.rMaxTT2;
    const int32_t last = std::min(bp.rR_TimeCount + fMeasureRec.rMaxRT2 + 4 * fBeatRec.rSmallStep, fTSmoothedEnd - 1);
    if (aTrough >= last || sg.I2(aTrough) >= base) return false;
    int32_t x = aTrough;
    const int32_t crossBy = std::min(aTrough + longest + fBeatRec.rSmallStep, last);
    while (x < crossBy && sg.I2(x) <= base) ++x;
    if (sg.I2(x) <= base) return false;
    // The lobe's top: the first highest point past the crossing.
    int32_t top = x;
    while (top < last && sg.I2(top + 1) >= sg.I2(top)) ++top;
    if (top >= last || sg.I2(top) - base <= 2) return false;
    if (aRises) *aRises = true;
    const int32_t backBy = std::min(top + longest, last - 1);
    for (int32_t y = top + 1; y <= backBy; ++y)
        if (sg.I2(y) <= base) {
            aLobe = {x, top, y};
            return true;
        }
    return false;
}

bool ThxPeakMeasureBeatDetectorObject::MeasureLastLobe(ThxDetChannelData& C, const Signals& sg, const UprightLobe& aLobe,
                                                       int32_t& aT2First) {
    // A biphasic T ends with its last lobe, not where its first lobe comes
    // back: the upright lobe is measured as the T, its peak no later than a
    // T peak may lie, its end no later than where it is back at the level
    // before the QRS (past that the voltage belongs to the next P wave or
    // to wander, as for a T read as long). The wave is as tall as its
    // larger lobe: its amplitude stays that of the first if it is larger.
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t R = bp.rR_TimeCount;
    if (aLobe.Top - R > fMeasureRec.rMaxRT) return false;
    const int32_t firstAmp = bp.rT_Amp;
    if (!SearchTBetween(C, sg, true, aLobe.From - R, aLobe.End - R, aT2First)) return false;
    if (std::abs(firstAmp) > std::abs(bp.rT_Amp)) bp.rT_Amp = firstAmp;
    if (bp.rT2_TimeCount > aLobe.End) {
        bp.rT2_TimeCount = aLobe.End;
        aT2First = aLobe.End - bp.rT_TimeCount;
    }
    return true;
}

int32_t ThxPeakMeasureBeatDetectorObject::TFallReach(int32_t aPeak, int32_t aSteepest) const {
    // On a smooth wave the tangent at the steepest point of the fall meets
    // the baseline about as far past that point as the point lies past the
    // peak: the end is read at twice the peak-to-steepest distance. Within
    // the fixed longest T that changes nothing (0). The steepest point is
    // taken within the fixed longest, so the reach is at most twice it.
    const int32_t reach = std::min(2 * (aSteepest - aPeak), 2 * fBeatRec.rMaxTT2);
    return reach > fBeatRec.rMaxTT2 ? reach : 0;
}

bool ThxPeakMeasureBeatDetectorObject::SearchTBetween(ThxDetChannelData& C, const Signals& sg, bool aPositive,
                                                      int32_t a, int32_t b, int32_t& aT2First) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t R = bp.rR_TimeCount;
    if (b <= a) return false;
    auto better = [aPositive](int32_t x, int32_t best) { return aPositive ? x > best : x < best; };
    int32_t peak = a;
    for (int32_t o = a + 1, best = sg.vb(R + a); o <= b; ++o) {
        const int32_t v = sg.vb(R + o);
        if (better(v, best)) peak = o, best = v;
    }
    int32_t flat = 0;
    while (peak + flat + 1 <= b && sg.vb(R + peak + flat + 1) == sg.vb(R + peak)) ++flat;
    peak += flat / 2;
    if (peak <= a || peak >= b) return false;
    const int32_t T = R + peak;

    int32_t amp;
    if (aPositive) {
        amp = a;
        for (int32_t o = a + 1, highest = sg.I2(R + a); o <= b; ++o) {
            const int32_t v = sg.I2(R + o);
            if (v >= highest) amp = o, highest = v;
        }
    } else {
        amp = b;
        for (int32_t o = b - 1, low = sg.I2(R + b); o >= a; --o) {
            const int32_t v = sg.I2(R + o);
            if (v < low) amp = o, low = v;
        }
    }
    const int32_t A = R + amp;
    bp.rT_Amp = sg.vb(A) - sg.I(A);

    // End: past the first clear change, the point where the slope has stayed
    // below half of the descent's change for a small step. The change to
    // compare with is the steepest step of the descent so far: the first
    // step past a smooth peak is a unit or two, half of it is no change at
    // all, and a T wave's tail never stays that flat before the walk ends
    // (the end then came from the fixed width on four beats in five).
    //
    // A slow T falls for longer than the fixed longest peak-to-end: the walk
    // reaches as far as the wave's own fall says (TFallReach).
    // The level before the QRS (the mean ends at its onset): a T ends
    // where it returns to it, whatever the ST segment does.
    const int32_t levelAt = bp.rQn_TimeCount - MeasFreq() / 24;
    const int32_t base = sg.I2(levelAt);
    const TEndWalkInput walk{aPositive, A, T, R, fBeatRec.rMaxTT2 + s, fBeatRec.rMaxTT2, s,
                             R + fMeasureRec.rMaxRT2 + 4 * s};
    int32_t T2 = WalkToTEnd(walk, [&](int32_t x) { return sg.I2(x); }, [base](int32_t) { return base; }, fTFallReach);
    fTWalk = {T2 != 0, true, aPositive, A, T, walk.Limit, walk.MaxTT2, walk.LastEnd, levelAt};
    const int32_t sign = aPositive ? 1 : -1;
    fTEndsOnAShoulder = T2 != 0 && EndsOnAShoulder(sign * (sg.I2(A) - base), sign * (sg.I2(T2) - base));
    UprightLobe lobe;
    fTRisesIntoLobe = false;
    fTFirstLobe = !aPositive && EndsInAnUprightLobe(C, sg, A, lobe, &fTRisesIntoLobe);
    // Measured on its last lobe the wave is still biphasic: for the beat's
    // clearest T another channel's single-lobed T is preferred.
    if (fTFirstLobe && fTLastLobe && MeasureLastLobe(C, sg, lobe, aT2First)) {
        fTFirstLobe = true;
        fTWalk.Valid = false;
        return true;
    }
    fRules.TEnd = kEndCalm;
    // A tail that never calms is read no further than the fixed longest,
    // long wave or not: where it ends is not known.
    if (T2 == 0) {
        T2 = T + std::clamp(b - a, fBeatRec.rMinTT2, std::max(fBeatRec.rMinTT2, fBeatRec.rMaxTT2));
        fRules.TEnd = "width";
    }
    bp.rT_TimeCount = T;
    bp.rT2_TimeCount = T2;
    aT2First = T2 - T;
    return true;
}

// ---------------------------------------------------------------------------
// P wave

// A negative P wave is its downstroke and the trough that ends it. The
// lowest point of the window is not always that trough: the PR stretch can
// sag on, gently, on its way into the QRS, and its lowest point then lies
// just before the QRS, far from the P wave. The trough is taken where the
// last fall at least half as steep as the steepest one (over a small step)
// bottoms out; a fall that pauses on a shelf and drops again steeply keeps
// its lowest point.
int32_t ThxPeakMeasureBeatDetectorObject::TroughEndingTheFall(const Signals& sg, int32_t aSteepestFall, int32_t aLowest,
                                                             int32_t aStep) {
    if (aSteepestFall >= aLowest) return aLowest;
    auto fall = [&](int32_t x) { return sg.vb(x - aStep) - sg.vb(x); };
    int32_t steepest = 1;
    for (int32_t x = aSteepestFall; x <= aLowest; ++x) steepest = std::max(steepest, fall(x));
    int32_t last = aSteepestFall;
    for (int32_t x = aLowest; x > aSteepestFall; --x)
        if (2 * fall(x) >= steepest) {
            last = x;
            break;
        }
    const int32_t end = std::min(aLowest, last + aStep);
    int32_t low = aSteepestFall;
    for (int32_t x = aSteepestFall + 1; x <= end; ++x)
        if (sg.vb(x) < sg.vb(low)) low = x;
    return low;
}

int32_t ThxPeakMeasureBeatDetectorObject::PreviousTEnd(int32_t aChannelNo) {
    // The previous beat waits to be stored while this one is measured: its
    // T end is the one it keeps (ended before this beat's P wave is due),
    // not the detector's own, which may run on into that P wave. A beat
    // that keeps no T end had none before the next P wave was due (the
    // detector's, if any, lies past it), and the detector finds none at all
    // at fast rates: the T wave is then taken to end as far from its R as
    // the last one kept in the channel. Opened at the previous R, the window
    // took that beat's T wave for the P wave, and the P-R interval learnt
    // from it moved the limits of the T search and the P search onto it.
    const ThxDetBeatParamRec& prev = Channel(aChannelNo).rBeatParamsSave;
    if (fLastKeptRT2.size() < static_cast<std::size_t>(ChannelCount())) fLastKeptRT2.resize(ChannelCount());
    int32_t& last = fLastKeptRT2[aChannelNo - 1];
    const FinishedMarks* kept = KeptMarks(aChannelNo);
    if (kept && kept->T2 != kept->R) {
        last = kept->T2 - kept->R;
        return kept->T2;
    }
    if (!kept || last == 0) return prev.rT2_TimeCount;
    return prev.rR_TimeCount + last;
}

int32_t ThxPeakMeasureBeatDetectorObject::LastPRise(int32_t aChannelNo) const {
    return fLastPRise.size() >= static_cast<std::size_t>(aChannelNo) ? fLastPRise[aChannelNo - 1] : 0;
}

void ThxPeakMeasureBeatDetectorObject::SearchP(ThxDetChannelData& C, const Signals& sg, bool aLeadMeasure) {
    ThxDetBeatParamRec& bp = C.rBeatParams;
    const ThxDetBeatParamRec& prev = C.rBeatParamsSave;
    const int32_t s = fBeatRec.rSmallStep;
    const int32_t R = bp.rR_TimeCount, Qn = bp.rQn_TimeCount;
    bp.rP_TimeCount = bp.rP_Entry = 0;
    bp.rP1 = bp.rP2 = 0;
    fRules.POnset = "none";

    const int32_t top = Qn - 2 * s;
    const int32_t prevT2 = PreviousTEnd(C.rChannelNo);
    int32_t w = top - prevT2;
    if (prevT2 == prev.rR_TimeCount) w -= fBeatRec.rRhytmRT;
    const int32_t n = std::min(fBeatRec.rMaxPR, w);
    if (n <= 0) return;

    int32_t f = top - 1, e = top - 1, h = top - 1, g = top - 1;
    // The values at f, e, h and g go with them: a step reads its own samples.
    int32_t fv = sg.vb(f) - bp.rVpq, ev = fv, hd = sg.d(h), gd = hd;
    for (int32_t x = top - 1; x >= top - n; --x) {
        const int32_t vv = sg.vb(x) - bp.rVpq;
        const int32_t dx = sg.d(x);
        if (vv > fv) f = x, fv = vv;
        if (vv < ev) e = x, ev = vv;
        if (dx > hd) h = x, hd = dx;
        if (dx < gd) g = x, gd = dx;
    }
    if ((g <= 0 || h <= 0) && std::abs(h - g) > 2 * fBeatRec.rPredPR) return;
    auto between = [&](int32_t p) { return (g < p && p < h) || (h < p && p < g); };
    int32_t P;
    // The lowest point of the window is as often the PR stretch itself as
    // a negative P wave: taken for a P wave it must lie below the PQ level
    // by the flat bound (1/32 mV).
    const bool trough = sg.vb(e) - bp.rVpq <= -std::max(2, DelphiRound(static_cast<double>(f1mv_Value) / 32.0));
    if (between(f)) P = f;
    else if (between(e) && trough) P = TroughEndingTheFall(sg, g, e, s);
    else return;
    const int32_t pr = R - P;
    if (pr < fBeatRec.rPredPR / 2 || pr > fBeatRec.rPredPR * 3 / 2) {
        fRules.POnset = "none: PR limits";
        return;
    }

    if (C.rChannelNo == 1) {
        const uint8_t code = aLeadMeasure ? ClassifyQRS(C.rChannelNo) : fBeatRec.rCurrentBeatCode;
        if (code == 2) fBeatRec.rPredPR = RoundX(static_cast<long double>(pr + 2 * fBeatRec.rPredPR) / 3);
    }
    const int32_t F = std::max(2, DelphiRound(static_cast<double>(f1mv_Value) / 100.0));
    if (std::abs(sg.vb(P) - sg.vb(Qn)) < F) {
        fRules.POnset = "none: flat";
        return;
    }

    int32_t p2 = 0;
    for (int32_t x = P + s; p2 < Qn - P + s && std::abs(sg.vb(x + s) - sg.vb(x)) * 32 <= f1mv_Value; ++x) ++p2;
    bp.rP2 = 1 + p2;

    // Onset: back to half the height, then on until the step over a small
    // step stays below F. It must stay so for half a small step: tested at
    // every sample, a single step below F (a notch, a dip of noise on the
    // upstroke) stopped the walk, and twice as often at twice the rate, so
    // that the onset came later the higher the rate.
    int32_t x = P;
    int32_t walked = 0;
    const int32_t limit1 = Qn + s - P;
    while (walked < limit1 && std::abs(sg.vb(P) - sg.vb(x)) < F / 2) { --x; ++walked; }
    const int32_t calmNeeded = std::max(1, s / 2);
    int32_t calm = 0; // steps below the bound from x back
    // Noise above the bound never stays calm: the walk then ends where the
    // window the P wave was searched in begins (after the previous T), not
    // a PR's length back inside the previous beat.
    const int32_t maxWalk = std::min(fBeatRec.rMaxPR, P - (top - n));
    // A low P wave rises by less than F over a small step: its whole
    // upstroke passed for calm and the onset stayed near its top. Calm is
    // also measured against the wave itself: below half the steepest step
    // of the stretch walked so far.
    int32_t steepest = 0;
    for (int32_t y = P; y >= x; --y) steepest = std::max(steepest, std::abs(sg.vb(y) - sg.vb(y - s)));
    while (walked < maxWalk && calm < calmNeeded) {
        const int32_t step = std::abs(sg.vb(x - calm) - sg.vb(x - calm - s));
        if (step < std::min(F, std::max(1, steepest / 2))) {
            ++calm;
        } else {
            steepest = std::max(steepest, step);
            x -= calm + 1;
            walked += calm + 1;
            calm = 0;
        }
    }
    bp.rP1 = walked;
    if (fLastPRise.size() < static_cast<std::size_t>(ChannelCount())) fLastPRise.resize(ChannelCount());
    fLastPRise[C.rChannelNo - 1] = walked;
    SetPoint(bp.rP_TimeCount, bp.rP_Entry, P);
    fRules.POnset = P == f ? "P walk (highest)" : "P walk (lowest)";
}

} // namespace corvena
