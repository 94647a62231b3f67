// The time control: clamps, scale modes, time texts, passive periods,
// minute stepping and the views' notifications.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "display/cvGraphs.h"
#include "ecg/cvECGObject.h"
#include "support/TestFiles.h"

using namespace corvena;

namespace {

// Counts the notifications a view receives.
class CountingView : public ThxTimeBasedControl {
public:
    CountingView() { CreateIndent(); }
    void TimeCountChanged(ThxTimeControl& t) override {
        ++timeChanges;
        // Captured while the control is notifying. The first test expects it true, so the lock is
        // held during the call and released after it.
        lockedWhileNotified = IsLockChangeTimeCount();
        last = t.CurrentTimeCount();
    }
    void ShowTimeLengthChanged(int32_t ms) override { lengths.push_back(ms); }
    void ECGChanged(ThxTimeControl&) override { ++ecgChanges; }
    int timeChanges = 0, ecgChanges = 0;
    bool lockedWhileNotified = false;
    int32_t last = -1;
    std::vector<int32_t> lengths;
};

// Builds a time of day on one fixed day, so the cases differ only in clock time.
TDateTime At(int h, int m, int s, int ms = 0) { return EncodeDateTime({2024, 3, 1, h, m, s, ms}); }

} // namespace

TEST(DisplayTimeControl, CurrentTimeCountIsClampedAndNotifiesOnlyOnChange) {
    ThxTimeControl tc;
    CountingView view;
    view.SetTimePanel(&tc);
    tc.SetRangeTimeCount(1000);
    struct Case { int32_t set, expect; int notifications; };
    // -5 clamps to 0, which is already current, so there is no notification. 500 notifies and 500
    // again does not. 1001 clamps to the range 1000 and notifies, and 1000 again does not: two
    // notifications in all.
    const Case cases[] = {{-5, 0, 0}, {500, 500, 1}, {500, 500, 1}, {1001, 1000, 2}, {1000, 1000, 2}};
    for (const Case& c : cases) {
        tc.SetCurrentTimeCount(c.set);
        EXPECT_EQ(tc.CurrentTimeCount(), c.expect) << c.set;
        EXPECT_EQ(view.timeChanges, c.notifications) << c.set;
    }
    EXPECT_TRUE(view.lockedWhileNotified);
    EXPECT_FALSE(tc.IsLocked());
    // The scale's marker follows the clamped current time.
    EXPECT_EQ(tc.ScalePanel().MarkerTimeCount(), 1000);
}

TEST(DisplayTimeControl, LineLengthIsClampedAndPassedToTheViews) {
    ThxTimeControl tc;
    CountingView view;
    view.SetTimePanel(&tc);
    // 1000 ms is raised to the 2500 minimum and 40000 is lowered to the 30000 maximum. Setting
    // 30000 again is no change, so the views hear only 2500 and 30000.
    tc.SetECGShowTimeLengthInMs(1000);
    EXPECT_EQ(tc.ECGShowTimeLengthInMs(), 2500);
    tc.SetECGShowTimeLengthInMs(40000);
    EXPECT_EQ(tc.ECGShowTimeLengthInMs(), 30000);
    tc.SetECGShowTimeLengthInMs(30000);
    EXPECT_EQ(view.lengths, (std::vector<int32_t>{2500, 30000}));
    // A disabled view hears nothing.
    view.setEnabled(false);
    tc.SetECGShowTimeLengthInMs(7000);
    EXPECT_EQ(view.lengths.size(), 2u);
}

TEST(DisplayTimeControl, ScaleModeFollowsTheRecordingLength) {
    ThxTimeControl tc;  // no recording: 125 per second
    struct Case { int seconds; ThxTimePanelModes mode; };
    // 7 s still fits the 7-second mode and 8 s needs 14. 21600 s is exactly 6 hours and stays in
    // the 12-hour mode, while one second more moves to 24. 90000 s is 25 hours and 176400 s is 49,
    // and one second past 49 hours picks the 72-hour mode.
    const Case cases[] = {{7, pm007Seconds},     {8, pm014Seconds},    {90, pm002Minutes}, {21600, pm12Hours},
                          {21601, pm24Hours},    {86400, pm24Hours},   {90000, pm25Hours}, {176400, pm49Hours},
                          {176401, pm72Hours}};
    for (const Case& c : cases) {
        tc.SetRangeTimeCount(c.seconds * 125);
        EXPECT_EQ(tc.TimeMode(), c.mode) << c.seconds;
    }
}

TEST(DisplayTimeControl, WithoutARecordingTheRangeIsOneDayAt125) {
    ThxTimeControl tc;
    tc.SetECG(nullptr);
    EXPECT_EQ(tc.MeasFreq(), 125);
    // 10800000 counts at 125 per second are 86400 seconds, one day.
    EXPECT_EQ(tc.RangeTimeCount(), 10800000);
}

TEST(DisplayTimeControl, TimeTextsRoundUpFromSixHundredMilliseconds) {
    ThxTimeControl tc;
    tc.SetStartDateTime(At(23, 59, 59, 700));
    // 700 ms past 23:59:59 carries over to 00:00:00, while 600 ms past 10:15:42 below stays at 42.
    EXPECT_EQ(tc.GetTimeStrByTimeCount(0, 2), "00:00:00");
    EXPECT_EQ(tc.GetTimeStrByTimeCount(0, -1), "00");
    tc.SetStartDateTime(At(10, 15, 42, 600));
    struct Case { int level; const char* text; };
    // Positive levels build from the hour: 0 is hours, 1 adds minutes, and 2 and 3 add seconds.
    // Negative levels keep the tail: -1 is seconds, -2 is minutes and seconds, and -3 is
    // everything.
    const Case cases[] = {{0, "10"}, {1, "10:15"}, {2, "10:15:42"}, {3, "10:15:42"}, {-1, "42"}, {-2, "15:42"}, {-3, "10:15:42"}};
    for (const Case& c : cases) EXPECT_EQ(tc.GetTimeStrByTimeCount(0, c.level), c.text) << c.level;
    // 125 time counts are one second.
    EXPECT_EQ(tc.GetTimeStrByTimeCount(125 * 20, 2), "10:16:02");
}

TEST(DisplayTimeControl, PassivePeriodsOnePerNight) {
    ThxTimeControl tc;
    struct Case { TDateTime start; int hours; int count; int startSec, finishSec; };
    // The second case starts at 10:00, so 22:00 lies 12 h (43200 s) in and 08:00 next morning lies
    // 22 h (79200 s) in, both within the 30 hours.
    const Case cases[] = {
        {At(23, 0, 0), 4, 1, 0, 4 * 3600},            // inside the night: from 0 to the end
        {At(10, 0, 0), 30, 1, 12 * 3600, 22 * 3600},   // 22:00 to 08:00 next morning
    };
    for (const Case& c : cases) {
        tc.SetStartDateTime(c.start);
        tc.SetRangeTimeCount(c.hours * 3600 * 125);
        EXPECT_EQ(tc.PassivePeriodCount(), c.count);
        // The position queries for period 1 run before the start and finish are read.
        tc.GetPassivePeriodStartPos(1);
        tc.GetPassivePeriodFinishPos(1);
        EXPECT_EQ(tc.PassivePeriodStart(), c.startSec);
        EXPECT_EQ(tc.PassivePeriodFinish(), c.finishSec);
    }
    // Three nights in 72 hours from noon.
    tc.SetStartDateTime(At(12, 0, 0));
    tc.SetRangeTimeCount(72 * 3600 * 125);
    EXPECT_EQ(tc.PassivePeriodCount(), 3);
}

TEST(DisplayTimeControl, MinuteSteppingAlignsToTheWallClockMinute) {
    test::TempDir dir;
    SynthOptions o;
    o.Seconds = 300;
    o.Channels = 1;
    test::WriteSynthRecording(dir.File("m.cvd"), o);
    TcvECGObject ecg;
    ecg.LoadFromFile(dir.File("m.cvd").string());
    ThxTimeControl tc;
    tc.SetECG(&ecg);
    const int F = ecg.REG_MeasFreq();
    int updates = 0;
    tc.OnUpdateActionStatuses = [&](QObject*) { ++updates; };
    // Counts here are at the recording's own frequency F, not at 125.
    tc.SetCurrentTimeCount(10 * F);
    tc.NextMinute();
    EXPECT_EQ(tc.CurrentTimeCount(), 70 * F - 10 * F);  // 01:10 → minute 1 starts at 60 s
    tc.NextMinute_N(2);
    EXPECT_EQ(tc.CurrentTimeCount(), 180 * F);
    tc.PredMinute();
    EXPECT_EQ(tc.CurrentTimeCount(), 120 * F);
    tc.PredMinute_N(5);
    // 120 s minus five minutes is below zero, so the time stops at 0. The update handler is
    // expected four times, one for each stepping call.
    EXPECT_EQ(tc.CurrentTimeCount(), 0);  // clamped
    EXPECT_EQ(updates, 4);
}

TEST(DisplayTimeControl, ScrubbingTheScaleMovesTheCurrentTime) {
    ThxTimeControl tc;
    tc.resize(1 + 80 + 12 + 100, 21);  // indent, title, scale margin, 100 s
    tc.SetECG(nullptr);
    // With 100 seconds across 100 pixels each pixel is one second, which the next assertion
    // checks.
    tc.SetRangeTimeCount(93 * 125);  // 93 s + 7 s line = 100 visible seconds on 100 pixels
    tc.show();
    ThxTimeScalePanel& scale = tc.ScalePanel();
    ASSERT_FLOAT_EQ(scale.TwoNumsLength(), 1.0f);
    QTest::mousePress(&scale, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    // x = 40 becomes 40 s, that is 40 × 125 counts.
    EXPECT_EQ(tc.CurrentTimeCount(), 40 * 125);
    EXPECT_TRUE(tc.CurrentBoolean());
    // Built by hand so the left button reads as held during the move.
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 10), QPointF(60, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&scale, &move);
    EXPECT_EQ(tc.CurrentTimeCount(), 60 * 125);
    QTest::mouseRelease(&scale, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10));
    EXPECT_FALSE(scale.Sliding());
    EXPECT_EQ(scale.MarkerPosition(), 60);
    // A right press does not move time.
    QTest::mousePress(&scale, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(tc.CurrentTimeCount(), 60 * 125);
}

TEST(DisplayTimeControl, SelectionTextAndScaleShading) {
    ThxTimeControl tc;
    tc.resize(1 + 80 + 12 + 100, 21);  // indent, title, scale margin, 100 s
    tc.SetStartDateTime(At(10, 0, 0));
    tc.SetRangeTimeCount(93 * 125);
    tc.show();
    // Start and end are given reversed, and the earlier one is expected as the selection start.
    tc.SetSelRange(30 * 125, 10 * 125);
    EXPECT_TRUE(tc.HasSelection());
    EXPECT_EQ(tc.SelStartTimeCount(), 10 * 125);
    // The text runs from 10:00 plus 1250/125 = 10 s to 10:00 plus 3750/125 = 30 s.
    EXPECT_EQ(tc.SelRangeTimeStr(), "с 10:00:10 по 10:00:30");
    const QImage img = tc.ScalePanel().ComposeImage();
    // At one pixel per second, x = 20 lies inside the 10 to 30 second selection and x = 5 lies
    // outside it.
    EXPECT_EQ(img.pixelColor(20, 18), QColor(128, 128, 192));  // inside the selection, below the labels
    EXPECT_EQ(img.pixelColor(5, 18), QColor(147, 147, 147));
    tc.ClearSelection();
    EXPECT_FALSE(tc.HasSelection());
}
