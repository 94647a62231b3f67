/*
 * Sign-in dialog that builds its login group in code, fills the user list from the configuration
 * and shows a fixed marker in place of a saved password. ApplySavedMarker keeps the marker in step
 * with the chosen user, and Password turns the marker back into the stored password. accept
 * refuses an empty login, then leaves the final say to the owner's OnAcceptCheck before the dialog
 * closes.
 */
#include "app/AuthForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/cvcConfig.h"

namespace corvena {

TAuthForm::TAuthForm(TcvcConfig& aConfig, QWidget* aParent) : QDialog(aParent), fConfig(aConfig) {
    setObjectName("AuthForm");
    setWindowTitle("Enter password");
    auto* group = new QGroupBox("Login", this);
    group->setObjectName("LoginGroup");
    auto* form = new QFormLayout(group);
    fUser = new QComboBox(group);
    fUser->setObjectName("User");
    fUser->setEditable(true);
    fUser->setMinimumWidth(220);
    auto* userLabel = new QLabel("User", group);
    userLabel->setObjectName("UserLabel");
    form->addRow(userLabel, fUser);
    fPass = new QLineEdit(group);
    fPass->setObjectName("Pass");
    fPass->setEchoMode(QLineEdit::Password);
    auto* passLabel = new QLabel("Password", group);
    passLabel->setObjectName("PassLabel");
    form->addRow(passLabel, fPass);
    fSavePass = new QCheckBox("Save password", group);
    fSavePass->setObjectName("CBSavePass");
    fAutoSynch = new QCheckBox("Synchronize at start", group);
    fAutoSynch->setObjectName("CBAutoSynch");
    fUpdateAll = new QCheckBox("Reload the entire database", group);
    fUpdateAll->setObjectName("ChUpdateAll");
    form->addRow(fSavePass);
    form->addRow(fAutoSynch);
    form->addRow(fUpdateAll);
    // A link: navy, underlined, with the hand cursor; its text is a plain
    // caption so that a language can replace it.
    fConnectSettings = new QPushButton("Connect Settings", group);
    fConnectSettings->setObjectName("ConnectSettings");
    fConnectSettings->setFlat(true);
    fConnectSettings->setCursor(Qt::PointingHandCursor);
    fConnectSettings->setStyleSheet("QPushButton { color: navy; text-decoration: underline; border: none; text-align: left; padding: 0; }");
    connect(fConnectSettings, &QPushButton::clicked, this, [this] {
        if (OnConnectSettings) OnConnectSettings();
    });
    form->addRow(fConnectSettings);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(OkCancelButtons(this));

    // What the configuration remembers.
    fSavePass->setChecked(fConfig.SavePass());
    fAutoSynch->setChecked(fConfig.AutoSynch());
    // Each remembered login is listed once: an exact-match search skips names that are already in
    // the list.
    for (const auto& login : fConfig.Logins()) {
        QString name = QString::fromStdString(login);
        if (fUser->findText(name, Qt::MatchExactly) < 0) fUser->addItem(name);
    }
    // If the last login is not in the list, findText gives -1. The combo then shows no entry, so
    // the user field starts empty and the focus stays there.
    fUser->setCurrentIndex(fUser->findText(QString::fromStdString(fConfig.LastLogin()), Qt::MatchExactly));
    ApplySavedMarker();
    // A known user goes straight to the password.
    if (!UserText().isEmpty()) fPass->setFocus();
    // This is connected only after the initial index is set, so the marker is applied once by the
    // explicit call above. After that it is applied again on every change of user, whether typed
    // or picked.
    connect(fUser, &QComboBox::currentTextChanged, this, [this] { ApplySavedMarker(); });
}

QString TAuthForm::UserText() const { return fUser->currentText(); }

void TAuthForm::SetUserText(const QString& aUser) { fUser->setCurrentText(aUser); }

void TAuthForm::SetPasswordText(const QString& aText) { fPass->setText(aText); }

void TAuthForm::ApplySavedMarker() {
    // A marker left from the previous user is removed first, so a user without a saved password is
    // never shown another user's marker. A typed password stays unless the new user has a saved
    // one, in which case the marker replaces it.
    if (fPass->text() == kSavedMarker) fPass->clear();
    if (!fConfig.Pass(UserText().toStdString()).empty()) fPass->setText(kSavedMarker);
}

std::string TAuthForm::Password() const {
    if (fPass->text() != kSavedMarker) return fPass->text().toStdString();
    std::string saved = fConfig.Pass(UserText().toStdString());
    // If the field holds the marker but the current user has no saved password, the marker text
    // itself is returned as the password.
    return saved.empty() ? std::string(kSavedMarker) : saved;
}

bool TAuthForm::SavePass() const { return fSavePass->isChecked(); }
bool TAuthForm::AutoSynch() const { return fAutoSynch->isChecked(); }
bool TAuthForm::IsUpdateAll() const { return fUpdateAll->isChecked(); }

void TAuthForm::accept() {
    // A login made only of whitespace counts as empty. The message goes to OnInform when it is set
    // and otherwise to a message box, and the dialog stays open either way.
    if (UserText().trimmed().isEmpty()) {
        QString text = QString::fromUtf8("Для входа необходимо ввести логин.");
        if (OnInform) OnInform(text); else ShowInformBox(this, text);
        return;
    }
    // The owner's check runs only once a login has been entered.
    if (OnAcceptCheck && !OnAcceptCheck()) return;
    QDialog::accept();
}

} // namespace corvena
