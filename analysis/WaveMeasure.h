#pragma once
// The measuring layer of the beat detector: the QRS points of a beat in one
// channel (R, Q, QRS onset, S, J) from the waves of the derivative, then the
// wave marks (PQ level, ST at J + 48 and J + 80 ms, T peak and end, P wave).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/QrsCandidates.h"

namespace corvena {

// Per-measurement limits, cleared at the start of every channel measurement.
struct ThxMeasureDetectorRecordEx {
    int32_t rMaxRT = 0;    // latest T peak, samples after R
    int32_t rMaxRT2 = 0;   // latest T end after R
    int32_t rRS_Width = 0; // width of the R-to-S down-slope in samples
};

// Debug trace of one channel measurement: the rule that placed each mark,
// so that a bad mark can be followed back to the step that made it. The
// rule names are static texts; nothing is collected unless a trace list is
// attached.
struct WaveMarkTrace {
    int32_t Channel = 0;
    int32_t R = 0;
    const char* Onset = "";  // QRS onset (Qn)
    const char* End = "";    // J
    const char* TEnd = "";   // T end
    const char* POnset = ""; // P onset
};

// The detector with measuring: the candidate layer finds the beats, this
// layer measures them in every channel. Create this one to analyse.
class ThxPeakMeasureBeatDetectorObject : public ThxMarkaBeatDetectorObject {
public:
    explicit ThxPeakMeasureBeatDetectorObject(TcvECGObject& aECG) : ThxMarkaBeatDetectorObject(aECG) {}

    const ThxMeasureDetectorRecordEx& MeasureRec() const { return fMeasureRec; }
    // Every enabled channel measurement appends its rule trace to aTrace
    // (nullptr: off).
    void SetMarkTrace(std::vector<WaveMarkTrace>* aTrace) { fTrace = aTrace; }

protected:
    // Measures the beat under evaluation in channel aChannelNo against the
    // finished lead aLeadChannelNo (0: the channel is measured as the lead).
    // Sets the channel's rEnabled on success.
    void MeasureChannelBeat(int32_t aChannelNo, int32_t aLeadChannelNo) override;
    // Second ST measurement of the pending beat of a channel, once the next
    // beat (the channel's rBeatParams) is known.
    // Also hands the stored beat the finished marks (below).
    void MeasureSavedBeatST(int32_t aChannelNo) override;

private:
    class Signals;

    // Marks the stored beat gets where they differ from those the detector
    // itself goes on with: the QRS onset and the T wave. The detector's
    // QRS class, T lock and rhythm read Q and T during the run, and its
    // beats stay as they are; the marks a physician reads are set when the
    // beat is stored.
    struct FinishedMarks {
        uint32_t Seq = 0; // 0: empty
        int32_t R = 0;
        bool HasQn = false;
        int32_t Qn = 0;
        int32_t T = 0, T2 = 0, TAmp = 0;
        bool TFirstLobe = false; // the T found is the first lobe of a biphasic wave
        bool TRisesIntoLobe = false; // a negative T that rises on into an upright lobe
        bool TEndsOnAShoulder = false; // T2 is a shoulder, the wave a third of its height up
        // Where the walk that placed T2 started, to walk it again once the
        // next beat's pre-QRS level is known (Valid: T2 came from the walk).
        struct TEndWalkFrom {
            bool Valid = false;
            bool Measured = false;  // A, T, Positive and LevelAt hold a T's
            bool Positive = false;
            int32_t A = 0, T = 0;          // the point the height is read at; the peak
            int32_t Limit = 0, MaxTT2 = 0; // the walk's first reach; the fixed longest peak-to-end
            int32_t LastEnd = 0;           // no end past this (the smoothed voltage's reach)
            int32_t LevelAt = 0;           // where the level before the QRS was read
        } TWalk;
        bool DriftFollowed = false;
    };
    void KeepFinishedMarks(int32_t aChannelNo);
    void ApplyFinishedMarks(int32_t aChannelNo);
    // The mended marks kept for the channel's beat waiting to be stored, if any.
    const FinishedMarks* KeptMarks(int32_t aChannelNo) const;
    // Whether the channel's marks are stored with the lead's beat.
    bool StoredWithTheBeat(int32_t aChannelNo, int32_t aLeadNo) const;
    // The QRS onset the stored beat of aChannelNo gets (its finished mark
    // while that has not been handed over yet).
    int32_t StoredOnset(int32_t aChannelNo) const;
    void TakeEarliestOnset(int32_t aLeadNo);
    double ComplexSpan_mV(int32_t aChannelNo, int32_t aOnset);
    // The T wave the stored beat of aChannelNo gets (T peak, T end, T
    // amplitude), its finished marks while not handed over yet.
    FinishedMarks StoredT(int32_t aChannelNo) const;
    void TakeClearestT(int32_t aLeadNo);
    // A clearest T that calmed on a shoulder: the tallest T of a channel
    // whose wave ends later (before aLimit) replaces aT/aT2.
    void TakeTGoingOnPastAShoulder(int32_t aLeadNo, int32_t aLimit, int32_t& aT, int32_t& aT2) const;
    // Walks the kept T ends again against the baseline drawn from the beat's
    // pre-QRS level to the next beat's.
    void FollowDriftToNextBeat();
    // The beat's P onset: the earliest of the channels that found the P wave;
    // a lead that found none takes the P wave of the channel whose onset is latest.
    void TakeEarliestPOnset(int32_t aLeadNo);
    bool PCountsForTheBeat(int32_t aChannelNo, int32_t aLeadNo, int32_t aPreviousTEnd) const;
    int32_t LatestPOnsetOfTheChannels(int32_t aLeadNo, int32_t aPreviousTEnd) const;
    void MeasureSavedBeatSTWithLiteralMarks(int32_t aChannelNo);
    // aPeakWithinLimit: a T the rhythm rule finds beyond aMaxRT is dropped.
    // aMaxRT2: the latest end searched (0: aMaxRT + aTT).
    void FindT(ThxDetChannelData& C, const Signals& sg, int32_t aMaxRT, int32_t aTT, bool aPeakWithinLimit,
               int32_t aMaxRT2 = 0);

    bool MeasureQRS(ThxDetChannelData& C, const ThxDetChannelData* L);
    bool BuildWaves(ThxDetChannelData& C, const Signals& sg);
    struct Span {
        int32_t First = 0, Last = 0;
    };
    Span ComplexHill(const ThxDetChannelData& C, const Signals& sg) const;
    bool IsQSDownSlope(const ThxDetBeatParamRec& bp, const ThxDetPeakRec* W, const Span& aHill) const;
    ThxDetPeakRec* FindRSWave(ThxDetChannelData& C, const Signals& sg);
    bool LocateRQ(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* aDS);
    void LocateSJ(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* aDS);
    int32_t RightLimit(const ThxDetChannelData& C, const Signals& sg) const;
    void FitToExtent(ThxDetChannelData& C, const Signals& sg, const ThxDetChannelData* L, bool aRFound);
    void RefineJQ(ThxDetChannelData& C, const Signals& sg);
    void CheckS(ThxDetChannelData& C, const Signals& sg);
    void CarryJOverLateDeflection(ThxDetChannelData& C, const Signals& sg);
    void CarryJOverTerminalWave(ThxDetChannelData& C, const Signals& sg);
    int32_t MedianStepBefore(const Signals& sg, int32_t aOnset) const;
    bool StandsOutOfNoiseBefore(const Signals& sg, int32_t aOnset, int32_t aStep) const;
    int32_t ClimbBelowHalfOnVoltage(const Signals& sg, const ThxDetBeatParamRec& bp, int32_t aS, int32_t aEnd) const;
    void PlaceOnsetAfterFlat(ThxDetChannelData& C, const Signals& sg);
    void OnsetBeforeADeflectionIntoIt(ThxDetChannelData& C, const Signals& sg);
    void MoveOnsetAndQ(ThxDetBeatParamRec& bp, int32_t aOnset);

    void MeasurePQandST(ThxDetChannelData& C, const Signals& sg);
    int32_t EndOfRiseOutOfS(const Signals& sg, int32_t aS, int32_t aHigh) const;
    void SearchT(ThxDetChannelData& C, const Signals& sg);
    bool TByRhythm(ThxDetChannelData& C, const Signals& sg, int32_t& aT2First);
    bool TByDerivative(ThxDetChannelData& C, const Signals& sg, int32_t& aT2First);
    // The upright lobe after a negative T: where it rises through the level
    // before the QRS, its top, and where it is back at that level.
    struct UprightLobe {
        int32_t From = 0, Top = 0, End = 0;
    };
    bool EndsInAnUprightLobe(const ThxDetChannelData& C, const Signals& sg, int32_t aTrough, UprightLobe& aLobe,
                             bool* aRises = nullptr) const;
    bool MeasureLastLobe(ThxDetChannelData& C, const Signals& sg, const UprightLobe& aLobe, int32_t& aT2First);
    void StoreLastLobeT(ThxDetChannelData& C, const Signals& sg, int32_t aMaxRT, int32_t aTT);
    void KeepFoundT(const ThxDetBeatParamRec& bp);
    int32_t TFallReach(int32_t aPeak, int32_t aSteepest) const;
    bool SearchTBetween(ThxDetChannelData& C, const Signals& sg, bool aPositive, int32_t a, int32_t b, int32_t& aT2First);
    void SearchP(ThxDetChannelData& C, const Signals& sg, bool aLeadMeasure);
    static int32_t TroughEndingTheFall(const Signals& sg, int32_t aSteepestFall, int32_t aLowest, int32_t aStep);
    // The T end of the channel's previous beat, where its P window opens.
    int32_t PreviousTEnd(int32_t aChannelNo);
    // How far the channel's last P wave rose from its onset to its peak (0: none measured).
    int32_t LastPRise(int32_t aChannelNo) const;

    // Wave chain helpers.
    ThxDetPeakRec* NewWave(ThxDetChannelData& C, ThxDetPeakRec* aAfter);
    void ReleaseWaves(ThxDetChannelData& C);
    void SetWaveBounds(ThxDetPeakRec* W, int32_t aStart, int32_t aMax, int32_t aFinish);
    ThxDetPeakRec* CutWave(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* W, bool aAfterDescent);
    bool Flatten(const Signals& sg, int32_t aExtreme, int32_t aFinish, double aFactor, int32_t& aJ) const;
    bool FlattenWave(const Signals& sg, const ThxDetPeakRec* W, double aFactor, int32_t& aJ) const;
    void LatePart(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* W);
    void SWalk(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* DS, ThxDetPeakRec* N);
    static bool ClimbsBack(const Signals& sg, int32_t aTrough, int32_t aSpan, int32_t aSteepEndLevel);

    void SetR(ThxDetChannelData& C, int32_t aR);
    void VoltageQSearch(ThxDetChannelData& C, const Signals& sg);
    void QWaveRule(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* W, ThxDetPeakRec* P);
    bool RSearch(ThxDetChannelData& C, const Signals& sg, ThxDetPeakRec* P, ThxDetPeakRec* S);

    void SetPoint(int32_t& aTimeCount, int32_t& aEntry, int32_t aValue) const;
    void StoreEntries(ThxDetChannelData& C) const;

    ThxMeasureDetectorRecordEx fMeasureRec;
    // J was carried past the energy extent by a climb out of S (this beat).
    bool fJPastExtent = false;
    WaveMarkTrace fRules;
    int32_t fFlatStart = -1; // Q before the walk past the flat stretch (-1: no walk)
    bool fTLastLobe = false; // a biphasic T is measured on its last lobe (the stored T only)
    int32_t fTFallReach = 0; // peak-to-end a long T's own fall allows (0: the fixed longest)
    FinishedMarks::TEndWalkFrom fTWalk; // of the T wave found last
    bool fTFirstLobe = false; // of the T wave found last (FinishedMarks::TFirstLobe)
    bool fTRisesIntoLobe = false; // of the T wave found last (FinishedMarks::TRisesIntoLobe)
    bool fTEndsOnAShoulder = false; // of the T wave found last (FinishedMarks::TEndsOnAShoulder)
    int32_t fTSmoothedEnd = 0; // first time past the smoothed voltage of the T search
    FinishedMarks fMarks;    // of the measurement under way
    uint32_t fMarksSeq = 0;
    // Per channel, the marks of the last two measured beats: the pending
    // beat is stored after the next one has been measured.
    std::vector<std::array<FinishedMarks, 2>> fFinished;
    // Per channel, the marks last given to a stored beat: what the beat's
    // record does not hold (TFirstLobe) is read from here.
    std::vector<FinishedMarks> fApplied;
    // Per channel, how far the last T end kept for a beat lay from its R,
    // and the last P wave's rise (onset to peak).
    std::vector<int32_t> fLastKeptRT2;
    std::vector<int32_t> fLastPRise;
    // The T end stored with the last beat (0: none), before which no P wave
    // of the next beat starts.
    int32_t fLastStoredTEnd = 0;
    std::vector<WaveMarkTrace>* fTrace = nullptr;
};

} // namespace corvena
