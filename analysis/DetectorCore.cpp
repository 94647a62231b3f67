#include "analysis/DetectorCore.h"

#include <algorithm>
#include <cstdlib>

#include "analysis/DetMath.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"
#include "util/cvError.h"

namespace corvena {

using detmath::EnsureRange;
using detmath::SRatio;

namespace {
constexpr int16_t kMissing = 0x5FFF;
inline int32_t VolValue(int16_t v) { return v == kMissing ? 0 : v; }
} // namespace

ThxBeatDetectorObject::ThxBeatDetectorObject(TcvECGObject& aECG) : fECG(aECG)
{
    fMeasFreq = aECG.REG_MeasFreq();
    const int32_t stored = aECG.REG_ChannelCount();
    fLeadsFromElectrodes = stored == 9;
    const int32_t n = fLeadsFromElectrodes ? 12 : stored;
    fPortionLengthTimeCount = fMeasFreq > 900 ? Ms(6000) : Ms(10000);
    fPeakPool = std::make_unique<ThxPeakList>(PeakPoolCells(fMeasFreq, n));
    fBufferLengthTimeCount = 6 * fPortionLengthTimeCount;
    fPortionLeadChannelID = -1;
    f1mv_Value = DelphiRound(aECG.MaxDataValue() / 2.5);
    // Buffers of one portion, allocated once.
    const std::size_t portion = static_cast<std::size_t>(std::max(fPortionLengthTimeCount, 0));
    fPortionBuf.assign(portion, 0);
    fReadScratch.assign(portion, 0);
    if (fLeadsFromElectrodes) fElectrodeBuf.assign(9, TcvSmallIntArray(portion, 0));
    for (int32_t i = 1; i <= n; ++i) {
        auto ch = std::make_unique<ThxDetChannelData>();
        ch->rChannelNo = i;
        const int32_t len = fBufferLengthTimeCount + 1;
        ch->rVoltageBuf.Allocate(len);
        ch->rProcessBuf.Allocate(len);
        ch->rProcQuaBuf.Allocate(len);
        ch->rDifProcBuf.Allocate(len);
        ch->rIsoline.Allocate(len);
        ch->rIsoline2.Allocate(len);
        ch->rVolProcBuf.Allocate(len);
        fList.push_back(std::move(ch));
    }
}

ThxBeatDetectorObject::~ThxBeatDetectorObject() = default;

int32_t ThxBeatDetectorObject::PeakPoolCells(int32_t aRate, int32_t aLeadCount)
{
    // (leads + 1) x 256 cells serve every ordinary recording; a fast noisy
    // rhythm can hold far more candidates at once. The pool is sized from
    // what the ring can hold instead, so that running out of cells means a
    // fault of the detector, never of the recording:
    // - a channel's candidate chain spans less than the ring (pruned to 2.8
    //   portions behind the newest candidate) and each candidate run takes
    //   at least endCount + 1 samples (a sample above 1, then endCount below);
    // - the common chain holds non-overlapping candidates, each at least
    //   endCount samples wide, from the usable part of the ring, plus
    //   synthetic fillers 2 s apart;
    // - the wave chain of each lead covers one beat's measuring window
    //   (under 3 s) in waves of at least rSmallStep samples.
    if (aRate <= 0 || aLeadCount <= 0) return (std::max(aLeadCount, 0) + 1) * 256;
    auto ms = [aRate](double aMs) { return DelphiRound(aMs * aRate / 1000.0); };
    const int64_t ring = 6LL * (aRate > 900 ? ms(6000) : ms(10000));
    const int64_t endCount = std::max(1, ms(100) / 6);
    const int64_t smallStep = std::max(2, ms(15));
    const int64_t candidateLeads = std::min(aLeadCount, 3);
    const int64_t channelRuns = ring / (endCount + 1) + 2;
    const int64_t commonRuns = ring / endCount + ring / (2LL * aRate) + 2;
    const int64_t waves = ms(3000) / smallStep + 8;
    const int64_t cells = candidateLeads * channelRuns + commonRuns + aLeadCount * waves;
    return static_cast<int32_t>(std::max<int64_t>(cells, (aLeadCount + 1) * 256LL));
}

int32_t ThxBeatDetectorObject::Ms(double aMs) const { return DelphiRound(aMs * fMeasFreq / 1000.0); }

int32_t ThxBeatDetectorObject::CompareEntry(int32_t aEntry1, int32_t aEntry2) const
{
    int32_t d = aEntry1 - aEntry2;
    if (d < -fPortionLengthTimeCount) d += fBufferLengthTimeCount;
    else if (d > fPortionLengthTimeCount) d -= fBufferLengthTimeCount;
    return d;
}

bool ThxBeatDetectorObject::ChannelEnabled(const ThxDetPeakRec& aPeakRec, int32_t aChannelNo) const
{
    return aChannelNo >= 1 && aChannelNo <= 16 && (aPeakRec.rDetChannelMap >> (aChannelNo - 1)) & 1;
}

int32_t ThxBeatDetectorObject::EnableChannelCount(const ThxDetPeakRec& aPeakRec) const
{
    const int32_t k = AnalysedLeadCount();
    int32_t cnt = 0;
    for (int32_t i = 1; i <= k; ++i) cnt += ChannelEnabled(aPeakRec, i) ? 1 : 0;
    if (k > 0 && cnt == k) ++cnt;
    return cnt;
}

// ---- start, portion loop, finish ----

void ThxBeatDetectorObject::InitDetection(int32_t aStartTimeCount)
{
    const int32_t f = fMeasFreq;
    fDone = false;
    fMeasurerUsed = true;
    fDebugMode = false;
    fSignalStartTimeCount = aStartTimeCount;
    fSignalEntry = 0;
    fSignalFinishTimeCount = fECG.RangeTimeCount() - f;
    fSignalPower = 3;

    ReleaseCommonChain();
    for (auto& chp : fList) {
        ThxDetChannelData& ch = *chp;
        ch.rVoltageBuf.Zero();
        ch.rProcessBuf.Zero();
        ch.rProcQuaBuf.Zero();
        ch.rDifProcBuf.Zero();
        ch.rIsoline.Zero();
        ch.rIsoline2.Zero();
        ch.rVolProcBuf.Zero();
        ch.rIsolineSum = ch.rIsolineSum2 = ch.rVolProcSum = 0;
        ch.rPredVoltage = 0;
        ch.rProcCoef = -1;
        ReleaseChannelPeaks(ch);
        ch.rDetParams = {};
        ch.rSavedDetParams = {};
        ch.rSavedDetParams2 = {};
        ch.rPeakRec = {};
        ch.rBeatParams = {};
        ch.rBeatParamsSave = {};
        ch.rUsualRa = 0;
        ch.rDetParams.rProcTimeCount = aStartTimeCount;
        ch.rDetParams.rProcEntry = 0;
        ch.rPeakRec.rDetChannelMap = ch.rPeakRec.rOnChannelMap = static_cast<uint16_t>(1u << (ch.rChannelNo - 1));
    }

    fBeatRecSave = {};
    fWideOverLeads = fWideOverLeadsSave = false;
    fNarrowInIrregular = fNarrowInIrregularSave = false;
    fRecentRRCount = 0;
    fLastBeatEarly = false;
    fEndOverLeads = fEndOverLeadsSave = 0;
    fSaveBoolean = false;
    ThxDetBeatRec& b = fBeatRec;
    b = {};
    // Time spans in samples.
    b.rTime2sec = 2 * f;
    b.rTime3sec = 3 * f;
    b.rTime5Min = 300 * f;
    b.rSmallStep = std::max(2, DelphiRound(0.015 * f));
    b.rRRMin = DelphiRound(0.25 * f);
    b.rRRMax = DelphiRound(2.0 * f);
    b.rRhytmRRMin = DelphiRound(0.4 * f);
    b.rRhytmRRMax = DelphiRound(1.2 * f);
    b.rdRMax = DelphiRound(0.08 * f);
    b.rqRMax = DelphiRound(0.08 * f);
    b.rqnRMax = DelphiRound(0.12 * f);
    b.rQnQmax = DelphiRound(0.04 * f);
    b.rRjMax = DelphiRound(0.16 * f);
    b.rMaxN_Width = DelphiRound(f * 120.0 / 1000.0) - (f > 200 ? 1 : 0);
    b.rNormalWidth = b.rMaxN_Width;
    b.rMinN_Width = std::max(2, DelphiRound(0.032 * f));
    b.rMinPeakWidth = DelphiRound(0.1 * f);
    b.rMaxPeakWidth = DelphiRound(0.28 * f);
    b.rVentricularWidth = b.rMaxPeakWidth;
    b.rOffset_A = DelphiRound(f * 48.0 / 1000.0);
    b.rOffset_B = DelphiRound(f * 80.0 / 1000.0);
    b.rMaxPR = DelphiRound(0.3 * f);
    b.rMinRT = b.rRjMax;
    b.rMaxRT = DelphiRound(0.46 * f);
    b.rMinTT2 = DelphiRound(0.03 * f);
    b.rMaxTT2 = b.rMinPeakWidth;
    b.rMinRT2 = b.rMinRT + b.rMinTT2;
    b.rMaxRT2 = b.rMaxRT + b.rMinPeakWidth;
    b.rMaxPPTimeCount = DelphiRound(1.5 * f);
    b.rMaxPeakCount = 0;
    b.rHFMode = false;
    // Beat and rhythm state.
    b.rPredBeatTimeCount = aStartTimeCount;
    b.rPredBeatLeadChannelID = 0;
    b.rPredBeatCode = 1;
    b.rBlockBeatTimeCount = aStartTimeCount;
    b.rBlockBeatRR = 0;
    b.rPredRR = f;
    b.rSinRRCount = 0;
    b.rSinRR = f * 2 / 3;
    b.rRRCount = 0;
    b.rPredDetMax = 0;
    b.rRhytmRTCount = b.rSumRhytmRTCount = b.rSumNonRhytmRTCount = 0;
    b.rPredRT = std::min(b.rPredRR * 4 / 5, b.rMaxRT);
    b.rRhytmRT = 0;
    b.rPredPR = DelphiRound(0.14 * f);
    b.rRTLock = b.rMinRT;
    b.rCurRTLock = b.rMinRT;
    b.rFirstPeak = b.rLastPeak = nullptr;
    b.rPeakCount = b.rPeakTimeCount = 0;
    b.rProcRRMin = b.rRRMin;
    b.rProcRT2 = b.rMaxRT2;

    // Moving averages: smoothed voltage and isoline.
    fVolProcLengthTimeCount = std::max(2, Ms(15));
    fDiv_Vol = static_cast<float>(1.0 / (2 * fVolProcLengthTimeCount + 1));
    fIsolineLengthTimeCount2 = Ms(500) / 2;
    fDiv_Isoline2 = static_cast<float>(1.0 / (2 * fIsolineLengthTimeCount2 + 1));

    NewBeatBlock(aStartTimeCount);
}

void ThxBeatDetectorObject::NewBeatBlock(int32_t aStartTimeCount)
{
    fBeatBlock = std::make_unique<ThxBeatBlockObject>(&fECG.Beats());
    fBeatBlock->InitializeBlock(ChannelCount());
    fBeatBlock->SetStartTimeCount(aStartTimeCount);
}

void ThxBeatDetectorObject::AddOpenBlockToTable()
{
    if (fBeatBlock) fECG.Beats().Add(std::move(fBeatBlock));
}

void ThxBeatDetectorObject::ReadPortion()
{
    const int32_t P = fPortionLengthTimeCount;
    const int32_t B = fBufferLengthTimeCount;
    const int32_t start = fSignalStartTimeCount;
    // Nine electrodes are read as the twelve standard leads: each electrode
    // once, the limb leads combined from R, L and F; any other recording
    // channel by channel.
    if (fLeadsFromElectrodes && P > 0)
        for (std::size_t c = 0; c < fElectrodeBuf.size(); ++c)
            fECG.ReadChannelBuf(static_cast<int>(c), start, P, fElectrodeBuf[c].data(), fReadScratch);
    for (auto& chp : fList) {
        ThxDetChannelData& ch = *chp;
        if (P <= 0) break;
        int16_t* ring = ch.rVoltageBuf.Data();
        const int32_t e = fSignalEntry;
        // The portion goes straight into the ring unless it wraps there.
        const bool direct = e + P <= B;
        int16_t* dst = direct ? ring + e : fPortionBuf.data();
        const int k = ch.rChannelNo - 1;
        if (!fLeadsFromElectrodes) {
            fECG.ReadChannelBuf(k, start, P, dst, fReadScratch);
        } else if (k >= 6) {
            const TcvSmallIntArray& src = fElectrodeBuf[static_cast<std::size_t>(k - 3)];
            std::copy(src.begin(), src.begin() + P, dst);
        } else {
            TcvECGObject::DeriveLead(k, fElectrodeBuf[0].data(), fElectrodeBuf[1].data(), fElectrodeBuf[2].data(), dst, P);
        }
        if (!direct) {
            const int32_t first = B - e;
            std::copy(dst, dst + first, ring + e);
            std::copy(dst + first, dst + P, ring);
        }
        ch.rPredVoltage = ring[MoveEntry(fSignalEntry, P - 1)];
    }
    fSignalEntry = MoveEntry(fSignalEntry, P);
    fSignalStartTimeCount += P;
}

void ThxBeatDetectorObject::MirrorPortionStart(ThxDetDataBuffer ThxDetChannelData::*aRing)
{
    // Windows reaching before the start of the recording see it reflected.
    for (auto& chp : fList) {
        ThxDetDataBuffer& ring = (*chp).*aRing;
        for (int32_t k = 1; k <= fPortionLengthTimeCount - 1; ++k) ring[MoveEntry(0, -k)] = ring[k];
    }
}

void ThxBeatDetectorObject::StartAverages()
{
    const int32_t hv = fVolProcLengthTimeCount;
    const int32_t hi = fIsolineLengthTimeCount2;
    fVolProcEntry = 0;
    fVolProcEntryFwd = hv;
    fVolProcEntryBack = MoveEntry(fBufferLengthTimeCount, -hv);
    fIsolineEntry2 = 0;
    fIsolineEntryFwd2 = hi;
    fIsolineEntryBack2 = MoveEntry(fBufferLengthTimeCount, -hi);
    for (auto& chp : fList) {
        ThxDetChannelData& ch = *chp;
        int64_t s = 0;
        for (int32_t i = 0; i < 2 * hv + 1; ++i) s += VolValue(ch.rVoltageBuf[MoveEntry(fVolProcEntryBack, i)]);
        ch.rVolProcSum = s;
        s = 0;
        for (int32_t i = 0; i < 2 * hi + 1; ++i) s += ch.rVoltageBuf[MoveEntry(fIsolineEntryBack2, i)];
        ch.rIsolineSum2 = s;
    }
}

namespace {

// One portion of a centred moving average over the ring: each step stores
// the rounded mean of the current sum, then moves the window by one. The
// positions read and written advance in runs that end where one of them
// wraps, so the steps themselves carry no wrap test.
template <bool kSkipMissing>
int64_t MovingAverageRun(const int16_t* v, int16_t* o, int32_t B, int32_t P, int32_t aFwd, int32_t aBack,
                         int32_t aOut, int64_t aSum, double aDiv)
{
    auto value = [](int16_t x) -> int32_t {
        if constexpr (kSkipMissing) return VolValue(x);
        else return x;
    };
    int32_t fwd = aFwd + 1 == B ? 0 : aFwd + 1;  // the position entering the window at this step
    int32_t back = aBack, out = aOut;
    int64_t sum = aSum;
    for (int32_t i = 0; i < P;) {
        const int32_t run = std::min({P - i, B - fwd, B - back, B - out});
        const int16_t* in = v + fwd;
        const int16_t* leaving = v + back;
        int16_t* dst = o + out;
        for (int32_t k = 0; k < run; ++k) {
            dst[k] = static_cast<int16_t>(detmath::RoundHalfEven(static_cast<double>(sum) * aDiv));
            sum += value(in[k]) - value(leaving[k]);
        }
        i += run;
        fwd += run;
        back += run;
        out += run;
        if (fwd == B) fwd = 0;
        if (back == B) back = 0;
        if (out == B) out = 0;
    }
    return sum;
}

} // namespace

void ThxBeatDetectorObject::ProcessVolProcAverage()
{
    const int32_t P = fPortionLengthTimeCount;
    const int32_t B = fBufferLengthTimeCount;
    const double div = fDiv_Vol;
    for (auto& chp : fList) {
        ThxDetChannelData& ch = *chp;
        ch.rVolProcSum = MovingAverageRun<true>(ch.rVoltageBuf.Data(), ch.rVolProcBuf.Data(), B, P, fVolProcEntryFwd,
                                                fVolProcEntryBack, fVolProcEntry, ch.rVolProcSum, div);
    }
    fVolProcEntryFwd = MoveEntry(fVolProcEntryFwd, P);
    fVolProcEntryBack = MoveEntry(fVolProcEntryBack, P);
    fVolProcEntry = MoveEntry(fVolProcEntry, P);
}

void ThxBeatDetectorObject::ProcessIsolineAverage()
{
    const int32_t P = fPortionLengthTimeCount;
    const int32_t B = fBufferLengthTimeCount;
    const double div = fDiv_Isoline2;
    for (auto& chp : fList) {
        ThxDetChannelData& ch = *chp;
        ch.rIsolineSum2 = MovingAverageRun<false>(ch.rVoltageBuf.Data(), ch.rIsoline.Data(), B, P, fIsolineEntryFwd2,
                                                  fIsolineEntryBack2, fIsolineEntry2, ch.rIsolineSum2, div);
    }
    fIsolineEntryFwd2 = MoveEntry(fIsolineEntryFwd2, P);
    fIsolineEntryBack2 = MoveEntry(fIsolineEntryBack2, P);
    fIsolineEntry2 = MoveEntry(fIsolineEntry2, P);
}

void ThxBeatDetectorObject::ProcessNextPortion()
{
    ReadPortion();
    ProcessVolProcAverage();
    ProcessIsolineAverage();
    ProcessPortionSignals();
}

bool ThxBeatDetectorObject::IsFinish() const
{
    if (fDone) return true;
    if (fList.empty()) return fSignalStartTimeCount - fPortionLengthTimeCount >= fSignalFinishTimeCount;
    return fList.front()->rDetParams.rProcTimeCount - fPortionLengthTimeCount >= fSignalFinishTimeCount;
}

void ThxBeatDetectorObject::ReportProgress()
{
    if (!OnExecutionEvent) return;
    int32_t percent = 0;
    if (fSignalFinishTimeCount > 0)
        percent = DelphiRound(static_cast<double>(fSignalStartTimeCount) / fSignalFinishTimeCount * 100.0);
    OnExecutionEvent(*this, percent, fDone);
}

void ThxBeatDetectorObject::Execute(bool aMeasurerEnabled)
{
    if (fMeasFreq <= 0 || fList.empty() || fPortionLengthTimeCount <= 0) return;
    InitDetection(0);
    fMeasurerUsed = aMeasurerEnabled;
    ReportProgress();
    while (!IsFinish()) {
        ProcessNextPortion();
        if (!fDone) ReportProgress();
    }
    DoFinalization();
}

bool ThxBeatDetectorObject::Preview()
{
    InitDetection(0);
    fBeatRec.rCurrentOnChMap = fPortionOnChannelMap;
    return true;
}

bool ThxBeatDetectorObject::DebugFrom(int32_t aTimeCount)
{
    if (fMeasFreq <= 0 || fList.empty()) return false;
    InitDetection(std::max(0, aTimeCount - fPortionLengthTimeCount / 2));
    return DebugBeatAt(aTimeCount);
}

bool ThxBeatDetectorObject::DebugBeatAt(int32_t aTimeCount)
{
    fDebugMode = true;
    ReadPortion();
    ProcessPortionSignals();
    ProcessIsolineAverage();
    const int32_t half = fBeatRec.rMinPeakWidth / 2;
    ThxDetPeakRec p{};
    p.rStartTimeCount = aTimeCount - half;
    p.rMaxTimeCount = aTimeCount;
    p.rFinishTimeCount = aTimeCount + half;
    p.rStartEntry = EntryByTimeCount(p.rStartTimeCount);
    p.rMaxEntry = EntryByTimeCount(aTimeCount);
    p.rFinishEntry = EntryByTimeCount(p.rFinishTimeCount);
    p.rMaxValue = 70;
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) p.rDetChannelMap |= static_cast<uint16_t>(1u << (i - 1));
    p.rOnChannelMap = static_cast<uint16_t>(fPortionOnChannelMap);
    fBeatRec.rRTLock = fBeatRec.rMinRT;
    fBeatRec.rPredBeatTimeCount = aTimeCount - fBeatRec.rSinRR;
    p.rPP = fBeatRec.rSinRR;
    return EvaluateCandidate(p);
}

void ThxBeatDetectorObject::MeasureSavedBeatST(int32_t) {}

void ThxBeatDetectorObject::FinishDetection()
{
    // The last accepted beat is stored even when the open block is still
    // empty (it was just split off), so that no accepted beat is lost.
    if (fSaveBoolean) StoreSavedBeat(false);
    if (fBeatBlock && fBeatBlock->BeatCount() > 0) AddOpenBlockToTable();
    fBeatBlock.reset();
    fDebugMode = false;
    for (auto& chp : fList) ReleaseChannelPeaks(*chp);
    ReleaseCommonChain();
}

// ---- evaluating a candidate ----

void ThxBeatDetectorObject::SetSearchWindow(ThxDetChannelData& aCh, const ThxDetPeakRec& aPeak)
{
    const ThxDetBeatRec& b = fBeatRec;
    ThxDetBeatParamRec& bp = aCh.rBeatParams;
    bp.rRR = bp.rBeatTimeCount - b.rPredBeatTimeCount;
    bp.rLeftOffset = EnsureRange(bp.rRR - b.rRTLock, b.rqRMax, b.rMaxPR);
    bp.rRightOffset = EnsureRange(std::max(aPeak.rPP, b.rSinRR - b.rqRMax), b.rMinRT + b.rdRMax, b.rMaxRT + b.rdRMax);
}

void ThxBeatDetectorObject::PrepareChannelBeat(ThxDetChannelData& aCh, const ThxDetPeakRec& aPeak)
{
    ThxDetBeatParamRec& bp = aCh.rBeatParams;
    PhxDetPeakRec keep = bp.rRS_Peak;
    bp = {};
    bp.rRS_Peak = keep;
    bp.rBeatTimeCount = bp.rR_TimeCount = aPeak.rMaxTimeCount;
    bp.rBeatEntry = bp.rR_Entry = aPeak.rMaxEntry;
    bp.rS_TimeCount = bp.rJ_TimeCount = aPeak.rFinishTimeCount;
    bp.rS_Entry = bp.rJ_Entry = aPeak.rFinishEntry;
    bp.rQ_TimeCount = bp.rQn_TimeCount = aPeak.rStartTimeCount;
    bp.rQ_Entry = bp.rQn_Entry = aPeak.rStartEntry;
    SetSearchWindow(aCh, aPeak);
}

bool ThxBeatDetectorObject::EvaluateCandidate(const ThxDetPeakRec& aPeak)
{
    ThxDetBeatRec& b = fBeatRec;
    b.rCurDetMax = aPeak.rMaxValue;
    b.rCurRTLock = b.rMinRT2;
    for (auto& chp : fList) {
        PrepareChannelBeat(*chp, aPeak);
        EvaluateChannelBeat(chp->rChannelNo);
    }
    ChooseLeadChannel();
    if (b.rLeadChannelID <= 0) return false;

    ThxDetChannelData* lead = &Channel(b.rLeadChannelID);
    if (fMeasurerUsed) {
        MeasureChannelBeat(lead->rChannelNo, 0);
    } else {
        lead->rBeatParams.rEnabled = true;
        // Not measured: no T distances, so nothing stored claims one.
        lead->rBeatParams.rT_TimeCount = lead->rBeatParams.rT2_TimeCount = lead->rBeatParams.rR_TimeCount;
        lead->rBeatParams.rT_Entry = lead->rBeatParams.rT2_Entry = lead->rBeatParams.rR_Entry;
    }
    if (!lead->rBeatParams.rEnabled) {
        ThxDetChannelData* second = nullptr;
        for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) {
            ThxDetChannelData& ch = Channel(i);
            if (ch.rBeatParams.r_NoLead_BaseCode != 32) continue;
            if (!second) {
                MeasureChannelBeat(i, 0);
                if (ch.rBeatParams.rEnabled) {
                    second = &ch;
                    continue;
                }
            }
            ch.rBeatParams.rEnabled = false;
        }
        if (!second) return false;
        second->rBeatParams.r_NoLead_BaseCode = 16;
        lead->rBeatParams.r_NoLead_BaseCode = 0;
        lead = second;
        b.rLeadChannelID = second->rChannelNo;
    }
    b.rCurrentBeatCode = ClassifyQRS(lead->rChannelNo);
    lead->rBeatParams.r_NoLead_BaseCode += b.rCurrentBeatCode;

    if (fMeasurerUsed) {
        for (auto& chp : fList) {
            ThxDetChannelData& ch = *chp;
            if (&ch == lead) continue;
            SetSearchWindow(ch, aPeak);
            MeasureChannelBeat(ch.rChannelNo, lead->rChannelNo);
            ch.rBeatParams.r_NoLead_BaseCode += ClassifyQRS(ch.rChannelNo);
        }
    }
    ReviseLeadChannel();
    fWideOverLeads = fMeasurerUsed && WideOverLeads();
    fNarrowInIrregular = fMeasurerUsed && NarrowInIrregularRhythm();
    fEndOverLeads = fMeasurerUsed ? EndOverLeads() : 0;
    ChooseTLeadChannel();
    return true;
}

// The QRS runs from its onset to J. With a Q wave of its own the onset (Qn)
// lies before Q; otherwise Q is the onset.
int32_t QrsWidth(const ThxDetBeatParamRec& aParams)
{
    return aParams.rJ_TimeCount - std::min(aParams.rQ_TimeCount, aParams.rQn_TimeCount);
}

uint8_t ThxBeatDetectorObject::ClassifyQRS(int32_t aChannelNo) const
{
    const ThxDetBeatParamRec& bp = Channel(aChannelNo).rBeatParams;
    const ThxDetBeatRec& b = fBeatRec;
    const int32_t w = QrsWidth(bp);
    if (w < b.rMinN_Width && w < b.rMinN_Width / 2) return 4;
    if (w < b.rMinN_Width) return 0;
    if (w <= b.rMaxN_Width) return 2;
    if (w > 2 * b.rMaxPeakWidth) return 4;
    if (w > b.rMaxPeakWidth) return 0;
    return 3;
}

// The QRS lasts until the last lead has ended it. In a bundle-branch block
// or a ventricular beat the late forces may lie at right angles to the lead
// channel: the lead ends its QRS early (at the top of an R', say) while
// another lead still swings through a wide S or R'. Such a channel takes the
// lead's J to its own when, past the lead's J, its voltage still lies a
// third of its complex's span or more (and 1/8 mV) away from where it ends.
// A slurred return or an ST that merely puts a channel's own J late stays
// well below that and leaves the width alone. The onset stays the lead's:
// an earlier onset in another channel is mostly that channel's wander and
// would make narrow beats wide. Channels count among those the lead is
// chosen from (the first three of twelve leads: with a dozen, one lead's
// late wander would pass somewhere) and as the stored beat counts them:
// enabled, their R within the shift the lead allows.
int32_t ThxBeatDetectorObject::QrsWidthOverLeads(int32_t aLeadNo) const
{
    const ThxDetBeatParamRec& lead = Channel(aLeadNo).rBeatParams;
    return QrsEndOverLeads(aLeadNo) - std::min(lead.rQ_TimeCount, lead.rQn_TimeCount);
}

// The latest J of the channels by the same test, the lead's own when none
// counts; aWhereItReturns: instead of a counting channel's J, the sample
// after the last one where it still lies beyond the noise bound of the
// level at its J (the stored end: a channel's J may lie along its ST).
int32_t ThxBeatDetectorObject::QrsEndOverLeads(int32_t aLeadNo, bool aWhereItReturns) const
{
    const ThxDetBeatParamRec& lead = Channel(aLeadNo).rBeatParams;
    const ThxDetBeatRec& b = fBeatRec;
    const int32_t dRMax = b.rCurrentBeatCode == 3 ? 2 * b.rdRMax : b.rdRMax;
    // Another channel's J, if it counts.
    int32_t end = lead.rJ_TimeCount;
    for (int32_t c = 1; c <= AnalysedLeadCount(); ++c) {
        const ThxDetChannelData& ch = Channel(c);
        const ThxDetBeatParamRec& bp = ch.rBeatParams;
        if (c == aLeadNo || !bp.rEnabled || std::abs(bp.rR_TimeCount - lead.rR_TimeCount) > dRMax) continue;
        const int32_t from = std::min(bp.rQ_TimeCount, bp.rQn_TimeCount);
        if (bp.rJ_TimeCount <= end || bp.rJ_TimeCount <= bp.rR_TimeCount || from >= bp.rJ_TimeCount) continue;
        if (bp.rJ_TimeCount - from > b.rMaxPeakWidth) continue;
        auto v = [&](int32_t aTimeCount) { return static_cast<int32_t>(ch.rVoltageBuf[EntryByTimeCount(aTimeCount)]); };
        int32_t lo = v(from), hi = lo;
        for (int32_t t = from + 1; t <= bp.rJ_TimeCount; ++t) {
            lo = std::min(lo, v(t));
            hi = std::max(hi, v(t));
        }
        const int32_t level = v(bp.rJ_TimeCount);
        int32_t away = 0;
        for (int32_t t = lead.rJ_TimeCount; t < bp.rJ_TimeCount; ++t) away = std::max(away, std::abs(v(t) - level));
        // Still a third of the complex away, and more than the noise of a
        // tiny complex (1/8 mV).
        if (!(hi > lo && 3 * int64_t{away} >= int64_t{hi} - lo && 8 * int64_t{away} >= f1mv_Value)) continue;
        int32_t j = bp.rJ_TimeCount;
        if (aWhereItReturns) {
            // The channel's complex is over once it lies within the noise
            // bound of the level it ends at for good; its J may sit further
            // along a level ST.
            j = lead.rJ_TimeCount;
            for (int32_t t = lead.rJ_TimeCount; t < bp.rJ_TimeCount; ++t)
                if (8 * int64_t{std::abs(v(t) - level)} >= f1mv_Value) j = t + 1;
        }
        end = std::max(end, j);
    }
    return end;
}

// A beat the lead channel types narrow is wide when its QRS over the leads
// is; a complex wider than any QRS is left to the lead's own typing. Only
// the stored beat takes this code, as it takes its onset and T: the run's
// own rules (acceptance, the T rhythm, the next beat's search) go on with
// the lead channel's typing they were built on.
bool ThxBeatDetectorObject::WideOverLeads() const
{
    const ThxDetBeatRec& b = fBeatRec;
    if (b.rCurrentBeatCode != 2 || b.rLeadChannelID <= 0) return false;
    const int32_t w = QrsWidthOverLeads(b.rLeadChannelID);
    return w > b.rMaxN_Width && w <= b.rMaxPeakWidth;
}

// The beat's QRS ends where the last lead ends it, as it begins where the
// first lead leaves the baseline: the stored lead keeps this end in place of
// its own J (its ST and J voltage stay its own). 0: the lead's own J.
int32_t ThxBeatDetectorObject::EndOverLeads() const
{
    const ThxDetBeatRec& b = fBeatRec;
    if ((b.rCurrentBeatCode != 2 && b.rCurrentBeatCode != 3) || b.rLeadChannelID <= 0) return 0;
    return QrsEndOverLeads(b.rLeadChannelID, true);
}

void ThxBeatDetectorObject::ChooseLeadChannel()
{
    ThxDetBeatRec& b = fBeatRec;
    b.rLeadChannelID = 0;
    int32_t best = 0;
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) {
        const ThxDetBeatParamRec& bp = Channel(i).rBeatParams;
        if (best == 0 || bp.rQualityValue > Channel(best).rBeatParams.rQualityValue) best = i;
    }
    if (best > 0) {
        b.rLeadChannelID = best;
        Channel(best).rBeatParams.r_NoLead_BaseCode = 16;
    }
}

void ThxBeatDetectorObject::ReviseLeadChannel()
{
    ThxDetBeatRec& b = fBeatRec;
    if (ChannelCount() <= 1 || b.rLeadChannelID <= 0) return;
    const int32_t k = AnalysedLeadCount();
    const float e = Prematurity(Channel(b.rLeadChannelID).rBeatParams.rR_TimeCount - b.rPredBeatTimeCount);

    if (b.rCurrentBeatCode == 3 && e > 0.8) {
        const int32_t bestCh = NarrowInEveryOtherChannel();
        if (bestCh > 0) {
            b.rLeadChannelID = bestCh;
            b.rCurrentBeatCode = 2;
        }
        return;
    }
    if (b.rCurrentBeatCode == 2 && e <= 0.8) {
        const ThxDetBeatParamRec& lp = Channel(b.rLeadChannelID).rBeatParams;
        if (QrsWidth(lp) > b.rMaxN_Width - 1) {
            b.rCurrentBeatCode = 3;
            return;
        }
        if (k > 2) {
            int32_t narrow = 0, disabled = 0;
            for (int32_t i = 1; i <= k; ++i) {
                const ThxDetBeatParamRec& bp = Channel(i).rBeatParams;
                if (!bp.rEnabled) ++disabled;
                else if (ClassifyQRS(i) == 2) ++narrow;
            }
            if (narrow > k / 2) return;
            if (disabled > 1) {
                b.rCurrentBeatCode = 0;
                return;
            }
        }
        for (int32_t i = 1; i <= k; ++i) {
            if (i == b.rLeadChannelID) continue;
            if (Channel(i).rBeatParams.rEnabled && ClassifyQRS(i) == 3) {
                b.rLeadChannelID = i;
                b.rCurrentBeatCode = 3;
                return;
            }
        }
    }
}

int32_t ThxBeatDetectorObject::NarrowInEveryOtherChannel() const
{
    const ThxDetBeatRec& b = fBeatRec;
    const int32_t k = AnalysedLeadCount();
    int32_t count = 0, bestCh = 0;
    for (int32_t i = 1; i <= k; ++i) {
        if (i == b.rLeadChannelID) continue;
        const ThxDetBeatParamRec& bp = Channel(i).rBeatParams;
        if (!bp.rEnabled || ClassifyQRS(i) != 2) continue;
        ++count;
        if (bestCh == 0 || bp.rQualityParam > Channel(bestCh).rBeatParams.rQualityParam) bestCh = i;
    }
    return count == k - 1 ? bestCh : 0;
}

float ThxBeatDetectorObject::Prematurity(int32_t aDelay) const
{
    const ThxDetBeatRec& b = fBeatRec;
    const float r = SRatio(b.rPredRR, b.rSinRR);
    return SRatio(aDelay, (r > 0.85 && r < 1.15) ? b.rPredRR : b.rSinRR);
}

// Only intervals between two beats that came in time are kept: an early
// beat and the pause after it say how the beat arose, not how the rhythm
// runs, so a steady rhythm with ectopic beats (bigeminy too) stays steady.
void ThxBeatDetectorObject::NoteRR(int32_t aRR, bool aEarly)
{
    if (!aEarly && !fLastBeatEarly) {
        if (fRecentRRCount == kRecentRRCount) {
            std::copy(fRecentRR.begin() + 1, fRecentRR.end(), fRecentRR.begin());
            --fRecentRRCount;
        }
        fRecentRR[fRecentRRCount++] = aRR;
    }
    fLastBeatEarly = aEarly;
}

// Irregular when the median step between successive intervals exceeds 9 %
// of the median interval: in sinus rhythm, even with its breathing swing or
// a drift in rate, successive intervals differ by a few per cent; in atrial
// fibrillation they differ by a tenth or more at random. Medians, so that a
// missed or an extra beat among the intervals does not count.
bool ThxBeatDetectorObject::RhythmIrregular() const
{
    if (fRecentRRCount < kRecentRRCount) return false;
    std::array<int32_t, kRecentRRCount> rr = fRecentRR;
    std::array<int32_t, kRecentRRCount - 1> step{};
    for (int32_t i = 1; i < kRecentRRCount; ++i) step[i - 1] = std::abs(rr[i] - rr[i - 1]);
    const auto midRR = rr.begin() + kRecentRRCount / 2;
    const auto midStep = step.begin() + (kRecentRRCount - 1) / 2;
    std::nth_element(rr.begin(), midRR, rr.end());
    std::nth_element(step.begin(), midStep, step.end());
    return 100 * int64_t{*midStep} > 9 * int64_t{*midRR};
}

// A wide beat that comes early keeps its wide typing though the other
// channels measure it narrow: in a steady rhythm an early wide beat is
// likely ectopic. In an irregular rhythm every beat comes early or late,
// and a lead widened by flutter or fibrillation waves would type the
// conducted beats wide; there the narrow channels decide, as they do for
// a beat in time, unless the QRS over the leads is wide. Only the stored
// code takes this typing: the run goes on with the lead's.
bool ThxBeatDetectorObject::NarrowInIrregularRhythm() const
{
    const ThxDetBeatRec& b = fBeatRec;
    if (b.rCurrentBeatCode != 3 || b.rLeadChannelID <= 0 || ChannelCount() <= 1) return false;
    if (Prematurity(Channel(b.rLeadChannelID).rBeatParams.rR_TimeCount - b.rPredBeatTimeCount) > 0.8) return false;
    if (!RhythmIrregular()) return false;
    const int32_t bestCh = NarrowInEveryOtherChannel();
    if (bestCh == 0) return false;
    const int32_t w = QrsWidthOverLeads(bestCh);
    return !(w > b.rMaxN_Width && w <= b.rMaxPeakWidth);
}

void ThxBeatDetectorObject::ChooseTLeadChannel()
{
    ThxDetBeatRec& b = fBeatRec;
    b.rTLeadChID = 0;
    int32_t bestAmp = -1;
    for (int32_t i = 1; i <= AnalysedLeadCount(); ++i) {
        const ThxDetBeatParamRec& bp = Channel(i).rBeatParams;
        if (!bp.rEnabled) continue;
        const int32_t amp = std::abs(bp.rT_Amp);
        if (amp > bestAmp) {
            bestAmp = amp;
            b.rTLeadChID = i;
        }
    }
    if (b.rTLeadChID > 0) {
        const ThxDetBeatParamRec& bp = Channel(b.rTLeadChID).rBeatParams;
        const int32_t rt = bp.rT_TimeCount - bp.rR_TimeCount;
        if (rt > b.rMinRT)
            b.rCurRTLock = rt + EnsureRange(bp.rT2_TimeCount - bp.rT_TimeCount, b.rMinTT2, b.rMaxTT2);
    }
}

// ---- accepting and storing ----

void ThxBeatDetectorObject::AddGapFiller()
{
    ThxDetBeatRec& b = fBeatRec;
    if (fSaveBoolean) StoreSavedBeat(false);
    b.rCurrentBeatCode = 4;
    fBeatBlock->AddTableBeat(4, b.rTime2sec, 1);
    fRecentRRCount = 0;
    b.rPredBeatTimeCount += b.rTime2sec;
    b.rBlockBeatRR += b.rTime2sec;
    b.rBlockBeatTimeCount += b.rTime2sec;
    ++b.rRRCount;
}

void ThxBeatDetectorObject::FillGapToTheEnd()
{
    // A gap is filled when the next beat is accepted; one reaching the end
    // of the recording (noise to the end) has no next beat, so it is filled
    // here, as any other gap, up to where candidates were looked for.
    ThxDetBeatRec& b = fBeatRec;
    if (!fBeatBlock || b.rTime2sec <= 0 || fList.empty()) return;
    const int32_t end = std::min(fSignalFinishTimeCount, fList.front()->rDetParams.rProcTimeCount);
    while (end - b.rPredBeatTimeCount > b.rTime3sec) AddGapFiller();
}

bool ThxBeatDetectorObject::AcceptBeat()
{
    ThxDetBeatRec& b = fBeatRec;
    if (b.rLeadChannelID <= 0) return false;
    ThxDetChannelData& lead = Channel(b.rLeadChannelID);
    int32_t d = lead.rBeatParams.rR_TimeCount - b.rPredBeatTimeCount;

    if (b.rMaxPeakCount >= 70 && (b.rCurrentBeatCode == 0 || b.rPredBeatCode == 4 || d > b.rTime2sec)) {
        b.rCurrentBeatCode = 4;
        return false;
    }
    if (d <= b.rMinRT) return false;
    while (d > b.rTime3sec) {
        AddGapFiller();
        d -= b.rTime2sec;
    }
    if (d < 2) return false;

    if (b.rRRCount > 0 && b.rPredRR > 0) {
        const float r = SRatio(d, b.rPredRR);
        if (r <= 0.85 || r >= 1.15) {
            b.rSinRRCount = 0;
        } else {
            ++b.rSinRRCount;
            b.rPredDetMax = DelphiRound((std::max(b.rCurDetMax, 6) + 2.0 * b.rPredDetMax) / 3.0);
            // The usual complex is learnt from the same beats as the usual
            // strength, at the same pace.
            for (auto& chp : fList) {
                ThxDetChannelData& ch = *chp;
                if (!ch.rBeatParams.rEnabled) continue;
                const int32_t ra = EvaluatedRAmplitude(ch);
                ch.rUsualRa = ch.rUsualRa == 0 ? ra : DelphiRound((ra + 2.0 * ch.rUsualRa) / 3.0);
            }
            if (b.rSinRRCount > 1) b.rSinRR = DelphiRound((d + 2.0 * b.rSinRR) / 3.0);
            const int32_t rt2 = lead.rBeatParams.rT2_TimeCount - lead.rBeatParams.rR_TimeCount;
            if (lead.rBeatParams.rEnabled && b.rMinRT2 < rt2 && rt2 < b.rMaxRT2)
                b.rProcRT2 = (7 * b.rProcRT2 + rt2 + 3 * b.rSmallStep) / 8;
        }
        b.rPredRR = EnsureRange(d, b.rProcRRMin, b.rRRMax);
        // Early by the rhythm as tracked up to this beat.
        NoteRR(d, SRatio(d, b.rSinRR) <= 0.8);
    }

    if (b.rTLeadChID > 0) {
        const ThxDetBeatParamRec& tp = Channel(b.rTLeadChID).rBeatParams;
        const int32_t rt = tp.rT_TimeCount - tp.rR_TimeCount;
        if (rt > b.rMinRT) {
            if (b.rCurrentBeatCode == 2 && b.rSumRhytmRTCount > 12) {
                if (b.rRhytmRT == 0) b.rRhytmRT = rt;
                const float q = SRatio(rt, b.rRhytmRT);
                if (q < 0.85 || q > 1.15) {
                    ++b.rSumNonRhytmRTCount;
                    if (b.rSumNonRhytmRTCount > 12) b.rSumRhytmRTCount = 0;
                }
            }
            if (b.rPredRT > 0) {
                int32_t ref;
                if (b.rPredBeatCode == 2 && b.rSumRhytmRTCount < 12) {
                    ref = b.rPredRT;
                } else {
                    if (b.rRhytmRT == 0) b.rRhytmRT = rt;
                    ref = b.rRhytmRT;
                }
                const float q = SRatio(rt, ref);
                if (b.rCurrentBeatCode == 2 && q > 0.85 && q < 1.15) {
                    ++b.rRhytmRTCount;
                    if (b.rRhytmRTCount > 2) {
                        b.rRhytmRT = DelphiRound((4.0 * b.rRhytmRT + rt) / 5.0);
                        ++b.rSumRhytmRTCount;
                        b.rSumNonRhytmRTCount = 0;
                    }
                } else {
                    b.rRhytmRTCount = 0;
                }
            }
            b.rPredRT = rt;
        }
    }

    b.rRTLock = b.rCurRTLock;
    if (b.rCurrentBeatCode != 4 && OnDetectBeatEvent) OnDetectBeatEvent(*this);
    if (fSaveBoolean) StoreSavedBeat(true);
    SaveBeat();
    b.rPredBeatTimeCount = lead.rBeatParams.rR_TimeCount;
    b.rPredBeatLeadChannelID = b.rLeadChannelID;
    b.rPredBeatCode = b.rCurrentBeatCode;
    ++b.rRRCount;
    return true;
}

int32_t ThxBeatDetectorObject::EvaluatedRAmplitude(const ThxDetChannelData& aCh) const
{
    return static_cast<int32_t>(aCh.rVoltageBuf[MoveEntry(aCh.rBeatParams.rR_Entry, 0)]) - aCh.rBeatParams.rIpq;
}

void ThxBeatDetectorObject::SaveBeat()
{
    const ThxDetBeatRec& b = fBeatRec;
    fBeatRecSave.rPredBeatTimeCount = b.rPredBeatTimeCount;
    fBeatRecSave.rLeadChannelID = b.rLeadChannelID;
    fBeatRecSave.rCurrentBeatCode = b.rCurrentBeatCode;
    fBeatRecSave.rdRMax = b.rdRMax;
    fWideOverLeadsSave = fWideOverLeads;
    fNarrowInIrregularSave = fNarrowInIrregular;
    fEndOverLeadsSave = fEndOverLeads;
    for (auto& chp : fList) {
        ThxDetChannelData& ch = *chp;
        const ThxDetBeatParamRec& s = ch.rBeatParams;
        ThxDetBeatParamRec& d = ch.rBeatParamsSave;
        d.rEnabled = s.rEnabled;
        d.rR_TimeCount = s.rR_TimeCount; d.rR_Entry = s.rR_Entry;
        d.rQ_TimeCount = s.rQ_TimeCount; d.rQ_Entry = s.rQ_Entry;
        d.rQn_TimeCount = s.rQn_TimeCount; d.rQn_Entry = s.rQn_Entry;
        d.rS_TimeCount = s.rS_TimeCount; d.rS_Entry = s.rS_Entry;
        d.rJ_TimeCount = s.rJ_TimeCount; d.rJ_Entry = s.rJ_Entry;
        d.rT_TimeCount = s.rT_TimeCount; d.rT_Entry = s.rT_Entry;
        d.rT2_TimeCount = s.rT2_TimeCount; d.rT2_Entry = s.rT2_Entry;
        d.rP_TimeCount = s.rP_TimeCount; d.rP_Entry = s.rP_Entry;
        d.r_NoLead_BaseCode = s.r_NoLead_BaseCode;
        d.rVpq = s.rVpq; d.rIab = s.rIab; d.rIpq = s.rIpq;
        d.rAamp = s.rAamp; d.rBamp = s.rBamp;
        d.rP1 = s.rP1; d.rP2 = s.rP2;
        d.rT_Amp = s.rT_Amp;
        const ThxDetDataBuffer& v = ch.rVoltageBuf;
        auto at = [&](int32_t aEntry) { return static_cast<int32_t>(v[MoveEntry(aEntry, 0)]); };
        d.rRa = at(s.rR_Entry) - s.rIpq;
        d.rPa = s.rP_TimeCount > 0 ? at(s.rP_Entry) - s.rIpq : 0;
        // A Q wave of its own lies after the onset; a Q before the onset
        // found first is the onset itself (it reaches Qn on storing).
        d.rQa = s.rQ_TimeCount > s.rQn_TimeCount ? at(s.rQ_Entry) - s.rIpq : 0;
        d.rSa = s.rS_TimeCount < s.rJ_TimeCount ? at(s.rS_Entry) - s.rIpq : 0;
        d.rJa = at(s.rJ_Entry) - s.rIpq;
    }
    fSaveBoolean = true;
}

void ThxBeatDetectorObject::StoreSavedBeat(bool aMeasureST)
{
    ThxDetBeatRec& b = fBeatRec;
    fSaveBoolean = false;
    const int32_t leadNo = fBeatRecSave.rLeadChannelID;
    if (leadNo <= 0 || leadNo > ChannelCount() || !fBeatBlock) return;
    const ThxDetBeatParamRec& lead = Channel(leadNo).rBeatParamsSave;
    const int32_t rr = lead.rR_TimeCount - fBeatRecSave.rPredBeatTimeCount;
    uint8_t code = fBeatRecSave.rCurrentBeatCode == 2 && fWideOverLeadsSave ? 3 : fBeatRecSave.rCurrentBeatCode;
    if (code == 3 && fNarrowInIrregularSave) code = 2;
    // A beat that would not move forward is not stored (nor counted).
    if (!fBeatBlock->AddTableBeat(code, rr, static_cast<uint8_t>(leadNo))) return;
    const int beatNo = fBeatBlock->BeatCount() - 1;

    for (auto& chp : fList) {
        ThxDetChannelData& ch = *chp;
        if (!ch.rBeatParamsSave.rEnabled) continue;
        if (aMeasureST) MeasureSavedBeatST(ch.rChannelNo);
        const ThxDetBeatParamRec& s = ch.rBeatParamsSave;
        fBeatBlock->LastMarkInChannelMap(ch.rChannelNo - 1);
        ThxBeatChannelPropRec* r = fBeatBlock->GetBeatChannelPropRecPointer(ch.rChannelNo, beatNo);
        if (!r) continue;
        const int8_t dR = static_cast<int8_t>(s.rR_TimeCount - lead.rR_TimeCount);
        const int32_t dRMax = code == 3 ? 2 * fBeatRecSave.rdRMax : fBeatRecSave.rdRMax;
        auto microvolts = [&](int32_t aValue) {
            return static_cast<int16_t>(DelphiRound(1000.0 * static_cast<double>(fECG.ConvertCodeTo_mV(ch.rChannelNo, aValue))));
        };
        if (std::abs(static_cast<int32_t>(dR)) > dRMax || code == 0 || code == 4) {
            r->r_RS = 0;
            r->r_dR = 0;
            r->r_Rj = 0;
            r->r_qR = 0;
            r->r_Ipq = static_cast<int16_t>(s.rVpq);
            r->r_Ij = static_cast<int16_t>(s.rVpq + s.rIab - s.rIpq);
            r->r_Aamp = microvolts(s.rAamp);
            r->r_Bamp = microvolts(s.rBamp);
            r->r_STDetected = false;
        } else {
            r->r_dR = dR;
            r->r_RS = static_cast<uint8_t>(s.rS_TimeCount - s.rR_TimeCount);
            const int32_t j = ch.rChannelNo == leadNo ? std::max(s.rJ_TimeCount, fEndOverLeadsSave) : s.rJ_TimeCount;
            r->r_Rj = static_cast<uint16_t>(j - s.rR_TimeCount);
            r->r_qR = static_cast<uint8_t>(s.rR_TimeCount - s.rQ_TimeCount);
            r->r_q1R = static_cast<uint16_t>(s.rR_TimeCount - s.rQn_TimeCount);
            r->r_Ta = s.rT_Amp;
            r->r_RT = static_cast<uint16_t>(s.rT_TimeCount - s.rR_TimeCount);
            r->r_RT2 = static_cast<uint16_t>(s.rT2_TimeCount - s.rR_TimeCount);
            r->r_Ipq = static_cast<int16_t>(s.rVpq);
            r->r_Ij = static_cast<int16_t>(s.rVpq + s.rIab - s.rIpq);
            r->r_Ra = s.rRa;
            r->r_Pa = s.rPa;
            r->r_qa = s.rQa;
            r->r_Sa = s.rSa;
            r->r_ja = s.rJa;
            r->r_Aamp = microvolts(s.rAamp);
            r->r_Bamp = microvolts(s.rBamp);
            r->r_STDetected = code == 2 && r->r_Rj != 0 && r->r_q1R != 0;
            r->r_NoLead_BaseCode = static_cast<uint8_t>(s.r_NoLead_BaseCode);
            if (s.rP_TimeCount >= 1) {
                r->r_P1 = static_cast<uint8_t>(s.rP1);
                r->r_P2 = static_cast<uint8_t>(s.rP2);
                r->r_PQ = static_cast<int16_t>(s.rQn_TimeCount - s.rP_TimeCount);
            }
        }
    }

    b.rBlockBeatTimeCount += rr;
    b.rBlockBeatRR += rr;
    if (b.rBlockBeatRR > b.rTime5Min) {
        AddOpenBlockToTable();
        NewBeatBlock(b.rBlockBeatTimeCount);
        b.rBlockBeatRR = 0;
    }
}

// ---- common candidate chain ----

PhxDetPeakRec ThxBeatDetectorObject::AppendCommonPeak(const ThxDetPeakRec& aPeak)
{
    ThxDetBeatRec& b = fBeatRec;
    PhxDetPeakRec p = fPeakPool->GetFreeRec();
    *p = aPeak;
    p->rPredPeak = b.rLastPeak;
    p->rNextPeak = nullptr;
    p->rPP = p->rMaxTimeCount - (b.rLastPeak ? b.rLastPeak->rMaxTimeCount : b.rPredBeatTimeCount);
    if (b.rLastPeak) b.rLastPeak->rNextPeak = p;
    else b.rFirstPeak = p;
    b.rLastPeak = p;
    ++b.rPeakCount;
    b.rPeakTimeCount += p->rPP;
    return p;
}

PhxDetPeakRec ThxBeatDetectorObject::InsertCommonPeak(const ThxDetPeakRec& aPeak, bool aMergeOnly)
{
    ThxDetBeatRec& b = fBeatRec;
    PhxDetPeakRec m = b.rFirstPeak;
    while (m && m->rFinishTimeCount <= aPeak.rStartTimeCount) m = m->rNextPeak;
    if (!m) return aMergeOnly ? nullptr : AppendCommonPeak(aPeak);
    if (m->rStartTimeCount < aPeak.rFinishTimeCount) {
        if (!fList.empty() && aPeak.rFinishTimeCount > fList.front()->rDetParams.rPredP) {
            m->rDetChannelMap |= aPeak.rDetChannelMap;
            m->rMaxValue = std::max(m->rMaxValue, aPeak.rMaxValue);
        }
        return nullptr;
    }
    if (aMergeOnly) return nullptr;
    PhxDetPeakRec p = fPeakPool->GetFreeRec();
    *p = aPeak;
    p->rPredPeak = m->rPredPeak;
    p->rNextPeak = m;
    if (m->rPredPeak) m->rPredPeak->rNextPeak = p;
    else b.rFirstPeak = p;
    m->rPredPeak = p;
    b.rPeakTimeCount -= m->rPP;
    p->rPP = p->rMaxTimeCount - (p->rPredPeak ? p->rPredPeak->rMaxTimeCount : b.rPredBeatTimeCount);
    m->rPP = m->rMaxTimeCount - p->rMaxTimeCount;
    b.rPeakTimeCount += p->rPP + m->rPP;
    ++b.rPeakCount;
    return p;
}

void ThxBeatDetectorObject::RemoveCommonPeak(PhxDetPeakRec aPeak)
{
    ThxDetBeatRec& b = fBeatRec;
    if (!aPeak) return;
    PhxDetPeakRec pred = aPeak->rPredPeak, next = aPeak->rNextPeak;
    if (pred) pred->rNextPeak = next;
    else b.rFirstPeak = next;
    if (next) next->rPredPeak = pred;
    else b.rLastPeak = pred;
    b.rPeakTimeCount -= aPeak->rPP;
    if (next) {
        b.rPeakTimeCount -= next->rPP;
        next->rPP = next->rMaxTimeCount - (pred ? pred->rMaxTimeCount : b.rPredBeatTimeCount);
        b.rPeakTimeCount += next->rPP;
    }
    --b.rPeakCount;
    aPeak->rPredPeak = aPeak->rNextPeak = nullptr;
    fPeakPool->ReleaseRec(aPeak);
}

void ThxBeatDetectorObject::DropCommonPeaksUpTo(PhxDetPeakRec& aPeak)
{
    ThxDetBeatRec& b = fBeatRec;
    PhxDetPeakRec m = b.rFirstPeak;
    while (m && m != aPeak) m = m->rNextPeak;
    if (!m || !aPeak) throw EcvError("Common peak links breaked");
    PhxDetPeakRec stop = aPeak->rNextPeak;
    m = b.rFirstPeak;
    while (m != stop) {
        PhxDetPeakRec next = m->rNextPeak;
        b.rPeakTimeCount -= m->rPP;
        --b.rPeakCount;
        m->rPredPeak = m->rNextPeak = nullptr;
        fPeakPool->ReleaseRec(m);
        m = next;
    }
    b.rFirstPeak = stop;
    if (stop) stop->rPredPeak = nullptr;
    else b.rLastPeak = nullptr;
    aPeak = nullptr;
}

void ThxBeatDetectorObject::DropStaleCommonPeaks()
{
    // A consumer that takes nothing for the length of the ring (candidates
    // it keeps refusing, fillers laid again over a silent stretch) would let
    // the chain grow without end; members whose samples are gone can no
    // longer be evaluated, so they are let go.
    const int32_t oldest = OldestUsableTimeCount();
    PhxDetPeakRec last = nullptr;
    for (PhxDetPeakRec m = fBeatRec.rFirstPeak; m && m->rStartTimeCount < oldest; m = m->rNextPeak) last = m;
    if (last) DropCommonPeaksUpTo(last);
}

void ThxBeatDetectorObject::ReleaseChain(PhxDetPeakRec aFirst)
{
    while (aFirst) {
        PhxDetPeakRec next = aFirst->rNextPeak;
        aFirst->rPredPeak = aFirst->rNextPeak = nullptr;
        fPeakPool->ReleaseRec(aFirst);
        aFirst = next;
    }
}

void ThxBeatDetectorObject::ReleaseCommonChain()
{
    ReleaseChain(fBeatRec.rFirstPeak);
    fBeatRec.rFirstPeak = fBeatRec.rLastPeak = nullptr;
    fBeatRec.rPeakCount = 0;
    fBeatRec.rPeakTimeCount = 0;
}

void ThxBeatDetectorObject::ReleaseChannelPeaks(ThxDetChannelData& aCh)
{
    ReleaseChain(aCh.rFirstPeak);
    aCh.rFirstPeak = nullptr;
    aCh.rPeakRec.rPredPeak = nullptr;
    aCh.rDetParams.rSmallPeak = nullptr;
    aCh.rDetParams.rSmallPeakCount = 0;
    ReleaseChain(aCh.rBeatParams.rRS_Peak ? [&] {
        // The wave chain is referenced by its down-slope; release from its head.
        PhxDetPeakRec p = aCh.rBeatParams.rRS_Peak;
        while (p->rPredPeak) p = p->rPredPeak;
        return p;
    }() : nullptr);
    aCh.rBeatParams.rRS_Peak = nullptr;
    aCh.rBeatParamsSave.rRS_Peak = nullptr;
}

} // namespace corvena
