// Candidate runs of a channel: extraction from the quality signal, the
// small-run rule, and pruning of the channel chain.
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

// ---- candidates of a channel ----

void ThxMarkaBeatDetectorObject::LinkChannelPeak(ThxDetChannelData& aCh, PhxDetPeakRec aPeak)
{
    // The run record's rPredPeak doubles as the tail pointer of the channel chain, so a new peak
    // is appended without a walk; rFirstPeak is set only when the chain was empty.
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
    // -1 means no normal peak time is saved, and RegisterChannelPeak then measures from the last
    // linked peak, since it only uses a saved time above zero.
    aCh.rDetParams.rSavedNormalPeakTC = -1;
}

void ThxMarkaBeatDetectorObject::ReleaseSmallPeaks(ThxDetChannelData& aCh)
{
    // Pending small runs are always the newest links, because each later run either confirms them
    // or releases them before it is linked, so popping from the tail removes exactly them; the
    // break covers a chain that pruning has already emptied.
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
    // The reference is the newest linked peak, or the previous beat when the chain is empty.
    const int32_t lastTC = last ? last->rMaxTimeCount : fBeatRec.rPredBeatTimeCount;

    // ExtractChannelPeaks registers only runs with a maximum above 1, so this branch takes runs
    // whose maximum is 2; they are linked but stay pending until a normal run decides their fate.
    if (run.rMaxValue < 3) {
        if (dp.rSmallPeakCount == 0) dp.rSavedNormalPeakTC = lastTC;
        PhxDetPeakRec p = fPeakPool->GetFreeRec();
        *p = run;
        p->rCode = pnUnknown;
        p->rPP = p->rMaxTimeCount - lastTC;
        LinkChannelPeak(aCh, p);
        dp.rSmallPeak = p;
        ++dp.rSmallPeakCount;
        // Once the pending runs reach more than rTime3sec past the last normal peak they are
        // confirmed and counted.
        if (p->rMaxTimeCount - dp.rSavedNormalPeakTC > fBeatRec.rTime3sec) {
            dp.rPeakCount += dp.rSmallPeakCount;
            ClearSmallState(aCh);
        }
        return;
    }

    // Example: a normal peak at 1000, a small run at 1100, and a normal run at 1400 give gap 400;
    // if min(1.5·rSinRR, rMaxPPTimeCount) is 300, the small run stays and rPP becomes 300,
    // otherwise it is released and rPP stays 400.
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
    // Two earlier states are kept before this portion changes the parameters.
    ch.rSavedDetParams2 = ch.rSavedDetParams;
    ch.rSavedDetParams = ch.rDetParams;
    ThxDetExtremumParamRec& dp = ch.rDetParams;
    ThxDetPeakRec& run = ch.rPeakRec;
    const int32_t P = fPortionLengthTimeCount;
    // A run ends after this many samples below 1, counted in total since its start rather than in
    // a row, because rLength is only reset when the run ends.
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
                    // The skipped samples advance the time count here; the loop increment adds the
                    // last one.
                    tc += x - from;
                    continue;
                }
                dp.rInPeak = true;
                run.rStartEntry = run.rMaxEntry = x;
                run.rStartTimeCount = run.rMaxTimeCount = tc;
                run.rMaxValue = v;
                run.rLength = 0;  // samples below 1 so far
            } else {
                // Using >= keeps the latest of several equal maxima.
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
                        // A run that lasts a single tick, or whose maximum is only 1, is dropped,
                        // but its state is reset all the same.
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
    // This keeps rFinish from lying before rMax when a run is still open at the end of the
    // portion.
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
        // Example: rProcTimeCount 10000 with P 1000 gives 7200; if the previous beat plus rMinRT
        // is 7500, peaks at or before 7500 are released.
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
        // Pending runs were never added to rPeakCount, so when pruning reaches them only the
        // confirmed ones are subtracted. For example, total 5 with 2 small runs and 4 released
        // gives rPeakCount minus 3, and rSmallPeakCount becomes 1.
        if (released > confirmed) dp.rPeakCount = std::max(0, dp.rPeakCount - confirmed);
        else dp.rPeakCount = std::max(0, dp.rPeakCount - released);
        if (dp.rSmallPeakCount > left) dp.rSmallPeakCount = left;
        // rSmallPeak is the newest pending run, so if it is lost, every pending run is gone.
        if (dp.rSmallPeakCount == 0 || !dp.rSmallPeak) ClearSmallState(ch);
    }
}

} // namespace corvena
