/*
 * TcvcManager connects the client core (service session, configuration and clinic data) to the
 * main window's widgets. The constructor wires the core's events, loads the interface language,
 * and builds the browser model behind a filtering proxy. Initialize then hooks up the widgets,
 * signs in if needed and fills the work area. Commands such as sign-in, reload, settings and
 * update check are refused while fBusy is set, and they run the core's work through RunBusy. While
 * that work runs, fWait points at a wait dialog, which the service seams pump, show progress on
 * and check for Cancel.
 */
#include "app/CVcMain.h"

#include <cstdio>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include "app/AppIcons.h"
#include "app/AuthForm.h"
#include "app/DLGConf.h"
#include "app/DLGWait.h"
#include "app/LanguageFolder.h"
#include "ecg/cvECGObject.h"
#include "locale/CVcConsts.h"
#include "locale/widgets/WidgetLocalization.h"
#include "locale/yLocl.h"
#include "server/ServiceAddress.h"
#include "server/cvcVersion.h"

namespace corvena {

QString TcvcManager::Text(int aConst) { return QString::fromStdString(ConstText(aConst)); }

TcvcManager::TcvcManager(TDataPaths aPaths, QWidget* aOwner, TMessageSink* aSink)
    : QObject(aOwner), fOwner(aOwner), fSink(aSink ? aSink : this) {
    setObjectName("Manager");
    fCore = std::make_unique<TcvcClientCore>(std::move(aPaths), *fSink);
    // The core and its client object each receive the text lookup.
    fCore->SetConstText([](int n) { return ConstText(n); });
    fCore->Client().SetConstText([](int n) { return ConstText(n); });
    auto& ev = fCore->Events();
    ev.OnChangeConStatus = [this](bool aStatus) {
        if (OnChangeConStatus) OnChangeConStatus(aStatus);
    };
    ev.OnClientChanged = [this] {
        fCore->Client().SetConstText([](int n) { return ConstText(n); });
        // A new client object needs the lookup again, and the path is cleared because its entries
        // hold pointers into the former client.
        fPath.Clear();
    };
    ev.OnNeedSignIn = [this] { ShowDLGAuth(); };
    ev.OnDownloadProgress = [this](int aPosition, int aMax) {
        if (fWait && aPosition >= 0)
            fWait->SetStep(QString("%1 / %2").arg(aPosition + 1).arg(aMax + 1));
    };
    ev.OnUpdateDownloaded = [this](const std::string& aFile) {
        // Downloaded code is never started by the client: the user installs it.
        Inform(fUpdateSavedText + "\n" + QString::fromStdString(aFile));
    };
    InstallSessionSeams();

    fLocl = std::make_unique<TLocl>(FindLanguageFolder(fCore->Paths(), ProgramFilePath()).string());
    fLocl->SetConstList(&ConstList());
    const std::string language = fCore->Config().Language();
    // A missing config file marks a first run.
    if (!std::filesystem::exists(fCore->Paths().ConfigFile())) {
        // A first run speaks the system's language when a file has it.
        try {
            SearchSystemLang(*fLocl);
        } catch (const std::exception&) {
        }
        // The language that results is stored, so the next run takes the branch below.
        fCore->Config().SetLanguage(fLocl->LangInterface());
    } else if (!language.empty()) {
        // A language chosen once stays, English included; a file that is
        // gone or unreadable leaves the built-in English.
        try {
            fLocl->SetLangInterface(language);
        } catch (const std::exception&) {
        }
    }
    // Switching language rebuilds the left menu's captions.
    fLocl->OnTranslate = [this] { InitLeftMenu(); };

    fModel = new TBrowserModel(this);
    fModel->SetIcons(AppIcon(TAppIcon::FingerElectrode), AppIcon(TAppIcon::Cable));
    fProxy = new QSortFilterProxyModel(this);
    fProxy->setSourceModel(fModel);
    // Column -1 makes the search box match any column, without regard to case.
    fProxy->setFilterKeyColumn(-1);
    fProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    fRecTimer = new QTimer(this);
    // A single-shot, one-second timer; each start only schedules one OnRecTimer call.
    fRecTimer->setSingleShot(true);
    fRecTimer->setInterval(1000);
    connect(fRecTimer, &QTimer::timeout, this, [this] { OnRecTimer(); });
    // By default a dialog runs modally; Exec always goes through this replaceable member.
    ExecDialog = [](QDialog& d) { return d.exec(); };
}

TcvcManager::~TcvcManager() {
    // Stopped first, so a pending timeout cannot call OnRecTimer while the members are torn down.
    fRecTimer->stop();
}

void TcvcManager::inform(const std::string& aText) { ShowInformBox(fOwner, QString::fromStdString(aText)); }
bool TcvcManager::confirm(const std::string& aText) { return ShowConfirmBox(fOwner, QString::fromStdString(aText)); }

void TcvcManager::Localize(QObject& aForm) {
    try {
        // Any exception is swallowed, so a form is always shown even when localising it fails.
        Localization(*fLocl, aForm);
    } catch (const std::exception&) {
        // A damaged language element leaves the form in English.
    }
}

bool TcvcManager::SetLanguage(const std::string& aFileName) {
    // Choosing the current file succeeds with no work.
    if (aFileName == fLocl->LangInterface()) return true;
    // Entries a language does not name must read as English, not as the
    // language before.
    TConstList& list = ConstList();
    // A snapshot of the current texts lets a failed load restore them exactly.
    std::vector<std::string> before;
    for (int i = 0; i < list.Count(); ++i) before.push_back(list.Items(i));
    list.Clear();
    FillEnglishDefaults(list);
    try {
        fLocl->SetLangInterface(aFileName);
    } catch (const std::exception& e) {
        list.Clear();
        // Entries are restored by index, in their former positions.
        for (int i = 0; i < static_cast<int>(before.size()); ++i) list.SetItem(i, before[static_cast<std::size_t>(i)]);
        Inform(QString::fromStdString(e.what()));
        return false;
    }
    // Only a successful load is recorded in the configuration.
    fCore->Config().SetLanguage(aFileName);
    return true;
}

int TcvcManager::Exec(QDialog& aDialog, const QString& aTitle) {
    Localize(aDialog);
    // An empty title keeps the one the dialog already has.
    if (!aTitle.isEmpty()) aDialog.setWindowTitle(aTitle);
    return ExecDialog(aDialog);
}

void TcvcManager::SetServiceUrl(const std::string& aUrl) {
    fCore->SetServiceUrl(aUrl);
    // A new address is a new session: it needs the seams again.
    InstallSessionSeams();
}

// While the service is awaited the window keeps painting and answering;
// the wait dialog's Cancel abandons the transfer.
void TcvcManager::InstallSessionSeams() {
    fCore->Serv().SetWaitPolicy([this](std::chrono::milliseconds aSlice) {
        QElapsedTimer t;
        t.start();
        // Events are pumped in 10 ms chunks with 5 ms sleeps until the slice has passed; a Cancel
        // returns false at once and makes the service abandon the transfer. Without a wait dialog
        // the loop only waits.
        while (t.elapsed() < aSlice.count()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (fWait && fWait->Cancelled()) return false;
            QThread::msleep(5);
        }
        return !(fWait && fWait->Cancelled());
    });
    fCore->Serv().SetProgressEvent([this](int64_t aPosition, int64_t aTotal) {
        if (!fWait) return;
        // A transfer that starts at position 0 first hands the total to MyProgress under 0; every
        // call then hands the position under 1.
        if (aPosition == 0) fWait->MyProgress(0, aTotal);
        fWait->MyProgress(1, aPosition);
    });
}

// One command at a time: the wait dialog is modal, and a command that
// arrives while another waits is dropped.
void TcvcManager::RunBusy(const QString& aStep, const std::function<void()>& aWork) {
    // A second command is dropped and its work never runs.
    if (fBusy) return;
    fBusy = true;
    TDLGWait wait(fOwner);
    Localize(wait);
    wait.setWindowModality(Qt::ApplicationModal);
    wait.SetStep(aStep);
    // fWait points at the stack dialog only while the work runs, and both exits clear it before
    // the dialog is destroyed, so the seams never reach a dead dialog.
    fWait = &wait;
    wait.show();
    // Lets the dialog paint before the work blocks.
    QCoreApplication::processEvents();
    try {
        aWork();
    } catch (...) {
        fWait = nullptr;
        fBusy = false;
        throw;
    }
    fWait = nullptr;
    fBusy = false;
}

bool TcvcManager::Initialize(bool aAskOnFirstRun) {
    // Each widget is optional and is wired only when it is set.
    if (fWorkArea) {
        fWorkArea->setModel(fProxy);
        // The delegate is parented to the work area, which owns and deletes it.
        fWorkArea->setItemDelegate(new TBrowserRowDelegate(fWorkArea));
        connect(fWorkArea->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { ColumnClick(c); });
        connect(fWorkArea, &QTableView::doubleClicked, this, [this] { WorkAreaDoubleClick(); });
        connect(fWorkArea->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& aCurrent, const QModelIndex& aPrevious) {
                    // fFilling mutes selection callbacks during a refill; proxy rows are mapped to
                    // source rows, and -1 means no row.
                    if (fFilling) return;
                    int cur = aCurrent.isValid() ? fProxy->mapToSource(aCurrent).row() : -1;
                    int prev = aPrevious.isValid() ? fProxy->mapToSource(aPrevious).row() : -1;
                    OnCurrentRowChanged(prev, cur);
                });
    }
    if (fLeftMenu) {
        connect(fLeftMenu, &QListWidget::itemClicked, this,
                [this](QListWidgetItem* aItem) { NavigateTo(fLeftMenu->row(aItem)); });
        connect(fLeftMenu, &QListWidget::currentRowChanged, this, [this](int aRow) {
            // A row of -1 means the list was cleared and is ignored.
            if (!fFilling && aRow >= 0) NavigateTo(aRow);
        });
    }
    if (fCombPath)
        connect(fCombPath, qOverload<int>(&QComboBox::activated), this, [this](int i) { PathSelect(i); });
    if (fSearchBox)
        connect(fSearchBox, &QLineEdit::textChanged, this, [this](const QString& aText) {
            // A fixed string, so characters typed into the box are not read as a pattern.
            fProxy->setFilterFixedString(aText);
        });
    if (!fIsInitForm) InitLeftMenu();

    if (aAskOnFirstRun && !std::filesystem::exists(fCore->Paths().ConfigFile())) {
        ShowDLGAuth();
        // On a first run a sign-in that does not connect ends Initialize before the work area is
        // filled.
        if (!fCore->Serv().IsConnect()) return false;
    }
    if (fCore->Config().AutoSynch() && !fCore->Serv().IsConnect()) {
        uint8_t r = 0;
        RunBusy(QString(), [&] { r = fCore->AutoSignIn(); });
        // A non-zero result from the automatic sign-in falls back to the sign-in dialog.
        if (r != 0) ShowDLGAuth();
    }
    // The root path is set first, then the path combo and the rows that depend on it.
    ResetPath();
    RefreshPathCombo();
    FillWorkArea();
    return true;
}

void TcvcManager::ResetPath() {
    fPath.Clear();
    // The root node is the patients view, with the client as its object.
    fPath.AddPath(bvPatients, Text(1).toStdString(), &fCore->Client(), -1);
}

void TcvcManager::ShowDLGAuth() {
    // Refused while busy, since RunBusy would drop the sign-in anyway.
    if (fBusy) return;
    TAuthForm dlg(fCore->Config(), fOwner);
    // Suggested credentials are filled in only when no login has been saved.
    if (fCore->Config().Logins().empty() && !fSuggestedLogin.isEmpty()) {
        dlg.SetUserText(fSuggestedLogin);
        dlg.SetPasswordText(fSuggestedPassword);
    }
    dlg.OnInform = [this](const QString& t) { Inform(t); };
    dlg.OnConnectSettings = [this] { ChangeSettings(); };
    dlg.OnAcceptCheck = [this, &dlg] {
        uint8_t r = 0;
        RunBusy(QString(), [&] { r = fCore->SignIn(dlg.UserText().toStdString(), ReversePassword(dlg.Password())); });
        // Results 0, srAvailableNewVersion and srNeedToUpdate all accept the dialog, so a version
        // notice does not block sign-in.
        return r == 0 || r == srAvailableNewVersion || r == srNeedToUpdate;
    };
    if (Exec(dlg) == QDialog::Accepted) {
        TSignInChoice choice;
        choice.Login = dlg.UserText().toStdString();
        choice.Password = dlg.Password();
        choice.AutoSynch = dlg.AutoSynch();
        choice.SavePass = dlg.SavePass();
        choice.IsUpdateAll = dlg.IsUpdateAll();
        // The ECG panel is hidden before the data it shows is reloaded.
        if (OnHideECGPanel) OnHideECGPanel();
        RunBusy(Text(3), [&] { fCore->CompleteSignIn(choice); });
        // The path is rebuilt only when OnClientChanged has cleared it.
        if (fPath.Count() == 0) ResetPath();
        RefreshPathCombo();
        FillWorkArea();
        if (OnChangeConStatus) OnChangeConStatus(fCore->Serv().IsConnect());
    } else if (!fCore->Client().ID().empty()) {
        // A cancelled dialog still saves a client that already has an ID.
        fCore->Config().SaveClient(fCore->Client());
    }
}

void TcvcManager::Reload() {
    if (fBusy) return;
    if (!fCore->Serv().IsConnect()) {
        // Without a connection, reload becomes a sign-in.
        ShowDLGAuth();
        return;
    }
    if (OnHideECGPanel) OnHideECGPanel();
    RunBusy(Text(3), [&] { fCore->Reload(); });
    if (fPath.Count() == 0) ResetPath();
    RefreshPathCombo();
    FillWorkArea();
}

void TcvcManager::ChangeSettings() {
    if (fBusy) return;
    TDLGConf dlg(fOwner);
    dlg.OnInform = [this](const QString& t) { Inform(t); };
    dlg.SetParams(fCore->Config().ConSettings());
    // The built-in English texts are always offered, then every language file.
    std::vector<TLanguageEntry> languages{{"English", ""}};
    for (int i = 0; i < fLocl->LanguageCount(); ++i) {
        TLangInfo info = fLocl->GetLangInfo(i);
        languages.push_back({info.rDescription.empty() ? info.rFileName : info.rDescription, info.rFileName});
    }
    dlg.SetLanguages(languages, fLocl->LangInterface());
    if (Exec(dlg) != QDialog::Accepted) return;
    std::string language = dlg.ChosenLanguage();
    // SetLanguage runs only for a changed choice, and the window is retranslated and the record
    // reselected only when it succeeds.
    if (language != fLocl->LangInterface() && SetLanguage(language)) {
        if (OnChangeLang) OnChangeLang();
        SelectRecord();
    }
    // Connection settings are applied and saved whatever happened to the language.
    fCore->Config().SetConSettings(dlg.Params());
    fCore->Serv().SetProxyPar(dlg.Params());
    fCore->SaveConfigFile();
}

void TcvcManager::CheckUpdate() {
    if (fBusy) return;
    if (!fCore->Serv().IsConnect()) {
        ShowDLGAuth();
        return;
    }
    RunBusy(QString(), [&] { fCore->CheckUpdate(); });
}

void TcvcManager::SaveConfigFile() { fCore->SaveConfigFile(); }

void TcvcManager::ModifiedRec(TcvECGObject& aECG) {
    int v = CurrentView();
    if (v != bvRecords && v != bvNew) return;
    int row = SelectedRow();
    if (row < 0) return;
    // SelectedRow's result is used as a source-model row; a row that holds no record ends the
    // call.
    auto* rec = dynamic_cast<TRecObject*>(fModel->Row(row).Object);
    if (!rec) return;
    rec->LoadECGParams(aECG);
    // The row is rebuilt with the default locale, so its date cells are formatted the same way as
    // on a fill.
    fModel->ReplaceRow(row, RecordRow(*rec, QLocale()));
    fCore->SaveConfigFile();
}

bool TcvcManager::OpenFile(const std::filesystem::path& aFile) {
    auto ecg = std::make_unique<TcvECGObject>();
    try {
        // Loading goes into a new object, so a failed file leaves the ECG already shown untouched.
        ecg->LoadFromFile(aFile.string());
    } catch (const std::exception& e) {
        // Also on the terminal: a file named on the command line may fail before anyone looks.
        std::fprintf(stderr, "corvena-client: %s: %s\n", aFile.string().c_str(), e.what());
        Inform(QString::fromStdString(e.what()));
        return false;
    }
    fECG = std::move(ecg);
    if (OnShowECGPanel) OnShowECGPanel(*fECG);
    return true;
}

} // namespace corvena
