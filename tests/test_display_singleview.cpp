// The single-ECG view: scales, gain steps, paper speed buttons, and pixels
// of the rendered line (grid pitch, a known sample, gaps, beat letters).
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

#include "display/HX2ECG.h"
#include "ecg/CvdWriter.h"
#include "ecg/cvECGObject.h"
#include "support/TestFiles.h"
#include "util/cvError.h"

using namespace corvena;

namespace {

// A finger-electrode recording of zeros with a plateau of aLevel at
// samples 512 … 540 (2.0 … 2.11 s at 256 per second).
void LoadPulseRecording(TcvECGObject& aECG, int aChannels = 1, int aSeconds = 10, int16_t aLevel = 400) {
    CvdFileHeader hd;
    hd.MeasFreq = 256;
    hd.CableEntry = false;
    hd.ChannelCount = aChannels;
    hd.Start = {2024, 3, 1, 9, 0, 0, 0};
    std::vector<std::vector<int16_t>> ch(static_cast<std::size_t>(aChannels), std::vector<int16_t>(static_cast<std::size_t>(aSeconds * 256), 0));
    for (auto& c : ch)
        for (int i = 512; i <= 540; ++i) c[static_cast<std::size_t>(i)] = aLevel;
    const auto bytes = EncodeCvdChannels(hd, ch);
    aECG.LoadFromBytes(bytes, "pulse.cvd");
}

// A time control and a single view on one recording, at a known size.
struct View {
    QWidget host;
    ThxTimeControl* tc;
    ThxSingleECGControl* view;
    explicit View(TcvECGObject& aECG, int aWidth = 1 + 80 + 601, int aHeight = 411) {
        tc = new ThxTimeControl(&host);
        view = new ThxSingleECGControl(&host);
        view->SetScreenPpi(25.4 * (601 - 3) / 175.0);  // the panel is 175 mm wide: 25 mm/s is a 7 s line
        view->SetTimePanel(tc);
        tc->SetECG(&aECG);
        host.resize(aWidth, aHeight + 21);
        view->setGeometry(0, 0, aWidth, aHeight);
        tc->setGeometry(0, aHeight, aWidth, 21);
        host.show();
        QCoreApplication::processEvents();
    }
};

bool Dark(TcvColor c, int aBelow) { return c.rRed < aBelow && c.rGreen < aBelow && c.rBlue < aBelow; }

} // namespace

TEST(DisplaySingleView, ChannelHeightAndGainSteps) {
    TcvECGObject ecg;
    LoadPulseRecording(ecg, 3);
    View v(ecg);
    EXPECT_EQ(v.view->DisplayedChannelCount(), 3);
    EXPECT_EQ(v.view->ChannelHeight(), (411 - 11) / 4);
    // 10 mm per mV at step 1; the panel's 598 pixels are 175 mm.
    const float mm10 = 10 * 598 / 175.0f;
    EXPECT_FLOAT_EQ(v.view->VoltageScaleValue(1), mm10);
    struct Step { bool inc; int step; float factor; };
    const Step steps[] = {{true, 2, 2}, {true, 3, 4}, {true, 3, 4}, {false, 2, 2},
                          {false, 1, 1}, {false, 0, 0.5}, {false, 0, 0.5}};
    for (const Step& s : steps) {
        if (s.inc) v.view->IncVoltageScale(1);
        else v.view->DecVoltageScale(1);
        EXPECT_EQ(v.tc->GetVoltageScale(1), s.step);
        EXPECT_FLOAT_EQ(v.view->VoltageScaleValue(1), mm10 * s.factor);
    }
    EXPECT_EQ(v.tc->GetVoltageScale(2), 1);  // other channels keep theirs
}

TEST(DisplaySingleView, TwelveLeadGainMovesAllLeads) {
    test::TempDir dir;
    SynthOptions o;
    o.Channels = 9;
    o.Seconds = 20;
    test::WriteSynthRecording(dir.File("n.cvd"), o);
    TcvECGObject ecg;
    ecg.LoadFromFile(dir.File("n.cvd").string());
    View v(ecg);
    EXPECT_EQ(v.view->DisplayedChannelCount(), 12);
    EXPECT_EQ(v.view->TitlePanel().ChannelCount(), 12);
    EXPECT_EQ(v.view->TitlePanel().ChannelButton(0)->text(), "I");
    EXPECT_EQ(v.view->TitlePanel().ChannelButton(11)->text(), "V6");
    v.view->IncVoltageScale(5);
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(v.tc->GetVoltageScale(i), 2) << i;
    // Only the first lead has spin rectangles; clicking its "down" steps every lead.
    EXPECT_FALSE(v.view->TitlePanel().UpRect(0).isNull());
    EXPECT_TRUE(v.view->TitlePanel().UpRect(1).isNull());
    QTest::mouseClick(&v.view->TitlePanel(), Qt::LeftButton, Qt::NoModifier, v.view->TitlePanel().DnRect(0).center());
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(v.tc->GetVoltageScale(i), 1) << i;
}

TEST(DisplaySingleView, SpeedButtonsSetTrueLineLengths) {
    TcvECGObject ecg;
    LoadPulseRecording(ecg);
    View v(ecg);
    ThxSingleECGTitlePanel& t = v.view->TitlePanel();
    struct Case { int button; int ms; };
    for (const Case c : {Case{0, 3500}, Case{2, 14000}, Case{1, 7000}}) {
        QTest::mouseClick(t.SpeedButton(c.button), Qt::LeftButton);
        EXPECT_EQ(v.tc->ECGShowTimeLengthInMs(), c.ms);
        EXPECT_EQ(v.view->LineTimeLength(), c.ms);
        for (int b = 0; b < 3; ++b) EXPECT_EQ(t.SpeedButton(b)->isChecked(), b == c.button) << c.ms;
        EXPECT_EQ(t.TrackBar()->value(), c.ms / 500);
    }
    // A 10 s line from the track bar matches no button.
    t.TrackBar()->setValue(20);
    EXPECT_EQ(v.tc->ECGShowTimeLengthInMs(), 10000);
    for (int b = 0; b < 3; ++b) EXPECT_FALSE(t.SpeedButton(b)->isChecked());
}

TEST(DisplaySingleView, PaperGridLinesFallAtTheScreensMillimetres) {
    TcvECGObject ecg;
    LoadPulseRecording(ecg);
    // 8 pixels per millimetre, a 7 s line on 1400 pixels: 25 mm/s exactly.
    TcvAggCanvas c;
    c.Resize(1402, 400);
    TcvSingleLineParams a;
    a.rRight = 1402;
    a.rBottom = 400;
    a.rTop = 11;
    a.rLength = 7 * 256;
    a.rPixelsPerMm = 8;
    RenderSingleLine(c, ecg, a);
    const int y = 20;  // above the trace, below the strip
    for (int mm = 1; mm < 175; ++mm) {
        const int x = 1 + 8 * mm;
        if (mm % 25 == 0)
            EXPECT_TRUE(Dark(c.Pixel(x, y), 40)) << "1 s line at " << x;
        else if (mm % 5 == 0)
            EXPECT_TRUE(Dark(c.Pixel(x, y), 200)) << "5 mm line at " << x;
        else
            EXPECT_TRUE(Dark(c.Pixel(x, y), 200) || Dark(c.Pixel(x, y + 1), 200)) << "1 mm dots at " << x;
        EXPECT_EQ(c.Pixel(x + 4, y), (TcvColor{255, 255, 255})) << "between lines at " << x + 4;
    }
    // Rows every millimetre from the top of the traces, solid every 5 mm.
    const int x = 1 + 8 * 7 + 4;  // between two columns of the grid
    for (int mm = 1; 11 + 8 * mm < 400; ++mm) {
        const int yy = 11 + 8 * mm;
        if (mm % 5 == 0)
            EXPECT_TRUE(Dark(c.Pixel(x, yy), 200) || Dark(c.Pixel(x + 1, yy), 200)) << "5 mm row at " << yy;
        else if (std::abs(yy - 11 - (400 - 11) / 2) > 10)  // away from the trace
            EXPECT_TRUE(Dark(c.Pixel(x, yy), 200) || Dark(c.Pixel(x + 1, yy), 200)) << "1 mm dots at " << yy;
        EXPECT_EQ(c.Pixel(x, yy + 4), (TcvColor{255, 255, 255})) << "between rows at " << yy + 4;
    }
}

TEST(DisplaySingleView, CoarseGridWhenMillimetresAreTooSmall) {
    TcvECGObject ecg;
    LoadPulseRecording(ecg);
    // 30 s on 702 pixels: P ≈ 23 px/s; solid lines every second only.
    TcvAggCanvas c;
    c.Resize(702, 300);
    TcvSingleLineParams a;
    a.rRight = 702;
    a.rBottom = 300;
    a.rTop = 11;
    a.rLength = 30 * 256 > ecg.RangeTimeCount() ? ecg.RangeTimeCount() : 30 * 256;
    a.rLength = 30 * 256;
    a.rPixelsPerMm = 96 / 25.4;
    RenderSingleLine(c, ecg, a);
    const double P = 700.0 / (30 * 256) * 256;
    for (int k = 1; k < 30; ++k) {
        const int x = static_cast<int>(1 + k * P);
        EXPECT_TRUE(Dark(c.Pixel(x, 20), 200)) << k;
        EXPECT_EQ(c.Pixel(x + static_cast<int>(P / 2), 20), (TcvColor{255, 255, 255})) << k;
    }
}

TEST(DisplaySingleView, AKnownSampleIsDrawnWhereItLiesAndMissingSamplesLeaveAGap) {
    TcvECGObject ecg;
    LoadPulseRecording(ecg, 1, 10, 400);
    TcvAggCanvas c;
    c.Resize(702, 311);
    TcvSingleLineParams a;
    a.rRight = 702;
    a.rBottom = 311;
    a.rTop = 11;
    a.rLength = 7 * 256;
    a.rPixelsPerMm = 96 / 25.4;
    const int hc = (311 - 11) / 2;
    const TcvSmallIntArray buf = ecg.GetChannelBuf(0, 0, a.rLength);
    const double p = 700.0 / a.rLength;
    a.rPixelsPerMv[0] = 40;
    const double yScale = 40 * 2.5 / 2048;  // pixels per sample unit
    RenderSingleLine(c, ecg, a);
    // Sample 526 (mid plateau) and sample 100 (baseline).
    for (int i : {526, 100}) {
        const int x = static_cast<int>(1 + i * p);
        const int yy = static_cast<int>(std::lround(11 + hc - buf[static_cast<std::size_t>(i)] * yScale));
        EXPECT_TRUE(Dark(c.Pixel(x, yy - 1), 128) || Dark(c.Pixel(x, yy), 128) || Dark(c.Pixel(x, yy + 1), 128)) << i;
        // Nothing at the other level in that column.
        const int other = i == 100 ? static_cast<int>(11 + hc - 400 * yScale) : 11 + hc;
        EXPECT_FALSE(Dark(c.Pixel(x, other), 128) && Dark(c.Pixel(x + 1, other), 128)) << i;
    }
    // A line starting 3 s before the end: the last 4 s have no samples.
    a.rStart = ecg.RangeTimeCount() - 3 * 256;
    RenderSingleLine(c, ecg, a);
    // Ink on two neighbouring columns is trace; the dotted baseline has one
    // dot every 6 pixels.
    const int baseline = 11 + hc;
    auto traced = [&](int x) {
        for (int y = baseline - 3; y <= baseline + 3; ++y)
            if (Dark(c.Pixel(x, y), 100) && Dark(c.Pixel(x + 1, y), 100)) return true;
        return false;
    };
    int inked = 0, before = 0;
    for (int x = 360; x < 690; ++x) inked += traced(x);
    for (int x = 20; x < 280; ++x) before += traced(x);
    EXPECT_EQ(inked, 0);
    EXPECT_GT(before, 250);
}

TEST(DisplaySingleView, HiDpiBufferIsInDevicePixels) {
    TcvECGObject ecg;
    LoadPulseRecording(ecg);
    View v(ecg);
    ThxSingleECGGraphPanel& g = v.view->GraphPanel();
    g.RenderNow();
    const double dpr = g.devicePixelRatioF();
    EXPECT_EQ(g.TraceCanvas().Width(), static_cast<int>(g.width() * dpr));
    EXPECT_EQ(g.TraceCanvas().Height(), static_cast<int>(g.height() * dpr));
    EXPECT_GE(g.RenderCount(), 1);
}

TEST(DisplaySingleView, KeysAndArrowsMoveTheLine) {
    TcvECGObject ecg;
    LoadPulseRecording(ecg, 1, 60);
    View v(ecg);
    const int F = 256;
    struct Case { int key; Qt::KeyboardModifiers mods; int32_t expect; };
    const Case cases[] = {{Qt::Key_Right, Qt::NoModifier, F},      {Qt::Key_Right, Qt::ControlModifier, 11 * F},
                          {Qt::Key_Left, Qt::NoModifier, 10 * F},  {Qt::Key_PageDown, Qt::NoModifier, 17 * F},
                          {Qt::Key_PageUp, Qt::NoModifier, 10 * F}, {Qt::Key_Home, Qt::NoModifier, 0},
                          {Qt::Key_Left, Qt::NoModifier, 0},
                          {Qt::Key_End, Qt::NoModifier, ecg.RangeTimeCount() - 7 * F}};
    for (const Case& c : cases) {
        QTest::keyClick(v.view, static_cast<Qt::Key>(c.key), c.mods);
        EXPECT_EQ(v.tc->CurrentTimeCount(), c.expect) << c.key;
    }
    // The step arrow moves a second at once and starts the shared timer.
    QTest::keyClick(v.view, Qt::Key_Home);
    ThxSingleECGGraphPanel& g = v.view->GraphPanel();
    g.RenderNow();
    g.repaint();
    ASSERT_FALSE(g.FwdStepRect().isNull());
    QTest::mousePress(&g, Qt::LeftButton, Qt::NoModifier, g.FwdStepRect().center());
    EXPECT_EQ(v.tc->CurrentTimeCount(), F);
    EXPECT_TRUE(v.tc->TimerActive());
    EXPECT_EQ(v.tc->TimerInterval(), 200);
    QTest::mouseRelease(&g, Qt::LeftButton, Qt::NoModifier, g.FwdStepRect().center());
    EXPECT_FALSE(v.tc->TimerActive());
    // Ctrl on the page arrow moves thirty seconds.
    QTest::mousePress(&g, Qt::LeftButton, Qt::ControlModifier, g.FwdPageRect().center());
    QTest::mouseRelease(&g, Qt::LeftButton, Qt::ControlModifier, g.FwdPageRect().center());
    EXPECT_EQ(v.tc->CurrentTimeCount(), 31 * F);
}

TEST(DisplaySingleView, ErrorTexts) {
    ThxSingleECGControl view;
    for (int n : {0, 13}) {
        try {
            view.TitlePanel().SetChannelCount(n);
            ADD_FAILURE() << n;
        } catch (const EcvError& e) {
            EXPECT_EQ(std::string(e.what()), "Illegal channel count value: " + std::to_string(n));
        }
    }
    // Without a time control the graph panel has nothing to read.
    try {
        view.GraphPanel().TimePanel();
        ADD_FAILURE();
    } catch (const EcvError& e) {
        EXPECT_EQ(std::string(e.what()), "ThxSingleECGGraphPanel has no time panel or owner");
    }
    // Painting without a recording draws nothing and does not fail.
    view.resize(300, 200);
    EXPECT_NO_THROW(view.GraphPanel().grab());
}

TEST(DisplaySingleView, HeldArrowRepeatsAfter200msThenEvery20ms) {
    TcvECGObject ecg;
    LoadPulseRecording(ecg, 1, 60);
    View v(ecg);
    ThxSingleECGGraphPanel& g = v.view->GraphPanel();
    g.repaint();
    QTest::mousePress(&g, Qt::LeftButton, Qt::NoModifier, g.FwdStepRect().center());
    EXPECT_EQ(v.tc->CurrentTimeCount(), 256);
    EXPECT_EQ(v.tc->TimerInterval(), 200);
    QTest::qWait(350);
    EXPECT_GE(v.tc->CurrentTimeCount(), 2 * 256);  // the first repeat, then the fast ones
    EXPECT_EQ(v.tc->TimerInterval(), 20);
    QTest::mouseRelease(&g, Qt::LeftButton, Qt::NoModifier, g.FwdStepRect().center());
    const int32_t stopped = v.tc->CurrentTimeCount();
    QTest::qWait(60);
    EXPECT_EQ(v.tc->CurrentTimeCount(), stopped);
}

TEST(DisplaySingleView, FocusedRangeIsABoxOverItsTimes) {
    TcvECGObject ecg;
    LoadPulseRecording(ecg, 1, 60);
    View v(ecg);
    ThxSingleECGGraphPanel& g = v.view->GraphPanel();
    const int32_t len = v.view->LineLengthInTimeCount();
    v.view->SetFocusedRange(len / 4, len / 2);
    EXPECT_EQ(v.view->FocusedTimeCount(), len / 2);
    const QImage img = g.grab().toImage();
    const int y = 40;
    const int inside = (g.width() - 2) * 3 / 8 + 1;
    EXPECT_EQ(img.pixelColor(inside, y), QColor(64, 64, 144));
    EXPECT_NE(img.pixelColor((g.width() - 2) * 3 / 4, y), QColor(64, 64, 144));
    v.view->SetFocusedRange(0, 0);
    EXPECT_EQ(v.view->FocusedTimeCount(), v.tc->CurrentTimeCount());
}

TEST(DisplaySingleView, TracesAreDrawnAtTheCalibrationPulsesMillivolts) {
    // A plateau of 1638 units (2.0 mV) must rise 2 × the pixels per mV, so
    // that a voltage caliper on it reads 2.0.
    TcvECGObject ecg;
    LoadPulseRecording(ecg, 1, 10, 1638);
    View v(ecg);
    ThxSingleECGGraphPanel& g = v.view->GraphPanel();
    g.RenderNow();
    const TcvAggCanvas& c = g.TraceCanvas();
    const double p = (c.Width() - 2.0) / v.view->LineLengthInTimeCount();
    const int x = static_cast<int>(1 + 526 * p);
    const int baseline = 11 + v.view->ChannelHeight() * 1;  // (height − strip) div 2 for one channel
    const int hc = (c.Height() - 11) / 2;
    ASSERT_EQ(baseline, 11 + hc);
    int top = -1;
    for (int y = 0; y < baseline; ++y)
        if (Dark(c.Pixel(x, y), 128)) {
            top = y;
            break;
        }
    ASSERT_GE(top, 0);
    const double mv = (baseline - top) / static_cast<double>(v.view->VoltageScaleValue(1));
    EXPECT_NEAR(mv, ecg.ConvertCodeTo_mV(1, 1638), 0.05);
    // The caliper placed over it reads the same.
    ThxVoltageMeasureObject* cal = g.Measures().AddVoltageMeasure(x, baseline, v.view->VoltageScaleValue(1), {0, 0, 0});
    cal->SetResizePoint({x, top});
    EXPECT_NEAR(cal->VoltageValue(), 2.0, 0.05);
}
