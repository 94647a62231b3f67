// The single-ECG view: one line of every channel under the time control.
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "display/HX2ECG.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

ThxSingleECGControl::ThxSingleECGControl(QWidget* aParent) : ThxTimeBasedControl(aParent) {
    resize(200, 65);
    fGraphPanel = new ThxSingleECGGraphPanel(this);
    fTitlePanel = new ThxSingleECGTitlePanel(this);
    // Voltage scale values stay 0 until UpdateScale fills them.
    fVoltageScaleValue.fill(0);
    fTitlePanel->UpdateLineTimeLength(true);
    CreateIndent();
    setFocusPolicy(Qt::StrongFocus);
}

void ThxSingleECGControl::LayoutChildren() {
    const QRect r = ClientRect();
    const int tw = fTimePanel ? fTimePanel->IndicatorLength() : 60;
    fTitlePanel->setGeometry(r.left(), r.top(), tw, r.height());
    fGraphPanel->setGeometry(r.left() + tw, r.top(), std::max(0, r.width() - tw), r.height());
    UpdateScale();
    // A chosen paper speed stays true when the panel changes size.
    if (fSpeedMmPerSec > 0 && fTimePanel && fGraphPanel->width() > 2) {
        const int ms = LineLengthForSpeed(fSpeedMmPerSec);
        fTimePanel->SetECGShowTimeLengthInMs(ms);
        const double keep = fSpeedMmPerSec;
        ShowTimeLengthChanged(fTimePanel->ECGShowTimeLengthInMs());
        fSpeedMmPerSec = keep;
    }
}

void ThxSingleECGControl::SetTimePanel(ThxTimeControl* aTimePanel) {
    ThxTimeBasedControl::SetTimePanel(aTimePanel);
    if (fTimePanel) {
        fLineTimeLength = fTimePanel->ECGShowTimeLengthInMs();
        fGraphPanel->SetMarkerTimeCount(fTimePanel->CurrentTimeCount());
    }
    LayoutChildren();
    fTitlePanel->UpdateLineTimeLength(true);
}

// A set fScreenPpi wins. Otherwise the screen's physical ppi is used, falling back to 96 with no
// screen or at 20 or below.
double ThxSingleECGControl::ScreenPpi() const {
    if (fScreenPpi > 0) return fScreenPpi;
    const QScreen* s = screen();
    const double ppi = s ? s->physicalDotsPerInch() : 96;
    return ppi > 20 ? ppi : 96;
}

// Width 963 at 96 ppi gives 960 / 96 × 25.4 = 254 mm. At 25 mm/s that is 10160 ms, kept within
// 2500..30000.
int ThxSingleECGControl::LineLengthForSpeed(double aMmPerSecond) const {
    const double widthMm = (fGraphPanel->width() - 3) / ScreenPpi() * 25.4;
    return std::clamp(DelphiRound(widthMm / aMmPerSecond * 1000), 2500, 30000);
}

void ThxSingleECGControl::TimeCountChanged(ThxTimeControl& aSender) {
    fGraphPanel->SetMarkerTimeCount(aSender.CurrentTimeCount());
}

void ThxSingleECGControl::FocusedRangeChanged(int32_t aStart, int32_t aFinish) {
    fFocusedRange = {aStart, aFinish};
    fGraphPanel->UpdateView();
}

void ThxSingleECGControl::ShowTimeLengthChanged(int32_t aMs) {
    // Uses the same 2.5 to 30 s range as SetOwnLineTimeLength. An unchanged length skips the
    // rebuild.
    aMs = std::clamp(aMs, 2500, 30000);
    if (aMs == fLineTimeLength) return;
    fLineTimeLength = aMs;
    fTitlePanel->UpdateLineTimeLength(true);
    fGraphPanel->Rebuild();
}

void ThxSingleECGControl::SetOwnLineTimeLength(int aMs) {
    fLineTimeLength = std::clamp(aMs, 2500, 30000);
    fGraphPanel->Rebuild();
}

// 500 Hz and 10000 ms give 5000 time counts.
int32_t ThxSingleECGControl::LineLengthInTimeCount() const {
    return DelphiRound(MeasFreq() * static_cast<double>(fLineTimeLength) / 1000);
}

void ThxSingleECGControl::ECGChanged(ThxTimeControl&) {
    TcvECGObject* ecg = ECG();
    if (!ecg) {
        // With no ECG, the first three channels' steps are reset to 1.
        for (int i = 1; i <= 3; ++i) fTimePanel->SetVoltageScale(i, 1);
    } else {
        const int n = DisplayedChannelCount();
        for (int i = 1; i <= n; ++i) {
            TcvBaseECGObject::CheckChannel(i);
            fTimePanel->SetVoltageScale(i, 1);
        }
        fTitlePanel->SetChannelCount(n);
    }
    UpdateScale();
    fGraphPanel->Rebuild();
    fTitlePanel->UpdateView();
}

// More than 8 channels in mode 0 always shows 12. Otherwise up to 12 are shown: 9 channels in
// another mode show 9, and 15 show 12.
int ThxSingleECGControl::DisplayedChannelCount() const {
    const TcvECGObject* ecg = ECG();
    if (!ecg) return 0;
    const int n = ecg->REG_ChannelCount();
    return n > 8 && fMode == 0 ? 12 : std::min(n, 12);
}

void ThxSingleECGControl::IncVoltageScale(int aChannel) {
    if (!fTimePanel) return;
    const int step = fTimePanel->GetVoltageScale(aChannel);
    // Steps run from 0 to 3. In the twelve-lead display all 12 channels take the step of the given
    // channel plus one.
    if (step > 2) return;
    if (TwelveLeadDisplay())
        for (int i = 1; i <= 12; ++i) fTimePanel->SetVoltageScale(i, step + 1);
    else
        fTimePanel->SetVoltageScale(aChannel, step + 1);
    UpdateScale();
    fTitlePanel->UpdateView();
    fGraphPanel->Rebuild();
}

void ThxSingleECGControl::DecVoltageScale(int aChannel) {
    if (!fTimePanel) return;
    const int step = fTimePanel->GetVoltageScale(aChannel);
    // Step 0 is the floor. In the twelve-lead display all 12 channels move together, starting from
    // the given channel's step.
    if (step <= 0) return;
    if (TwelveLeadDisplay())
        for (int i = 1; i <= 12; ++i) fTimePanel->SetVoltageScale(i, step - 1);
    else
        fTimePanel->SetVoltageScale(aChannel, step - 1);
    UpdateScale();
    fTitlePanel->UpdateView();
    fGraphPanel->Rebuild();
}

void ThxSingleECGControl::UpdateScale() {
    if (!ECG() || !fTimePanel) return;
    const int n = DisplayedChannelCount();
    // Height minus the info strip is split into n + 1 channel slots.
    fChannelHeight = (height() - fInfoHeight) / (n + 1);
    // Paper gain: 10 mm per millivolt at step 1, at the screen's resolution.
    const double pixelsPerMm = ScreenPpi() / 25.4;
    // At 96 ppi, pixelsPerMm is 3.78, so one millivolt spans 37.8 px times the step factor.
    for (int i = 1; i <= n; ++i)
        fVoltageScaleValue[static_cast<std::size_t>(i - 1)] =
            static_cast<float>(10 * pixelsPerMm * VoltageStepFactor(fTimePanel->GetVoltageScale(i)));
}

void ThxSingleECGControl::Refresh() {
    fTitlePanel->UpdateView();
    UpdateScale();
    fGraphPanel->Rebuild();
}

void ThxSingleECGControl::DeleteMeasureMarkers() {
    fGraphPanel->Measures().ClearMeasureMarkers();
    fGraphPanel->UpdateView();
}

void ThxSingleECGControl::SetFocusedRange(int32_t aStart, int32_t aFinish) {
    if (fTimePanel) fTimePanel->NotifyChangeFocusedRange(aStart, aFinish);
}

// An empty range, where start equals finish, falls back to the current time count.
int32_t ThxSingleECGControl::FocusedTimeCount() const {
    if (fFocusedRange.rStartTimeCount == fFocusedRange.rFinishTimeCount)
        return fTimePanel ? fTimePanel->CurrentTimeCount() : 0;
    return fFocusedRange.rFinishTimeCount;
}

void ThxSingleECGControl::SetColorByChannel(bool aValue) {
    if (aValue == fColorByChannelState) return;
    fColorByChannelState = aValue;
    Refresh();
}

void ThxSingleECGControl::SetRR_HR_Mode(bool aValue) {
    if (aValue == fRR_HR_Mode) return;
    fRR_HR_Mode = aValue;
    fGraphPanel->Rebuild();
}

// Mode 0 is none, 1 beat, 2 time, and 3 + i channel i. Exactly one matching button ends up
// checked.
void ThxSingleECGControl::SetMeasureMode(int aMode) {
    fMeasureMode = aMode;
    fTitlePanel->NoneButton()->setChecked(aMode == 0);
    fTitlePanel->BeatButton()->setChecked(aMode == 1);
    fTitlePanel->TimeButton()->setChecked(aMode == 2);
    for (int i = 0; i < fTitlePanel->ChannelCount(); ++i) fTitlePanel->ChannelButton(i)->setChecked(aMode == 3 + i);
}

void ThxSingleECGControl::keyPressEvent(QKeyEvent* aEvent) {
    if (!fTimePanel || !ECG()) return ThxTimeBasedControl::keyPressEvent(aEvent);
    // F time counts are one second: arrows move 1 s, or 10 s with Ctrl; PageUp and PageDown move
    // one line; End goes to the start of the last line.
    const int32_t F = MeasFreq();
    const int32_t now = fTimePanel->CurrentTimeCount();
    const bool ctrl = aEvent->modifiers() & Qt::ControlModifier;
    int32_t target = now;
    switch (aEvent->key()) {
    case Qt::Key_Left: target = now - (ctrl ? 10 : 1) * F; break;
    case Qt::Key_Right: target = now + (ctrl ? 10 : 1) * F; break;
    case Qt::Key_PageUp: target = now - LineLengthInTimeCount(); break;
    case Qt::Key_PageDown: target = now + LineLengthInTimeCount(); break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = fTimePanel->RangeTimeCount() - LineLengthInTimeCount(); break;
    case Qt::Key_Delete:
        if (fMeasureMode == 1) fGraphPanel->DeleteCurrentBeat();
        return;
    default: return ThxTimeBasedControl::keyPressEvent(aEvent);
    }
    // The flag is set on the shared time panel before the move, so the overview's PaintPanel can
    // take its fast path. The target is clamped only at 0 here.
    fTimePanel->SetCurrentBoolean(true);
    fTimePanel->SetCurrentTimeCount(std::max(0, target));
}

void ThxSingleECGControl::DoDblClick() {
    if (OnDblClick) OnDblClick();
}

} // namespace corvena
