/*
 * Builds a two-page preferences dialog. The first page holds the connection, either direct or
 * through a proxy with optional authentication; the second holds the interface language. The
 * caller loads it with SetParams and SetLanguages, runs it, and then reads Params and
 * ChosenLanguage. accept writes the edits over a copy of the settings passed in, so settings the
 * dialog does not show keep their values. A stored password is not shown: a row of asterisks
 * stands for it in the box.
 */
#include "app/DLGConf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/cvcConfig.h"
#include "util/cvError.h"

namespace corvena {

namespace {
constexpr const char* kSavedMarker = "*****";

// Adds a labelled edit to a form row; the label is the edit's buddy, so its shortcut focuses the
// edit.
QLineEdit* LabelledEdit(QFormLayout* aForm, QWidget* aParent, const char* aName, const char* aLabelName,
                        const char* aCaption) {
    auto* edit = new QLineEdit(aParent);
    edit->setObjectName(aName);
    auto* label = new QLabel(aCaption, aParent);
    label->setObjectName(aLabelName);
    label->setBuddy(edit);
    aForm->addRow(label, edit);
    return edit;
}
} // namespace

TDLGConf::TDLGConf(QWidget* aParent) : QDialog(aParent) {
    setObjectName("DLGConf");
    setWindowTitle("Preferences");
    auto* pages = new QTabWidget(this);
    pages->setObjectName("PageControl");

    auto* connection = new QWidget(pages);
    connection->setObjectName("ConnectionPage");
    auto* cl = new QVBoxLayout(connection);
    fDirect = new QRadioButton("Direct connection", connection);
    fDirect->setObjectName("DirectRB");
    fProxy = new QRadioButton("Proxy", connection);
    fProxy->setObjectName("ProxyRB");
    cl->addWidget(fDirect);
    cl->addWidget(fProxy);
    fProxyGroup = new QGroupBox("Proxy", connection);
    fProxyGroup->setObjectName("ProxyGroup");
    auto* pf = new QFormLayout(fProxyGroup);
    fServer = LabelledEdit(pf, fProxyGroup, "EServer", "ServerLabel", "Server");
    fPort = LabelledEdit(pf, fProxyGroup, "EPort", "PortLabel", "Port");
    fAuthentication = new QCheckBox("Authentication", fProxyGroup);
    fAuthentication->setObjectName("AuthCB");
    pf->addRow(fAuthentication);
    fLogin = LabelledEdit(pf, fProxyGroup, "ELogin", "LoginLabel", "Login");
    fPassword = LabelledEdit(pf, fProxyGroup, "EPassword", "PasswordLabel", "Password");
    fPassword->setEchoMode(QLineEdit::Password);
    cl->addWidget(fProxyGroup);
    cl->addStretch();
    pages->addTab(connection, "Connection");

    auto* display = new QWidget(pages);
    display->setObjectName("DisplayPage");
    auto* dl = new QVBoxLayout(display);
    auto* langGroup = new QGroupBox("Language", display);
    langGroup->setObjectName("LanguageGroup");
    auto* lf = new QFormLayout(langGroup);
    fLanguage = new QComboBox(langGroup);
    fLanguage->setObjectName("CBLanguage");
    fLanguage->setMinimumWidth(200);
    auto* langLabel = new QLabel("Language", langGroup);
    langLabel->setObjectName("LanguageLabel");
    lf->addRow(langLabel, fLanguage);
    dl->addWidget(langGroup);
    dl->addStretch();
    pages->addTab(display, "Display");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(OkCancelButtons(this));

    // Each toggle of the three buttons re-runs ApplyEnabling, so the enabled fields follow the
    // choices.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(fDirect), static_cast<QAbstractButton*>(fProxy),
                               static_cast<QAbstractButton*>(fAuthentication)})
        connect(b, &QAbstractButton::toggled, this, [this] { ApplyEnabling(); });
    // The dialog starts as Direct until SetParams loads real settings.
    fDirect->setChecked(true);
    ApplyEnabling();
}

void TDLGConf::SetParams(const TConnectionSettings& aParams) {
    // A copy is kept, so that accept changes only the fields shown.
    fParams = aParams;
    fAuthentication->setChecked(aParams.Authentication);
    fLogin->setText(QString::fromStdString(aParams.Username));
    (aParams.Direct ? fDirect : fProxy)->setChecked(true);
    fServer->setText(QString::fromStdString(aParams.Server));
    fPort->setText(QString::number(aParams.Port));
    // A non-empty password shows as the placeholder, and an empty one shows as an empty box.
    fPassword->setText(aParams.Password.empty() ? QString() : QString(kSavedMarker));
    ApplyEnabling();
}

// The entry whose file equals aCurrentFile becomes current, and an empty file matches an entry
// with an empty file name. With no match, the index stays -1 and ChosenLanguage returns an empty
// string.
void TDLGConf::SetLanguages(const std::vector<TLanguageEntry>& aLanguages, const std::string& aCurrentFile) {
    fLanguages = aLanguages;
    fLanguage->clear();
    int current = -1;
    for (std::size_t i = 0; i < aLanguages.size(); ++i) {
        fLanguage->addItem(QString::fromStdString(aLanguages[i].Description));
        if (aLanguages[i].FileName == aCurrentFile) current = static_cast<int>(i);
    }
    fLanguage->setCurrentIndex(current);
}

std::string TDLGConf::ChosenLanguage() const {
    int i = fLanguage->currentIndex();
    return i >= 0 && i < static_cast<int>(fLanguages.size()) ? fLanguages[static_cast<std::size_t>(i)].FileName
                                                              : std::string();
}

// The server, port and authentication fields are enabled only for Proxy. Login and password also
// need Authentication checked.
void TDLGConf::ApplyEnabling() {
    bool proxy = fProxy->isChecked();
    fServer->setEnabled(proxy);
    fPort->setEnabled(proxy);
    fAuthentication->setEnabled(proxy);
    bool auth = proxy && fAuthentication->isChecked();
    fLogin->setEnabled(auth);
    fPassword->setEnabled(auth);
}

// Reads the widgets into a copy of the settings and stores it only when the port parses.
void TDLGConf::accept() {
    TConnectionSettings p = fParams;
    try {
        QString port = fPort->text().trimmed();
        // An empty port is taken as 0.
        p.Port = port.isEmpty() ? 0 : ConfigStrToInt(port.toStdString());
    } catch (const EcvError& e) {
        // A port that is no number is refused; nothing is taken.
        QString text = QString::fromStdString(e.what());
        if (OnInform) OnInform(text); else ShowInformBox(this, text);
        // Returning without QDialog::accept keeps the dialog open and fParams unchanged.
        return;
    }
    p.Direct = fDirect->isChecked();
    p.Server = fServer->text().toStdString();
    p.Authentication = fAuthentication->isChecked();
    p.Username = fLogin->text().toStdString();
    // An untouched placeholder keeps the stored password; typed text replaces it, and an emptied
    // box stores an empty password.
    if (fPassword->text() != kSavedMarker) p.Password = fPassword->text().toStdString();
    fParams = p;
    QDialog::accept();
}

} // namespace corvena
