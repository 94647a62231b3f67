// The main window without a service: a recording opened from disk shows the
// record panels, twelve leads take the whole height with the multi-row strip
// collapsed, fewer channels keep both panels, an unreadable file is reported
// and shows nothing, and the keys and menus carry what the window promises.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QTest>

#include "app/CVcComps.h"
#include "app/CVcMain.h"
#include "app/LanguageFolder.h"
#include "display/HX2ECG.h"
#include "tests/support/TestFiles.h"

using namespace corvena;

namespace {

// Keeps every text passed to inform so a test can count the reports the window makes. confirm
// answers false to every question, so anything the window asks is declined.
struct RecordingSink : TMessageSink {
    std::vector<std::string> Informs;
    void inform(const std::string& aText) override { Informs.push_back(aText); }
    bool confirm(const std::string&) override { return false; }
};

// Each test gets its own temporary directory, with the window's data root under its "data" entry,
// so no state carries over between tests.
class WindowTest : public ::testing::Test {
protected:
    // Builds a main form on the temporary data root that reports through fSink, sizes it to
    // 1400x900, shows it and calls Start(false) before returning it. The fixed size and the show
    // are needed because the tests read visibility, heights and splitter sizes, which are only
    // meaningful for a shown, laid-out widget.
    std::unique_ptr<TCVClientMainForm> Window() {
        auto w = std::make_unique<TCVClientMainForm>(TDataPaths(fDir.File("data")), &fSink);
        w->resize(1400, 900);
        w->show();
        w->Start(false);
        return w;
    }
    // The windows made by Window() hold a pointer to fSink, but they live in the test bodies and
    // are destroyed before these members.
    test::TempDir fDir;
    RecordingSink fSink;
};

// The expectations tie the nine-channel recording to a disabled multi-row panel and a collapsed
// second splitter pane. The three- and one-channel recordings keep the panel enabled and its pane
// open.
TEST_F(WindowTest, TwelveLeadsCollapseTheMultiRowPanelFewerChannelsKeepIt) {
    struct Case {
        int Channels;
        bool MultiRow;
    };
    // Each case writes its own file, named by its channel count (for example ch3.cvd), and opens
    // it in a new window, so one case's layout cannot leak into the next.
    for (const Case c : {Case{9, false}, Case{3, true}, Case{1, true}}) {
        SynthOptions o;
        o.Channels = c.Channels;
        o.Seconds = 10;
        auto file = fDir.File("ch" + std::to_string(c.Channels) + ".cvd");
        test::WriteSynthRecording(file, o);
        auto w = Window();
        ASSERT_TRUE(w->OpenRecording(file));
        EXPECT_TRUE(w->RecordArea()->isVisible());
        auto* multi = w->findChild<QWidget*>("ECGPanel");
        auto* view = w->findChild<QWidget*>("ViewBkPanel");
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(multi->isEnabled(), c.MultiRow) << c.Channels;
        // sizes[1] is the second pane of RecordSplitter. For nine channels MultiRow is false, so
        // the pane's size must be exactly 0. For three or one channel it must be nonzero.
        auto sizes = w->findChild<QSplitter*>("RecordSplitter")->sizes();
        EXPECT_EQ(sizes[1] == 0, !c.MultiRow) << c.Channels;
        // Whether or not the strip collapses, the view panel must keep a positive height.
        EXPECT_GT(view->height(), 0);
    }
}

// The file holds plain text, so OpenRecording fails. The sink then gets exactly one message, and
// the record area stays hidden.
TEST_F(WindowTest, UnreadableRecordingIsReportedAndShowsNothing) {
    test::WriteTextFile(fDir.File("bad.cvd"), "not a recording");
    auto w = Window();
    EXPECT_FALSE(w->OpenRecording(fDir.File("bad.cvd")));
    EXPECT_EQ(fSink.Informs.size(), 1u);
    EXPECT_FALSE(w->RecordArea()->isVisible());
}

// Each row gives an action's object name, its expected shortcut and its text. An empty
// QKeySequence means the action must have no shortcut at all.
TEST_F(WindowTest, MenusCarryTheirKeysAndUpdateWaitsForASession) {
    auto w = Window();
    struct Case {
        const char* Name;
        QKeySequence Key;
        const char* Text;
    };
    const Case cases[] = {{"ConnectItem", QKeySequence(Qt::Key_F9), "&Connect"},
                          {"UpdateItem", QKeySequence(Qt::Key_F5), "&Update"},
                          {"ExitItem", QKeySequence(), "&Exit"},
                          {"PreferencesItem", QKeySequence(), "&Preferences"},
                          {"CheckUpdateItem", QKeySequence(), "&Check Update"},
                          {"AboutItem", QKeySequence(), "&About"}};
    for (const Case& c : cases) {
        auto* a = w->findChild<QAction*>(c.Name);
        ASSERT_NE(a, nullptr) << c.Name;
        EXPECT_EQ(a->shortcut(), c.Key) << c.Name;
        // The text is compared with its '&' mnemonic marker included.
        EXPECT_EQ(a->text(), c.Text);
    }
    EXPECT_FALSE(w->ActionUpdate()->isEnabled()); // not signed in
    EXPECT_EQ(w->windowTitle(), "Corvena client");
    // The path starts at the patients.
    EXPECT_EQ(w->Manager().CurrentView(), bvPatients);
    // The left menu must hold exactly five entries right after Start.
    EXPECT_EQ(w->LeftMenu()->count(), 5);
}

// Folders are added one by one without removing the earlier ones, and each newly added folder must
// win. This fixes the precedence, from highest: data root's language folder, bin/language beside
// the program, prefix/language, then prefix/share/corvena/language. With no candidate holding a
// file, the data root's folder is returned anyway.
TEST(LanguageFolderTest, DataRootFirstThenBesideTheProgram) {
    test::TempDir dir;
    namespace fs = std::filesystem;
    TDataPaths paths(dir.File("data"));
    fs::path program = dir.File("prefix") / "bin" / "corvena-client";
    struct Case {
        const char* Has;      // folder holding a language file, or null
        fs::path Expected;
    };
    // Only the program's directory is created; the program file itself never exists and is not
    // needed for the search.
    fs::create_directories(program.parent_path());
    EXPECT_EQ(FindLanguageFolder(paths, program), paths.LanguageDir()); // none anywhere
    const Case cases[] = {
        {"prefix/share/corvena/language", dir.File("prefix") / "share" / "corvena" / "language"},
        {"prefix/language", dir.File("prefix") / "language"},   // a build tree
        {"prefix/bin/language", dir.File("prefix") / "bin" / "language"},
        {"data/language", paths.LanguageDir()},                  // the data root wins
    };
    for (const Case& c : cases) {
        fs::create_directories(dir.File(c.Has));
        // Only the file's name and extension matter here; its content is a single placeholder
        // character.
        test::WriteTextFile(dir.File(c.Has) / "Russian.xmmf", "x");
        EXPECT_EQ(FindLanguageFolder(paths, program), c.Expected) << c.Has;
    }
    // A folder without language files does not count.
    fs::remove(paths.LanguageDir() / "Russian.xmmf");
    test::WriteTextFile(paths.LanguageDir() / "Russian.xml", "x");
    // With the data root holding only a .xml file, the search falls through to bin/language. So
    // only .xmmf files make a folder count.
    EXPECT_EQ(FindLanguageFolder(paths, program), dir.File("prefix") / "bin" / "language");
}

} // namespace

// Builds the window by hand, as the fixture does, around a three-channel recording 200 seconds
// long. It checks that the multi-row menu's scale and time items drive the overview control and
// keep the checked item in step with the current choice.
TEST(MultiRowMenu, ScaleAndTimeItemsSetTheOverviewAndCheckTheChoice) {
    test::TempDir dir;
    RecordingSink sink;
    SynthOptions o;
    o.Channels = 3;
    o.Seconds = 200;
    auto file = dir.File("ch3.cvd");
    test::WriteSynthRecording(file, o);
    auto w = std::make_unique<TCVClientMainForm>(TDataPaths(dir.File("data")), &sink);
    w->resize(1400, 900);
    w->show();
    w->Start(false);

    auto* menu = w->findChild<QMenu*>("ECGPanelMenu");
    ASSERT_NE(menu, nullptr);
    // Qt's findChild searches recursively by default, so this also finds the items inside the
    // Scale and Time sub-menus.
    auto item = [&](const char* aName) { return menu->findChild<QAction*>(aName); };
    // Without a recording there is no overview: the items change nothing and do not fail.
    item("Scale50Item")->trigger();
    item("Time2Item")->trigger();
    item("Scale200Item")->trigger();
    item("Time1Item")->trigger();

    ASSERT_TRUE(w->OpenRecording(file));
    // Takes the first ThxECGControl under the window; it only exists in a usable form once a
    // recording is open.
    auto* overview = w->findChild<ThxECGControl*>();
    ASSERT_NE(overview, nullptr);
    // Right after opening, the amplitude factor is 2.0, with Scale200Item and Time1Item checked.
    EXPECT_FLOAT_EQ(overview->AmpScale(), 2.0f);
    EXPECT_TRUE(item("Scale200Item")->isChecked());
    EXPECT_TRUE(item("Time1Item")->isChecked());

    struct ScaleCase {
        const char* Name;
        float Factor;
    };
    // Each item name maps to one factor, for example Scale30Item to 0.3. The list ends on
    // Scale200Item, so the overview is left at its opening factor of 2.0.
    for (const ScaleCase c : {ScaleCase{"Scale30Item", 0.3f}, ScaleCase{"Scale50Item", 0.5f},
                              ScaleCase{"Scale100Item", 1.0f}, ScaleCase{"Scale300Item", 3.0f},
                              ScaleCase{"Scale400Item", 4.0f}, ScaleCase{"Scale200Item", 2.0f}}) {
        item(c.Name)->trigger();
        EXPECT_FLOAT_EQ(overview->AmpScale(), c.Factor) << c.Name;
        EXPECT_TRUE(item(c.Name)->isChecked()) << c.Name;
    }
    struct TimeCase {
        const char* Name;
        ThxECGSprintViewModes Mode;
        int Rows;
    };
    // Time15Item gives svm45r3 with 3 rows, Time2Item svm45r4 with 4 rows, and Time1Item svm45r2
    // with 2 rows. Every mode keeps 30000 ms per line, so only the row count changes.
    for (const TimeCase c : {TimeCase{"Time15Item", svm45r3, 3}, TimeCase{"Time2Item", svm45r4, 4},
                             TimeCase{"Time1Item", svm45r2, 2}}) {
        item(c.Name)->trigger();
        EXPECT_EQ(overview->ViewMode(), c.Mode) << c.Name;
        EXPECT_EQ(overview->VisibleLineCount(), c.Rows) << c.Name;
        EXPECT_EQ(overview->LineLengthInMS(), 30000) << c.Name;
        EXPECT_TRUE(item(c.Name)->isChecked()) << c.Name;
    }
    // The sub-menus are found by object name and must carry the plain titles "Scale" and "Time".
    EXPECT_EQ(menu->findChild<QMenu*>("ScaleMenu")->title(), "Scale");
    EXPECT_EQ(menu->findChild<QMenu*>("TimeMenu")->title(), "Time");
}
