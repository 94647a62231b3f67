// The candidate layer's start and portion order: priming, the work of each
// portion, and the finish. The layer's other roles are in QrsEnergySignals,
// QrsCandidateRuns, QrsRhythmAndMerge, QrsLeadChoice and QrsConsume.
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

} // namespace corvena
