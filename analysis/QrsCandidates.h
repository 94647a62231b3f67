#pragma once
// QRS candidate detection: the detector class the system creates.
//
// Turns the raw samples of the first three channels into candidate QRS
// peaks (a slope-energy signal, its compressed square as quality signal,
// runs above zero), finds each channel's rhythm from an interval histogram,
// decides portion by portion which channels to trust, merges their
// candidates into the common chain and picks, candidate by candidate, the
// next beat with a search procedure (no regular rhythm) or a rhythm
// procedure (regular rhythm tracked).
// Assumes the core's rings (six portions of 10 s, 6 s above 900 samples/s)
// and that the pipeline runs behind the reading position: energy, quality
// one portion late, derivative two, candidates one more portion, consumed
// only when the common chain spans at least 2 s.
// Constants that may need tuning: the energy cap 200 and quality knee 47,
// the noise marks (rProcCoef_in > 60, rDifLength > 33), the rhythm ratio
// windows (0.8 ... 1.2, 0.85 ... 1.15) and the strength ratios of the
// search and rhythm procedures.
#include <array>
#include <cstdint>
#include <vector>

#include "analysis/DetectorCore.h"

namespace corvena {

// Derivative filter taps, chosen by sampling rate.
struct ThxDigFilter {
    int32_t rSize;
    int32_t rOffset;
    int32_t rDivider;
    int16_t rData[22];
};
using PhxDigFilter = const ThxDigFilter*;

// The derivative filter for a sampling rate.
PhxDigFilter DifFilterForRate(int32_t aMeasFreq);

// The channel's mean |derivative| as the noise marks judge it: in the
// proportion its energy was brought down to keep its QRS under the cap (an
// amplified recording), so that the same noise relative to the beats reads
// the same at every gain.
int32_t NoiseDifLength(const ThxDetChannelData& aCh);

class ThxMarkaBeatDetectorObject : public ThxBeatDetectorObject {
public:
    explicit ThxMarkaBeatDetectorObject(TcvECGObject& aECG);
    ~ThxMarkaBeatDetectorObject() override;

    PhxDigFilter DifFilter() const { return fDifFilter; }
    int32_t DetMarkaDelta() const { return fDetMarkaDelta; }
    int32_t DetMarkaLength() const { return fDetMarkaLength; }
    bool HFMode() const { return fBeatRec.rHFMode; }
    // Rhythm score of a channel (0 ... 100, or -1 with an empty histogram).
    int32_t RhythmScore(int32_t aChannelNo) const;
    // Share (percent) of the channel's common-chain candidates seen in more
    // than one channel; -1 when it has none.
    int32_t MultiChannelShare(int32_t aChannelNo) const;

protected:
    void ProcessPortionSignals() override;
    void InitDetection(int32_t aStartTimeCount) override;
    void EvaluateChannelBeat(int32_t aChannelNo) override;
    // Extent of a candidate's complex in the energy signal (the beat's left
    // and right offsets) at the given levels.
    void MeasureEnergyExtent(ThxDetChannelData& aCh, int32_t aHalf, int32_t aStop, int32_t aEnd);
    // An extent wider than any QRS (9/8 of the widest): no lead there.
    bool ExtentWiderThanQrs(const ThxDetBeatParamRec& aParams) const;
    void ChooseLeadChannel() override;
    // The extent of a channel's complex at its half level, kept when noise
    // carried the extent past any QRS (zero otherwise), by channel number
    // for the (at most three) channels the lead is chosen from, and its use
    // when no channel can lead the beat.
    struct ClearExtent {
        int32_t Left = 0;
        int32_t Right = 0;
    };
    std::array<ClearExtent, 4> fClearExtent{};
    bool TakeClearExtents(float* aRatio, const int32_t* aValue, int32_t& aRated);
    // Without the measuring layer the lead is taken as measured at the
    // candidate's own points; the measuring layer overrides this.
    void MeasureChannelBeat(int32_t aChannelNo, int32_t aLeadChannelNo) override;
    void ProcessNextPortion() override;
    void FinishDetection() override;

    // Signals.
    void SetDetMarkaDelta();
    void ComputeEnergyAndQuality();
    void ComputeDerivative();
    // Inline: the evaluation of a candidate reads it sample by sample.
    int32_t EnergyAt(const ThxDetChannelData& aCh, int32_t aTimeCount) const
    {
        return aCh.rProcessBuf[EntryByTimeCount(aTimeCount)];
    }

    // Candidates of a channel.
    void ExtractChannelPeaks(int32_t aChannelNo);
    void RegisterChannelPeak(ThxDetChannelData& aCh);
    void LinkChannelPeak(ThxDetChannelData& aCh, PhxDetPeakRec aPeak);
    void ReleaseSmallPeaks(ThxDetChannelData& aCh);
    void ClearSmallState(ThxDetChannelData& aCh);
    void PruneChannelPeaks();
    void AnalyseChannelRhythm(int32_t aChannelNo);

    // Channel merge and rhythm.
    void MergeChannels();
    void SetHFMode(bool aOn);
    void InsertChannelPeaks(int32_t aChannelNo, bool aMergeOnly, bool aRhythmMarkedOnly);
    void UseRhythmChannel(int32_t aChannelNo);
    void InsertSyntheticPeaks();
    void ClearCommonChannelBits();
    void RemoveSingleChannelPeaks(int32_t aChannelNo);
    bool IntervalPatternClear(const ThxDetChannelData& aCh) const;
    void InitialRhythm();

    // Consuming candidates.
    enum class TConsumeResult { Nothing, Dropped, Accepted };
    TConsumeResult ConsumeStep();
    TConsumeResult SearchStep();
    TConsumeResult RhythmStep();
    // An early candidate that a stronger follower does not displace (see
    // the source).
    bool BeatOfItsOwn(const ThxDetPeakRec& aEarly, const ThxDetPeakRec& aFollower) const;
    // An early wide beat past the previous beat's T wave (see the source).
    bool TakeEarlyWideBeat();
    bool WideComplexInMostChannels() const;
    TConsumeResult TakePeak(PhxDetPeakRec aPeak);
    // Accepts the evaluated choice, or the QRS that follows it when the
    // choice is that beat's P wave (see the source); aPeak is then moved on.
    bool AcceptChoice(PhxDetPeakRec& aPeak);
    // Evaluates aFollower in place of the evaluated aChoice and keeps it
    // when its R comes after the choice's and aKeep holds; otherwise the
    // choice's evaluation and the beat state are as they were.
    bool EvaluateInstead(const ThxDetPeakRec& aChoice, const ThxDetPeakRec& aFollower, const std::function<bool()>& aKeep);
    // How far the evaluated beat's R in the channel of the tallest usual
    // complex lies from the usual one (|ln| of their ratio; very large
    // when of the other sign or not measured there); negative when no
    // usual complex is known (see the source).
    float UnlikenessToTheUsualComplex() const;
    // The follower of a choice unlike the usual complex that is like it
    // (see the source), or null.
    PhxDetPeakRec FollowerLikeTheUsualComplex(const ThxDetPeakRec& aChoice, int32_t aR, int32_t aSpan);
    void ForcePeak(const ThxDetPeakRec& aPeak);
    void DropUpTo(PhxDetPeakRec aPeak);
    void ConsumeCandidates(int32_t aMinSpan, int32_t aMinCount, bool aFinishing);

    // Candidate measures used by the procedures.
    int32_t PeakA(const ThxDetPeakRec& aPeak) const;
    float PeakS(const ThxDetPeakRec& aPeak) const;
    float PeakC(const ThxDetPeakRec& aPeak) const;

    int32_t fSavedMarkaProcEntry1 = 0;
    int32_t fSavedMarka2ProcEntry1 = 0;
    int32_t fSavedMarkaProcEntry2 = 0;
    int32_t fSavedMarka2ProcEntry2 = 0;
    int32_t fSavedMarkaProcEntry3 = 0;
    int32_t fSavedMarka2ProcEntry3 = 0;
    int32_t fMarkaProcEntry = 0;
    int32_t fMarka2ProcEntry = 0;
    int32_t fDifProcEntry = 0;
    int32_t fDetMarkaDelta = 0;   // D, the energy slope span
    int32_t fDetMarkaLength = 0;  // L = 2D + 1
    int32_t fByteBufLength = 0;   // 6D + 12
    PhxDigFilter fDifFilter = nullptr;
    int32_t fMarkaPower = 2;
    float fMarkaScale = 0;        // 1 / (2^fMarkaPower * D), with the rest of D / 8
    int32_t fMarkaHalfSpan = 0;   // D div 2 - 1
    int32_t fMarkaSlopeDiv = 1;   // max(1, D div 8), D of the normal span
    float fhhRRMax = 0;

    // Scratch of one portion (allocated once).
    std::vector<uint32_t> fPrefix;
    std::vector<int32_t> fSlopes;
    std::vector<int16_t> fEnergyLin;
    std::vector<int16_t> fDerivativeLin;  // P + filter size smoothed samples
    std::vector<int16_t> fDerivativeOut;  // a portion that wraps in the ring
    // Energy of every slope sum below saturation, and quality of every
    // energy (0 ... 200) of the current channel: the same rounding, looked up.
    std::vector<uint8_t> fEnergyOfSum;
    std::vector<int16_t> fQualityOfEnergy;
    // Energy of the portions in the ring, per channel and span (see
    // ComputeEnergyAndQuality).
    static constexpr std::size_t kEnergyCachePortions = 6;
    struct EnergyCacheSlot {
        bool rValid = false;
        int32_t rTimeCount = 0;
        int32_t rDelta = 0;
        int64_t rSumPos = 0;
        int32_t rMaxValue = 0;
        int32_t rQrsEnergy = 0;
    };
    std::vector<int16_t> fEnergyCache;
    std::vector<EnergyCacheSlot> fEnergyCacheSlots;
    std::vector<int64_t> fStretchMaxSums;  // largest slope sum of each 2-s stretch of a portion
    // Common-chain records added by the current merge.
    std::vector<PhxDetPeakRec> fAddedPeaks;
};

} // namespace corvena
