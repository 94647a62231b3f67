// The record view manager and the client's single view.
#include <QMessageBox>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

#include "analysis/BeatDetection.h"
#include "analysis/ECGParams.h"
#include "display/CVcGraphs.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"
#include "locale/CVcConsts.h"
#include "util/DelphiMath.h"

namespace corvena {

namespace {

// TcvSingleECGControl adds three title-panel buttons (isoline correction, filter,
// reclassification); each click calls a hook, then OnModified. TcvViewManager fills the panels it
// is given with a time control, the single-ECG control, a multichannel ECG control and a read-only
// summary line, and wires the buttons to its own handlers. ShowECG loads the recording's beat
// file, or runs the detector and saves its beats, then points every view at the recording. Filter,
// isoline and beat changes end in ChangedBeats, which reports the change through fModifiedRec and
// rebuilds the summary from GetParamECG. The destructor saves modified beats. Parameters equal to
// kNotMeasured are left out of the summary.
constexpr float kNotMeasured = 65535;

// The result is cut at 255 characters.
std::string Printf(const char* aFormat, auto... aArgs) {
    char buf[256];
    std::snprintf(buf, sizeof buf, aFormat, aArgs...);
    return buf;
}

// %g prints the shortest form, e.g. 0.5 rather than 0.500000.
std::string Plain(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

} // namespace

TcvSingleECGControl::TcvSingleECGControl(QWidget* aParent) : ThxSingleECGControl(aParent) {
    fCorrectIsolineBtn = new QToolButton(fTitlePanel);
    fCorrectIsolineBtn->setText(QString::fromUtf8("Из."));
    fCorrectIsolineBtn->setToolTip(QString::fromStdString(ConstText(296)));
    fCorrectIsolineBtn->setCheckable(true);
    fFilterBtn = new QToolButton(fTitlePanel);
    fFilterBtn->setText("F");
    fFilterBtn->setToolTip(QString::fromStdString(ConstText(298)));
    fFilterBtn->setCheckable(true);
    fFilterBtn->setChecked(true);
    fReClassifBtn = new QPushButton(QString::fromUtf8("Обр"), fTitlePanel);
    fReClassifBtn->setToolTip(QString::fromStdString(ConstText(300)));
    // All three buttons get the same 9-pixel font and take no focus.
    for (QWidget* w : {static_cast<QWidget*>(fCorrectIsolineBtn), static_cast<QWidget*>(fFilterBtn),
                       static_cast<QWidget*>(fReClassifBtn)}) {
        QFont f("Liberation Sans");
        f.setPixelSize(9);
        w->setFont(f);
        w->setFocusPolicy(Qt::NoFocus);
    }
    connect(fCorrectIsolineBtn, &QToolButton::clicked, this, [this] {
        if (OnCorrectIsolineBtnClick) OnCorrectIsolineBtnClick();
        if (OnModified) OnModified();
    });
    connect(fFilterBtn, &QToolButton::clicked, this, [this] {
        if (OnFilterBtnClick) OnFilterBtnClick();
        if (OnModified) OnModified();
    });
    connect(fReClassifBtn, &QPushButton::clicked, this, [this] {
        if (OnReClassif) OnReClassif();
        if (OnModified) OnModified();
        // Reclassification also repaints this control.
        Refresh();
    });
}

void TcvSingleECGControl::LayoutChildren() {
    ThxSingleECGControl::LayoutChildren();
    // Above the speed and mode rows of the title panel.
    const int h = fTitlePanel->height();
    // Button height is a tenth of the panel, kept within 10..18. A 220 px panel gives bh 18 and
    // top 220-36-18-2 = 164.
    const int bh = std::clamp(h / 11, 10, 18);
    const int top = h - 2 * bh - 18 - 2;
    // Three equal widths; the last button also takes the remainder.
    const int w = fTitlePanel->width() / 3;
    fReClassifBtn->setGeometry(0, top, w, 18);
    fCorrectIsolineBtn->setGeometry(w, top, w, 18);
    fFilterBtn->setGeometry(2 * w, top, fTitlePanel->width() - 2 * w, 18);
}

std::string SummaryLineText(const TcvECGObject& aECG) {
    TParamECG p;
    GetParamECG(aECG, p);
    std::string s;
    // The rate is 60000 over a mean RR in ms: 800 gives 75. A zero min or max RR prints 0 instead
    // of dividing.
    if (p.rRRa != kNotMeasured && p.rRRa > 0) {
        s += Printf("%s = %d %s (%d-%d);", ConstText(275).c_str(), 60000 / DelphiRound(p.rRRa), ConstText(254).c_str(),
                    p.rRRx > 0 ? 60000 / DelphiRound(p.rRRx) : 0, p.rRRn > 0 ? 60000 / DelphiRound(p.rRRn) : 0);
    }
    // Prints one parameter as name, mean with one decimal, unit and range.
    auto part = [&](int aName, float a, float n, float x, int aUnit) {
        if (a == kNotMeasured) return;
        s += Printf("    %s = %.1f %s (%s-%s);", ConstText(aName).c_str(), static_cast<double>(a), ConstText(aUnit).c_str(),
                    Plain(n).c_str(), Plain(x).c_str());
    };
    part(140, p.rQRSa, p.rQRSn, p.rQRSx, 255);
    part(141, p.rPQa, p.rPQn, p.rPQx, 255);
    part(142, p.rQTa, p.rQTn, p.rQTx, 255);
    // ST parameters appear only for a single channel.
    if (aECG.REG_ChannelCount() == 1) {
        part(143, p.rLSTa, p.rLSTn, p.rLSTx, 256);
        part(144, p.rDSTa, p.rDSTn, p.rDSTx, 256);
    }
    // The axis appears only with more than three channels.
    if (aECG.REG_ChannelCount() > 3 && p.rAlfa != kNotMeasured)
        s += Printf("    %s = %.1f %s ;", "ось сердца", static_cast<double>(p.rAlfa), "град");
    return s;
}

TcvViewManager::TcvViewManager(QObject* aParent) : QObject(aParent) {}

namespace {

// The panels outlive a view manager (a language switch makes a new one): the
// next one fills the layout the first one left, since a panel takes only one.
QBoxLayout* PanelLayout(QWidget* aPanel) {
    // An existing box layout is reused; otherwise a new one is installed on the panel.
    if (auto* existing = qobject_cast<QBoxLayout*>(aPanel->layout())) return existing;
    return new QVBoxLayout(aPanel);
}

} // namespace

TcvViewManager::~TcvViewManager() {
    // Any exception from saving is swallowed.
    try {
        SaveDeats();
    } catch (...) {
        // Closing must not fail on a beat file that cannot be written.
    }
    delete fTimePanel.data();
    delete fECGControl.data();
    delete fSingleECGControl.data();
    delete fedit.data();
    delete fMenuBkPanel.data();
}

void TcvViewManager::Initialize() {
    // The context menu deletes measure markers and prints through the print hook, each only when
    // there is a target.
    fMenuBkPanel = new QMenu(fViewBkPanel);
    QAction* del = fMenuBkPanel->addAction(QString::fromStdString(ConstText(301)));
    connect(del, &QAction::triggered, this, [this] { if (fSingleECGControl) fSingleECGControl->DeleteMeasureMarkers(); });
    QAction* print = fMenuBkPanel->addAction("Print...");
    connect(print, &QAction::triggered, this, [this] { if (fPrintHandler && fECG) fPrintHandler(*fECG); });

    QBoxLayout* bk = PanelLayout(fViewBkPanel);
    bk->setContentsMargins(0, 0, 0, 0);
    bk->setSpacing(0);
    fTimePanel = new ThxTimeControl(fViewBkPanel);
    // With no recording the time control starts at now with a 24-hour range.
    fTimePanel->SetECG(nullptr);
    fSingleECGControl = new TcvSingleECGControl(fViewBkPanel);
    fSingleECGControl->SetTimePanel(fTimePanel);
    fSingleECGControl->SetECGPopupMenu(fMenuBkPanel);
    fSingleECGControl->OnFilterBtnClick = [this] { FilterClick(); };
    fSingleECGControl->OnCorrectIsolineBtnClick = [this] { CorrectIsolineClick(); };
    fSingleECGControl->OnReClassif = [this] { ReClassifClick(); };
    bk->addWidget(fSingleECGControl, 1);
    bk->addWidget(fTimePanel, 0);

    QBoxLayout* lower = PanelLayout(fECGPanel);
    lower->setContentsMargins(0, 0, 0, 0);
    fECGControl = new ThxECGControl(fECGPanel);
    fECGControl->SetIndent(1);
    fECGControl->SetTimePanel(fTimePanel);
    fECGControl->SetViewMode(svm45r2);
    fECGControl->SetAmpScale(2);
    lower->addWidget(fECGControl);

    QBoxLayout* info = PanelLayout(fInfoPanel);
    info->setContentsMargins(10, 1, 0, 0);
    fedit = new QLineEdit(fInfoPanel);
    fedit->setReadOnly(true);
    fedit->setFrame(false);
    info->addWidget(fedit);
}

void TcvViewManager::RunDetector() {
    // Runs the detector on fECG, which must be set.
    CreateBeatDetector(*fECG)->Execute(true);
}

void TcvViewManager::ShowECG(TcvECGObject& aECG) {
    fECG = &aECG;
    aECG.OnChangedBeats = [this](TcvBaseECGObject&) { ChangedBeats(); };
    aECG.SetCorrectIsoline(fSingleECGControl->CorrectIsoline());
    aECG.SetFilter(fSingleECGControl->Filter());
    fLastShowAnalysed = false;
    // If the beat file exists its beats are loaded. Otherwise the detector runs on the unfiltered
    // signal with the change handler detached; the handler and the filter are restored, the beats
    // are saved and the recording is marked unmodified.
    const std::string hdp = BeatFileNameFor(aECG.FileName());
    std::error_code ec;
    if (!hdp.empty() && std::filesystem::exists(hdp, ec)) {
        LoadBeatFile(hdp, aECG.Beats());
    } else {
        aECG.SetFilter(false);
        // The detector's own edits are not the user's: no change events.
        auto handler = std::move(aECG.OnChangedBeats);
        aECG.OnChangedBeats = nullptr;
        RunDetector();
        aECG.OnChangedBeats = std::move(handler);
        aECG.SetFilter(fSingleECGControl->Filter());
        if (!hdp.empty()) SaveBeatFile(hdp, aECG.Beats());
        aECG.SetModified(false);
        fLastShowAnalysed = true;
    }
    // The time control gets the recording first, then moves to its start.
    fTimePanel->SetECG(&aECG);
    fTimePanel->SetCurrentTimeCount(0);
    UpdateSummary();
    // With isoline correction on, the range is 1024 samples shorter; CorrectIsolineClick applies
    // the same rule.
    if (aECG.CorrectIsoline()) fTimePanel->SetRangeTimeCount(aECG.RangeTimeCount() - 1024);
    fECGControl->Refresh();
    fSingleECGControl->Refresh();
}

void TcvViewManager::ChangedBeats() {
    if (fECG && fModifiedRec) fModifiedRec(*fECG);
    UpdateSummary();
}

void TcvViewManager::UpdateSummary() {
    if (!fECG || !fedit) return;
    fedit->setText(QString::fromStdString(SummaryLineText(*fECG)));
    if (fInfoPanel) fedit->setMinimumWidth(fInfoPanel->width() - 10);
}

void TcvViewManager::CorrectIsolineClick() {
    if (!fECG) return;
    fECG->SetCorrectIsoline(fSingleECGControl->CorrectIsoline());
    fTimePanel->SetRangeTimeCount(fECG->RangeTimeCount() - (fECG->CorrectIsoline() ? 1024 : 0));
    fECGControl->Refresh();
    fSingleECGControl->Refresh();
    ChangedBeats();
}

void TcvViewManager::FilterClick() {
    if (!fECG) return;
    fECG->SetFilter(fSingleECGControl->Filter());
    fECGControl->Refresh();
    fSingleECGControl->Refresh();
    ChangedBeats();
}

void TcvViewManager::ReClassifClick() {
    if (!fECG) return;
    const std::string question = ConstText(302);
    // The fConfirm hook is used when set; otherwise an OK/Cancel box is shown.
    const bool ok = fConfirm ? fConfirm(question)
                             : QMessageBox::question(fSingleECGControl, QString(), QString::fromStdString(question),
                                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    if (ok) {
        // Clears all beats and reruns the detector, then marks the recording modified so SaveDeats
        // will write it.
        fECG->Beats().Clear();
        fECG->SetFilter(fSingleECGControl->Filter());
        RunDetector();
        fECG->SetFilter(fSingleECGControl->Filter());
        fECG->SetModified(true);
    }
    // Runs on cancel as well.
    ChangedBeats();
}

void TcvViewManager::HideECG() {
    if (!fECG) return;
    // The handler is detached so the recording no longer calls back into this manager.
    fECG->OnChangedBeats = nullptr;
    fECG = nullptr;
    if (fTimePanel) fTimePanel->SetECG(nullptr);
    if (fedit) fedit->clear();
}

void TcvViewManager::SaveDeats() {
    // Writes only for a recording that has a file name and is modified.
    if (!fECG || fECG->FileName().empty() || !fECG->Modified()) return;
    SaveBeatFile(BeatFileNameFor(fECG->FileName()), fECG->Beats());
    fECG->SetModified(false);
}

} // namespace corvena
