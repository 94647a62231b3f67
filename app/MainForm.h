#pragma once
#include <QMainWindow>
#include <filesystem>
#include <memory>
#include <optional>

#include "config/DataRoot.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QSplitter;
class QTableView;
class QToolBar;

namespace corvena {

class TcvcManager;
class TcvViewManager;
class TcvECGObject;
class TMessageSink;
class TMultiRowMenu;

// "Corvena client": the browser over the clinic on top, the record panels
// below it once a recording is shown.
class TCVClientMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TCVClientMainForm(TDataPaths aPaths, TMessageSink* aSink = nullptr, QWidget* aParent = nullptr);
    ~TCVClientMainForm() override;

    TcvcManager& Manager() { return *fManager; }
    // What the first show does: panels to the view manager, controls to the
    // client manager, Initialize. False when the program should end.
    bool Start(bool aAskOnFirstRun = true);
    // Shows a recording from disk without the browser's sign-in.
    bool OpenRecording(const std::filesystem::path& aFile);

    QAction* ActionUpdate() const { return fActUpdate; }
    QTableView* WorkArea() const { return fWorkArea; }
    QListWidget* LeftMenu() const { return fLeftMenu; }
    QComboBox* CombPath() const { return fCombPath; }
    QWidget* RecordArea() const { return fRecordArea; }

protected:
    void closeEvent(QCloseEvent* aEvent) override;
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private:
    void BuildMenus();
    void SetEnglishTexts();
    void CreateViewManager();
    void ShowECGPanel(TcvECGObject& aECG);
    void HideECGPanel();
    QString WebAddress() const;
    void ChangeConStatus(bool aStatus);
    void SendMail();
    void About();
    void UpdateStatus();

    std::unique_ptr<TcvViewManager> fViewManager;
    TcvcManager* fManager;
    QToolBar* fNavBar;
    QToolBar* fToolBar;
    QComboBox* fCombPath;
    QLineEdit* fSearch;
    QListWidget* fLeftMenu;
    QTableView* fWorkArea;
    QSplitter* fVertical;
    QWidget* fRecordArea;
    QLabel* fTitleStrip;
    QWidget* fViewBkPanel;
    QWidget* fECGPanel;
    QSplitter* fRecordSplitter;
    QLabel* fStatus;
    QMenu* fFileMenu = nullptr;
    QMenu* fOptionsMenu = nullptr;
    QMenu* fHelpMenu = nullptr;
    TMultiRowMenu* fMultiRowMenu = nullptr;
    QAction* fActConnect = nullptr;
    QAction* fActUpdate = nullptr;
    QAction* fActExit = nullptr;
    QAction* fActPreferences = nullptr;
    QAction* fActBack = nullptr;
    QAction* fActMail = nullptr;
    QAction* fActWebSite = nullptr;
    QAction* fActCheckUpdate = nullptr;
    QAction* fActAbout = nullptr;
    bool fStarted = false;
};

} // namespace corvena
