// The main window and its client manager against the reference service's
// demo clinic: sign-in through the dialog (a wrong password first), the
// synchronisation, the rows of every view, sorting by clicks on the column
// headers, going deeper and back, the mark-as-read delay with the New
// counter, the context menus' enabled states, patient changes through the
// patient dialog typed with keys, a diagnosis, and a restart on the same
// data root that keeps the diagnosis and the read marks.
#include <gtest/gtest.h>

#include <QCollator>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <deque>
#include <functional>

#include "app/CVcComps.h"
#include "app/CVcMain.h"
#include "app/DLGWait.h"
#include "display/HX2ECG.h"
#include "report/PrintPreview.h"
#include "client/cvcClient.h"
#include "ecg/cvECGObject.h"
#include "locale/CVcConsts.h"
#include "tests/support/ReferenceService.h"
#include "tests/support/TestFiles.h"

using namespace corvena;

#ifdef CORVENA_SERVER_PATH

namespace {

// Stands in for the program's message boxes. It keeps every inform and confirm text in order so
// tests can check the exact wording. confirm answers with Answer, which starts as true, so every
// question is accepted unless a test changes it.
struct RecordingSink : TMessageSink {
    std::vector<std::string> Informs, Questions;
    bool Answer = true;
    void inform(const std::string& aText) override { Informs.push_back(aText); }
    bool confirm(const std::string& aText) override {
        Questions.push_back(aText);
        return Answer;
    }
};

// Each test gets a fresh temporary directory and its own reference service. Windows made in one
// test all share the client data root under that directory, which is what the restart tests depend
// on.
class ManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The constant list is the process's: the next test starts in English.
        ConstList().Clear();
        FillEnglishDefaults(ConstList());
    }
    // The service keeps its data under fDir/service, apart from the client's fDir/client. It is
    // started before any window exists so that Url() is ready when MakeWindow passes it to the
    // manager.
    void SetUp() override {
        fService = std::make_unique<test::ReferenceService>(CORVENA_SERVER_PATH, fDir.Path() / "service",
                                                             std::vector<std::string>{"--demo", "--auto-confirm-recorders"});
        fService->Start();
    }
    // A main window on the test's data root; dialogs are answered by the queue.
    std::unique_ptr<TCVClientMainForm> MakeWindow() {
        // Messages from the window go to fSink. Every call in one test uses the same data root, so
        // a second window sees what the first one wrote to disk.
        auto w = std::make_unique<TCVClientMainForm>(TDataPaths(fDir.Path() / "client"), &fSink);
        w->Manager().SetServiceUrl(fService->Url());
        // Replaces the modal run of every dialog. The next queued answer is popped and applied to
        // the dialog, and whatever result the answer left behind is returned. An unexpected dialog
        // is reported as a failure and returned as Rejected, so the program carries on as if the
        // user had cancelled.
        w->Manager().ExecDialog = [this](QDialog& d) {
            EXPECT_FALSE(fAnswers.empty()) << "unexpected dialog " << d.objectName().toStdString();
            if (fAnswers.empty()) return int(QDialog::Rejected);
            auto answer = std::move(fAnswers.front());
            fAnswers.pop_front();
            answer(d);
            return d.result();
        };
        // The window is sized and shown so that header sections, list items and table cells have
        // real rectangles for the synthetic mouse clicks below.
        w->resize(1400, 900);
        w->show();
        return w;
    }
    // With a wrong password, accept() does not leave the dialog Accepted. The wrong-password test
    // relies on this to call SignIn again on the same dialog.
    static void SignIn(QDialog& d, const char* aPassword) {
        auto& auth = dynamic_cast<TAuthForm&>(d);
        auth.SetUserText("demo");
        auth.SetPasswordText(aPassword);
        auth.accept();
    }
    // Answers the next preferences dialog by choosing the language shown as
    // aDescription.
    void ChooseLanguage(const char* aDescription) {
        // A failed ASSERT inside this lambda only returns from the lambda, so the dialog then
        // stays unaccepted and the settings are left unchanged.
        fAnswers.push_back([aDescription](QDialog& d) {
            auto* list = d.findChild<QComboBox*>("CBLanguage");
            ASSERT_NE(list, nullptr);
            int i = list->findText(QString::fromUtf8(aDescription));
            ASSERT_GE(i, 0) << aDescription;
            list->setCurrentIndex(i);
            static_cast<TDLGConf&>(d).accept();
        });
    }
    // Signs in through the first-run dialog and synchronises.
    std::unique_ptr<TCVClientMainForm> SignedInWindow() {
        // The answer is queued before the window exists because Start(true) on a fresh data root
        // raises the sign-in dialog through ExecDialog.
        fAnswers.push_back([](QDialog& d) { SignIn(d, "demo"); });
        auto w = MakeWindow();
        EXPECT_TRUE(w->Start(true));
        return w;
    }
    TcvcManager& M(TCVClientMainForm& w) { return w.Manager(); }
    TClientObject& Clinic(TCVClientMainForm& w) { return w.Manager().Core().Client(); }
    // The texts of one column in the order the work area shows them.
    static std::vector<QString> Column(TCVClientMainForm& w, int aColumn) {
        std::vector<QString> texts;
        auto* model = w.WorkArea()->model();
        for (int r = 0; r < model->rowCount(); ++r) texts.push_back(model->index(r, aColumn).data().toString());
        return texts;
    }
    // Clicks 4 pixels inside the left edge of the section, so the header's own click handling
    // sorts, just as a user click would.
    static void ClickHeader(TCVClientMainForm& w, int aColumn) {
        QHeaderView* h = w.WorkArea()->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(aColumn) + 4, 5));
    }
    // aView is used both as the list row and as the view constant, so the left menu's items must
    // be in the order of the bv values.
    static void ClickLeftMenu(TCVClientMainForm& w, int aView) {
        QListWidget* menu = w.LeftMenu();
        QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(menu->item(aView)).center());
    }
    // aRow is a row in display order. The click lands in the centre of its column 1 cell.
    static void SelectRow(TCVClientMainForm& w, int aRow) {
        QTableView* v = w.WorkArea();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(aRow, 1)).center());
    }
    // Every action is counted, including ones with empty text such as separators. The expected
    // sizes in the tests include them.
    static QStringList MenuItems(QMenu& aMenu, bool aEnabledOnly) {
        QStringList items;
        for (QAction* a : aMenu.actions())
            if (!aEnabledOnly || a->isEnabled()) items << a->text();
        return items;
    }

    // fDir is declared first, so it is destroyed last. The service is therefore stopped before its
    // directory is removed.
    test::TempDir fDir;
    std::unique_ptr<test::ReferenceService> fService;
    RecordingSink fSink;
    // Answers are used first in, first out: the first dialog raised takes the front entry.
    std::deque<std::function<void(QDialog&)>> fAnswers;
};

// One queued answer handles both attempts, because the sign-in dialog stays open after the wrong
// password. The inform is checked inside the answer, before the second attempt.
TEST_F(ManagerTest, WrongPasswordIsToldAndTheDialogStaysUntilTheRightOne) {
    fAnswers.push_back([this](QDialog& d) {
        SignIn(d, "wrong");
        EXPECT_NE(d.result(), QDialog::Accepted);
        ASSERT_EQ(fSink.Informs.size(), 1u);
        EXPECT_EQ(fSink.Informs[0], "You have entered an invalid username or password.\nPlease try again.");
        SignIn(d, "demo");
    });
    auto w = MakeWindow();
    ASSERT_TRUE(w->Start(true));
    EXPECT_TRUE(M(*w).Core().Serv().IsConnect());
    EXPECT_TRUE(w->ActionUpdate()->isEnabled());
    EXPECT_GT(Clinic(*w).Patients().Count(), 0);
}

// Rejecting the first-run sign-in makes Start fail and leaves the update action disabled.
TEST_F(ManagerTest, FirstRunWithoutSignInEndsTheProgram) {
    fAnswers.push_back([](QDialog& d) { d.reject(); });
    auto w = MakeWindow();
    EXPECT_FALSE(w->Start(true));
    EXPECT_FALSE(w->ActionUpdate()->isEnabled());
}

// Views leave out deleted objects, so each row count is compared with the number of objects whose
// status is not kStatusDeleted.
TEST_F(ManagerTest, ViewsListTheClinicAndTheNewCounterIsBold) {
    auto w = SignedInWindow();
    TClientObject& c = Clinic(*w);
    auto live = [](const auto& aList) {
        int n = 0;
        // The bool comparison adds 1 for each live object.
        for (const auto& o : aList) n += o->Status() != kStatusDeleted;
        return n;
    };
    EXPECT_EQ(w->WorkArea()->model()->rowCount(), live(c.Patients()));
    ClickLeftMenu(*w, bvRecorders);
    EXPECT_EQ(w->WorkArea()->model()->rowCount(), live(c.Regs()));
    ClickLeftMenu(*w, bvRecords);
    EXPECT_EQ(M(*w).CurrentView(), bvRecords);
    EXPECT_EQ(w->WorkArea()->model()->rowCount(), live(c.Recs()));
    EXPECT_EQ(w->WorkArea()->model()->columnCount(), 13);

    int unread = c.NewRecCount();
    // The demo clinic must hold at least three unread records for the checks below.
    ASSERT_GT(unread, 2);
    // A click below the menu's items chooses the last one: the new records.
    QTest::mouseClick(w->LeftMenu()->viewport(), Qt::LeftButton, {},
                      QPoint(10, w->LeftMenu()->viewport()->height() - 5));
    EXPECT_EQ(M(*w).CurrentView(), bvNew);
    EXPECT_EQ(w->WorkArea()->model()->rowCount(), unread);
    ClickLeftMenu(*w, bvRecords);
    // The new-records item stays bold and counted after leaving its view. For example, 5 unread
    // records give " - new (5)".
    QListWidgetItem* item = w->LeftMenu()->item(bvNew);
    EXPECT_TRUE(item->font().bold());
    EXPECT_EQ(item->text(), " - new (" + QString::number(unread) + ")");
    // Unread records, and only those, are drawn bold.
    auto* shown = w->WorkArea()->model();
    int bold = 0;
    for (int r = 0; r < shown->rowCount(); ++r) {
        QModelIndex i = shown->index(r, 1);
        auto* rec = static_cast<TRecObject*>(i.data(TBrowserModel::ObjectRole).value<void*>());
        // The font is cleared first so that any bold comes from the delegate's initStyleOption
        // alone. A record counts as unread when New() is 1.
        QStyleOptionViewItem option;
        option.font.setBold(false);
        auto* d = qobject_cast<TBrowserRowDelegate*>(w->WorkArea()->itemDelegate());
        ASSERT_NE(d, nullptr);
        d->initStyleOption(&option, i);
        EXPECT_EQ(option.font.bold(), rec->New() == 1) << r;
        bold += option.font.bold();
    }
    // The records view lists every live record, so the bold rows must add up to the full unread
    // count.
    EXPECT_EQ(bold, unread);
    EXPECT_EQ(w->CombPath()->currentText(), "Records/");
}

TEST_F(ManagerTest, HeaderClicksSortByTheColumnsRuleAndInvertOnTheSecondClick) {
    auto w = SignedInWindow();
    // Names: the first click sorts Z to A, the second A to Z.
    ClickHeader(*w, 0);
    auto names = Column(*w, 0);
    ASSERT_GT(names.size(), 2u);
    QCollator coll;
    coll.setCaseSensitivity(Qt::CaseInsensitive);
    // Reverse iterators make is_sorted check descending order under a case-insensitive collation,
    // so the first click gives Z to A.
    EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend(), [&](const QString& a, const QString& b) { return coll.compare(a, b) < 0; }));
    ClickHeader(*w, 0);
    names = Column(*w, 0);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [&](const QString& a, const QString& b) { return coll.compare(a, b) < 0; }));

    // Numbers: the first click puts the smallest first.
    ClickLeftMenu(*w, bvRecords);
    // Column 4 holds durations as text. It is read back as integers so that, for example, "9" and
    // "10" compare as numbers rather than as strings.
    ClickHeader(*w, 4); // duration
    auto durations = Column(*w, 4);
    std::vector<int> values;
    for (const auto& t : durations) values.push_back(t.toInt());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    ClickHeader(*w, 4);
    values.clear();
    for (const auto& t : Column(*w, 4)) values.push_back(t.toInt());
    EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend()));

    // Dates: by value (the records start newest first; one click on another
    // column and back gives newest first again).
    ClickHeader(*w, 2);
    std::vector<double> dates;
    for (const auto& row : M(*w).Model().Rows()) dates.push_back(row.Cells[2].Date);
    // Each displayed row is mapped back to its source row so the check uses the stored date value
    // instead of its formatted text.
    std::vector<double> shown;
    auto* proxy = &M(*w).Proxy();
    for (int r = 0; r < proxy->rowCount(); ++r)
        shown.push_back(M(*w).Model().Row(proxy->mapToSource(proxy->index(r, 0)).row()).Cells[2].Date);
    // Checked in reverse, so one click on the date column gives newest first.
    EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend()));
}

TEST_F(ManagerTest, GoingDeeperAndBackReselectsTheRowAndThePathReads) {
    auto w = SignedInWindow();
    // The patient with the most records.
    int best = -1, most = -1;
    auto& model = M(*w).Model();
    for (int r = 0; r < model.rowCount(); ++r) {
        auto* p = dynamic_cast<TPatientObject*>(model.Row(r).Object);
        if (p && p->RecCount() > most) {
            most = p->RecCount();
            best = r;
        }
    }
    ASSERT_GE(best, 0);
    auto* patient = model.Row(best).Object;
    // best is a source-model row. The click needs the row the proxy displays, which can differ
    // once the view is sorted.
    int shownRow = M(*w).Proxy().mapFromSource(model.index(best, 0)).row();
    QTableView* v = w->WorkArea();
    QRect cell = v->visualRect(v->model()->index(shownRow, 1));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());
    // The single click selects the row first. The double click then opens the patient's
    // investigations, and the path's current node holds that patient.
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(M(*w).CurrentView(), bvInvestigations);
    EXPECT_EQ(M(*w).Path().Current()->cvObject, patient);
    int invs = v->model()->rowCount();
    EXPECT_EQ(invs, dynamic_cast<TPatientObject*>(patient)->InvCount());
    ASSERT_GT(invs, 0);
    SelectRow(*w, 0);
    // Double-clicking the first investigation goes one level deeper, to its records. That gives a
    // three-node path.
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(0, 1)).center());
    EXPECT_EQ(M(*w).CurrentView(), bvRecords);
    ASSERT_EQ(w->CombPath()->count(), 3);
    EXPECT_EQ(w->CombPath()->currentText(), "Patients/Investigations/Records/");
    EXPECT_EQ(w->CombPath()->itemText(2).trimmed(), "Records");
    // Each path item is indented under its parents, so the third item starts with eight spaces.
    EXPECT_TRUE(w->CombPath()->itemText(2).startsWith("        ")); // indented under its parents

    // The path bar's first item goes back to the patients, the row selected again.
    w->CombPath()->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated, which Qt emits only on a user choice, so the
    // signal is emitted by hand to drive the path bar.
    emit w->CombPath()->activated(0);
    EXPECT_EQ(M(*w).Path().Count(), 1);
    // SelectedRow is a source-model row, so it is compared with best, which was found in the
    // source model.
    EXPECT_EQ(M(*w).SelectedRow(), best);

    // Back on a one-node path only refills.
    M(*w).BackSelect();
    EXPECT_EQ(M(*w).CurrentView(), bvPatients);
}

// The read mark is expected after a delay of about one second. It has not happened at 500 ms, and
// has happened after 1400 ms in total.
TEST_F(ManagerTest, SelectedRecordIsMarkedReadAfterOneSecond) {
    auto w = SignedInWindow();
    int before = Clinic(*w).NewRecCount();
    ClickLeftMenu(*w, bvNew);
    ASSERT_EQ(w->WorkArea()->model()->rowCount(), before);
    int row = M(*w).SelectedRow();
    ASSERT_GE(row, 0); // the first row is selected on entering the view
    auto* rec = dynamic_cast<TRecObject*>(M(*w).Model().Row(row).Object);
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(M(*w).ECG(), nullptr);
    EXPECT_TRUE(w->RecordArea()->isVisible()); // its recording was shown
    QTest::qWait(500);
    EXPECT_EQ(rec->New(), 1); // not yet
    QTest::qWait(900);
    EXPECT_EQ(rec->New(), 0);
    EXPECT_EQ(Clinic(*w).NewRecCount(), before - 1);
    EXPECT_EQ(w->LeftMenu()->item(bvNew)->text(), " - new (" + QString::number(before - 1) + ")");
    // The unread role is read through the proxy so the check sees what the view shows.
    QModelIndex shown = M(*w).Proxy().mapFromSource(M(*w).Model().index(row, 1));
    EXPECT_FALSE(shown.data(TBrowserModel::UnreadRole).toBool());

    // Mark as unread brings it back; the Delete key in this view does nothing.
    M(*w).MarkUnread();
    EXPECT_EQ(rec->New(), 1);
    EXPECT_EQ(Clinic(*w).NewRecCount(), before);
    // The confirming sink recorded no question, so Delete in the new-records view did not start a
    // deletion.
    QTest::keyClick(w->WorkArea(), Qt::Key_Delete);
    EXPECT_TRUE(fSink.Questions.empty());

    // A record whose recording is gone from disk closes the record panels:
    // they must not keep showing the recording that was just replaced.
    ASSERT_GT(w->WorkArea()->model()->rowCount(), 1);
    // Display row 1 is mapped to its source row, so other can be compared with SelectedRow after
    // the click.
    int other = M(*w).Proxy().mapToSource(M(*w).Proxy().index(1, 0)).row();
    auto* missing = dynamic_cast<TRecObject*>(M(*w).Model().Row(other).Object);
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(missing->Reg(), nullptr);
    // The recording's file path is built from the recorder's model and serial number and the
    // record number. remove returns true only if the file existed.
    auto gone = M(*w).Core().Paths().RecordFile(missing->Reg()->Model(), missing->Reg()->RegNo(), missing->RecNo(), ".cvd");
    ASSERT_TRUE(std::filesystem::remove(gone)) << gone;
    // Removing the file alone changes nothing on screen. The panels close only when that record is
    // selected.
    EXPECT_TRUE(w->RecordArea()->isVisible());
    SelectRow(*w, 1);
    EXPECT_EQ(M(*w).SelectedRow(), other);
    EXPECT_FALSE(w->RecordArea()->isVisible());
    ASSERT_NE(M(*w).ECG(), nullptr);
    // The ECG object is kept but replaced by an empty one with no channels, rather than keeping
    // the previous recording's data.
    EXPECT_EQ(M(*w).ECG()->REG_ChannelCount(), 0) << M(*w).ECG()->FileName() << " vs " << gone; // a new empty recording
}

TEST_F(ManagerTest, ContextMenusEnableByViewAndSelection) {
    auto w = SignedInWindow();
    // Both the selection and the current index are cleared so the menu is built with no object
    // chosen. Then only "Add patient" is enabled.
    w->WorkArea()->clearSelection();
    w->WorkArea()->selectionModel()->clearCurrentIndex();
    std::unique_ptr<QMenu> menu(M(*w).BuildContextMenu(w.get()));
    EXPECT_EQ(MenuItems(*menu, false).size(), 7);
    EXPECT_EQ(MenuItems(*menu, true), QStringList{"Add patient"});
    // A patient without recorder: everything but "Put off recorder".
    auto& model = M(*w).Model();
    int bare = -1;
    for (int r = 0; r < model.rowCount(); ++r)
        if (auto* p = dynamic_cast<TPatientObject*>(model.Row(r).Object); p && p->RegIndex() == -1) bare = r;
    ASSERT_GE(bare, 0);
    M(*w).SelectRow(bare);
    menu.reset(M(*w).BuildContextMenu(w.get()));
    EXPECT_EQ(MenuItems(*menu, true).size(), 6);
    EXPECT_FALSE(MenuItems(*menu, true).contains("Put off recorder"));
    EXPECT_EQ(menu->defaultAction()->text(), "Investigation");

    // Entering a view selects its first row, so the record items are enabled without a click.
    ClickLeftMenu(*w, bvRecords);
    menu.reset(M(*w).BuildContextMenu(w.get()));
    EXPECT_EQ(MenuItems(*menu, true),
              (QStringList{"Mark as unread", "Edit diagnosis", "Delete", "Print...", "Mark all as read"}));
    ClickLeftMenu(*w, bvRecorders);
    // In the recorders view the selection is cleared again so that only the add action remains
    // enabled.
    w->WorkArea()->clearSelection();
    w->WorkArea()->selectionModel()->clearCurrentIndex();
    menu.reset(M(*w).BuildContextMenu(w.get()));
    EXPECT_EQ(MenuItems(*menu, true), QStringList{"Add recorder"});
}

TEST_F(ManagerTest, PatientAddedEditedAndDeletedThroughTheDialogs) {
    auto w = SignedInWindow();
    int before = w->WorkArea()->model()->rowCount();
    fAnswers.push_back([](QDialog& d) {
        // The fields are typed key by key so the dialog receives the same edit events as from a
        // keyboard.
        QTest::keyClicks(d.findChild<QLineEdit*>("ELastname"), "Zimmermann");
        QTest::keyClicks(d.findChild<QLineEdit*>("EFirstname"), "Klara");
        QTest::keyClicks(d.findChild<QLineEdit*>("ETelephone"), "+49 30 1234");
        d.findChild<QComboBox*>("CBSex")->setCurrentIndex(1);
        static_cast<TDLGPatient&>(d).accept();
    });
    M(*w).AddPatient();
    ASSERT_EQ(w->WorkArea()->model()->rowCount(), before + 1);
    auto& model = M(*w).Model();
    int row = -1;
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.Row(r).Cells[0].Text == "Zimmermann Klara ") row = r;
    ASSERT_GE(row, 0);
    auto* pat = dynamic_cast<TPatientObject*>(model.Row(row).Object);
    EXPECT_EQ(pat->Telephone(), "+49 30 1234");
    EXPECT_EQ(pat->Sex(), TSex::Female);
    // The ID is kept so the patient can be looked up again after the edit, without relying on the
    // old pointer.
    std::string id = pat->ID();

    M(*w).SelectRow(row);
    fAnswers.push_back([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Edit patient's card");
        EXPECT_EQ(d.findChild<QLineEdit*>("ELastname")->text(), "Zimmermann");
        QTest::keyClicks(d.findChild<QPlainTextEdit*>("MComment"), "Allergic to iodine");
        static_cast<TDLGPatient&>(d).accept();
    });
    M(*w).EditPatient();
    pat = Clinic(*w).Patients().Find(id);
    ASSERT_NE(pat, nullptr);
    EXPECT_EQ(pat->Comment(), "Allergic to iodine");

    // The row is looked up again for the edited patient rather than reusing the earlier index.
    row = model.FindObject(pat);
    M(*w).SelectRow(row);
    QTest::keyClick(w->WorkArea(), Qt::Key_Delete);
    ASSERT_EQ(fSink.Questions.size(), 1u);
    // The sink answers yes, so the patient is deleted and the row count returns to its value
    // before the add.
    EXPECT_EQ(fSink.Questions[0], "Do you really want to delete the selected patient \n\"Zimmermann Klara \"?");
    EXPECT_EQ(w->WorkArea()->model()->rowCount(), before);
}

// The first window is destroyed without an orderly close. The second window, on the same data
// root, must read the diagnosis and the read mark from what was written when they changed.
TEST_F(ManagerTest, DiagnosisAndReadMarksSurviveARestart) {
    std::string recId;
    int unread = 0;
    {
        auto w = SignedInWindow();
        ClickLeftMenu(*w, bvRecords);
        SelectRow(*w, 2);
        int row = M(*w).SelectedRow();
        auto* rec = dynamic_cast<TRecObject*>(M(*w).Model().Row(row).Object);
        ASSERT_NE(rec, nullptr);
        recId = rec->ID();
        fAnswers.push_back([](QDialog& d) {
            auto* memo = d.findChild<QPlainTextEdit*>("MemoDia");
            QTest::keyClicks(memo, "Sinus rhythm");
            // The answer never calls accept: Ctrl+Return in the memo has to confirm the dialog by
            // itself.
            QTest::keyClick(memo, Qt::Key_Return, Qt::ControlModifier);
        });
        M(*w).EditDiagnosis();
        EXPECT_EQ(rec->Diagnosis(), "Sinus rhythm");
        // The diagnosis is the last cell of the record's row.
        EXPECT_EQ(M(*w).Model().Row(row).Cells.back().Text, "Sinus rhythm");
        // The wait covers the one-second read delay, so the selected record is also marked read
        // before the window goes.
        QTest::qWait(1300);
        EXPECT_EQ(rec->New(), 0);
        unread = Clinic(*w).NewRecCount();
        // No orderly close: what the changes wrote at once must be enough.
    }
    auto w = MakeWindow();
    // No answer is queued, so a sign-in dialog here would be reported by ExecDialog as unexpected.
    ASSERT_TRUE(w->Start(true)); // not a first run: no sign-in asked
    auto* rec = Clinic(*w).Recs().Find(recId);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Diagnosis(), "Sinus rhythm");
    EXPECT_EQ(rec->New(), 0);
    EXPECT_EQ(Clinic(*w).NewRecCount(), unread);
}

TEST_F(ManagerTest, LanguageSwitchRebuildsTheTextsAndEnglishComesBack) {
#ifdef CORVENA_LANGUAGE_DIR
    // The test is skipped when the Russian file was not built, since choosing it would fail.
    if (!std::filesystem::exists(std::filesystem::path(CORVENA_LANGUAGE_DIR) / "Russian.xmmf"))
        GTEST_SKIP() << "no Russian language file built";
#endif
    auto w = SignedInWindow();
    auto* fileMenu = w->findChild<QMenu*>("FileMenu");
    ASSERT_NE(fileMenu, nullptr);
    EXPECT_EQ(fileMenu->title(), "&File");
    ChooseLanguage("Русский");
    M(*w).ChangeSettings();
    // Texts are compared with the loaded constant list entries rather than with fixed
    // translations. The check on the next line shows they changed.
    EXPECT_EQ(w->LeftMenu()->item(bvPatients)->text(), QString::fromStdString(ConstText(1)));
    EXPECT_NE(w->LeftMenu()->item(bvPatients)->text(), "Patients");
    EXPECT_NE(fileMenu->title(), "&File");
    EXPECT_EQ(w->WorkArea()->model()->headerData(0, Qt::Horizontal).toString(),
              QString::fromStdString(ConstText(81)));
    // The configuration stores the language as the file name.
    EXPECT_EQ(M(*w).Core().Config().Language(), "Russian.xmmf");
    // The next dialog comes up in the new language.
    fAnswers.push_back([](QDialog& d) {
        EXPECT_NE(d.windowTitle(), "Preferences");
        d.reject();
    });
    M(*w).ChangeSettings();

    ChooseLanguage("English");
    M(*w).ChangeSettings();
    EXPECT_EQ(w->LeftMenu()->item(bvPatients)->text(), "Patients");
    EXPECT_EQ(fileMenu->title(), "&File");
    EXPECT_EQ(w->WorkArea()->model()->headerData(0, Qt::Horizontal).toString(), "Name");
    // Switching back refills the constant list with English text as well as the widgets.
    EXPECT_EQ(ConstText(24), "Do you really want to delete the selected recorder %s?");
}

// Texts outside the constant list that once stayed English under Russian:
// the search box's tip, the update message, the overview menu, the wait
// dialog's button and the print preview's bar.
TEST_F(ManagerTest, RussianReachesTheSearchTipUpdateMessageWaitAndPreviewTexts) {
#ifdef CORVENA_LANGUAGE_DIR
    if (!std::filesystem::exists(std::filesystem::path(CORVENA_LANGUAGE_DIR) / "Russian.xmmf"))
        GTEST_SKIP() << "no Russian language file built";
#endif
    auto w = SignedInWindow();
    // Each case has a label, a getter called afresh on every check, and the expected English and
    // Russian texts.
    struct Case {
        const char* What;
        std::function<QString()> Text;
        const char* English;
        const char* Russian;
    };
    // Builds a getter that creates a new dialog on each call and localizes it through the manager.
    // It returns the named button or label text, or "<missing name>" so an absent child fails with
    // a readable value. The dialog is destroyed when the getter returns.
    auto inDialog = [this, &w](auto aMake, const char* aName) {
        return [this, &w, aMake, aName]() {
            auto dlg = aMake(w.get());
            M(*w).Localize(*dlg);
            // The template keyword is needed because the dialog's type depends on aMake inside the
            // generic lambda.
            auto* b = dlg->template findChild<QWidget*>(aName);
            if (auto* button = qobject_cast<QPushButton*>(b)) return button->text();
            if (auto* label = qobject_cast<QLabel*>(b)) return label->text();
            return QString("<missing %1>").arg(aName);
        };
    };
    auto wait = [](QWidget* aOwner) { return std::make_unique<TDLGWait>(aOwner); };
    auto print = [](QWidget* aOwner) { return std::make_unique<TDLGPrint>(aOwner); };
    const std::vector<Case> cases = {
        {"search tip", [&] { return w->findChild<QLineEdit*>("SearchEdit")->toolTip(); },
         "Show only the rows that contain this text", "Показать только строки, содержащие этот текст"},
        {"update message", [&] { return M(*w).property("UpdateSavedText").toString(); }, "The update was saved to",
         "Обновление сохранено в файл"},
        {"overview time", [&] { return w->findChild<QAction*>("Time15Item")->text(); }, "1.5 min", "1,5 мин"},
        {"overview scale", [&] { return w->findChild<QMenu*>("ScaleMenu")->title(); }, "Scale", "Масштаб"},
        {"wait cancel", inDialog(wait, "CancelBtn"), "Cancel", "Отмена"},
        {"preview show", inDialog(print, "Label1"), "Show:", "Показать:"},
        {"preview scale", inDialog(print, "Label2"), "Scale", "Усиление"},
        {"preview rate", inDialog(print, "Label3"), "Rate", "Скорость"},
        {"preview pdf", inDialog(print, "SaveBt"), "Save as PDF...", "Сохранить в PDF..."},
    };
    // The same getters are checked in English, after the switch to Russian, and after the switch
    // back.
    for (const Case& c : cases) EXPECT_EQ(c.Text(), QString::fromUtf8(c.English)) << c.What;
    ChooseLanguage("Русский");
    M(*w).ChangeSettings();
    for (const Case& c : cases) EXPECT_EQ(c.Text(), QString::fromUtf8(c.Russian)) << c.What;
    // The record panels survive the switch: one set of views, laid out in their panels.
    EXPECT_EQ(w->findChildren<ThxECGControl*>().size(), 1u);
    EXPECT_EQ(w->findChild<QLabel*>("TitlePanel")->findChildren<QLineEdit*>().size(), 1u);
    auto* overview = w->findChild<ThxECGControl*>();
    ASSERT_NE(overview, nullptr);
    EXPECT_GE(w->findChild<QWidget*>("ECGPanel")->layout()->indexOf(overview), 0);
    ChooseLanguage("English");
    M(*w).ChangeSettings();
    for (const Case& c : cases) EXPECT_EQ(c.Text(), QString::fromUtf8(c.English)) << c.What;
}

TEST_F(ManagerTest, AChangeWithoutSessionAsksForTheSignInFirst) {
    { auto first = SignedInWindow(); }
    auto w = MakeWindow();
    ASSERT_TRUE(w->Start(true));
    ASSERT_FALSE(M(*w).Core().Serv().IsConnect());
    std::vector<std::string> order;
    // The answers record the dialogs' object names so the test can check that the sign-in comes
    // before the patient dialog.
    fAnswers.push_back([&](QDialog& d) {
        order.push_back(d.objectName().toStdString());
        SignIn(d, "demo");
    });
    fAnswers.push_back([&](QDialog& d) {
        order.push_back(d.objectName().toStdString());
        d.reject();
    });
    // The patient dialog is rejected, so only the sign-in and the session are checked afterwards.
    M(*w).AddPatient();
    EXPECT_EQ(order, (std::vector<std::string>{"AuthForm", "DLGPatient"}));
    EXPECT_TRUE(M(*w).Core().Serv().IsConnect());
    EXPECT_TRUE(w->ActionUpdate()->isEnabled());

    // Cancelling the sign-in drops the change.
    auto again = MakeWindow();
    // A third window on the same root starts without a session while w is still alive.
    ASSERT_TRUE(again->Start(true));
    fAnswers.push_back([](QDialog& d) { d.reject(); });
    M(*again).AddPatient(); // no patient dialog follows
    // An empty queue shows the sign-in dialog was raised. A patient dialog after it would have
    // been reported by ExecDialog.
    EXPECT_TRUE(fAnswers.empty());
}

TEST_F(ManagerTest, RecorderAddedPutOnAndOffAndARecordDeleted) {
    auto w = SignedInWindow();
    auto& client = Clinic(*w);
    ClickLeftMenu(*w, bvRecorders);
    int recorders = w->WorkArea()->model()->rowCount();
    fAnswers.push_back([](QDialog& d) {
        auto* serial = d.findChild<QLineEdit*>("MESerial");
        // The cursor is put at position 0 so the typed digits start at the beginning of the serial
        // field.
        serial->setCursorPosition(0);
        QTest::keyClicks(serial, "770011223");
        static_cast<TDLGAddReg&>(d).accept();
    });
    M(*w).AddRecorder();
    ASSERT_EQ(w->WorkArea()->model()->rowCount(), recorders + 1);
    TRegObject* added = nullptr;
    // The new recorder is found by its serial number, and its model is expected to be "CV-01-02".
    for (const auto& r : client.Regs())
        if (r->RegNo() == "770011223") added = r.get();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Model(), "CV-01-02");
    std::string regId = added->ID();

    // On a patient without recorder, choosing the new recorder in the list.
    ClickLeftMenu(*w, bvPatients);
    auto& model = M(*w).Model();
    int bare = -1;
    // This loop stops at the first patient without a recorder.
    for (int r = 0; r < model.rowCount() && bare < 0; ++r)
        if (auto* p = dynamic_cast<TPatientObject*>(model.Row(r).Object); p && p->RegIndex() == -1) bare = r;
    ASSERT_GE(bare, 0);
    std::string patId = model.Row(bare).Object->ID();
    M(*w).SelectRow(bare);
    fAnswers.push_back([](QDialog& d) {
        auto* list = d.findChild<QComboBox*>("CBRegs");
        // The chooser lists each recorder as its model and serial number separated by a space.
        int i = list->findText("CV-01-02 770011223");
        ASSERT_GE(i, 0);
        list->setCurrentIndex(i);
        static_cast<TDLGChangeReg&>(d).accept();
    });
    M(*w).PutOnRecorder();
    auto* pat = client.Patients().Find(patId);
    ASSERT_NE(pat, nullptr);
    ASSERT_GE(pat->RegIndex(), 0);
    // RegIndex indexes the client's recorder list, so the attached recorder is checked through
    // that list.
    EXPECT_EQ(client.Regs()[pat->RegIndex()]->ID(), regId);
    int row = model.FindObject(pat);
    // In the patient row, cell 4 shows the recorder as its model, then "S/N" and the serial
    // number.
    EXPECT_EQ(model.Row(row).Cells[4].Text, "CV-01-02 S/N770011223");

    M(*w).SelectRow(row);
    // Earlier questions are cleared so that only the put-off question is counted. The sink's yes
    // detaches the recorder.
    fSink.Questions.clear();
    M(*w).PutOffRecorder();
    ASSERT_EQ(fSink.Questions.size(), 1u);
    EXPECT_EQ(fSink.Questions[0], "Do you really want to put off recorder from an patient?");
    EXPECT_EQ(client.Patients().Find(patId)->RegIndex(), -1);

    // Two records deleted at once, after the question with their number.
    ClickLeftMenu(*w, bvRecords);
    int records = w->WorkArea()->model()->rowCount();
    // Entering the records view selects its first row. Shift+Down then extends the selection to
    // two rows.
    std::string first = M(*w).Model().Row(M(*w).SelectedRow()).Object->ID();
    QTest::keyClick(w->WorkArea(), Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(M(*w).SelectedRows().size(), 2u);
    fSink.Questions.clear();
    QTest::keyClick(w->WorkArea(), Qt::Key_Delete);
    ASSERT_EQ(fSink.Questions.size(), 1u);
    // A single question names the count, and both records leave the view.
    EXPECT_EQ(fSink.Questions[0], "Do you really want to delete the 2 selected records?");
    EXPECT_EQ(w->WorkArea()->model()->rowCount(), records - 2);
    auto* gone = client.Recs().Find(first);
    // A deleted record may be removed from the list or kept with the deleted status.
    EXPECT_TRUE(gone == nullptr || gone->Status() == kStatusDeleted);
}

TEST_F(ManagerTest, SearchBoxFiltersTheViewByAnyText) {
    auto w = SignedInWindow();
    auto* search = w->findChild<QLineEdit*>("SearchEdit");
    ASSERT_NE(search, nullptr);
    int all = w->WorkArea()->model()->rowCount();
    QString name = w->WorkArea()->model()->index(0, 0).data().toString();
    // The first five characters of the first row's name keep at least that row. Fewer rows than
    // before means the demo data holds rows without that text.
    QTest::keyClicks(search, name.left(5));
    int some = w->WorkArea()->model()->rowCount();
    EXPECT_GE(some, 1);
    EXPECT_LT(some, all);
    search->clear();
    // Clearing the box shows every row again.
    EXPECT_EQ(w->WorkArea()->model()->rowCount(), all);
}

} // namespace

#endif
