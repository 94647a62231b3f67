#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ecg/EcgCanvas.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvTypes.h"
#include "util/DateTime.h"
#include "util/WList.h"

namespace corvena {

// The clock time of a time count as the views print it: level 0 "hh",
// 1 "hh:mm", −1 "ss", −2 "mm:ss", else "hh:mm:ss"; milliseconds above 600
// carry into the next second.
std::string ClockTextAt(double aStartDateTime, int32_t aTimeCount, int32_t aMeasFreq, int aLevel);

// The recording as analysis and display see it: rate, channels, length and
// start, the time conversions, the beat table with its edits, and the
// per-lead measurement records.
class TcvBaseECGObject {
public:
    using TECGEvent = std::function<void(TcvBaseECGObject& aECG)>;
    // Asked for every break CheckBeatBlocks finds; return false to stop
    // (the dialog's Cancel).
    using TBeatBlockWarning = std::function<bool(const std::string& aText)>;

    TcvBaseECGObject();
    virtual ~TcvBaseECGObject();
    TcvBaseECGObject(const TcvBaseECGObject&) = delete;
    TcvBaseECGObject& operator=(const TcvBaseECGObject&) = delete;

    // Time and unit conversions (F = REG_MeasFreq).
    int32_t MinuteByTimeCount(int32_t aTimeCount) const;
    int32_t MinuteToTimeCount(int32_t aMinute) const;
    int32_t RangeInMinutes() const;
    bool IsMultidays() const;
    int32_t ConvertTimeCountToMS(int32_t aTimeCount) const;
    int32_t Convert_msToTimeCount(double ams) const;
    int32_t ConvertRRtoHR(int32_t aRR, bool aFixRange) const;
    int32_t ConvertHRtoRR(int32_t aHR) const;
    int32_t CalculateSecondAlignedTimeCount(int32_t aTimeCount, int aMode) const;
    int32_t MinuteAlignedTimeCount(int32_t aTimeCount) const;
    std::string TimeStrByTimeCount(int32_t aTimeCount, int aLevel) const;
    float ConvertCodeTo_mV(int aChannel, int32_t aValue) const;

    // Per-channel tables, n 1-based.
    static std::string GetLeadName(int n);
    static std::string GetElectrodeName(int n);
    static std::string GetChannelLetter(int n);
    static TcvColor GetChannelColor(int n);
    static std::string GetChannelTitle(int n) { return GetLeadName(n); }
    static double GetChannelGain(int) { return 1.0; }
    static double GetChannelDivisor(int) { return 1.0; }
    static bool IsChannelVisible(int) { return true; }
    // Accepts 1-12, else throws "Channel value out of range: n".
    static void CheckChannel(int n);

    // Channel measurement records.
    TParamECG12& AddChannel(int32_t aChannelNo);
    void DeleteChannel(int aId);
    TParamECG12& GetChannelData(int aChannelID);
    void Clear();
    int ChannelCount() const { return fList.Count(); }

    // Beat editing through the table, with the change notification.
    ThxBeatRec InsertBeat(int32_t aBeatTimeCount, uint8_t aBaseCode);
    bool DeleteBeat(ThxBeatRec aBeatRec, bool aNeedUpdates);
    bool MoveBeat(ThxBeatRec aBeatRec, int16_t aNewRR, bool aNeedUpdates);
    bool RenameBeat(ThxBeatRec aBeatRec, uint8_t aNewCode, bool aNeedUpdates);
    void DoFinishChangingBeats();
    // False when consecutive blocks are not contiguous; nothing is repaired.
    // Each break is asked through OnBeatBlockWarning (when set) and kept in
    // BeatBlockBreaks until the next check.
    bool CheckBeatBlocks();
    const std::vector<std::string>& BeatBlockBreaks() const { return fBeatBlockBreaks; }
    // The warning text of a break between block n-1 and block n.
    static std::string BeatBlockBreakText(int n, int32_t aExpected, int32_t aFound);

    TECGEvent OnChangedBeats;
    TBeatBlockWarning OnBeatBlockWarning;

    ThxBeatBlockTable& Beats() { return *fBeats; }
    const ThxBeatBlockTable& Beats() const { return *fBeats; }
    int32_t REG_MeasFreq() const { return fMeasFreq; }
    TEntry REG_Entry() const { return fEntry; }
    int32_t REG_ChannelCount() const { return fChannelCount; }
    int32_t VisibleChannelCount() const { return fChannelCount; }
    int32_t RangeTimeCount() const { return fRangeTimeCount; }
    int32_t MaxDataValue() const { return fMaxDataValue; }
    TDateTime StartDateTime() const { return fStartDateTime; }
    bool Modified() const { return fModified; }
    void SetModified(bool aValue) { fModified = aValue; }

    // Analysed channel count: 12 leads for a nine-electrode recording,
    // otherwise the recorded channels.
    int32_t ShownChannelCount() const { return fChannelCount == cvElectrodeCount ? cvLeadCount : fChannelCount; }

protected:
    TObjectList<TParamECG12> fList;
    std::unique_ptr<ThxBeatBlockTable> fBeats;
    bool fModified = false;
    int32_t fMeasFreq = 0;
    TEntry fEntry = TEntry::Cable;
    int32_t fChannelCount = 0;
    int32_t fRangeTimeCount = 0;
    int32_t fMaxDataValue = 0;
    TDateTime fStartDateTime = 0;
    int32_t fStartTimeCountOffset = 0;
    int32_t fCount_mean = 0;
    std::vector<std::string> fBeatBlockBreaks;
};

// A rectangle of a drawing surface in its pixels, right and bottom edges
// excluded.
struct TcvDrawBounds {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// A recording loaded from its ".cvd" file, with signal access.
class TcvECGObject : public TcvBaseECGObject {
public:
    TcvECGObject();
    ~TcvECGObject() override;

    // Reads and decodes a recording; format errors throw EcvError with the
    // format's message, the store keeping what was read so far.
    void LoadFromFile(const std::string& aFilename);
    // The same from bytes already in memory.
    void LoadFromBytes(std::span<const uint8_t> aBytes, const std::string& aFilename = {});

    // aLength values of electrode channel aCh (0-based) from aStartTimeCount,
    // with gain, optional isoline correction and smoothing; positions
    // without data hold cvMissingSample.
    TcvSmallIntArray GetChannelBuf(int aCh, int32_t aStartTimeCount, int32_t aLengthTimeCount) const;
    // GetChannelBuf's values written to aOut (aLength of them) without
    // allocating for each call: aScratch keeps the unsmoothed samples and
    // grows only when too short.
    void ReadChannelBuf(int aCh, int32_t aStart, int32_t aLength, int16_t* aOut, TcvSmallIntArray& aScratch) const;
    // Limb lead k (0-5: I, II, III, AVR, AVL, AVF) of aLength positions from
    // the R, L and F electrode samples (a missing sample of the electrode
    // the lead is referred to gives a missing value). GetLeadBuf uses it.
    static void DeriveLead(int k, const int16_t* r, const int16_t* l, const int16_t* f, int16_t* aOut,
                           int32_t aLength);
    // The twelve standard leads I, II, III, AVR, AVL, AVF, V1-V6 of a
    // nine-electrode recording.
    TcvSmallIntArray GetChannelBuf_0(int32_t aStart, int32_t aLength) const;
    TcvSmallIntArray GetChannelBuf_1(int32_t aStart, int32_t aLength) const;
    TcvSmallIntArray GetChannelBuf_2(int32_t aStart, int32_t aLength) const;
    TcvSmallIntArray GetChannelBuf_3(int32_t aStart, int32_t aLength) const;
    TcvSmallIntArray GetChannelBuf_4(int32_t aStart, int32_t aLength) const;
    TcvSmallIntArray GetChannelBuf_5(int32_t aStart, int32_t aLength) const;
    TcvSmallIntArray GetChannelBuf_6(int32_t aStart, int32_t aLength) const;
    TcvSmallIntArray GetChannelBuf_7(int32_t aStart, int32_t aLength) const;
    TcvSmallIntArray GetChannelBuf_8(int32_t aStart, int32_t aLength) const;
    TcvSmallIntArray GetChannelBuf_9(int32_t aStart, int32_t aLength) const;
    TcvSmallIntArray GetChannelBuf_10(int32_t aStart, int32_t aLength) const;
    TcvSmallIntArray GetChannelBuf_11(int32_t aStart, int32_t aLength) const;
    // Lead variant k (0-11).
    TcvSmallIntArray GetLeadBuf(int k, int32_t aStart, int32_t aLength) const;
    // What views and detectors read as their channel k: lead k of a
    // nine-electrode recording, otherwise channel k.
    TcvSmallIntArray GetShownChannelBuf(int k, int32_t aStart, int32_t aLength) const;

    // Draws aLength time counts from aStartTimeCount into aBounds: a strip
    // (40 mm high or less: tick marks numbering the 7-second spans) or a
    // sheet (a millimetre grid, calibration pulses, lead titles). The left
    // aIndicatorLength pixels hold the calibration pulses and titles.
    // ChannelVoltageScale 1 draws 10 mm per mV on the surface, Rate is the
    // paper speed in mm/s the tick marks refer to.
    void DrawECG(const TcvDrawBounds& aBounds, TcvEcgCanvas& aCanvas, int32_t aIndicatorLength,
                 int32_t aStartTimeCount, int32_t aLength, double ChannelVoltageScale, double Rate) const;

    const TcvECGHeaderRec& Header() const { return fHd; }
    uint16_t RegNum() const { return fHd.rRegNum; }
    const std::string& FileName() const { return fFilename; }
    bool CorrectIsoline() const { return fCorrectIsoline; }
    void SetCorrectIsoline(bool aValue) { fCorrectIsoline = aValue; }
    bool Filter() const { return fFilter; }
    void SetFilter(bool aValue) { fFilter = aValue; }
    bool IsCorrectIsoline() const { return fIsCorrectIsoline; }
    // The decoded codes, frame after frame.
    std::span<const uint16_t> SampleStore() const { return fData; }

    // Where loading reads its bytes from (a file or memory).
    class DataSource;

private:
    void Load(DataSource& aSource, uint64_t aSize, const std::string& aFilename);
    void FinishLoading();
    // Gain and isoline correction, no smoothing; aLength values to aOut.
    void ReadChannel(int aCh, int32_t aStart, int32_t aLength, int16_t* aOut) const;

    TcvECGHeaderRec fHd;
    std::string fFilename;
    std::vector<uint16_t> fData;
    bool fCorrectIsoline = false;
    bool fFilter = false;
    bool fIsCorrectIsoline = false;
};

} // namespace corvena
