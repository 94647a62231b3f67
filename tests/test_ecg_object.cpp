/*
 * Tests the recording-level helpers of TcvBaseECGObject. They cover conversions between time
 * counts, minutes, milliseconds and heart rate; clock-time texts; the static channel tables;
 * per-channel measurement records; the continuity check across beat blocks; and beat edits with
 * their change notifications. FakeECG writes the signal fields directly, so no file is loaded, and
 * AddBlock builds the beat blocks the last two tests check and edit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecg/cvECGObject.h"
#include "util/DateTime.h"
#include "util/cvError.h"

using namespace corvena;

namespace {

// The recording's signal fields set directly, as loading would set them.
class FakeECG : public TcvBaseECGObject {
public:
    // The default start is a whole clock minute, so minute alignment lines up with elapsed time;
    // one channel is enough for these tests.
    FakeECG(int32_t aFreq, int32_t aRange, TDateTime aStart = EncodeDateTime({2011, 6, 15, 10, 0, 0, 0})) {
        fMeasFreq = aFreq;
        fRangeTimeCount = aRange;
        fStartDateTime = aStart;
        fChannelCount = 1;
    }
};

// The block is created against the recording's beat list and moved into it. Each RR is appended as
// a normal beat after the block's start time count, so the next block is expected at the start
// plus the sum of the RRs.
void AddBlock(TcvBaseECGObject& ecg, int32_t aStart, std::vector<int> aRRs) {
    auto b = std::make_unique<ThxBeatBlockObject>(&ecg.Beats());
    b->InitializeBlock(1);
    b->SetStartTimeCount(aStart);
    for (int rr : aRRs) b->AddTableBeat(cvBeatNormal, rr, 1);
    ecg.Beats().Add(std::move(b));
}

} // namespace

// Worked values at 256 Hz: a minute is 15360 counts, so 15359 is still minute 1 and 15360 is
// minute 2. 100000 counts gives 6 whole minutes. 1000 counts is 3906.25 ms, kept as 3906. 60 * 256
// / 50 is 307.2, so 307 unclamped and 240 clamped, while RR 2560 gives 6 bpm, which is clamped up
// to 30.
TEST(EcgObject, Conversions) {
    const FakeECG f256(256, 100000), f128(128, 100000);
    struct Case {
        const char* Name;
        int32_t Got, Expect;
    };
    const Case cases[] = {
        {"MinuteByTimeCount(0)", f256.MinuteByTimeCount(0), 1},
        {"MinuteByTimeCount(15359)", f256.MinuteByTimeCount(15359), 1},
        {"MinuteByTimeCount(15360)", f256.MinuteByTimeCount(15360), 2},
        {"MinuteToTimeCount(1)", f256.MinuteToTimeCount(1), 7680},
        {"MinuteToTimeCount(0)", f256.MinuteToTimeCount(0), 0},
        {"RangeInMinutes", f256.RangeInMinutes(), 6},
        {"ConvertTimeCountToMS(1000)", f256.ConvertTimeCountToMS(1000), 3906},
        {"Convert_msToTimeCount(3000)", f256.Convert_msToTimeCount(3000), 768},
        {"ConvertRRtoHR(256)", f256.ConvertRRtoHR(256, true), 60},
        {"ConvertRRtoHR(2560) clamped", f256.ConvertRRtoHR(2560, true), 30},
        {"ConvertRRtoHR(50) clamped", f256.ConvertRRtoHR(50, true), 240},
        {"ConvertRRtoHR(50)", f256.ConvertRRtoHR(50, false), 307},
        {"ConvertRRtoHR(0)", f256.ConvertRRtoHR(0, true), 0},
        {"ConvertHRtoRR(60)", f256.ConvertHRtoRR(60), 256},
        {"ConvertHRtoRR(0)", f256.ConvertHRtoRR(0), 0},
        // Halves round to even: 7680 / 3072 = 2.5, 7680 / 1024 = 7.5.
        {"ConvertHRtoRR tie down", f128.ConvertHRtoRR(3072), 2},
        {"ConvertHRtoRR tie up", f128.ConvertHRtoRR(1024), 8},
        {"CalculateSecondAlignedTimeCount(1000, 0)", f256.CalculateSecondAlignedTimeCount(1000, 0), 768},
        {"CalculateSecondAlignedTimeCount(1000, 1)", f256.CalculateSecondAlignedTimeCount(1000, 1), 1000},
        {"MinuteAlignedTimeCount(20000)", f256.MinuteAlignedTimeCount(20000), 15360},
    };
    // Each case carries its name, so a failure says which conversion broke.
    for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expect) << c.Name;
    // Both calls come to 2.5 / 2048 mV per code, whichever first argument is passed.
    EXPECT_FLOAT_EQ(f256.ConvertCodeTo_mV(3, 2048), 2.5f);
    EXPECT_FLOAT_EQ(f256.ConvertCodeTo_mV(1, -1), -0.001220703125f);
    // A recording never loaded has no rate: the guarded conversions answer.
    const FakeECG none(0, 0);
    // With a zero rate these return 0 or an empty text instead of dividing by zero.
    EXPECT_EQ(none.ConvertTimeCountToMS(500), 0);
    EXPECT_EQ(none.TimeStrByTimeCount(500, 2), "");
    EXPECT_EQ(none.MinuteByTimeCount(500), 0);
}

// 20000 counts is 78.1 s after 10:00:20, which is 10:01:38. The last whole clock minute, 10:01:00,
// lies 40 s after the start. For 100 counts, 10:00:00 lies 20 s before the start, so the result is
// negative.
TEST(EcgObject, MinuteAlignmentFollowsTheStartSeconds) {
    const FakeECG ecg(256, 100000, EncodeDateTime({2011, 6, 15, 10, 0, 20, 0}));
    // The clock shows a whole minute 20 s before each elapsed minute ends.
    EXPECT_EQ(ecg.MinuteAlignedTimeCount(20000), 256 * 40);
    EXPECT_EQ(ecg.MinuteAlignedTimeCount(100), -256 * 20);
}

// t is 3723.5 s after 10:00, shown as 11:02:03. Level 0 gives hours only and 1 gives hours and
// minutes; 2 and above give seconds too. -1 and -2 drop the leading fields, and -3 or lower give
// the full time. Half a second is not rounded up.
TEST(EcgObject, TimeTexts) {
    const FakeECG ecg(128, 128 * 7200);
    const int32_t t = 128 * 3723 + 64; // 01:02:03.5 after 10:00
    struct Case {
        int Level;
        const char* Expect;
    };
    for (const Case c : {Case{0, "11"}, {1, "11:02"}, {2, "11:02:03"}, {5, "11:02:03"}, {-1, "03"}, {-2, "02:03"},
                         {-3, "11:02:03"}, {-9, "11:02:03"}})
        EXPECT_EQ(ecg.TimeStrByTimeCount(t, c.Level), c.Expect) << c.Level;
    // More than 600 ms: the next second, carried into minutes and hours.
    EXPECT_EQ(ecg.TimeStrByTimeCount(128 * 59 + 90, 2), "10:01:00"); // 59.703 s
    // 76 / 128 is 0.594 s, which stays below the 600 ms threshold.
    EXPECT_EQ(ecg.TimeStrByTimeCount(128 * 59 + 76, 2), "10:00:59"); // 59.594 s
    // 90 counts (0.703 s) after 23:59:59 rounds into the next day; the text wraps to midnight with
    // no day prefix.
    const FakeECG late(128, 1000, EncodeDateTime({2011, 6, 15, 23, 59, 59, 0}));
    EXPECT_EQ(late.TimeStrByTimeCount(90, 2), "00:00:00");
}

// IsMultidays turns true between 1445 and 1446 minutes of recording. Day numbers start at D1 and
// advance every 86400 s of elapsed time.
TEST(EcgObject, MultiDayTextsCarryTheDay) {
    const int32_t perMinute = 256 * 60;
    EXPECT_FALSE(FakeECG(256, 1445 * perMinute).IsMultidays());
    const FakeECG ecg(256, 1446 * perMinute, EncodeDateTime({2011, 6, 15, 0, 0, 0, 0}));
    EXPECT_TRUE(ecg.IsMultidays());
    EXPECT_EQ(ecg.TimeStrByTimeCount(256 * 3600, 1), "D1 01:00");
    EXPECT_EQ(ecg.TimeStrByTimeCount(256 * 86400, 1), "D2 00:00");
    EXPECT_EQ(ecg.TimeStrByTimeCount(256 * 172800, 2), "D3 00:00:00");
}

// Every table is indexed from 1; CheckChannel accepts 1 and 12 and throws EcvError for 0.
TEST(EcgObject, ChannelTables) {
    EXPECT_EQ(TcvBaseECGObject::GetLeadName(1), "I");
    EXPECT_EQ(TcvBaseECGObject::GetLeadName(4), "AVR");
    EXPECT_EQ(TcvBaseECGObject::GetLeadName(12), "V6");
    EXPECT_EQ(TcvBaseECGObject::GetChannelTitle(6), "AVF");
    EXPECT_EQ(TcvBaseECGObject::GetElectrodeName(1), "R");
    EXPECT_EQ(TcvBaseECGObject::GetElectrodeName(9), "C6");
    EXPECT_EQ(TcvBaseECGObject::GetChannelLetter(1), "A");
    EXPECT_EQ(TcvBaseECGObject::GetChannelLetter(12), "L");
    EXPECT_EQ(TcvBaseECGObject::GetChannelColor(10), (TcvColor{0, 0, 0}));
    EXPECT_EQ(TcvBaseECGObject::GetChannelColor(5), (TcvColor{0, 144, 0}));
    EXPECT_EQ(TcvBaseECGObject::GetChannelColor(12), (TcvColor{0, 0, 192}));
    EXPECT_NO_THROW(TcvBaseECGObject::CheckChannel(1));
    EXPECT_NO_THROW(TcvBaseECGObject::CheckChannel(12));
    EXPECT_THROW(TcvBaseECGObject::CheckChannel(0), EcvError);
}

// AddChannel returns a reference to the new record with its channel number set and the other
// fields zero. DeleteChannel moves the later records down, and a bad index throws with the index
// in the message.
TEST(EcgObject, MeasurementRecords) {
    FakeECG ecg(256, 1000);
    EXPECT_EQ(ecg.ChannelCount(), 0);
    TParamECG12& r = ecg.AddChannel(3);
    EXPECT_EQ(r.rChannelNo, 3);
    EXPECT_EQ(r.rQTd, 0.0f);
    ecg.AddChannel(4).rRa = 1.5f;
    EXPECT_EQ(ecg.ChannelCount(), 2);
    EXPECT_EQ(ecg.GetChannelData(1).rRa, 1.5f);
    ecg.DeleteChannel(0);
    EXPECT_EQ(ecg.GetChannelData(0).rChannelNo, 4);
    try {
        ecg.GetChannelData(5);
        ADD_FAILURE();
    } catch (const EcvError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (5)");
    }
    ecg.Clear();
    EXPECT_EQ(ecg.ChannelCount(), 0);
}

// Block #1 expects 0 + 200 = 0xC8 but starts at 210 (0xD2). Block #2 starts at 210 + 100 and is
// contiguous. Block #3 expects 360 but starts at 400. Without a callback both breaks are recorded;
// a callback returning false stops the check at the first one.
TEST(EcgObject, BeatBlockBreaksAreReportedUntilCancel) {
    FakeECG ecg(256, 100000);
    AddBlock(ecg, 0, {100, 100});
    AddBlock(ecg, 210, {100});   // expected 200
    AddBlock(ecg, 310, {50});    // contiguous
    AddBlock(ecg, 400, {50});    // expected 360
    std::vector<std::string> texts;
    EXPECT_FALSE(ecg.CheckBeatBlocks()); // no question asked: every break kept
    EXPECT_EQ(ecg.BeatBlockBreaks().size(), 2u);
    ecg.OnBeatBlockWarning = [&](const std::string& t) {
        texts.push_back(t);
        return true;
    };
    EXPECT_FALSE(ecg.CheckBeatBlocks());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0],
              "Обнаружена ошибка временных отсчетов RR-интервалов (блок #1).\r"
              "Ожидается временной отсчет: 000000C8, получен: 000000D2\r"
              "(Возможно пропущен блок RR-интервалов)");
    EXPECT_NE(texts[1].find("(блок #3)"), std::string::npos);
    texts.clear();
    ecg.OnBeatBlockWarning = [&](const std::string& t) {
        texts.push_back(t);
        return false; // Cancel
    };
    EXPECT_FALSE(ecg.CheckBeatBlocks());
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(ecg.BeatBlockBreaks(), texts);
    // The expected count is printed as eight hex digits, so -1 appears as FFFFFFFF.
    EXPECT_NE(TcvBaseECGObject::BeatBlockBreakText(2, -1, 5).find(": FFFFFFFF, "), std::string::npos);
}

TEST(EcgObject, BeatEditsNotifyAndMarkModified) {
    FakeECG ecg(256, 100000);
    AddBlock(ecg, 0, {1000, 300});
    AddBlock(ecg, 1300, {200, 100});
    int changes = 0;
    bool modifiedSeen = true;
    ecg.OnChangedBeats = [&](TcvBaseECGObject& e) {
        ++changes;
        modifiedSeen = e.Modified();
    };
    int warnings = 0;
    ecg.OnBeatBlockWarning = [&](const std::string&) { return ++warnings, true; };
    // The insert sends one notification at once, since no deferring flag is passed.
    const auto ins = ecg.InsertBeat(1100, cvBeatVentricular);
    EXPECT_EQ(ins.rR_TimeCount, 1100);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(modifiedSeen); // the notification comes before Modified is set
    EXPECT_TRUE(ecg.Modified());
    // Batch edits: no notification until the caller finishes.
    ecg.SetModified(false);
    // Passing false defers the notification; DoFinishChangingBeats then sends a single one for the
    // whole batch.
    EXPECT_TRUE(ecg.DeleteBeat(ecg.Beats().FindBeatByTimeCount(1250), false));
    EXPECT_TRUE(ecg.MoveBeat(ecg.Beats().FindBeatByTimeCount(1050), 120, false));
    EXPECT_TRUE(ecg.RenameBeat(ecg.Beats().FindBeatByTimeCount(1450), cvBeatSupraventricular, false));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(ecg.Modified());
    ecg.DoFinishChangingBeats();
    EXPECT_EQ(changes, 2);
    // Renaming an empty beat record fails, yet the true flag still sends a notification.
    EXPECT_FALSE(ecg.RenameBeat(ThxBeatRec{}, 3, true));
    EXPECT_EQ(changes, 3);
    // None of the edits broke block continuity, so no warning was raised, and the final check
    // passes.
    EXPECT_EQ(warnings, 0);
    // Every untouched beat kept its time.
    std::vector<int32_t> times;
    for (auto b = ecg.Beats().FindFirstBeat(); b.rBeatBlockIndex >= 0; b = ecg.Beats().FindNextBeat(b))
        times.push_back(b.rR_TimeCount);
    EXPECT_EQ(times, (std::vector<int32_t>{1000, 1120, 1500, 1600}));
    EXPECT_TRUE(ecg.CheckBeatBlocks());
}
