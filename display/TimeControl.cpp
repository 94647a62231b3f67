// The time control: the current time count every view follows, the line
// length, the recording's range, the selection and the passive periods.
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/cvGraphs.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

namespace {

// ThxTimeControl holds the time state every view shares: current time count, visible line length,
// recording range, selection, passive period and per-channel voltage steps. All of it is kept in
// samples at MeasFreq, which is 125 when there is no recording. Each setter clamps and stores its
// value, recalculates or repaints the scale and title panels, and notifies the registered
// time-based controls and the notifier lists. Positions convert through the scale panel's pixels
// per second and StartTimePos. Passive-period geometry is stateful: period 1's start, then its
// finish, must be computed before later periods, each of which steps one day on. A repeating timer
// runs whichever handler was installed last.
int SecondsOfDay(TDateTime t, bool aWithSeconds) {
    const DateTimeParts p = DecodeDateTime(t);
    return p.Hour * 3600 + p.Minute * 60 + (aWithSeconds ? p.Second : 0);
}

} // namespace

// 22:00 to 08:00, stored as fractions of a day.
ThxTimePeriodRec DefaultPassivePeriod() {
    ThxTimePeriodRec r;
    r.rStartTime = 22.0 / 24.0;
    r.rFinishTime = 8.0 / 24.0;
    return r;
}

ThxTimeControl::ThxTimeControl(QWidget* aParent)
    : ThxCustomControl(aParent), fStartTime(NowLocal()), fPassivePeriod(DefaultPassivePeriod()) {
    std::fill(std::begin(fVoltageScaleArray), std::end(fVoltageScaleArray), uint8_t{1});
    // 90000 seconds of samples at the current frequency.
    fRangeTimeCount = MeasFreq() * 90000;
    fTimer.setSingleShot(false);
    connect(&fTimer, &QTimer::timeout, this, [this] {
        // A copy: the handler may install its successor while it runs.
        const auto handler = fTimerHandler;
        if (handler) handler();
    });
    resize(200, 21);
    // The panels exist before LayoutChildren places them: the title takes the indicator width, the
    // scale takes the rest.
    fScalePanel = new ThxTimeScalePanel(this);
    fTitlePanel = new ThxTimeTitlePanel(this);
    setMinimumHeight(21);
    CreateIndent();
    LayoutChildren();
}

ThxTimeControl::~ThxTimeControl() {
    // Each control is told to forget this panel before it goes.
    StopActivity();
    for (ThxTimeBasedControl* c : fTimeBasedControls) c->ForgetTimePanel();
    fTimeBasedControls.clear();
}

void ThxTimeControl::LayoutChildren() {
    const QRect r = ClientRect();
    fTitlePanel->setGeometry(r.left(), r.top(), fIndicatorLength, r.height());
    fScalePanel->setGeometry(r.left() + fIndicatorLength, r.top(), std::max(0, r.width() - fIndicatorLength),
                             r.height());
}

int ThxTimeControl::IndicatorLength() const { return fIndicatorLength; }

void ThxTimeControl::SetIndicatorLength(int aWidth) {
    fIndicatorLength = aWidth;
    LayoutChildren();
}

int32_t ThxTimeControl::MeasFreq() const {
    // A missing recording or a zero frequency both fall back to 125 samples per second.
    return fECG && fECG->REG_MeasFreq() != 0 ? fECG->REG_MeasFreq() : 125;
}

template <class F> void ThxTimeControl::ForEachEnabled(F aCall) {
    // A copy: a notification may register or remove controls.
    const auto controls = fTimeBasedControls;
    for (ThxTimeBasedControl* c : controls)
        if (c->isEnabled()) aCall(*c);
}

void ThxTimeControl::SetECG(TcvECGObject* aECG) {
    // The scale is recalculated before the new start and range are set, so that a null recording
    // first yields a 125 Hz scale.
    fSelectedChannelNo = 1;
    fECG = aECG;
    fScalePanel->Recalculate();
    if (fECG) {
        SetStartDateTime(fECG->StartDateTime());
        SetRangeTimeCount(fECG->RangeTimeCount());
    } else {
        SetStartDateTime(NowLocal());
        // Without a recording the range is 24 hours at the fallback frequency, counted from now.
        SetRangeTimeCount(MeasFreq() * 86400);
    }
    SetPassivePeriodRec(DefaultPassivePeriod());
    ForEachEnabled([this](ThxTimeBasedControl& c) { c.ECGChanged(*this); });
}

void ThxTimeControl::SetStartDateTime(TDateTime aValue) {
    fStartTime = aValue;
    fScalePanel->Recalculate();
    Refresh();
}

void ThxTimeControl::SetStartTimeStr(const std::string& aText) {
    int h = 0, m = 0, s = 0;
    // Missing fields stay 0, so "12:30" gives 45000/86400 of a day. Nothing is recalculated or
    // repainted here.
    std::sscanf(aText.c_str(), "%d:%d:%d", &h, &m, &s);
    fStartTime = (h * 3600 + m * 60 + s) / 86400.0;
}

// Only the start's seconds field, converted to milliseconds.
int ThxTimeControl::RoundStartTimeMS() const { return DecodeDateTime(fStartTime).Second * 1000; }

int ThxTimeControl::StartMinute() const { return DecodeDateTime(fStartTime).Minute; }

void ThxTimeControl::SetCurrentTimeCount(int32_t aValue) {
    // The value is clamped to [0, range]. An unchanged value returns without any notification.
    aValue = std::clamp(aValue, 0, std::max(0, fRangeTimeCount));
    if (aValue == fCurrentTimeCount) return;
    fCurrentTimeCount = aValue;
    fScalePanel->SetMarkerTimeCount(aValue);
    fTitlePanel->update();
    ResetTimeCount();
    if (OnChangeTimeMarker) OnChangeTimeMarker(this, static_cast<float>(aValue));
}

void ThxTimeControl::ResetTimeCount() {
    // The Unlock guard's destructor unlocks even if a notification throws.
    LockChangeTimeCount();
    struct Unlock {
        ThxTimeControl* t;
        ~Unlock() { t->UnlockChangeTimeCount(); }
    } unlock{this};
    ForEachEnabled([this](ThxTimeBasedControl& c) { c.TimeCountChanged(*this); });
    for (int i = 0; i < fTimeNotifiers.Count(); ++i) fTimeNotifiers.Items(i).NotifyChangeTimeCount(this, fCurrentTimeCount);
}

void ThxTimeControl::SetECGShowTimeLengthInMs(int32_t aValue) {
    // Limited to 2.5 s to 30 s; an unchanged value sends nothing.
    aValue = std::clamp(aValue, 2500, 30000);
    if (aValue == fECGShowTimeLengthInMs) return;
    fECGShowTimeLengthInMs = aValue;
    ForEachEnabled([aValue](ThxTimeBasedControl& c) { c.ShowTimeLengthChanged(aValue); });
}

void ThxTimeControl::SetRangeTimeCount(int32_t aValue) {
    fRangeTimeCount = aValue;
    // The range in seconds picks the first limit it does not exceed. A 24 h recording at 250 Hz is
    // 86400 s, which gives pm24Hours; anything over 176400 s keeps pm72Hours.
    const int32_t s = DelphiRound(static_cast<double>(aValue) / MeasFreq());
    static constexpr std::pair<int32_t, ThxTimePanelModes> kLimits[] = {
        {7, pm007Seconds},     {14, pm014Seconds},  {30, pm030Seconds},  {60, pm001Minutes},
        {120, pm002Minutes},   {3600, pm001Hours},  {7200, pm02Hours},   {21600, pm12Hours},
        {86400, pm24Hours},    {90000, pm25Hours},  {172800, pm48Hours}, {176400, pm49Hours}};
    fTimeMode = pm72Hours;
    for (const auto& [limit, mode] : kLimits)
        if (s <= limit) {
            fTimeMode = mode;
            break;
        }
    fScalePanel->Recalculate();
    Refresh();
}

int32_t ThxTimeControl::RangeTimeInMS() const {
    return DelphiRound(static_cast<double>(fRangeTimeCount) / MeasFreq() * 1000);
}

void ThxTimeControl::SetTimeMode(ThxTimePanelModes aMode) {
    fTimeMode = aMode;
    fScalePanel->Recalculate();
    Refresh();
}

int ThxTimeControl::GetXPosByTimeCount(int32_t aTimeCount) const {
    // x = StartTimePos + seconds × the scale's pixels per second.
    return DelphiRound(StartTimePos() + static_cast<double>(aTimeCount) / MeasFreq() * fScalePanel->TwoNumsLength());
}

int32_t ThxTimeControl::GetTimeCountByXPos(int aX) const {
    const double pps = fScalePanel->TwoNumsLength();
    // A zero scale maps every x to 0; otherwise the result is clamped to the range.
    if (pps <= 0) return 0;
    const int32_t n = DelphiRound((aX - StartTimePos()) / pps * MeasFreq());
    return std::clamp(n, 0, std::max(0, fRangeTimeCount));
}

int32_t ThxTimeControl::Convert_msToTimeCount(double ams) const { return DelphiRound(MeasFreq() * ams / 1000); }

int32_t ThxTimeControl::ConvertTimeCountTo_ms(int32_t aTimeCount) const {
    return DelphiRound(static_cast<double>(aTimeCount) / MeasFreq() * 1000);
}

std::string ThxTimeControl::GetTimeStrByTimeCount(int32_t aTimeCount, int aLevel) const {
    if (fECG) return fECG->TimeStrByTimeCount(aTimeCount, aLevel);
    return ClockTextAt(fStartTime, aTimeCount, MeasFreq(), aLevel);
}

int32_t ThxTimeControl::GetTimeCountAlignedByMinute(int32_t aTimeCount) const {
    // Decodes the wall-clock time at the count and subtracts its seconds field, snapping back to
    // the start of that minute.
    const DateTimeParts p = DecodeDateTime(fStartTime + aTimeCount / (static_cast<double>(MeasFreq()) * 86400.0));
    return aTimeCount - DelphiRound(static_cast<double>(p.Second) * MeasFreq());
}

void ThxTimeControl::NextMinute_N(int aMinutes) {
    if (!fECG) return;
    // Uses the recording's own frequency, not the 125 fallback.
    SetCurrentTimeCount(GetTimeCountAlignedByMinute(fCurrentTimeCount + aMinutes * 60 * fECG->REG_MeasFreq()));
    DoUpdateActionStatuses();
}

void ThxTimeControl::PredMinute_N(int aMinutes) {
    if (!fECG) return;
    SetCurrentTimeCount(GetTimeCountAlignedByMinute(fCurrentTimeCount - aMinutes * 60 * fECG->REG_MeasFreq()));
    DoUpdateActionStatuses();
}

void ThxTimeControl::SetSelRange(int32_t aStart, int32_t aFinish) {
    fSelRange = {aStart, aFinish};
    UpdateSelRange();
}

void ThxTimeControl::UpdateSelRange() {
    fTitlePanel->UpdateView();
    fScalePanel->UpdateView();
    ForEachEnabled([this](ThxTimeBasedControl& c) { c.SelRangeChanged(*this); });
}

std::string ThxTimeControl::SelRangeTimeStr() const {
    // Both ends are given as level-3 time texts.
    return "с " + GetTimeStrByTimeCount(SelStartTimeCount(), 3) + " по " + GetTimeStrByTimeCount(SelFinishTimeCount(), 3);
}

void ThxTimeControl::SetPassivePeriodRec(const ThxTimePeriodRec& aPeriod) {
    fPassivePeriod = aPeriod;
    fTitlePanel->UpdateView();
    fScalePanel->UpdateView();
    ForEachEnabled([this](ThxTimeBasedControl& c) { c.SelRangeChanged(*this); });
}

int ThxTimeControl::GetPassivePeriodStartPos(int aPeriod) {
    // For period 1 it finds the seconds from the start to the next passive start. Starting at
    // 20:00 with a 22:00 start gives 7200. Starting at 23:00 gives 86400-82800+79200 = 82800, and
    // fNotifyFinish = -86400 lets the finish refer to the period already running. If that start is
    // past the recording, the period is drawn from 0 and fNotifyFinish becomes 22:00-23:00 =
    // -3600.
    if (aPeriod <= 1) {
        const int s = SecondsOfDay(fStartTime, true);
        const int ps = SecondsOfDay(fPassivePeriod.rStartTime, false);
        const int r = DelphiRound(static_cast<double>(fRangeTimeCount) / MeasFreq());
        fNotifyFinish = 0;
        if (s < ps) {
            fPassivePeriodStart = ps - s;
        } else {
            fPassivePeriodStart = 86400 - s + ps;
            fNotifyFinish = -86400;
            // The next period begins after the recording ends: the one
            // running at the start is shown from time 0.
            if (fPassivePeriodStart > r) {
                fPassivePeriodStart = 0;
                fNotifyFinish = ps - s;
            }
        }
    } else {
        // Later periods lie whole days after the previous one.
        fPassivePeriodStart += 86400;
    }
    return GetXPosByTimeCount(MeasFreq() * fPassivePeriodStart);
}

// Needs GetPassivePeriodStartPos for the same period first.
int ThxTimeControl::GetPassivePeriodFinishPos(int aPeriod) {
    const int r = DelphiRound(static_cast<double>(fRangeTimeCount) / MeasFreq());
    if (aPeriod <= 1) {
        const int ps = SecondsOfDay(fPassivePeriod.rStartTime, false);
        const int pf = SecondsOfDay(fPassivePeriod.rFinishTime, false);
        // d runs from the period's start to its finish across midnight: 22:00 to 08:00 is
        // 86400-79200+28800 = 36000 s.
        const int d = 86400 - ps + pf;
        // From 23:00 this gives 82800-86400+36000 = 32400 s, i.e. 08:00. The short-recording case
        // gives 0-3600+36000, also 08:00.
        fPassivePeriodFinish = fPassivePeriodStart + fNotifyFinish + d;
        if (fPassivePeriodFinish < 0) fPassivePeriodFinish = r;
    } else {
        fPassivePeriodFinish += 86400;
    }
    // No finish goes past the recording's end.
    fPassivePeriodFinish = std::min(fPassivePeriodFinish, r);
    return GetXPosByTimeCount(MeasFreq() * fPassivePeriodFinish);
}

int ThxTimeControl::PassivePeriodCount() {
    // e is the range in seconds plus one minute. The count is the first period if it has width,
    // each further day whose finish fits in e, and one more whose start fits. The two position
    // calls reset the period state to period 1.
    const int e = DelphiRound(static_cast<double>(fRangeTimeCount) / MeasFreq() + 60);
    const int x0 = GetPassivePeriodStartPos(1);
    const int x1 = GetPassivePeriodFinishPos(1);
    int count = x1 > x0 ? 1 : 0;
    int s = fPassivePeriodStart + 86400, f = fPassivePeriodFinish + 86400;
    while (f <= e) {
        ++count;
        s += 86400;
        f += 86400;
    }
    if (s <= e) ++count;
    return count;
}

void ThxTimeControl::AddTimeBasedControl(ThxTimeBasedControl* aControl) {
    // A control is registered only once.
    if (std::find(fTimeBasedControls.begin(), fTimeBasedControls.end(), aControl) == fTimeBasedControls.end())
        fTimeBasedControls.push_back(aControl);
}

void ThxTimeControl::RemoveTimeBasedControl(ThxTimeBasedControl* aControl) {
    // Removes every entry of the control.
    std::erase(fTimeBasedControls, aControl);
}

void ThxTimeControl::NotifyChangeFocusedRange(int32_t aStart, int32_t aFinish) {
    ForEachEnabled([&](ThxTimeBasedControl& c) { c.FocusedRangeChanged(aStart, aFinish); });
}

void ThxTimeControl::NotifyFinishDrag(QObject* aTarget, int aX, int aY) {
    ForEachEnabled([&](ThxTimeBasedControl& c) { c.DragFinished(aTarget, aX, aY); });
}

void ThxTimeControl::StopActivity() {
    // Stops the timer and empties both notifier lists, then tells each control, iterating over a
    // copy.
    fTimer.stop();
    fTimeNotifiers.Clear();
    fChannelNotifiers.Clear();
    const auto controls = fTimeBasedControls;
    for (ThxTimeBasedControl* c : controls) c->ActivityStopped();
}

void ThxTimeControl::Refresh() {
    fTitlePanel->UpdateView();
    fScalePanel->UpdateView();
}

void ThxTimeControl::SetBitmapBuilt(bool) {
    // The flag is ignored: the scale is always recalculated and redrawn.
    fScalePanel->Recalculate();
    fScalePanel->UpdateView();
}

void ThxTimeControl::DoStartTimer(int aIntervalMs, std::function<void()> aHandler) {
    // Starting again replaces both the interval and the handler.
    if (fTimer.isActive()) fTimer.stop();
    fTimer.setInterval(aIntervalMs);
    fTimerHandler = std::move(aHandler);
    fTimer.start();
}

void ThxTimeControl::DoStopTimer() {
    fTimer.stop();
    fTimerHandler = nullptr;
}

int ThxTimeControl::GetVoltageScale(int aChannel) const {
    // Channels 1..12 hold a step; any other channel reads 1, and setting it is ignored.
    return aChannel >= 1 && aChannel <= 12 ? fVoltageScaleArray[aChannel - 1] : 1;
}

void ThxTimeControl::SetVoltageScale(int aChannel, int aStep) {
    if (aChannel >= 1 && aChannel <= 12) fVoltageScaleArray[aChannel - 1] = static_cast<uint8_t>(aStep);
}

void ThxTimeControl::SetSelectedChannelNo(int aValue) {
    fSelectedChannelNo = aValue;
    // Channel notifiers run before the action statuses are updated.
    for (int i = 0; i < fChannelNotifiers.Count(); ++i) fChannelNotifiers.Items(i).NotifyChangeChannel(this, aValue);
    DoUpdateActionStatuses();
}

} // namespace corvena
