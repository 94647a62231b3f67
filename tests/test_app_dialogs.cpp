// The dialogs on their own: the sign-in's saved-password marker and its
// refusal of an empty login, the preferences' enabling rules and kept
// password, the patient card's required fields and empty numbers, the
// recorder's serial mask, the diagnosis keys and the wait dialog's bar.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "app/CVcComps.h"
#include "config/cvcConfig.h"
#include "tests/support/TestFiles.h"

using namespace corvena;

namespace {

// Finds a child by object name at any depth and records a non-fatal failure naming it when it is
// absent. The pointer is returned either way.
template <class W>
W* Child(QObject& aParent, const char* aName) {
    W* w = aParent.findChild<W*>(aName);
    EXPECT_NE(w, nullptr) << aName;
    return w;
}

// Two logins of one clinic: anna with a saved password, boris without.
class AuthFormTest : public ::testing::Test {
protected:
    // The first TcvcConfig is written and saved inside its own block, so it is destroyed before
    // fConfig is built. fConfig therefore sees only what reached the files under the data paths.
    void SetUp() override {
        TDataPaths paths(fDir.Path());
        {
            TcvcConfig config(paths);
            // SetSavePass is switched before each LoginVal, so anna's password is stored and
            // boris's login gets none.
            config.SetSavePass(true);
            config.LoginVal("anna", "secret", "C1");
            config.SetSavePass(false);
            config.LoginVal("boris", "", "C1");
            config.SetLastLogin("anna");
            config.SetAutoSynch(true);
            config.SaveToFile();
        }
        fConfig = std::make_unique<TcvcConfig>(paths);
    }
    test::TempDir fDir;
    std::unique_ptr<TcvcConfig> fConfig;
};

TEST_F(AuthFormTest, SavedPasswordShowsAsMarkerAndFollowsTheUser) {
    TAuthForm dlg(*fConfig);
    auto* user = Child<QComboBox>(dlg, "User");
    auto* pass = Child<QLineEdit>(dlg, "Pass");
    EXPECT_EQ(user->currentText(), "anna");
    EXPECT_EQ(user->count(), 2);
    EXPECT_TRUE(Child<QCheckBox>(dlg, "CBAutoSynch")->isChecked());
    // A saved password is shown as five asterisks instead of its text. While that marker is left
    // untouched, Password() returns the stored value.
    EXPECT_EQ(pass->text(), "*****");
    EXPECT_EQ(dlg.Password(), "secret"); // the marker left alone signs in with the saved password

    // Changing the user re-reads that login's saved password. boris has none, so the field
    // empties.
    user->setCurrentText("boris");
    EXPECT_EQ(pass->text(), ""); // no saved password: the marker goes
    EXPECT_EQ(dlg.Password(), "");

    QTest::keyClicks(pass, "typed");
    EXPECT_EQ(dlg.Password(), "typed");
    // After text has been typed for boris, choosing anna again brings back her marker.
    user->setCurrentText("anna");
    EXPECT_EQ(pass->text(), "*****");
}

TEST_F(AuthFormTest, EmptyLoginOrRefusedSignInKeepsTheDialogOpen) {
    TAuthForm dlg(*fConfig);
    std::vector<QString> messages;
    // OnInform and OnAcceptCheck replace the message box and the sign-in call, so accept() runs
    // without any user interaction.
    dlg.OnInform = [&](const QString& t) { messages.push_back(t); };
    int checks = 0;
    bool signInAnswer = false;
    dlg.OnAcceptCheck = [&] {
        ++checks;
        return signInAnswer;
    };
    // With an empty login, accept() stops at the message and never reaches the check.
    dlg.SetUserText("");
    dlg.accept();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QString::fromUtf8("Для входа необходимо ввести логин."));
    EXPECT_EQ(checks, 0);
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    // Once a login is present, the check decides: false keeps the dialog open and true accepts it.
    dlg.SetUserText("anna");
    dlg.accept();
    EXPECT_EQ(checks, 1);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    signInAnswer = true;
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(DLGConfTest, ProxyFieldsFollowTheConnectionKindAndAuthentication) {
    TDLGConf dlg;
    auto* direct = Child<QRadioButton>(dlg, "DirectRB");
    auto* proxy = Child<QRadioButton>(dlg, "ProxyRB");
    auto* auth = Child<QCheckBox>(dlg, "AuthCB");
    struct Case {
        bool Proxy, Auth;
        bool Server, Login;
    };
    // Each case gives the proxy choice, the authentication choice and then the expected enabled
    // state of the server and port fields and of the login and password fields. Authentication
    // alone enables nothing while the connection is direct.
    const Case cases[] = {{false, false, false, false}, {false, true, false, false},
                          {true, false, true, false},   {true, true, true, true}};
    for (const Case& c : cases) {
        (c.Proxy ? proxy : direct)->setChecked(true);
        // In direct cases the authentication box keeps the previous case's state, and the
        // expectations show it has no effect there.
        if (c.Proxy) auth->setChecked(c.Auth);
        EXPECT_EQ(Child<QLineEdit>(dlg, "EServer")->isEnabled(), c.Server) << c.Proxy << c.Auth;
        EXPECT_EQ(Child<QLineEdit>(dlg, "EPort")->isEnabled(), c.Server);
        EXPECT_EQ(auth->isEnabled(), c.Server);
        EXPECT_EQ(Child<QLineEdit>(dlg, "ELogin")->isEnabled(), c.Login) << c.Proxy << c.Auth;
        EXPECT_EQ(Child<QLineEdit>(dlg, "EPassword")->isEnabled(), c.Login);
    }
}

TEST(DLGConfTest, MarkerKeepsTheStoredPasswordAndABadPortIsRefused) {
    TDLGConf dlg;
    std::vector<QString> messages;
    dlg.OnInform = [&](const QString& t) { messages.push_back(t); };
    TConnectionSettings s;
    s.Direct = false;
    s.Server = "proxy.local";
    s.Port = 3128;
    s.Authentication = true;
    s.Username = "u";
    s.Password = "old";
    dlg.SetParams(s);
    // A stored password is shown as the marker, and leaving it untouched keeps "old" after accept.
    EXPECT_EQ(Child<QLineEdit>(dlg, "EPassword")->text(), "*****");
    EXPECT_EQ(Child<QLineEdit>(dlg, "EPort")->text(), "3128");

    // A port that is not a number brings one message and a refusal, and Params keeps 3128.
    Child<QLineEdit>(dlg, "EPort")->setText("80x");
    dlg.accept();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Params().Port, 3128); // nothing taken

    // An empty port is accepted and read as 0.
    Child<QLineEdit>(dlg, "EPort")->setText("");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Params().Port, 0);
    EXPECT_EQ(dlg.Params().Password, "old");
    EXPECT_FALSE(dlg.Params().Direct);

    Child<QLineEdit>(dlg, "EPassword")->setText("new");
    dlg.accept();
    EXPECT_EQ(dlg.Params().Password, "new");
}

TEST(DLGConfTest, LanguageListSelectsTheCurrentFile) {
    TDLGConf dlg;
    // Each pair is a shown name and a file name, and the selected entry is the one whose file
    // matches the current file.
    dlg.SetLanguages({{"English", ""}, {"Russian", "Russian.xmmf"}}, "Russian.xmmf");
    EXPECT_EQ(Child<QComboBox>(dlg, "CBLanguage")->currentText(), "Russian");
    EXPECT_EQ(dlg.ChosenLanguage(), "Russian.xmmf");
}

TEST(DLGPatientTest, RequiredFieldsAreCheckedOneByOne) {
    struct Case {
        const char* Last;
        const char* First;
        const char* Phone;
        int Sex;
        bool Accepted;
    };
    // Each case leaves one required field empty in turn, and sex index -1 means nothing is
    // selected. Only the last case is complete, and its index 1 comes back as Female.
    const Case cases[] = {{"", "Ivan", "123", 0, false},     {"Petrov", "", "123", 0, false},
                          {"Petrov", "Ivan", "", 0, false},  {"Petrov", "Ivan", "123", -1, false},
                          {"Petrov", "Ivan", "123", 1, true}};
    for (const Case& c : cases) {
        TDLGPatient dlg;
        std::vector<QString> messages;
        dlg.OnInform = [&](const QString& t) { messages.push_back(t); };
        QTest::keyClicks(Child<QLineEdit>(dlg, "ELastname"), c.Last);
        QTest::keyClicks(Child<QLineEdit>(dlg, "EFirstname"), c.First);
        QTest::keyClicks(Child<QLineEdit>(dlg, "ETelephone"), c.Phone);
        Child<QComboBox>(dlg, "CBSex")->setCurrentIndex(c.Sex);
        dlg.accept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.Accepted) << c.Last << "/" << c.First << "/" << c.Phone;
        if (!c.Accepted) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], QString::fromUtf8("Не все обязательные поля были заполнены."));
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(dlg.Fields().Sex, TSex::Female);
        }
    }
}

// Weight and height of -1 show as empty spin boxes and come back as -1, so an empty number
// survives the round trip. A birth date that was never touched reads as 1 January 1970.
TEST(DLGPatientTest, UntouchedBirthDateIs1970AndEmptyNumbersAreMinusOne) {
    TDLGPatient dlg;
    TPatientFields f;
    f.Lastname = "Petrov";
    f.Firstname = "Ivan";
    f.Telephone = "555";
    f.Weight = -1;
    f.Height = -1;
    dlg.SetFields(f);
    EXPECT_EQ(Child<QSpinBox>(dlg, "EWeight")->text().trimmed(), "");
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Fields().BirthDate, EncodeDate(1970, 1, 1));
    EXPECT_EQ(dlg.Fields().Weight, -1);
    EXPECT_EQ(dlg.Fields().Height, -1);

    TDLGPatient typed;
    typed.SetFields(f);
    auto* height = Child<QSpinBox>(typed, "EGrowth");
    // Selecting the text first makes the typed digits replace the shown value rather than add to
    // it.
    height->selectAll();
    QTest::keyClicks(height, "182");
    Child<QSpinBox>(typed, "EWeight")->setValue(77);
    typed.accept();
    EXPECT_EQ(typed.Fields().Height, 182);
    EXPECT_EQ(typed.Fields().Weight, 77);
    EXPECT_EQ(Child<QSpinBox>(typed, "EWeight")->maximum(), 500);
    EXPECT_EQ(height->maximum(), 300);
}

TEST(DLGAddRegTest, SerialTypedThroughTheMaskComesBackAsDigits) {
    struct Case {
        const char* Typed;
        const char* Digits;
        const char* Shown;
    };
    // Typed digits fill a 2-2-5 mask. Typed dashes and letters are skipped, and digits beyond the
    // ninth are dropped. RegSn gives back only the digits.
    const Case cases[] = {{"123456789", "123456789", "12-34-56789"},
                          {"12-34-56789", "123456789", "12-34-56789"},
                          {"12ab3", "123", "12-3-"},
                          {"1234567890123", "123456789", "12-34-56789"}};
    for (const Case& c : cases) {
        TDLGAddReg dlg;
        auto* serial = Child<QLineEdit>(dlg, "MESerial");
        serial->setFocus();
        // Focus and a cursor at 0 make the typing start at the mask's first position.
        serial->setCursorPosition(0);
        QTest::keyClicks(serial, c.Typed);
        EXPECT_EQ(serial->text(), c.Shown) << c.Typed;
        // Index 1 of the type list is the CV-12-01 model.
        Child<QComboBox>(dlg, "CBType")->setCurrentIndex(1);
        dlg.accept();
        EXPECT_EQ(dlg.RegSn(), c.Digits) << c.Typed;
        EXPECT_EQ(dlg.RegType(), "CV-12-01");
    }
}

TEST(DlgDiagnosisTest, CtrlEnterSavesAndEscapeDrops) {
    {
        TDlgDiagnosis dlg;
        dlg.SetDiagnosis("Sinus rhythm");
        auto* memo = Child<QPlainTextEdit>(dlg, "MemoDia");
        // Moving to the end makes the typed words follow the preset diagnosis.
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, ", normal axis");
        QTest::keyClick(memo, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Diagnosis(), "Sinus rhythm, normal axis");
    }
    {
        TDlgDiagnosis dlg;
        auto* memo = Child<QPlainTextEdit>(dlg, "MemoDia");
        // Only Ctrl+Enter accepts: a plain Enter adds a newline to the text and leaves the dialog
        // open.
        QTest::keyClick(memo, Qt::Key_Return); // a plain Enter is a new line
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Diagnosis(), "\n");
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
}

TEST(DLGWaitTest, ProgressFollowsTheTransferAndCancelIsRemembered) {
    TDLGWait dlg;
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    auto* bar = Child<QProgressBar>(dlg, "ProgressBar");
    // The first argument chooses between range (0) and position (1), and bytes are shown in
    // kilobytes: 5 * 1024 gives 5. A range of 3 << 32 bytes is 12582912 kilobytes and fits an int,
    // and a position of 3 << 31 bytes gives 6291456.
    dlg.MyProgress(0, 10 * 1024);
    EXPECT_EQ(bar->value(), 0);
    dlg.MyProgress(1, 5 * 1024);
    EXPECT_EQ(bar->value(), 5);
    dlg.MyProgress(0, int64_t(3) << 32); // beyond 2 GB still fits the bar
    dlg.MyProgress(1, int64_t(3) << 31);
    EXPECT_EQ(bar->value(), static_cast<int>((int64_t(3) << 31) / 1024));
    EXPECT_FALSE(dlg.Cancelled());
    // Clicking Cancel sets the flag read through Cancelled().
    QTest::mouseClick(Child<QPushButton>(dlg, "CancelBtn"), Qt::LeftButton);
    EXPECT_TRUE(dlg.Cancelled());
}

} // namespace
