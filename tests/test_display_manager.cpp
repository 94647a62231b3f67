// The record view manager: beat file or analysis, summary line, isoline
// and filter buttons, beat editing with the mouse and saving the edits.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>

#include "display/CVcGraphs.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"
#include "support/TestFiles.h"

using namespace corvena;

namespace {

// Sums BeatCount() over every block of the beat table, so the total does not depend on how beats
// are split into blocks; an empty table gives 0.
int BeatCount(const TcvECGObject& aECG) {
    int n = 0;
    for (int i = 0; i < aECG.Beats().Count(); ++i) n += aECG.Beats().Items(i)->BeatCount();
    return n;
}

// Walks the table with FindFirstBeat/FindNextBeat until a record with a negative rBeatBlockIndex
// comes back, collecting R times in table order; tests compare these vectors to see insertions,
// moves and deletions.
std::vector<int32_t> BeatTimes(const TcvECGObject& aECG) {
    std::vector<int32_t> t;
    for (ThxBeatRec b = aECG.Beats().FindFirstBeat(); b.rBeatBlockIndex >= 0; b = aECG.Beats().FindNextBeat(b))
        t.push_back(b.rR_TimeCount);
    return t;
}

// The main window's three panels with a manager in them.
struct Window {
    QWidget host;
    QWidget* bk = new QWidget(&host);
    QWidget* lower = new QWidget(&host);
    QWidget* info = new QWidget(&host);
    // Members are destroyed in reverse order, so the manager goes before host while its three
    // panels still exist; ManagerOutlivingItsPanelsSavesAndFreesNothingTwice covers the opposite
    // order.
    std::unique_ptr<TcvViewManager> manager = std::make_unique<TcvViewManager>();
    // Counts calls of the modified-record callback installed in the constructor.
    int modified = 0;
    Window() {
        // The panel heights 420 + 250 + 30 fill the host's 700 pixels.
        host.resize(1000, 700);
        bk->setGeometry(0, 0, 1000, 420);
        lower->setGeometry(0, 420, 1000, 250);
        info->setGeometry(0, 670, 1000, 30);
        manager->SetViewBkPanel(bk);
        manager->SetECGPanel(lower);
        manager->SetInfoPanel(info);
        manager->SetModifiedRec([this](TcvECGObject&) { ++modified; });
        // Initialize runs only after the three panels and the callback are set.
        manager->Initialize();
        host.show();
    }
};

class DisplayManager : public ::testing::Test {
protected:
    // Writes a synthetic recording with PvcEvery = 5 into the temp directory; the file name
    // depends only on the channel count, so two calls with the same count in one test write the
    // same file.
    std::string Record(int aChannels, int aSeconds = 40) {
        SynthOptions o;
        o.Channels = aChannels;
        o.Seconds = aSeconds;
        o.PvcEvery = 5;
        const auto path = dir.File("r" + std::to_string(aChannels) + ".cvd");
        test::WriteSynthRecording(path, o);
        return path.string();
    }
    test::TempDir dir;
};

} // namespace

TEST_F(DisplayManager, AnalysesWhenTheBeatFileIsMissingAndLoadsItNextTime) {
    const std::string cvd = Record(3);
    const std::string hdp = BeatFileNameFor(cvd);
    int first = 0;
    {
        TcvECGObject ecg;
        ecg.LoadFromFile(cvd);
        Window w;
        w.manager->ShowECG(ecg);
        EXPECT_TRUE(w.manager->LastShowAnalysed());
        EXPECT_TRUE(std::filesystem::exists(hdp));
        first = BeatCount(ecg);
        EXPECT_GT(first, 40);
        EXPECT_TRUE(ecg.Filter());  // the button's state again after detection
        EXPECT_EQ(w.modified, 0);   // analysing is not an edit
    }
    TcvECGObject ecg;
    ecg.LoadFromFile(cvd);
    Window w;
    w.manager->ShowECG(ecg);
    // The beat file written by the first show now exists, so it is loaded instead of analysed and
    // gives the same beat total.
    EXPECT_FALSE(w.manager->LastShowAnalysed());
    EXPECT_EQ(BeatCount(ecg), first);
    EXPECT_EQ(w.manager->TimePanel()->ECG(), &ecg);
    EXPECT_EQ(w.manager->TimePanel()->CurrentTimeCount(), 0);
}

TEST_F(DisplayManager, SummaryLineByChannelCount) {
    struct Case { int channels; bool st; bool axis; };
    // One channel shows ST and ΔST, nine channels show the heart axis, and three channels show
    // neither.
    for (const Case c : {Case{1, true, false}, Case{3, false, false}, Case{9, false, true}}) {
        TcvECGObject ecg;
        ecg.LoadFromFile(Record(c.channels));
        Window w;
        w.manager->ShowECG(ecg);
        const std::string text = w.manager->SummaryEdit()->text().toStdString();
        // rfind with start position 0 matches only at the beginning, so this checks that the line
        // starts with "HR = ".
        EXPECT_EQ(text.rfind("HR = ", 0), 0u) << text;
        EXPECT_NE(text.find("QRS = "), std::string::npos) << text;
        EXPECT_EQ(text.find("    ST = ") != std::string::npos, c.st) << text;
        EXPECT_EQ(text.find("ΔST = ") != std::string::npos, c.st) << text;
        EXPECT_EQ(text.find("ось сердца") != std::string::npos, c.axis) << text;
        if (c.axis) EXPECT_EQ(text.substr(text.size() - 2), " ;") << text;
    }
}

TEST_F(DisplayManager, SummaryWithoutRRStartsWithTheQRSPart) {
    TcvECGObject ecg;
    ecg.LoadFromFile(Record(1));
    Window w;
    w.manager->ShowECG(ecg);
    // With the beats cleared after showing, there are no RR intervals; SummaryLineText is then
    // called directly rather than through the edit.
    ecg.Beats().Clear();
    const std::string text = SummaryLineText(ecg);
    EXPECT_EQ(text.find("HR"), std::string::npos) << text;
}

TEST_F(DisplayManager, IsolineButtonShortensTheRange) {
    TcvECGObject ecg;
    ecg.LoadFromFile(Record(1));
    Window w;
    w.manager->ShowECG(ecg);
    TcvSingleECGControl& v = *w.manager->SingleECGControl();
    EXPECT_EQ(w.manager->TimePanel()->RangeTimeCount(), ecg.RangeTimeCount());
    QTest::mouseClick(v.CorrectIsolineBtn(), Qt::LeftButton);
    EXPECT_TRUE(ecg.CorrectIsoline());
    // Isoline correction shortens the time panel's range by 1024 time counts; the second click
    // restores the full range.
    EXPECT_EQ(w.manager->TimePanel()->RangeTimeCount(), ecg.RangeTimeCount() - 1024);
    QTest::mouseClick(v.CorrectIsolineBtn(), Qt::LeftButton);
    EXPECT_EQ(w.manager->TimePanel()->RangeTimeCount(), ecg.RangeTimeCount());
    // Filter toggles smoothing only; the beats stay.
    const auto beats = BeatTimes(ecg);
    QTest::mouseClick(v.FilterBtn(), Qt::LeftButton);
    EXPECT_FALSE(ecg.Filter());
    EXPECT_EQ(BeatTimes(ecg), beats);
    // Two isoline clicks and one filter click give 3, so each toggle reports the record as
    // modified once.
    EXPECT_EQ(w.modified, 3);
}

TEST_F(DisplayManager, BeatEditsWithTheMouseChangeTheTableAndAreSaved) {
    const std::string cvd = Record(3);
    std::vector<int32_t> afterEdits;
    {
        TcvECGObject ecg;
        ecg.LoadFromFile(cvd);
        Window w;
        w.manager->ShowECG(ecg);
        TcvSingleECGControl& v = *w.manager->SingleECGControl();
        ThxSingleECGGraphPanel& g = v.GraphPanel();
        g.RenderNow();
        QTest::mouseClick(v.TitlePanel().BeatButton(), Qt::LeftButton);
        // The beat button switches to measure mode 1, in which clicks in the marker strip edit
        // beats.
        ASSERT_EQ(v.MeasureMode(), 1);
        const auto before = BeatTimes(ecg);
        // The line starts at time 0, so a time t maps to pixel t / len × width.
        const int32_t len = v.LineLengthInTimeCount();

        // Below the marker strip nothing is inserted.
        QTest::mouseClick(&g, Qt::LeftButton, Qt::NoModifier, QPoint(g.width() / 2, 100));
        EXPECT_EQ(BeatTimes(ecg), before);

        // Insert: a click in the strip between two beats adds one there.
        const int32_t gapStart = before[2], gapEnd = before[3];
        const int32_t t = (gapStart + gapEnd) / 2;
        const int x = static_cast<int>(static_cast<double>(t) / len * g.width());
        QTest::mouseClick(&g, Qt::LeftButton, Qt::NoModifier, QPoint(x, 5));
        auto now = BeatTimes(ecg);
        ASSERT_EQ(now.size(), before.size() + 1);
        // The inserted beat lands at index 3, between the old beats 2 and 3; the tolerance is a
        // fiftieth of the sampling rate in time counts.
        EXPECT_NEAR(now[3], t, ecg.REG_MeasFreq() / 50);
        EXPECT_GE(w.modified, 1);

        // Move: drag the fifth beat's marker 20 pixels right.
        g.RenderNow();
        const int32_t fifth = now[4];
        // Width minus 2 and the +1 below match the marker formula X = Round(time × coefficient) +
        // 1.
        const double pxPerTc = (g.width() - 2.0) / len;
        const QPoint at(static_cast<int>(fifth * pxPerTc) + 1, 6);
        QTest::mousePress(&g, Qt::LeftButton, Qt::NoModifier, at);
        // The move is built by hand so that it carries the held left button in its buttons mask.
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(20, 0)), QPointF(at + QPoint(20, 0)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&g, &move);
        QTest::mouseRelease(&g, Qt::LeftButton, Qt::NoModifier, at + QPoint(20, 0));
        now = BeatTimes(ecg);
        ASSERT_EQ(now.size(), before.size() + 1);
        // The 20 pixel drag, converted back to time counts, must match the shift within 2 pixels.
        EXPECT_NEAR(now[4] - fifth, 20 / pxPerTc, 2 / pxPerTc);

        // Reclassify and delete through the beat menu's actions, with the
        // pointer over the sixth beat.
        g.RenderNow();
        const QPoint sixth(static_cast<int>(now[5] * pxPerTc) + 1, 6);
        QTest::mouseMove(&g, sixth);
        ASSERT_NE(g.CurrentBeatItem(), nullptr);
        g.SetBeatClass(cvBeatVentricular);
        ThxBeatRec b = ecg.Beats().FindBeatByTimeCount(now[5] - 1);  // the first beat after the time
        EXPECT_EQ(b.rBaseCode, cvBeatVentricular);
        g.RenderNow();
        // Moving off and back refreshes the current beat item after the re-render.
        QTest::mouseMove(&g, sixth + QPoint(1, 0));
        QTest::mouseMove(&g, sixth);
        ASSERT_NE(g.CurrentBeatItem(), nullptr);
        g.DeleteCurrentBeat();
        // The deletion brings the count back to the original after one insertion.
        EXPECT_EQ(BeatTimes(ecg).size(), before.size());
        afterEdits = BeatTimes(ecg);
        EXPECT_TRUE(ecg.Modified());
        w.manager->SaveDeats();
        // SaveDeats writes the beat file and clears the modified flag.
        EXPECT_FALSE(ecg.Modified());
    }
    TcvECGObject again;
    again.LoadFromFile(cvd);
    Window w;
    w.manager->ShowECG(again);
    // The reload reads the beat file written by SaveDeats, so the times equal those after the
    // edits.
    EXPECT_EQ(BeatTimes(again), afterEdits);
}

TEST_F(DisplayManager, EditedBeatsAreSavedWhenTheManagerCloses) {
    const std::string cvd = Record(1);
    int32_t count = 0;
    {
        TcvECGObject ecg;
        ecg.LoadFromFile(cvd);
        Window w;
        w.manager->ShowECG(ecg);
        ecg.DeleteBeat(ecg.Beats().FindFirstBeat(), true);
        count = BeatCount(ecg);
        // No explicit save is made; the beat file on disk must still hold the edited count, so
        // destroying the manager saves.
        w.manager.reset();  // the main window closing
    }
    ThxBeatBlockTable table;
    LoadBeatFile(BeatFileNameFor(cvd), table);
    int n = 0;
    for (int i = 0; i < table.Count(); ++i) n += table.Items(i)->BeatCount();
    EXPECT_EQ(n, count);
}

TEST_F(DisplayManager, BeatLettersAppearAboveTheTraces) {
    TcvECGObject ecg;
    ecg.LoadFromFile(Record(3));
    Window w;
    w.manager->ShowECG(ecg);
    ThxSingleECGGraphPanel& g = w.manager->SingleECGControl()->GraphPanel();
    // The top 11 pixel rows are the marker strip; any pixel differing from its grey (147, 147,
    // 147) counts as part of a letter.
    const QImage img = g.grab().toImage();
    int letterPixels = 0;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < img.width(); ++x) letterPixels += img.pixelColor(x, y) != QColor(147, 147, 147);
    EXPECT_GT(letterPixels, 20);
}

TEST_F(DisplayManager, ManagerOutlivingItsPanelsSavesAndFreesNothingTwice) {
    const std::string cvd = Record(1);
    TcvECGObject ecg;
    ecg.LoadFromFile(cvd);
    auto host = std::make_unique<QWidget>();
    auto* bk = new QWidget(host.get());
    auto* lower = new QWidget(host.get());
    auto* info = new QWidget(host.get());
    auto manager = std::make_unique<TcvViewManager>();
    manager->SetViewBkPanel(bk);
    manager->SetECGPanel(lower);
    manager->SetInfoPanel(info);
    manager->Initialize();
    manager->ShowECG(ecg);
    ecg.DeleteBeat(ecg.Beats().FindFirstBeat(), true);
    const int count = BeatCount(ecg);
    // Destroying host deletes the panels first; the manager then reports no single view and still
    // saves the edit when reset.
    host.reset();  // the window's panels go first
    EXPECT_EQ(manager->SingleECGControl(), nullptr);
    manager.reset();
    ThxBeatBlockTable table;
    LoadBeatFile(BeatFileNameFor(cvd), table);
    int n = 0;
    for (int i = 0; i < table.Count(); ++i) n += table.Items(i)->BeatCount();
    EXPECT_EQ(n, count);
}

// The client destroys a recording it no longer shows (another record chosen
// whose file is missing): once the manager has let go of it, neither the
// views nor the manager's own saving on close may touch it (ASan would see a
// read of freed memory).
TEST_F(DisplayManager, HiddenRecordingIsNoLongerTouched) {
    // The window is declared before ecg, so it outlives the recording; HideECG must clear every
    // reference before ecg is freed.
    Window w;
    auto ecg = std::make_unique<TcvECGObject>();
    ecg->LoadFromFile(Record(1));
    w.manager->ShowECG(*ecg);
    ecg->DeleteBeat(ecg->Beats().FindFirstBeat(), true);
    w.manager->SaveDeats();
    w.manager->HideECG();
    EXPECT_EQ(w.manager->ECG(), nullptr);
    EXPECT_EQ(w.manager->TimePanel()->ECG(), nullptr);
    ecg.reset();
    // Repainting after the recording is freed must not reach it through the time panel or views.
    w.host.repaint();
    // A second save and the manager's close both run with no recording attached.
    w.manager->SaveDeats();
    w.manager.reset();
}
