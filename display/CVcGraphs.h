#pragma once
// The record view manager: builds the time control and the two ECG views
// into the main window's panels, loads or computes the beats of each
// recording it shows and keeps the beat file up to date.
#include <QLineEdit>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <string>

#include "display/HX2ECG.h"
#include "display/cvGraphs.h"

namespace corvena {

class TcvECGObject;

// The single view with the client's isoline, filter and re-process buttons.
class TcvSingleECGControl : public ThxSingleECGControl {
    Q_OBJECT
public:
    explicit TcvSingleECGControl(QWidget* aParent = nullptr);
    bool CorrectIsoline() const { return fCorrectIsolineBtn->isChecked(); }
    bool Filter() const { return fFilterBtn->isChecked(); }
    QToolButton* CorrectIsolineBtn() const { return fCorrectIsolineBtn; }
    QToolButton* FilterBtn() const { return fFilterBtn; }
    QPushButton* ReClassifBtn() const { return fReClassifBtn; }

    std::function<void()> OnFilterBtnClick, OnCorrectIsolineBtnClick, OnModified, OnReClassif;

protected:
    void LayoutChildren() override;

private:
    QToolButton* fCorrectIsolineBtn;
    QToolButton* fFilterBtn;
    QPushButton* fReClassifBtn;
};

// The summary line of a recording's parameters.
std::string SummaryLineText(const TcvECGObject& aECG);

class TcvViewManager : public QObject {
    Q_OBJECT
public:
    explicit TcvViewManager(QObject* aParent = nullptr);
    ~TcvViewManager() override;  // saves edited beats

    void SetViewBkPanel(QWidget* aPanel) { fViewBkPanel = aPanel; }
    void SetECGPanel(QWidget* aPanel) { fECGPanel = aPanel; }
    void SetInfoPanel(QWidget* aPanel) { fInfoPanel = aPanel; }
    void SetModifiedRec(std::function<void(TcvECGObject&)> aHandler) { fModifiedRec = std::move(aHandler); }
    void SetPrintHandler(std::function<void(TcvECGObject&)> aHandler) { fPrintHandler = std::move(aHandler); }
    // Asks before re-processing; returns true for OK. A message box by default.
    void SetConfirmHandler(std::function<bool(const std::string&)> aHandler) { fConfirm = std::move(aHandler); }

    void Initialize();
    void ShowECG(TcvECGObject& aECG);  // EcvError on beat-file errors
    // Lets go of the shown recording (its owner is about to destroy it); the
    // caller saves edited beats first (SaveDeats).
    void HideECG();
    void SaveDeats();                  // writes edited beats to the .HDP

    TcvECGObject* ECG() const { return fECG; }
    ThxTimeControl* TimePanel() const { return fTimePanel.data(); }
    TcvSingleECGControl* SingleECGControl() const { return fSingleECGControl.data(); }
    ThxECGControl* ECGControl() const { return fECGControl.data(); }
    QLineEdit* SummaryEdit() const { return fedit; }
    QMenu* ViewMenu() const { return fMenuBkPanel; }
    // True when the last ShowECG ran the detector (no beat file was found).
    bool LastShowAnalysed() const { return fLastShowAnalysed; }

private:
    void ChangedBeats();
    void UpdateSummary();
    void RunDetector();
    void CorrectIsolineClick();
    void FilterClick();
    void ReClassifClick();

    QPointer<QLineEdit> fedit;
    TcvECGObject* fECG = nullptr;
    QWidget* fViewBkPanel = nullptr;
    QWidget* fECGPanel = nullptr;
    // The views live in the main window's panels; whichever goes first, the
    // other side sees it gone.
    QPointer<TcvSingleECGControl> fSingleECGControl;
    QWidget* fInfoPanel = nullptr;
    QPointer<ThxECGControl> fECGControl;
    QPointer<ThxTimeControl> fTimePanel;
    QPointer<QMenu> fMenuBkPanel;
    std::function<void(TcvECGObject&)> fModifiedRec;
    std::function<void(TcvECGObject&)> fPrintHandler;
    std::function<bool(const std::string&)> fConfirm;
    bool fLastShowAnalysed = false;
};

} // namespace corvena
