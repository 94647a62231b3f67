/*
 * The main window. The constructor builds the toolbars, a splitter of a left menu and a work
 * table, a hidden record area (a title strip over a splitter of view and ECG panels) and a status
 * bar. TcvcManager drives the browser, and TcvViewManager draws a shown recording. Start must
 * follow construction: it hands the controls and callbacks to the manager and initializes both
 * managers. A language change rebuilds the view manager and its texts. Closing is refused while
 * the manager is busy; otherwise the window saves the configuration unless there is nothing to
 * keep.
 */
#include "app/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "app/AppIcons.h"
#include "app/AppInfo.h"
#include "app/CVcMain.h"
#include "app/DialogSupport.h"
#include "app/MultiRowMenu.h"
#include "display/CVcGraphs.h"
#include "ecg/cvECGObject.h"
#include "report/PrintPreview.h"
#include "server/cvcVersion.h"

namespace corvena {

namespace {

// Record panel heights: small screens get less trace room.
struct TPanelHeights {
    // Pixel heights of the view panel and the ECG (multi-row) panel in the record splitter.
    int View, Multi;
};
TPanelHeights PanelHeights(const QWidget* aWindow) {
    const QScreen* screen = aWindow->screen() ? aWindow->screen() : QGuiApplication::primaryScreen();
    // Falls back to the primary screen, then to 1080 when there is no screen. For example, a 600
    // px screen gets 390/80, and a 768 px screen gets 470/120.
    int h = screen ? screen->availableGeometry().height() : 1080;
    return h <= 600 ? TPanelHeights{390, 80} : TPanelHeights{470, 120};
}

} // namespace

TCVClientMainForm::TCVClientMainForm(TDataPaths aPaths, TMessageSink* aSink, QWidget* aParent)
    : QMainWindow(aParent) {
    setObjectName("CVClientMainForm");
    setWindowTitle("Corvena client");
    setWindowIcon(AppIcon(TAppIcon::Program));
    // Created before the menus and texts, since their handlers and SetEnglishTexts use it.
    fManager = new TcvcManager(std::move(aPaths), this, aSink);

    fNavBar = addToolBar("Navigation");
    fNavBar->setObjectName("NavBar");
    fNavBar->setMovable(false);
    fNavBar->setIconSize(QSize(24, 24));
    fToolBar = addToolBar("Context");
    fToolBar->setObjectName("ToolBar");
    fToolBar->setMovable(false);
    fToolBar->setIconSize(QSize(24, 24));
    auto* pathBar = addToolBar("Path");
    pathBar->setObjectName("PathBar");
    pathBar->setMovable(false);
    fCombPath = new QComboBox(pathBar);
    fCombPath->setObjectName("CombPath");
    fCombPath->setMinimumWidth(280);
    // Shows the path as text; the list below it goes back to any level.
    fCombPath->setEditable(true);
    // With a read-only line and NoInsert, the user can only pick entries, never type or add one.
    fCombPath->lineEdit()->setReadOnly(true);
    fCombPath->setInsertPolicy(QComboBox::NoInsert);
    pathBar->addWidget(fCombPath);
    pathBar->addSeparator();
    fSearch = new QLineEdit(pathBar);
    fSearch->setObjectName("SearchEdit");
    fSearch->setClearButtonEnabled(true);
    fSearch->setMaximumWidth(260);
    pathBar->addWidget(fSearch);

    fLeftMenu = new QListWidget;
    fLeftMenu->setObjectName("LeftMenu");
    fLeftMenu->setMinimumWidth(100);
    fLeftMenu->setIconSize(QSize(0, 0));
    fLeftMenu->setSpacing(2);
    // Mouse releases arrive at the viewport, not the list, so the filter sits there.
    fLeftMenu->viewport()->installEventFilter(this);
    fWorkArea = new QTableView;
    fWorkArea->setObjectName("WorkArea");
    fWorkArea->setSelectionBehavior(QAbstractItemView::SelectRows);
    fWorkArea->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fWorkArea->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fWorkArea->setShowGrid(false);
    fWorkArea->setAlternatingRowColors(true);
    fWorkArea->setWordWrap(false);
    fWorkArea->verticalHeader()->hide();
    // Rows are 8 px taller than the font.
    fWorkArea->verticalHeader()->setDefaultSectionSize(fWorkArea->fontMetrics().height() + 8);
    fWorkArea->horizontalHeader()->setHighlightSections(false);
    fWorkArea->horizontalHeader()->setSectionsClickable(true);
    fWorkArea->horizontalHeader()->setStretchLastSection(false);
    fWorkArea->setContextMenuPolicy(Qt::CustomContextMenu);
    fWorkArea->setIconSize(QSize(16, 16));
    // Lets eventFilter handle Delete and Enter before the table does.
    fWorkArea->installEventFilter(this);
    connect(fWorkArea, &QWidget::customContextMenuRequested, this, [this](const QPoint& aPos) {
        QMenu* menu = fManager->BuildContextMenu(this);
        menu->exec(fWorkArea->viewport()->mapToGlobal(aPos));
        // The manager builds a new menu for each request, so each one is freed after exec returns.
        menu->deleteLater();
    });

    auto* browser = new QSplitter(Qt::Horizontal);
    browser->setObjectName("BrowserSplitter");
    browser->addWidget(fLeftMenu);
    browser->addWidget(fWorkArea);
    // Only the table grows when the window widens.
    browser->setStretchFactor(1, 1);
    browser->setSizes({150, 1200});

    fRecordArea = new QWidget;
    fRecordArea->setObjectName("RecordArea");
    auto* rl = new QVBoxLayout(fRecordArea);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    fTitleStrip = new QLabel(fRecordArea);
    fTitleStrip->setObjectName("TitlePanel");
    // These 17 px are counted again in ShowECGPanel's height sums.
    fTitleStrip->setFixedHeight(17);
    fTitleStrip->setAutoFillBackground(true);
    fTitleStrip->setStyleSheet("background: white; padding-left: 4px;");
    rl->addWidget(fTitleStrip);
    fRecordSplitter = new QSplitter(Qt::Vertical, fRecordArea);
    fRecordSplitter->setObjectName("RecordSplitter");
    fViewBkPanel = new QWidget;
    fViewBkPanel->setObjectName("ViewBkPanel");
    fECGPanel = new QWidget;
    fECGPanel->setObjectName("ECGPanel");
    fRecordSplitter->addWidget(fViewBkPanel);
    fRecordSplitter->addWidget(fECGPanel);
    rl->addWidget(fRecordSplitter, 1);
    // Shown only by ShowECGPanel.
    fRecordArea->hide();

    fVertical = new QSplitter(Qt::Vertical);
    fVertical->setObjectName("MainSplitter");
    fVertical->addWidget(browser);
    fVertical->addWidget(fRecordArea);
    fVertical->setStretchFactor(0, 1);
    setCentralWidget(fVertical);

    fStatus = new QLabel;
    fStatus->setObjectName("StatusText");
    statusBar()->setObjectName("StatusBar");
    statusBar()->addWidget(fStatus, 1);

    // The lambda looks up the control on each use, because CreateViewManager replaces the view
    // manager. It gives null when there is none.
    fMultiRowMenu = new TMultiRowMenu([this] { return fViewManager ? fViewManager->ECGControl() : nullptr; }, this);
    fECGPanel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(fECGPanel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& aPos) { fMultiRowMenu->exec(fECGPanel->mapToGlobal(aPos)); });

    // Order matters: the actions must exist before SetEnglishTexts names them, and Localize runs
    // last to replace the English.
    BuildMenus();
    SetEnglishTexts();
    CreateViewManager();
    fManager->Localize(*this);
}

TCVClientMainForm::~TCVClientMainForm() {
    // The view manager saves edited beats while the recording still lives.
    fViewManager.reset();
}

void TCVClientMainForm::BuildMenus() {
    // Actions get only an object name here; their texts come from SetEnglishTexts.
    auto action = [this](const char* aName, QIcon aIcon = {}) {
        auto* a = new QAction(aIcon, QString(), this);
        a->setObjectName(aName);
        return a;
    };
    fFileMenu = menuBar()->addMenu(QString());
    fFileMenu->setObjectName("FileMenu");
    fActConnect = action("ConnectItem");
    fActConnect->setShortcut(Qt::Key_F9);
    // F9 works from any window of the program, not only this one.
    fActConnect->setShortcutContext(Qt::ApplicationShortcut);
    connect(fActConnect, &QAction::triggered, this, [this] {
        fManager->ShowDLGAuth();
        UpdateStatus();
    });
    fActUpdate = action("UpdateItem", AppIcon(TAppIcon::Update));
    fActUpdate->setShortcut(Qt::Key_F5);
    // Enabled by ChangeConStatus once a connection exists.
    fActUpdate->setEnabled(false);
    connect(fActUpdate, &QAction::triggered, this, [this] {
        fManager->Reload();
        UpdateStatus();
    });
    fActExit = action("ExitItem");
    connect(fActExit, &QAction::triggered, this, &QWidget::close);
    fFileMenu->addAction(fActConnect);
    fFileMenu->addAction(fActUpdate);
    fFileMenu->addSeparator();
    fFileMenu->addAction(fActExit);

    fOptionsMenu = menuBar()->addMenu(QString());
    fOptionsMenu->setObjectName("OptionsMenu");
    fActPreferences = action("PreferencesItem");
    connect(fActPreferences, &QAction::triggered, this, [this] { fManager->ChangeSettings(); });
    fOptionsMenu->addAction(fActPreferences);

    fHelpMenu = menuBar()->addMenu(QString());
    fHelpMenu->setObjectName("HelpMenu");
    fActMail = action("SendMailItem", AppIcon(TAppIcon::Mail));
    connect(fActMail, &QAction::triggered, this, [this] { SendMail(); });
    fActWebSite = action("WebSiteItem");
    connect(fActWebSite, &QAction::triggered, this, [this] { QDesktopServices::openUrl(QUrl::fromUserInput(WebAddress())); });
    fActCheckUpdate = action("CheckUpdateItem");
    connect(fActCheckUpdate, &QAction::triggered, this, [this] { fManager->CheckUpdate(); });
    fActAbout = action("AboutItem");
    connect(fActAbout, &QAction::triggered, this, [this] { About(); });
    fHelpMenu->addAction(fActMail);
    fHelpMenu->addAction(fActWebSite);
    fHelpMenu->addSeparator();
    fHelpMenu->addAction(fActCheckUpdate);
    fHelpMenu->addSeparator();
    fHelpMenu->addAction(fActAbout);

    fActBack = action("BackBtn", AppIcon(TAppIcon::Back));
    fActBack->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(fActBack, &QAction::triggered, this, [this] { fManager->BackSelect(); });
    fNavBar->addAction(fActUpdate);
    fNavBar->addAction(fActBack);
    fNavBar->addAction(fActMail);
    // The tool buttons carry their own names, so a language can give them hints.
    fNavBar->widgetForAction(fActUpdate)->setObjectName("UpdateBtn");
    fNavBar->widgetForAction(fActMail)->setObjectName("SendMailBtn");
}

// The window's own English texts; a language then replaces them by name.
// Run again before another language is applied, so that English returns.
void TCVClientMainForm::SetEnglishTexts() {
    setWindowTitle("Corvena client");
    fFileMenu->setTitle("&File");
    fActConnect->setText("&Connect");
    fActUpdate->setText("&Update");
    fActExit->setText("&Exit");
    fOptionsMenu->setTitle("&Options");
    fActPreferences->setText("&Preferences");
    fHelpMenu->setTitle("&Help");
    fActMail->setText("&Send E-Mail");
    fActWebSite->setText("&Corvena Web Site");
    fActCheckUpdate->setText("&Check Update");
    fActAbout->setText("&About");
    fActBack->setText("Back");
    for (QAction* a : {fActUpdate, fActMail, fActBack}) {
        QWidget* button = fNavBar->widgetForAction(a);
        // A copy is made because remove() changes the string. For example, "&Update" becomes the
        // tooltip "Update".
        button->setToolTip(QString(a->text()).remove('&'));
    }
    fMultiRowMenu->SetEnglishTexts();
    fManager->setProperty("UpdateSavedText", QString("The update was saved to"));
    fSearch->setPlaceholderText("Search");
    fSearch->setToolTip("Show only the rows that contain this text");
}

void TCVClientMainForm::CreateViewManager() {
    // Assigning here destroys any previous view manager before the new one is wired to the same
    // panels.
    fViewManager = std::make_unique<TcvViewManager>();
    fViewManager->SetViewBkPanel(fViewBkPanel);
    fViewManager->SetECGPanel(fECGPanel);
    fViewManager->SetInfoPanel(fTitleStrip);
    fViewManager->SetPrintHandler([this](TcvECGObject&) { fManager->Print(); });
    // Before Start, the modified-record callback and Initialize wait for Start. After it, as on a
    // language change, the new instance is ready at once.
    if (fStarted) {
        fViewManager->SetModifiedRec([this](TcvECGObject& aECG) { fManager->ModifiedRec(aECG); });
        fViewManager->Initialize();
    }
}

bool TCVClientMainForm::Start(bool aAskOnFirstRun) {
    TPanelHeights h = PanelHeights(this);
    // The split is applied before Initialize so that it is set before any recording is shown.
    fRecordSplitter->setSizes({h.View, h.Multi});
    fManager->SetToolBar(fToolBar);
    fManager->SetWorkArea(fWorkArea);
    fManager->SetLeftMenu(fLeftMenu);
    fManager->SetCombPath(fCombPath);
    fManager->SetSearchBox(fSearch);
    fManager->OnShowECGPanel = [this](TcvECGObject& aECG) { ShowECGPanel(aECG); };
    fManager->OnHideECGPanel = [this] { HideECGPanel(); };
    fManager->OnChangeECG = [this](TcvECGObject&) {
        // The view manager's edits are saved whenever the manager reports an ECG change.
        if (fViewManager) fViewManager->SaveDeats();
    };
    fManager->OnChangeConStatus = [this](bool aStatus) { ChangeConStatus(aStatus); };
    fManager->OnChangeLang = [this] {
        // The panel is hidden first, so the old view manager saves and lets go of the recording
        // before it is replaced.
        HideECGPanel();
        CreateViewManager();
        SetEnglishTexts();
        fManager->Localize(*this);
    };
    fManager->OnPrint = [this](TcvECGObject& aECG, const TRecObject& aRec) {
        // The print dialog is modal and is localized before it is filled.
        TDLGPrint dlg(this);
        fManager->Localize(dlg);
        dlg.SetECG(&aECG);
        dlg.SetRecor(&aRec);
        dlg.SetWebAddress(WebAddress().toStdString());
        dlg.exec();
    };
    // Set before Initialize, so any view manager recreated from here on is fully set up by
    // CreateViewManager.
    fStarted = true;
    bool ok = fManager->Initialize(aAskOnFirstRun);
    fViewManager->SetModifiedRec([this](TcvECGObject& aECG) { fManager->ModifiedRec(aECG); });
    fViewManager->Initialize();
    UpdateStatus();
    // The view manager is initialized even when ok is false; the caller decides whether to end.
    return ok;
}

bool TCVClientMainForm::OpenRecording(const std::filesystem::path& aFile) {
    return fManager->OpenFile(aFile);
}

void TCVClientMainForm::ShowECGPanel(TcvECGObject& aECG) {
    TPanelHeights h = PanelHeights(this);
    fRecordArea->show();
    fViewBkPanel->show();
    fECGPanel->show();
    // Only the file name is shown, for example "rec.ecg" from "/data/a/rec.ecg".
    fTitleStrip->setText(QString::fromStdString(std::filesystem::path(aECG.FileName()).filename().string()));
    if (aECG.REG_ChannelCount() < 9) {
        fECGPanel->setEnabled(true);
        fRecordSplitter->setSizes({h.View, h.Multi});
    } else {
        // Twelve leads need the whole height; the multi-row strip goes.
        fECGPanel->setEnabled(false);
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        int total = screen ? screen->availableGeometry().height() : 1080;
        // The 213 px are subtracted from the screen height; on a 1080 px screen the split is 867
        // and 0.
        fRecordSplitter->setSizes({total - 213, 0});
    }
    // Window height minus the record panels, the strip and 120 px, but at least 150. For example,
    // a 900 px window with 470/120 panels gives the browser 173 and the record area 607.
    int browser = std::max(150, height() - h.View - h.Multi - 17 - 120);
    fVertical->setSizes({browser, h.View + h.Multi + 17});
    try {
        fViewManager->ShowECG(aECG);
    } catch (const std::exception& e) {
        // A beat file that cannot be read: said once, and no half-shown record.
        HideECGPanel();
        fManager->Inform(QString::fromStdString(e.what()));
    }
}

void TCVClientMainForm::HideECGPanel() {
    if (fViewManager) {
        // Edits are saved before HideECG lets go of the recording. The check is needed because
        // closeEvent resets the pointer.
        fViewManager->SaveDeats();
        fViewManager->HideECG();
    }
    fRecordArea->hide();
}

void TCVClientMainForm::ChangeConStatus(bool aStatus) {
    // Reload makes sense only while connected.
    fActUpdate->setEnabled(aStatus);
    UpdateStatus();
}

void TCVClientMainForm::UpdateStatus() {
    auto& core = fManager->Core();
    QString clinic = QString::fromStdString(core.Client().Title());
    QString state = core.Serv().IsConnect() ? QString::fromStdString(core.Serv().Login()) + " @ " +
                                                  QString::fromStdString(core.ServiceUrl())
                                            : QString();
    // The clinic and the connection are joined by four spaces; either one stands alone when the
    // other is empty.
    fStatus->setText(clinic.isEmpty() ? state : (state.isEmpty() ? clinic : clinic + "    " + state));
}

void TCVClientMainForm::SendMail() {
    // Opens the system mail program with the support address and a fixed subject.
    QDesktopServices::openUrl(QUrl("mailto:" + TAppInfo::SupportEmail() + "?subject=CV-client"));
}

// The about box and every printed report name the same web address.
QString TCVClientMainForm::WebAddress() const {
    return QString::fromStdString(fManager->Core().Config().WebAddress());
}

void TCVClientMainForm::About() {
    ShowInformBox(this, TAppInfo::ProgramName() + " " + QString::fromStdString(ProgramVersionText()) + "\n\n" +
                            TAppInfo::Maker() + "\n" + WebAddress());
}

bool TCVClientMainForm::eventFilter(QObject* aWatched, QEvent* aEvent) {
    // A click below the items chooses the last one.
    if (aWatched == fLeftMenu->viewport() && aEvent->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(aEvent);
        // The event is consumed only when the click hits no item and the list has rows; otherwise
        // the list handles it.
        if (!fLeftMenu->itemAt(mouse->position().toPoint()) && fLeftMenu->count() > 0) {
            fLeftMenu->setFocus();
            fLeftMenu->setCurrentRow(fLeftMenu->count() - 1);
            return true;
        }
    }
    if (aWatched == fWorkArea && aEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(aEvent);
        // Delete with any modifier goes to the table as usual. Without one, the key is consumed in
        // every view, even where nothing is deleted.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            switch (fManager->CurrentView()) {
            case 0: fManager->DeleteRecorder(); break;
            case 1: fManager->DeletePatient(); break;
            case 3: fManager->DeleteRecords(); break;
            default: break; // the New view has no key action
            }
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter opens the current row the same way a double-click does.
            fManager->WorkAreaDoubleClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(aWatched, aEvent);
}

void TCVClientMainForm::closeEvent(QCloseEvent* aEvent) {
    if (fManager->IsBusy()) {
        // Ignoring the event keeps the window open while the manager is busy.
        aEvent->ignore();
        return;
    }
    // The view manager goes first, so its beat edits are saved before the configuration.
    fViewManager.reset();
    try {
        // A recording looked at without ever signing in leaves no
        // configuration behind: the next start is still a first run.
        auto& core = fManager->Core();
        bool nothingToKeep = core.Client().ID().empty() && !std::filesystem::exists(core.Paths().ConfigFile());
        if (!nothingToKeep) fManager->SaveConfigFile();
    } catch (const std::exception& e) {
        ShowInformBox(this, QString::fromStdString(e.what()));
    }
    aEvent->accept();
}

} // namespace corvena
