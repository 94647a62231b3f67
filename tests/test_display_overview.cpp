// The multi-row overview: rows and their start times, row selection, the
// arrows, positioning with the mouse and moving the box without redrawing.
#include <gtest/gtest.h>

#include <QTest>

#include "display/HX2ECG.h"
#include "ecg/cvECGObject.h"
#include "support/TestFiles.h"

using namespace corvena;

namespace {

struct Overview {
    QWidget host;
    ThxTimeControl* tc;
    ThxECGControl* view;
    Overview(TcvECGObject* aECG, int aWidth = 801, int aHeight = 301) {
        tc = new ThxTimeControl(&host);
        view = new ThxECGControl(&host);
        view->SetTimePanel(tc);
        tc->SetECG(aECG);
        host.resize(aWidth, aHeight + 21);
        view->setGeometry(0, 0, aWidth, aHeight);
        tc->setGeometry(0, aHeight, aWidth, 21);
        host.show();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(DisplayOverview, RowsStartOnWholeRowsOfTheWallClock) {
    Overview o(nullptr);
    o.tc->SetStartDateTime(EncodeDateTime({2024, 3, 1, 10, 15, 42, 0}));
    o.tc->SetRangeTimeCount(95 * 125);
    o.view->RebuildRows();
    ThxECGTimeGrid& g = o.view->TimeGrid();
    ASSERT_EQ(g.RowCount(), 5);
    EXPECT_EQ(g.GetRowStartTimeCount(0), -12 * 125);
    const char* labels[] = {"10:15:30", "10:16:00", "10:16:30", "10:17:00", "10:17:30"};
    for (int r = 0; r < 5; ++r) EXPECT_EQ(o.tc->GetTimeStrByTimeCount(g.GetRowStartTimeCount(r), 2), labels[r]) << r;
    o.view->SetViewMode(svm20m);
    EXPECT_EQ(o.view->VisibleLineCount(), 15);
    EXPECT_EQ(g.RowCount(), 95000 / 120000 + 1 + 1);
}

TEST(DisplayOverview, RowHeightsFillThePage) {
    Overview o(nullptr, 801, 300);
    o.view->SetViewMode(svm45r3);
    ThxECGTimeGrid& g = o.view->TimeGrid();
    int sum = 0;
    for (int r = 0; r < 3; ++r) sum += g.RowHeight(r);
    EXPECT_EQ(sum, 299);  // (height − 1) / 3 = 99.67 per row, the carry keeps the total
}

TEST(DisplayOverview, AmpScaleIsClamped) {
    Overview o(nullptr);
    o.view->SetAmpScale(20);
    EXPECT_FLOAT_EQ(o.view->AmpScale(), 10);
    o.view->SetAmpScale(0.05f);
    EXPECT_FLOAT_EQ(o.view->AmpScale(), 0.1f);
}

class DisplayOverviewOnRecording : public ::testing::Test {
protected:
    void SetUp() override {
        SynthOptions opt;
        opt.Channels = 3;
        opt.Seconds = 300;
        test::WriteSynthRecording(dir.File("o.cvd"), opt);
        ecg.LoadFromFile(dir.File("o.cvd").string());
        F = ecg.REG_MeasFreq();
    }
    test::TempDir dir;
    TcvECGObject ecg;
    int F = 0;
};

TEST_F(DisplayOverviewOnRecording, SelectingARowScrollsItToTheMiddle) {
    Overview o(&ecg);
    o.view->SetViewMode(svm45r4);
    ThxECGTimeGrid& g = o.view->TimeGrid();
    ASSERT_EQ(g.RowCount(), 11);
    o.tc->SetCurrentTimeCount(200 * F);  // row 6 (180 … 210 s)
    EXPECT_EQ(g.Row(), 6);
    EXPECT_EQ(g.TopRow(), 4);
    o.tc->SetCurrentTimeCount(185 * F);  // row 6 again: strictly inside the page, no scroll
    EXPECT_EQ(g.TopRow(), 4);
    o.tc->SetCurrentTimeCount(215 * F);  // row 7 is the page's last row: centred
    EXPECT_EQ(g.Row(), 7);
    EXPECT_EQ(g.TopRow(), 5);
    o.tc->SetCurrentTimeCount(155 * F);  // row 5 is now the top row: centred
    EXPECT_EQ(g.Row(), 5);
    EXPECT_EQ(g.TopRow(), 3);
}

TEST_F(DisplayOverviewOnRecording, PageForwardIsInertOnTheLastPage) {
    Overview o(&ecg);
    ThxECGSignalPanel& panel = o.view->SignalPanel();
    panel.PaintPanel();
    EXPECT_FALSE(panel.FwdPageRect().isNull());
    EXPECT_TRUE(panel.BackPageRect().isNull());
    o.view->TimeGrid().SetTopRow(9);
    panel.PaintPanel();
    EXPECT_TRUE(panel.FwdPageRect().isNull());
    EXPECT_FALSE(panel.BackPageRect().isNull());
    // The page-forward arrow moves the box by a page.
    o.view->TimeGrid().SetTopRow(0);
    panel.PaintPanel();
    const int32_t before = o.view->MarkerTimeCount();
    QTest::mousePress(&panel, Qt::LeftButton, Qt::NoModifier, panel.FwdPageRect().center());
    QTest::mouseRelease(&panel, Qt::LeftButton, Qt::NoModifier, panel.FwdPageRect().center());
    EXPECT_EQ(o.view->MarkerTimeCount(), before + o.view->PageTimeCount());
    EXPECT_FALSE(o.tc->TimerActive());
}

TEST_F(DisplayOverviewOnRecording, ClickingCentresTheBoxOnThePointer) {
    Overview o(&ecg);
    ThxECGSignalPanel& panel = o.view->SignalPanel();
    const int rh = o.view->TimeGrid().DefaultRowHeight();
    // Far left of row 1: half a box before the row start.
    QTest::mouseClick(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(2, rh + rh / 2));
    EXPECT_EQ(o.tc->CurrentTimeCount(), 30 * F - 7 * F / 2);
    // Far left of row 0: clamped to the recording's start.
    QTest::mouseClick(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(2, rh / 2));
    EXPECT_EQ(o.tc->CurrentTimeCount(), 0);
    // The middle of row 0.
    const int b = panel.width() - 15;
    QTest::mouseClick(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(5 + b / 2, rh / 2));
    EXPECT_NEAR(o.tc->CurrentTimeCount(), 15 * F - 7 * F / 2, F / 10);
}

TEST_F(DisplayOverviewOnRecording, MovingTheBoxRestoresTheSavedBackgroundWithoutRedrawing) {
    Overview o(&ecg);
    ThxECGSignalPanel& panel = o.view->SignalPanel();
    o.tc->SetCurrentTimeCount(2 * F);
    panel.PaintPanel();
    const int rendered = panel.RenderCount();
    const QImage boxAt2 = panel.ShownImage();
    // The box at 12 s, as the single view's scrolling sets it.
    o.tc->SetCurrentBoolean(true);
    o.tc->SetCurrentTimeCount(12 * F);
    panel.PaintPanel();
    EXPECT_EQ(panel.RenderCount(), rendered);
    // Back at 2 s through the fast path: the picture equals the first one.
    o.tc->SetCurrentBoolean(true);
    o.tc->SetCurrentTimeCount(2 * F);
    panel.PaintPanel();
    EXPECT_EQ(panel.RenderCount(), rendered);
    EXPECT_EQ(panel.ShownImage(), boxAt2);
    // A change of scale redraws every row.
    o.view->SetAmpScale(2);
    panel.PaintPanel();
    EXPECT_EQ(panel.RenderCount(), rendered + 2);
}
