#pragma once
// Beat detector core: channels and their sample rings, the portion loop,
// the common candidate chain, beat evaluation, QRS width classes, rhythm
// tracking and writing beats into the recording's beat table.
//
// Follows the recorder vendor's classic three-layer detector (core,
// per-channel QRS measurement, candidate detection) decision for decision:
// thresholds are fixed decimals compared against single-precision ratios,
// integer quotients truncate and roundings go half to even, because stored
// beat files and summary values depend on every one of them.
// Assumes: one recording per run, rates of 128 ... 2048 samples/s, samples
// on the common 2.5/2048 mV scale with 0x5FFF marking "no signal".
// Constants that may need tuning are the time spans of ThxDetBeatRec set in
// InitDetection (RR/RT bounds, QRS width classes) and the energy thresholds
// of the candidate layer (QrsCandidates.h).
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/PeakPool.h"

namespace corvena {

class TcvECGObject;
class ThxBeatBlockObject;
class ThxBeatDetectorObject;

// Ring of 16-bit samples; BufferLengthTimeCount + 1 elements.
class ThxDetDataBuffer {
public:
    void Allocate(int32_t aLength) { fData.assign(static_cast<std::size_t>(aLength), 0); }
    void Zero() { std::fill(fData.begin(), fData.end(), int16_t{0}); }
    int16_t& operator[](int32_t aEntry) { return fData[static_cast<std::size_t>(aEntry)]; }
    int16_t operator[](int32_t aEntry) const { return fData[static_cast<std::size_t>(aEntry)]; }
    int16_t* Data() { return fData.data(); }
    const int16_t* Data() const { return fData.data(); }
    int32_t Length() const { return static_cast<int32_t>(fData.size()); }

private:
    std::vector<int16_t> fData;
};

enum ThxDetBeatTypes : uint8_t { btUnknown = 0, btRS, btQS, btR, btS };

// Candidate-peak and rhythm state of one channel.
struct ThxDetExtremumParamRec {
    bool rInPeak;
    bool rPeakEnd;
    int32_t rProcEntry;
    int32_t rProcTimeCount;
    int32_t rPredP;
    int32_t rPeakCount;
    int32_t rSkipPeakCount;
    int32_t rBaseDetValue;
    int32_t rPredPP;
    int32_t rPredBaseTimeCount;
    int32_t rRhytmLastTimeCount;
    int32_t rRhytmCount;
    int32_t rRhytmPP;
    int32_t rAvgPP;
    int32_t rMinPP;
    int32_t rMaxPP;
    int32_t rSkipMinAmp;
    int32_t rDiagram[48];
    int32_t rSNIndex;
    int32_t rChCode;
    int32_t rSavedNormalPeakTC;
    PhxDetPeakRec rSmallPeak;
    int32_t rSmallPeakCount;
    int32_t rBadBeginTimeCount;
    int32_t rBadEndTimeCount;
    int32_t rProcLengthPeak;
};

// One beat's measurements in one channel.
struct ThxDetBeatParamRec {
    bool rEnabled;
    ThxDetBeatTypes rBeatType;
    int32_t rQualityParam;
    int32_t rQualityValue;
    int32_t rQualityRate;
    PhxDetPeakRec rRS_Peak;
    int32_t rDifProcAvgPos;
    int32_t rDifProcAvgNeg;
    int32_t rLeftOffset;
    int32_t rRightOffset;
    int32_t rBeatTimeCount;
    int32_t rBeatEntry;
    int32_t rBeatLeftOffset;
    int32_t rBeatRightOffset;
    int32_t rRR;
    int32_t rP_TimeCount;
    int32_t rP_Entry;
    int32_t rP1;
    int32_t rP2;
    int32_t rR_TimeCount;
    int32_t rR_Entry;
    int32_t rR1_TimeCount;
    int32_t rR1_Entry;
    int32_t rS_TimeCount;
    int32_t rS_Entry;
    int32_t rS1_TimeCount;
    int32_t rS1_Entry;
    int32_t rJ_TimeCount;
    int32_t rJ_Entry;
    int32_t rQn_TimeCount;
    int32_t rQn_Entry;
    int32_t rQ_TimeCount;
    int32_t rQ_Entry;
    int32_t rT_TimeCount;
    int32_t rT_Entry;
    int32_t rT2_TimeCount;
    int32_t rT2_Entry;
    int32_t rT_Amp;
    int32_t rVpq;
    int32_t rIpq;
    int32_t rIab;
    int32_t rAamp;
    int32_t rBamp;
    int32_t rRa;
    int32_t rPa;
    int32_t rQa;
    int32_t rSa;
    int32_t rJa;
    int32_t r_NoLead_BaseCode;
};

// Width of the channel's QRS in samples, from its onset to J: the width that
// types a beat.
int32_t QrsWidth(const ThxDetBeatParamRec& aParams);

// State of the last T-wave search of a channel (filled by the wave marks).
struct ThxInfoMeasure_TRecord {
    int32_t rMaxValueT = 0;
    int32_t rMaxValuePos = 0;
    int32_t rMinValueT = 0;
    int32_t rMinValuePos = 0;
    int32_t rMaxDifT = 0;
    int32_t rMaxDifPosT = 0;
    int32_t rMinDifT = 0;
    int32_t rMinDifPosT = 0;
    int32_t rZeroDifPosT = 0;
    int32_t rZeroDifPos1T = 0;
    int32_t rZeroDifPos2T = 0;
    int32_t rMaxMarkaT = 0;
    int32_t rMaxMarkaPosT = 0;
    int32_t rMarkaPos1T = 0;
    int32_t rMarkaPos2T = 0;
    std::string rMode;
};

// One detector channel (numbered from 1) with its rings.
struct ThxDetChannelData {
    int32_t rChannelNo = 0;
    ThxDetDataBuffer rVoltageBuf;  // raw samples
    ThxDetDataBuffer rProcessBuf;  // detection energy signal
    ThxDetDataBuffer rProcQuaBuf;  // compressed square of the energy (quality)
    ThxDetDataBuffer rDifProcBuf;  // derivative of the smoothed voltage
    ThxDetDataBuffer rIsoline;     // 500 ms moving average of the voltage
    ThxDetDataBuffer rIsoline2;    // isoline re-averaged around a beat
    ThxDetDataBuffer rVolProcBuf;  // 15 ms moving average (smoothed voltage)
    int16_t rPredVoltage = 0;
    int32_t rProcCoef = -1;
    int32_t rProcCoef_in = 0;
    int32_t rDifLength = 0;
    // Energy of the portion's beats before the cap of 200 (the smallest of
    // the largest energies of its 2-s stretches): how strong the channel's
    // own QRS is, against which its energy and noise are judged. Held at the
    // cap where the energy was left as it is (a calm portion).
    int32_t rQrsEnergy = 0;
    // The same two figures (rProcCoef_in, rQrsEnergy) of the portion before:
    // the one whose candidates are being merged and consumed, since the
    // candidates run a portion behind the energy.
    int32_t rCandidatePortionMean = 0;
    int32_t rCandidatePortionQrsEnergy = 0;
    // R amplitude (signed, from the level before the QRS) of the usual
    // complex in this channel, learnt from the beats in rhythm; 0 before the
    // first one. What a beat here looks like, against which a candidate
    // taken for it is compared.
    int32_t rUsualRa = 0;
    int64_t rIsolineSum = 0;
    int64_t rIsolineSum2 = 0;
    int64_t rVolProcSum = 0;
    ThxDetExtremumParamRec rDetParams{};
    ThxDetExtremumParamRec rSavedDetParams{};
    ThxDetExtremumParamRec rSavedDetParams2{};
    ThxDetPeakRec rPeakRec{};  // candidate being built; rPredPeak = last candidate
    PhxDetPeakRec rFirstPeak = nullptr;
    ThxDetBeatParamRec rBeatParams{};
    ThxDetBeatParamRec rBeatParamsSave{};
    ThxInfoMeasure_TRecord rInfo_T;
};

// Beat and rhythm state of the detector, with its time constants.
struct ThxDetBeatRec {
    int32_t rPredBeatTimeCount;
    int32_t rPredBeatLeadChannelID;
    uint8_t rPredBeatCode;
    int32_t rBlockBeatTimeCount;
    int32_t rBlockBeatRR;
    int32_t rPredRR;
    int32_t rSinRRCount;
    int32_t rSinRR;
    int32_t rRRCount;
    int32_t rPredDetMax;
    int32_t rCurDetMax;
    int32_t rTLeadChID;
    int32_t rRhytmRTCount;
    int32_t rSumRhytmRTCount;
    int32_t rSumNonRhytmRTCount;
    int32_t rPredRT;
    int32_t rRhytmRT;
    int32_t rPredPR;
    int32_t rRTLock;
    int32_t rCurRTLock;
    int32_t rLeadChannelID;
    uint8_t rCurrentBeatCode;
    int32_t rCurrentOnChMap;
    PhxDetPeakRec rFirstPeak;
    PhxDetPeakRec rLastPeak;
    int32_t rPeakCount;
    int32_t rPeakTimeCount;
    int32_t rRhytmChCount;
    int32_t rProcRRMin;
    int32_t rProcRT2;
    int32_t rTime2sec;
    int32_t rTime3sec;
    int32_t rTime5Min;
    int32_t rSmallStep;
    int32_t rRRMin;
    int32_t rRRMax;
    int32_t rRhytmRRMin;
    int32_t rRhytmRRMax;
    int32_t rdRMax;
    int32_t rqRMax;
    int32_t rqnRMax;
    int32_t rQnQmax;
    int32_t rRjMax;
    int32_t rMaxN_Width;
    int32_t rNormalWidth;
    int32_t rMinN_Width;
    int32_t rMinPeakWidth;
    int32_t rMaxPeakWidth;
    int32_t rVentricularWidth;
    int32_t rOffset_A;
    int32_t rOffset_B;
    int32_t rMaxPR;
    int32_t rMinRT;
    int32_t rMaxRT;
    int32_t rMinTT2;
    int32_t rMaxTT2;
    int32_t rMinRT2;
    int32_t rMaxRT2;
    int32_t rMaxPPTimeCount;
    int32_t rMaxPeakCount;
    bool rHFMode;
};

// Fired once per accepted beat whose base code is not 4.
using ThxOnDetectBeatEvent = std::function<void(ThxBeatDetectorObject& Sender)>;
// Progress in percent; setting Done stops the run (which still finishes
// normally: the pending beat and the open block are stored).
using ThxOnExecutionEvent = std::function<void(ThxBeatDetectorObject& Sender, int32_t aProcValue, bool& Done)>;

// Base codes the detector writes.
inline constexpr uint8_t cvBeatCodeUndecided = 0;
inline constexpr uint8_t cvBeatCodeNarrow = 2;
inline constexpr uint8_t cvBeatCodeWide = 3;
inline constexpr uint8_t cvBeatCodeArtefact = 4;

class ThxBeatDetectorObject {
public:
    explicit ThxBeatDetectorObject(TcvECGObject& aECG);
    virtual ~ThxBeatDetectorObject();
    ThxBeatDetectorObject(const ThxBeatDetectorObject&) = delete;
    ThxBeatDetectorObject& operator=(const ThxBeatDetectorObject&) = delete;

    // Scans the whole recording and appends its beat blocks to the beat
    // table. aMeasurerEnabled false: beats are located and classified by
    // the lead channel only, no channel is measured.
    void Execute(bool aMeasurerEnabled);
    // Stepping portion by portion: Preview, then NextPortion until IsFinish,
    // then DoFinalization.
    bool Preview();
    void NextPortion() { ProcessNextPortion(); }
    bool IsFinish() const;
    void DoFinalization() { FinishDetection(); }
    // Evaluates one beat at aTimeCount (for inspecting the detector's
    // decisions); true when it is a beat.
    bool DebugFrom(int32_t aTimeCount);

    // Ring helpers.
    int32_t MoveEntry(int32_t aEntry, int32_t aOfs) const
    {
        // Offsets stay within a few buffer lengths; wrap without a division.
        int32_t r = aEntry + aOfs;
        if (r >= fBufferLengthTimeCount || r < 0) {
            if (fBufferLengthTimeCount <= 0) return 0;
            if (r >= 2 * fBufferLengthTimeCount || r < -fBufferLengthTimeCount) {
                r %= fBufferLengthTimeCount;
                if (r < 0) r += fBufferLengthTimeCount;
            } else if (r < 0) {
                r += fBufferLengthTimeCount;
            } else {
                r -= fBufferLengthTimeCount;
            }
        }
        return r;
    }
    int32_t CompareEntry(int32_t aEntry1, int32_t aEntry2) const;
    int32_t EntryByTimeCount(int32_t aTimeCount) const { return MoveEntry(fSignalEntry, aTimeCount - fSignalStartTimeCount); }

    bool ChannelEnabled(const ThxDetPeakRec& aPeakRec, int32_t aChannelNo) const;
    int32_t EnableChannelCount(const ThxDetPeakRec& aPeakRec) const;

    // Properties.
    TcvECGObject& ECG() const { return fECG; }
    int32_t ChannelCount() const { return static_cast<int32_t>(fList.size()); }
    ThxDetChannelData& Channel(int32_t aChannelNo) { return *fList[static_cast<std::size_t>(aChannelNo - 1)]; }
    const ThxDetChannelData& Channel(int32_t aChannelNo) const { return *fList[static_cast<std::size_t>(aChannelNo - 1)]; }
    int32_t PortionLengthTimeCount() const { return fPortionLengthTimeCount; }
    int32_t BufferLengthTimeCount() const { return fBufferLengthTimeCount; }
    int32_t PortionLeadChannelID() const { return fPortionLeadChannelID; }
    ThxPeakList& PeakPool() { return *fPeakPool; }
    // Cells the peak pool needs so that no recording can exhaust it: every
    // peak alive at one time lies in the sample ring, and each kind of peak
    // takes a least number of samples (see the .cpp). aLeadCount counts the
    // analysed leads (12 for nine electrodes).
    static int32_t PeakPoolCells(int32_t aRate, int32_t aLeadCount);
    // Oldest time count whose samples a candidate may still be evaluated on:
    // one portion inside the ring, so that its search windows stay there.
    int32_t OldestUsableTimeCount() const { return fSignalStartTimeCount - fBufferLengthTimeCount + fPortionLengthTimeCount; }
    int32_t SignalStartTimeCount() const { return fSignalStartTimeCount; }
    int32_t SignalEntry() const { return fSignalEntry; }
    int32_t SignalPower() const { return fSignalPower; }
    const ThxDetBeatRec& BeatRec() const { return fBeatRec; }
    const ThxDetBeatRec& BeatRecSave() const { return fBeatRecSave; }
    const ThxInfoMeasure_TRecord& Info_TRec() const { return fInfo_TRec; }
    int32_t MeasFreq() const { return fMeasFreq; }
    bool MeasurerUsed() const { return fMeasurerUsed; }
    // The current beat, typed narrow by its lead, is wide over the leads.
    bool WideOverLeadsNow() const { return fWideOverLeads; }
    // The current beat, typed wide by its lead, is narrow by the other
    // channels in an irregular rhythm.
    bool NarrowInIrregularNow() const { return fNarrowInIrregular; }

    ThxOnDetectBeatEvent OnDetectBeatEvent;
    ThxOnExecutionEvent OnExecutionEvent;

protected:
    // Layer operations (virtual, as the layers override them).
    virtual void ProcessPortionSignals() = 0;
    virtual void InitDetection(int32_t aStartTimeCount);
    virtual void EvaluateChannelBeat(int32_t aChannelNo) = 0;
    virtual void ChooseLeadChannel();
    // Measures the beat under evaluation in channel aChannelNo; the lead
    // channel's finished measurement is the reference (0 = none). Sets the
    // channel's rEnabled on success.
    virtual void MeasureChannelBeat(int32_t aChannelNo, int32_t aLeadChannelNo) = 0;
    virtual void ProcessNextPortion();
    virtual void FinishDetection();
    virtual bool DebugBeatAt(int32_t aTimeCount);
    // ST of the pending beat measured again once the next beat is known
    // (called while the pending beat is stored); no-op here.
    virtual void MeasureSavedBeatST(int32_t aChannelNo);

    // Portion step pieces.
    void ReadPortion();
    void StartAverages();
    void ProcessVolProcAverage();
    void ProcessIsolineAverage();
    void MirrorPortionStart(ThxDetDataBuffer ThxDetChannelData::*aRing);
    void ReportProgress();

    // Beat evaluation and storing.
    void PrepareChannelBeat(ThxDetChannelData& aCh, const ThxDetPeakRec& aPeak);
    void SetSearchWindow(ThxDetChannelData& aCh, const ThxDetPeakRec& aPeak);
    bool EvaluateCandidate(const ThxDetPeakRec& aPeak);
    uint8_t ClassifyQRS(int32_t aChannelNo) const;
    void ReviseLeadChannel();
    // The best narrow channel other than the lead, when every other channel
    // is enabled and measures the beat narrow; else 0.
    int32_t NarrowInEveryOtherChannel() const;
    // How early the lead's R comes, as a share of the tracked RR interval
    // (aDelay: samples since the last beat).
    float Prematurity(int32_t aDelay) const;
    // The recent RR intervals vary from beat to beat, as in atrial
    // fibrillation; and the current beat, wide in the lead but narrow in
    // every other channel and over the leads, is then a narrow beat even
    // when early.
    void NoteRR(int32_t aRR, bool aEarly);
    bool RhythmIrregular() const;
    bool NarrowInIrregularRhythm() const;
    // The lead's QRS width taken to the latest end over the channels
    // measured with the beat, and whether it makes a narrow beat wide.
    int32_t QrsWidthOverLeads(int32_t aLeadNo) const;
    int32_t QrsEndOverLeads(int32_t aLeadNo, bool aWhereItReturns = false) const;
    bool WideOverLeads() const;
    int32_t EndOverLeads() const;
    void ChooseTLeadChannel();
    bool AcceptBeat();
    // R amplitude of the beat under evaluation in a measured channel, from
    // the level before its QRS.
    int32_t EvaluatedRAmplitude(const ThxDetChannelData& aCh) const;
    // One code-4 beat 2 s after the last beat (the gap rule).
    void AddGapFiller();
    // Fills a gap that lasts to the end of the recording.
    void FillGapToTheEnd();
    void StoreSavedBeat(bool aMeasureST);
    void SaveBeat();
    void NewBeatBlock(int32_t aStartTimeCount);
    void AddOpenBlockToTable();

    // Common candidate chain.
    PhxDetPeakRec AppendCommonPeak(const ThxDetPeakRec& aPeak);
    PhxDetPeakRec InsertCommonPeak(const ThxDetPeakRec& aPeak, bool aMergeOnly);
    void RemoveCommonPeak(PhxDetPeakRec aPeak);
    void DropCommonPeaksUpTo(PhxDetPeakRec& aPeak);
    // Releases the members at the head of the chain that start before
    // OldestUsableTimeCount(): their samples have left the ring.
    void DropStaleCommonPeaks();
    void ReleaseCommonChain();
    // Candidate chain and wave chain of a channel.
    void ReleaseChannelPeaks(ThxDetChannelData& aCh);
    void ReleaseChain(PhxDetPeakRec aFirst);

    int32_t Ms(double aMs) const;
    int32_t AnalysedLeadCount() const { return std::min<int32_t>(ChannelCount(), 3); }

    std::vector<std::unique_ptr<ThxDetChannelData>> fList;
    std::unique_ptr<ThxPeakList> fPeakPool;
    int32_t fSignalEntry = 0;
    int32_t fBufferLengthTimeCount = 0;
    int32_t fVolProcEntry = 0;
    int32_t fVolProcEntryFwd = 0;
    int32_t fVolProcEntryBack = 0;
    int32_t fVolProcLengthTimeCount = 0;  // half window h
    float fDiv_Vol = 0;
    int32_t fIsolineEntry2 = 0;
    int32_t fIsolineEntryFwd2 = 0;
    int32_t fIsolineEntryBack2 = 0;
    int32_t fIsolineLengthTimeCount2 = 0;  // half window h
    float fDiv_Isoline2 = 0;
    TcvECGObject& fECG;
    int32_t fSignalStartTimeCount = 0;
    bool fDebugMode = false;
    bool fDone = false;
    int32_t f1mv_Value = 0;
    ThxDetBeatRec fBeatRec{};
    ThxDetBeatRec fBeatRecSave{};
    // The beat evaluated last, and the one waiting to be stored, are wide
    // over the leads though the lead channel measures them narrow. Only
    // the stored code reads it: the run goes on with the lead's own typing.
    bool fWideOverLeads = false;
    bool fWideOverLeadsSave = false;
    // The same beats, typed wide by the lead, are narrow by the other
    // channels in an irregular rhythm (see NarrowInIrregularRhythm).
    bool fNarrowInIrregular = false;
    bool fNarrowInIrregularSave = false;
    // RR intervals between beats neither of which came early, oldest first,
    // and whether the last accepted beat came early; a gap clears them.
    static constexpr int32_t kRecentRRCount = 16;
    std::array<int32_t, kRecentRRCount> fRecentRR{};
    int32_t fRecentRRCount = 0;
    bool fLastBeatEarly = false;
    // The same beats' QRS end over the leads (0: the lead's own J).
    int32_t fEndOverLeads = 0;
    int32_t fEndOverLeadsSave = 0;
    bool fSaveBoolean = false;
    std::unique_ptr<ThxBeatBlockObject> fBeatBlock;
    ThxInfoMeasure_TRecord fInfo_TRec;
    int32_t fSignalFinishTimeCount = 0;
    int32_t fPortionLengthTimeCount = 0;
    int32_t fPortionOnChannelMap = 0;
    int32_t fPortionLeadChannelID = -1;
    int32_t fSignalPower = 3;
    bool fMeasurerUsed = true;

    int32_t fMeasFreq = 0;
    bool fLeadsFromElectrodes = false;  // nine-electrode recording read as 12 leads
    // Reading a portion: the samples of each electrode (nine-electrode
    // recordings), a portion that wraps in the ring, the unsmoothed samples.
    std::vector<std::vector<int16_t>> fElectrodeBuf;
    std::vector<int16_t> fPortionBuf;
    std::vector<int16_t> fReadScratch;
};

} // namespace corvena
