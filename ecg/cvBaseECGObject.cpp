/*
 * Implements the part of the ECG object that does not depend on a loaded file. It converts between
 * time counts (sample indices at fMeasFreq), milliseconds, minutes, heart rate and clock text, and
 * holds fixed per-channel name, letter and colour tables and a list of per-channel measurement
 * records. It also edits beats on the owned beat block table. Every beat edit goes through
 * DoFinishChangingBeats, which checks that consecutive beat blocks join without a gap and then
 * fires OnChangedBeats. Every edit sets the modified flag, even when the table edit throws.
 * Methods that divide by fMeasFreq return 0 or empty text while it is 0.
 */
#include <algorithm>
#include <cstdio>

#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"
#include "util/cvError.h"

namespace corvena {

TcvBaseECGObject::TcvBaseECGObject() : fBeats(std::make_unique<ThxBeatBlockTable>(nullptr)) {
    fBeats->SetECG(this);
}

// The beat table is cleared and released first, then the channel measurement list is emptied
// through Clear.
TcvBaseECGObject::~TcvBaseECGObject() {
    fBeats->Clear();
    fBeats.reset();
    Clear();
}

// ---- conversions ----

int32_t TcvBaseECGObject::MinuteByTimeCount(int32_t aTimeCount) const {
    // An unloaded recording has no rate; answer instead of dividing by zero.
    if (fMeasFreq == 0) return 0;
    // Gives the 1-based minute of a time count, shifted by fStartTimeCountOffset. At 250 Hz with
    // no offset, counts 0..14999 give minute 1 and 15000 gives 2. The 64-bit sum keeps counts near
    // INT32_MAX from overflowing.
    return static_cast<int32_t>((int64_t{aTimeCount} + fStartTimeCountOffset) / (int64_t{fMeasFreq} * 60) + 1);
}

int32_t TcvBaseECGObject::MinuteToTimeCount(int32_t aMinute) const {
    // This is the inverse of MinuteByTimeCount, aimed at the middle of the minute: minute m maps
    // to m·60 − 30 seconds. At 250 Hz with no offset, minute 1 gives 7500, which MinuteByTimeCount
    // turns back into 1. Results below 0 or above INT32_MAX are clamped.
    const int64_t t = int64_t{fMeasFreq} * (int64_t{aMinute} * 60 - 30) - fStartTimeCountOffset;
    return static_cast<int32_t>(std::clamp<int64_t>(t, 0, INT32_MAX));
}

// Counts the whole minutes spanned by fRangeTimeCount: 15000 counts at 250 Hz gives minute 2, so
// 1.
int32_t TcvBaseECGObject::RangeInMinutes() const { return MinuteByTimeCount(fRangeTimeCount) - 1; }

// A span over 1445 minutes makes TimeStrByTimeCount add day prefixes.
bool TcvBaseECGObject::IsMultidays() const { return RangeInMinutes() > 1445; }

int32_t TcvBaseECGObject::ConvertTimeCountToMS(int32_t aTimeCount) const {
    if (fMeasFreq == 0) return 0;
    // For example, 125 counts at 250 Hz gives 500 ms.
    return DelphiRound(static_cast<double>(aTimeCount) / fMeasFreq * 1000.0);
}

int32_t TcvBaseECGObject::Convert_msToTimeCount(double ams) const { return DelphiRound(ams / 1000.0 * fMeasFreq); }

int32_t TcvBaseECGObject::ConvertRRtoHR(int32_t aRR, bool aFixRange) const {
    if (aRR == 0) return 0;
    // Beats per minute from an RR interval in counts: RR 250 at 250 Hz gives 60. With aFixRange
    // the result is clamped to 30..240, so RR 50 (300 bpm) returns 240.
    int32_t hr = DelphiRound(static_cast<double>(fMeasFreq) * 60.0 / aRR);
    if (aFixRange) hr = std::clamp(hr, 30, 240);
    return hr;
}

int32_t TcvBaseECGObject::ConvertHRtoRR(int32_t aHR) const {
    if (aHR == 0) return 0;
    // Uses the same formula as ConvertRRtoHR in reverse: 60 bpm at 250 Hz gives RR 250, and HR 0
    // gives 0 instead of dividing.
    return DelphiRound(static_cast<double>(fMeasFreq) * 60.0 / aHR);
}

int32_t TcvBaseECGObject::CalculateSecondAlignedTimeCount(int32_t aTimeCount, int aMode) const {
    if (aMode != 0) return aTimeCount;
    // Mode 0 truncates down to a whole elapsed second by integer division of the milliseconds: 380
    // counts at 250 Hz (1520 ms) becomes 1000 ms, i.e. 250 counts. Any other mode returns the
    // count unchanged.
    return Convert_msToTimeCount((ConvertTimeCountToMS(aTimeCount) / 1000) * 1000.0);
}

int32_t TcvBaseECGObject::MinuteAlignedTimeCount(int32_t aTimeCount) const {
    const int s = DecodeDateTime(fStartDateTime).Second;
    // Truncates elapsed time to whole minutes, then steps back by the seconds field of
    // fStartDateTime. With start second 20 and 70 s elapsed this gives 60000 − 20000 = 40000 ms.
    // Under a minute elapsed, the result is negative.
    return Convert_msToTimeCount((ConvertTimeCountToMS(aTimeCount) / 60000) * 60000.0 - s * 1000.0);
}

std::string ClockTextAt(double aStartDateTime, int32_t aTimeCount, int32_t aMeasFreq, int aLevel) {
    // The start is a day-based date-time, so the count is turned into days by dividing by counts
    // per day (aMeasFreq · 86400).
    const DateTimeParts p = DecodeDateTime(aStartDateTime + aTimeCount / (static_cast<double>(aMeasFreq) * 86400.0));
    int h = p.Hour, m = p.Minute, s = p.Second;
    // Rounds up to the next second only when the milliseconds exceed 600, carrying into minutes
    // and hours. Hour 24 wraps to 0 without touching the date.
    if (p.MilliSecond > 600) {
        if (++s == 60) {
            s = 0;
            if (++m == 60) {
                m = 0;
                if (++h == 24) h = 0;
            }
        }
    }
    char buf[32];
    // aLevel picks the fields: 0 gives hours, 1 hours:minutes, −1 seconds, −2 minutes:seconds, and
    // any other value hours:minutes:seconds.
    if (aLevel == 0)
        std::snprintf(buf, sizeof buf, "%02d", h);
    else if (aLevel == 1)
        std::snprintf(buf, sizeof buf, "%02d:%02d", h, m);
    else if (aLevel == -1)
        std::snprintf(buf, sizeof buf, "%02d", s);
    else if (aLevel == -2)
        std::snprintf(buf, sizeof buf, "%02d:%02d", m, s);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
    return buf;
}

std::string TcvBaseECGObject::TimeStrByTimeCount(int32_t aTimeCount, int aLevel) const {
    if (fMeasFreq == 0) return {};
    std::string text = ClockTextAt(fStartDateTime, aTimeCount, fMeasFreq, aLevel);
    const double f = fMeasFreq;
    // The day prefix comes from elapsed counts, not the calendar date. Under one day of counts is
    // D1, under two is D2, and everything later, even past three days, is D3.
    if (IsMultidays()) {
        if (aTimeCount < f * 86400)
            text = "D1 " + text;
        else if (aTimeCount < f * 172800)
            text = "D2 " + text;
        else
            text = "D3 " + text;
    }
    return text;
}

float TcvBaseECGObject::ConvertCodeTo_mV(int, int32_t aValue) const {
    // The channel argument is ignored: code 2048 maps to 2.5 and 1024 to 1.25.
    return static_cast<float>(aValue / 2048.0 * 2.5);
}

// ---- per-channel tables ----

std::string TcvBaseECGObject::GetLeadName(int n) {
    static const char* const kNames[] = {"I", "II", "III", "AVR", "AVL", "AVF", "V1", "V2", "V3", "V4", "V5", "V6"};
    // Lead and electrode numbers are 1-based, and any number outside the table yields empty text.
    return n >= 1 && n <= 12 ? kNames[n - 1] : "";
}

std::string TcvBaseECGObject::GetElectrodeName(int n) {
    static const char* const kNames[] = {"R", "L", "F", "C1", "C2", "C3", "C4", "C5", "C6"};
    return n >= 1 && n <= 9 ? kNames[n - 1] : "";
}

std::string TcvBaseECGObject::GetChannelLetter(int n) {
    static const char kLetters[] = "ABCDEFGHIJKL";
    return n >= 1 && n <= 12 ? std::string(1, kLetters[n - 1]) : std::string();
}

TcvColor TcvBaseECGObject::GetChannelColor(int n) {
    if (n < 1 || n > 12) return {};
    // Colours repeat in threes: channels 1, 4, 7 and 10 are black, 2, 5, 8 and 11 green, and 3, 6,
    // 9 and 12 blue. Out-of-range numbers get a default TcvColor.
    switch ((n - 1) % 3) {
    case 1: return {0, 144, 0};
    case 2: return {0, 0, 192};
    default: return {0, 0, 0};
    }
}

void TcvBaseECGObject::CheckChannel(int n) {
    if (n < 1 || n > 12) throw EcvError("Channel value out of range: " + std::to_string(n));
}

// ---- channel measurement records ----

TParamECG12& TcvBaseECGObject::AddChannel(int32_t aChannelNo) {
    auto rec = std::make_unique<TParamECG12>();
    rec->rChannelNo = aChannelNo;
    return *fList.Add(std::move(rec));
}

void TcvBaseECGObject::DeleteChannel(int aId) {
    // aId is a 0-based list index, unlike the 1-based channel numbers of the name tables.
    if (aId < 0 || aId >= fList.Count()) throw EcvError("List index out of bounds (" + std::to_string(aId) + ")");
    fList.DeleteObject(aId);
}

TParamECG12& TcvBaseECGObject::GetChannelData(int aChannelID) {
    if (aChannelID < 0 || aChannelID >= fList.Count())
        throw EcvError("List index out of bounds (" + std::to_string(aChannelID) + ")");
    return *fList[aChannelID];
}

void TcvBaseECGObject::Clear() { fList.Clear(); }

// ---- beat editing ----

ThxBeatRec TcvBaseECGObject::InsertBeat(int32_t aBeatTimeCount, uint8_t aBaseCode) {
    ThxBeatRec rec;
    // Even when the insert throws, the blocks are re-checked, OnChangedBeats fires and the object
    // is marked modified before the exception propagates.
    try {
        rec = fBeats->DoInsertBeat(aBeatTimeCount, aBaseCode);
    } catch (...) {
        DoFinishChangingBeats();
        fModified = true;
        throw;
    }
    DoFinishChangingBeats();
    fModified = true;
    return rec;
}

namespace {
// Runs the table edit, then the finishing steps, also when the edit fails.
template <class Edit>
bool EditAndFinish(TcvBaseECGObject& aECG, bool aNeedUpdates, Edit aEdit) {
    // With aNeedUpdates false, the block check and OnChangedBeats are skipped, but the object is
    // still marked modified, on success and on failure alike.
    bool changed = false;
    try {
        changed = aEdit();
    } catch (...) {
        if (aNeedUpdates) aECG.DoFinishChangingBeats();
        aECG.SetModified(true);
        throw;
    }
    if (aNeedUpdates) aECG.DoFinishChangingBeats();
    aECG.SetModified(true);
    return changed;
}
} // namespace

bool TcvBaseECGObject::DeleteBeat(ThxBeatRec aBeatRec, bool aNeedUpdates) {
    return EditAndFinish(*this, aNeedUpdates, [&] { return fBeats->DoDeleteBeat(aBeatRec); });
}

bool TcvBaseECGObject::MoveBeat(ThxBeatRec aBeatRec, int16_t aNewRR, bool aNeedUpdates) {
    return EditAndFinish(*this, aNeedUpdates, [&] { return fBeats->DoMoveBeat(aBeatRec, aNewRR); });
}

bool TcvBaseECGObject::RenameBeat(ThxBeatRec aBeatRec, uint8_t aNewCode, bool aNeedUpdates) {
    return EditAndFinish(*this, aNeedUpdates, [&] { return fBeats->DoRenameBeat(aBeatRec, aNewCode); });
}

void TcvBaseECGObject::DoFinishChangingBeats() {
    // The check runs first, so OnChangedBeats handlers see the fresh fBeatBlockBreaks.
    CheckBeatBlocks();
    if (OnChangedBeats) OnChangedBeats(*this);
}

std::string TcvBaseECGObject::BeatBlockBreakText(int n, int32_t aExpected, int32_t aFound) {
    char hex[2][16];
    // Counts are printed as 8 uppercase hex digits of their 32-bit pattern, so −1 shows as
    // FFFFFFFF. The message lines are joined with \r.
    std::snprintf(hex[0], sizeof hex[0], "%08X", static_cast<uint32_t>(aExpected));
    std::snprintf(hex[1], sizeof hex[1], "%08X", static_cast<uint32_t>(aFound));
    return "Обнаружена ошибка временных отсчетов RR-интервалов (блок #" + std::to_string(n) + ").\r" +
           "Ожидается временной отсчет: " + hex[0] + ", получен: " + hex[1] + "\r" +
           "(Возможно пропущен блок RR-интервалов)";
}

bool TcvBaseECGObject::CheckBeatBlocks() {
    bool ok = true;
    fBeatBlockBreaks.clear();
    // Each block must start at the count where the previous one finished, so fewer than two blocks
    // always pass. Every mismatch is recorded, and OnBeatBlockWarning returning false stops the
    // scan, leaving later breaks unrecorded and the result false.
    for (int n = 1; n < fBeats->Count(); ++n) {
        const int32_t expected = fBeats->Items(n - 1)->FinishTimeCount();
        const int32_t found = fBeats->Items(n)->StartTimeCount();
        if (expected == found) continue;
        ok = false;
        fBeatBlockBreaks.push_back(BeatBlockBreakText(n, expected, found));
        if (OnBeatBlockWarning && !OnBeatBlockWarning(fBeatBlockBreaks.back())) break;
    }
    return ok;
}

} // namespace corvena
