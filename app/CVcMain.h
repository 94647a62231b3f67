#pragma once
// The client manager: owns the client core (session, configuration, clinic
// tree), the navigation path, the work area's rows and the recording of the
// selected record, and drives the browser and the dialogs.
#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/BrowserModel.h"
#include "app/ClientPath.h"
#include "app/DialogSupport.h"
#include "server/cvcClientCore.h"

class QComboBox;
class QDialog;
class QListWidget;
class QLineEdit;
class QMenu;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class QToolBar;
class QWidget;

namespace corvena {

class TcvECGObject;
class TDLGWait;
class TLocl;

class TcvcManager : public QObject, private TMessageSink {
    Q_OBJECT
    // The message after a downloaded update, followed by a line with its file;
    // a text of the main window's language element ("Manager").
    Q_PROPERTY(QString UpdateSavedText MEMBER fUpdateSavedText)
public:
    // aOwner: the main window, parent of the dialogs. aSink: where messages
    // go (null: message boxes over the owner).
    TcvcManager(TDataPaths aPaths, QWidget* aOwner, TMessageSink* aSink = nullptr);
    ~TcvcManager() override;

    // Controls the main window hands over before Initialize.
    void SetCombPath(QComboBox* aCombo) { fCombPath = aCombo; }
    void SetToolBar(QToolBar* aBar) { fToolBar = aBar; }
    void SetWorkArea(QTableView* aView) { fWorkArea = aView; }
    void SetLeftMenu(QListWidget* aMenu) { fLeftMenu = aMenu; }
    void SetSearchBox(QLineEdit* aEdit) { fSearchBox = aEdit; }

    // The main window's reactions.
    std::function<void(TcvECGObject&)> OnShowECGPanel;
    std::function<void(TcvECGObject&)> OnChangeECG;
    std::function<void()> OnHideECGPanel;
    std::function<void(bool)> OnChangeConStatus;
    std::function<void()> OnChangeLang;
    // "Print...": the window opens the preview for the record and its recording.
    std::function<void(TcvECGObject&, const TRecObject&)> OnPrint;
    // Runs a modal dialog; tests fill and close it instead. Returns QDialog's result.
    std::function<int(QDialog&)> ExecDialog;

    // Builds the browser; on a first run asks for a sign-in. False when the
    // program should end (a first run without a sign-in).
    bool Initialize(bool aAskOnFirstRun = true);

    // Commands of the menus and toolbars.
    void ShowDLGAuth();
    void Reload();
    void BackSelect();
    void ChangeSettings();
    void CheckUpdate();
    void SaveConfigFile();
    void ModifiedRec(TcvECGObject& aECG);
    // Shows a recording from disk without signing in.
    bool OpenFile(const std::filesystem::path& aFile);

    // Browser.
    void InitLeftMenu();
    void RefreshPathCombo();
    void FillWorkArea();
    void SelectRecord();
    void NavigateTo(int aView);
    void PathSelect(int aIndex);
    void ColumnClick(int aColumn);
    void OpenInvestigations();
    void OpenRecords();
    void WorkAreaDoubleClick();
    // The context menu of the current view, built afresh.
    QMenu* BuildContextMenu(QWidget* aParent);
    void RefreshLeftMenu();

    // Actions of the work area.
    void DeleteRecorder();
    void AddRecorder();
    void PutOnRecorder();
    void PutOffRecorder();
    void DeletePatient();
    void EditPatient();
    void AddPatient();
    void DeleteRecords();
    void MarkUnread();
    void MarkAllRead();
    void EditDiagnosis();
    void Print();

    // An information box (or the sink the manager was given).
    void Inform(const QString& aText) { fSink->inform(aText.toStdString()); }
    // Applies the current language to a form and what it holds.
    void Localize(QObject& aForm);
    TLocl& Locl() { return *fLocl; }
    // Switches the interface language (file name in the language folder,
    // empty for the built-in English). False with a message when the file
    // cannot be read; the language stays as it was.
    bool SetLanguage(const std::string& aFileName);

    TcvcClientCore& Core() { return *fCore; }
    TcvPathObject& Path() { return fPath; }
    TBrowserModel& Model() { return *fModel; }
    QSortFilterProxyModel& Proxy() { return *fProxy; }
    QTimer& RecTimer() { return *fRecTimer; }
    TcvECGObject* ECG() { return fECG.get(); }
    bool IsBusy() const { return fBusy; }
    // The view of the current node, -1 without one.
    int CurrentView() const;
    // Source rows of the selection; the current row first.
    std::vector<int> SelectedRows() const;
    int SelectedRow() const;
    void SelectRow(int aSourceRow);
    // The constant's text in the current language.
    static QString Text(int aConst);
    // The login the sign-in dialog offers when none is remembered (the demo's).
    void SetSuggestedLogin(QString aLogin, QString aPassword) {
        fSuggestedLogin = std::move(aLogin);
        fSuggestedPassword = std::move(aPassword);
    }
    void SetServiceUrl(const std::string& aUrl);

private:
    QString fUpdateSavedText = "The update was saved to";
    void inform(const std::string& aText) override;
    bool confirm(const std::string& aText) override;
    bool Confirm(const QString& aText) { return fSink->confirm(aText.toStdString()); }
    // Localises the dialog, then gives it aTitle when the caller names one
    // (a title composed at run time wins over the form's own).
    int Exec(QDialog& aDialog, const QString& aTitle = QString());
    void InstallSessionSeams();
    void ResetPath();
    void OnRecTimer();
    void OnCurrentRowChanged(int aPrevious, int aCurrent);
    void SelectRecordRow(int aSourceRow);
    void ApplyNodeSelection();
    // Runs a command that waits for the service with the wait dialog up.
    void RunBusy(const QString& aStep, const std::function<void()>& aWork);
    template <class T>
    T* SelectedObject() const;
    // A change needs a session: the sign-in dialog first when there is none.
    bool EnsureConnected();

    QWidget* fOwner;
    std::unique_ptr<TcvcClientCore> fCore;
    std::unique_ptr<TLocl> fLocl;
    TMessageSink* fSink;
    TcvPathObject fPath;
    QComboBox* fCombPath = nullptr;
    QToolBar* fToolBar = nullptr;
    QTableView* fWorkArea = nullptr;
    QListWidget* fLeftMenu = nullptr;
    QLineEdit* fSearchBox = nullptr;
    std::vector<QPointer<QObject>> fTBList; // context tool buttons made by FillWorkArea
    TBrowserModel* fModel;
    QSortFilterProxyModel* fProxy;
    QTimer* fRecTimer;
    std::unique_ptr<TcvECGObject> fECG;
    TDLGWait* fWait = nullptr;
    bool fIsInitForm = false;
    bool fBusy = false;
    bool fFilling = false;
    bool fResizeColumns = true;
    int fLastCurrent = -1;
    QString fSuggestedLogin, fSuggestedPassword;
};

} // namespace corvena
