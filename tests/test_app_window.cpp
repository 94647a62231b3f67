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
#include "tests/support/TestFiles.h"

using namespace corvena;

namespace {

struct RecordingSink : TMessageSink {
    std::vector<std::string> Informs;
    void inform(const std::string& aText) override { Informs.push_back(aText); }
    bool confirm(const std::string&) override { return false; }
};

class WindowTest : public ::testing::Test {
protected:
    std::unique_ptr<TCVClientMainForm> Window() {
        auto w = std::make_unique<TCVClientMainForm>(TDataPaths(fDir.File("data")), &fSink);
        w->resize(1400, 900);
        w->show();
        w->Start(false);
        return w;
    }
    test::TempDir fDir;
    RecordingSink fSink;
};

TEST_F(WindowTest, TwelveLeadsCollapseTheMultiRowPanelFewerChannelsKeepIt) {
    struct Case {
        int Channels;
        bool MultiRow;
    };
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
        auto sizes = w->findChild<QSplitter*>("RecordSplitter")->sizes();
        EXPECT_EQ(sizes[1] == 0, !c.MultiRow) << c.Channels;
        EXPECT_GT(view->height(), 0);
    }
}

TEST_F(WindowTest, UnreadableRecordingIsReportedAndShowsNothing) {
    test::WriteTextFile(fDir.File("bad.cvd"), "not a recording");
    auto w = Window();
    EXPECT_FALSE(w->OpenRecording(fDir.File("bad.cvd")));
    EXPECT_EQ(fSink.Informs.size(), 1u);
    EXPECT_FALSE(w->RecordArea()->isVisible());
}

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
        EXPECT_EQ(a->text(), c.Text);
    }
    EXPECT_FALSE(w->ActionUpdate()->isEnabled()); // not signed in
    EXPECT_EQ(w->windowTitle(), "Corvena client");
    // The path starts at the patients.
    EXPECT_EQ(w->Manager().CurrentView(), bvPatients);
    EXPECT_EQ(w->LeftMenu()->count(), 5);
}

TEST(LanguageFolderTest, DataRootFirstThenBesideTheProgram) {
    test::TempDir dir;
    namespace fs = std::filesystem;
    TDataPaths paths(dir.File("data"));
    fs::path program = dir.File("prefix") / "bin" / "corvena-client";
    struct Case {
        const char* Has;      // folder holding a language file, or null
        fs::path Expected;
    };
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
        test::WriteTextFile(dir.File(c.Has) / "Russian.xmmf", "x");
        EXPECT_EQ(FindLanguageFolder(paths, program), c.Expected) << c.Has;
    }
    // A folder without language files does not count.
    fs::remove(paths.LanguageDir() / "Russian.xmmf");
    test::WriteTextFile(paths.LanguageDir() / "Russian.xml", "x");
    EXPECT_EQ(FindLanguageFolder(paths, program), dir.File("prefix") / "bin" / "language");
}

} // namespace
