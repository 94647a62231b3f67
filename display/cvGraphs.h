#pragma once
// The time control shared by every ECG view and the small control classes
// the display panels are built from.
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ecg/cvTypes.h"
#include "util/DateTime.h"

namespace corvena {

class TcvECGObject;
class ThxTimeControl;

// A time-count range; either end may be the larger.
struct ThxSelectionRangeRec {
    int32_t rStartTimeCount = 0;
    int32_t rFinishTimeCount = 0;
};

// A daily period; only hours and minutes of each end count.
struct ThxTimePeriodRec {
    TDateTime rStartTime = 0;
    TDateTime rFinishTime = 0;
};

enum ThxTimePanelModes {
    pm007Seconds, pm014Seconds, pm030Seconds, pm001Minutes, pm002Minutes, pm001Hours, pm02Hours,
    pm12Hours, pm24Hours, pm25Hours, pm48Hours, pm49Hours, pm72Hours
};

using TOnChangeTimeMarkerEvent = std::function<void(QObject* aSender, float aTimeCount)>;
using TOnChangeTimeCountEvent = std::function<void(QObject* aSender, int32_t aTimeCount)>;
using TOnChangeChannelEvent = std::function<void(QObject* aSender, int aChannel)>;
using TOnChangeProcPanelHeightEvent = std::function<void(QObject* aSender, int aHeight)>;
using TNotifyEvent = std::function<void(QObject* aSender)>;

// The default passive period: 22:00 to 08:00.
ThxTimePeriodRec DefaultPassivePeriod();

// Display colours shared by the panels.
inline constexpr TcvColor cvPanelColor{147, 147, 147};

// A display control with its own painting; UpdateView repaints it whole.
class ThxBaseControl : public QWidget {
    Q_OBJECT
public:
    explicit ThxBaseControl(QWidget* aParent = nullptr);
    virtual void UpdateView();
};

// A panel whose left edge can be indented by a thin strip.
class ThxCustomControl : public QWidget {
    Q_OBJECT
public:
    explicit ThxCustomControl(QWidget* aParent = nullptr);
    int Indent() const { return fIndentWidth; }
    void SetIndent(int aWidth);

protected:
    // Must be called by every subclass's constructor; resizing checks it.
    void CreateIndent();
    void resizeEvent(QResizeEvent* aEvent) override;
    // The client area right of the indent, where the subclass lays out.
    QRect ClientRect() const;
    virtual void LayoutChildren() {}

private:
    bool fIndentCreated = false;
    int fIndentWidth = 1;
};

// A control with a vertical marker at a time count, moved by scrubbing.
class ThxMarkerBaseControl : public ThxBaseControl {
    Q_OBJECT
public:
    explicit ThxMarkerBaseControl(QWidget* aParent = nullptr);
    virtual void SetMarkerTimeCount(int32_t aTimeCount);
    virtual ThxTimeControl* GetTimePanel() const = 0;
    int32_t MarkerTimeCount() const { return fMarkerTimeCount; }
    int MarkerPosition() const { return fMarkerPosition; }
    bool Sliding() const { return fSliding; }

protected:
    void MoveMarker(int aX);
    void DrawMarker(QPainter& aPainter) const;
    void mousePressEvent(QMouseEvent* aEvent) override;
    void mouseMoveEvent(QMouseEvent* aEvent) override;
    void mouseReleaseEvent(QMouseEvent* aEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* aEvent) override;

    int32_t fMarkerTimeCount = 0;
    int fMarkerPosition = -1;
    bool fMarkerVisible = true;
    bool fSliding = false;

private:
    void ScrubTo(int aX);
};

// A view that follows the time control: it registers with it and is told
// of every change through the notifications below.
class ThxTimeBasedControl : public ThxCustomControl {
    Q_OBJECT
public:
    explicit ThxTimeBasedControl(QWidget* aParent = nullptr);
    ~ThxTimeBasedControl() override;

    ThxTimeControl* TimePanel() const { return fTimePanel; }
    virtual void SetTimePanel(ThxTimeControl* aTimePanel);
    TcvECGObject* ECG() const;
    int32_t MeasFreq() const;
    bool IsLockChangeTimeCount() const;

    virtual void TimeCountChanged(ThxTimeControl& aSender) = 0;
    virtual void FocusedRangeChanged(int32_t, int32_t) {}
    virtual void SelRangeChanged(ThxTimeControl&) {}
    virtual void ShowTimeLengthChanged(int32_t) {}
    virtual void ECGChanged(ThxTimeControl&) {}
    virtual void DragFinished(QObject*, int, int) {}
    virtual void ActivityStopped() {}

    // Called by the time control when it goes first.
    void ForgetTimePanel();

protected:
    ThxTimeControl* fTimePanel = nullptr;
};

// A part of a time-based control that reads the time control through its owner.
class ThxTimeOwnerControl : public ThxBaseControl {
    Q_OBJECT
public:
    ThxTimeOwnerControl(ThxTimeBasedControl* aOwner, QWidget* aParent);
    // Throws "<class> has no time panel or owner" without one.
    ThxTimeControl& TimePanel() const;
    bool HasTimePanel() const { return fOwner && fOwner->TimePanel(); }
    TcvECGObject* ECG() const;
    int32_t MeasFreq() const;
    int ChannelCount() const;

protected:
    ThxTimeBasedControl* fOwner;
};

class ThxTimeTitlePanel : public ThxBaseControl {
    Q_OBJECT
public:
    explicit ThxTimeTitlePanel(ThxTimeControl* aOwner);

protected:
    void paintEvent(QPaintEvent* aEvent) override;

private:
    ThxTimeControl* fOwner;
};

// The time scale: a tick per second of the recording, passive periods and
// the selection shaded under it, the marker at the current time count.
class ThxTimeScalePanel : public ThxMarkerBaseControl {
    Q_OBJECT
public:
    explicit ThxTimeScalePanel(ThxTimeControl* aOwner);
    ThxTimeControl* GetTimePanel() const override { return fOwner; }
    float TwoNumsLength() const { return fTwoNumsLength; }
    // Recomputes pixels per second and marks the tick bitmap for rebuilding.
    void Recalculate();
    bool BitmapBuilt() const { return fBitmapBuilt; }
    // The composed picture (shading and ticks, no marker) as last painted.
    QImage ComposeImage();

protected:
    void paintEvent(QPaintEvent* aEvent) override;
    void resizeEvent(QResizeEvent* aEvent) override;

private:
    void BuildCacheBitmap();

    ThxTimeControl* fOwner;
    float fTwoNumsLength = 1;
    int fStickLength = 5;
    QImage fCacheBitmap;
    bool fBitmapBuilt = false;
};

class ThxTimeNotifier {
public:
    std::string fName;
    TOnChangeTimeCountEvent fOnChangeTimeCount;
    void NotifyChangeTimeCount(QObject* aSender, int32_t aTimeCount) {
        if (fOnChangeTimeCount) fOnChangeTimeCount(aSender, aTimeCount);
    }
};

class ThxChannelNotifier {
public:
    std::string fName;
    TOnChangeChannelEvent fOnChangeChannel;
    void NotifyChangeChannel(QObject* aSender, int aChannel) {
        if (fOnChangeChannel) fOnChangeChannel(aSender, aChannel);
    }
};

class ThxTimeNotifierList {
public:
    ThxTimeNotifier* Add(const std::string& aName, TOnChangeTimeCountEvent aEvent);
    int Count() const { return static_cast<int>(fItems.size()); }
    ThxTimeNotifier& Items(int i) { return *fItems[static_cast<std::size_t>(i)]; }
    void Clear() { fItems.clear(); }

private:
    std::vector<std::unique_ptr<ThxTimeNotifier>> fItems;
};

class ThxChannelNotifierList {
public:
    ThxChannelNotifier* Add(const std::string& aName, TOnChangeChannelEvent aEvent);
    int Count() const { return static_cast<int>(fItems.size()); }
    ThxChannelNotifier& Items(int i) { return *fItems[static_cast<std::size_t>(i)]; }
    void Clear() { fItems.clear(); }

private:
    std::vector<std::unique_ptr<ThxChannelNotifier>> fItems;
};

// The present moment of every view: current time count, line length,
// recording range, selection and passive period; shown as a strip with the
// wall-clock time on the left and the time scale on the right.
class ThxTimeControl : public ThxCustomControl {
    Q_OBJECT
public:
    explicit ThxTimeControl(QWidget* aParent = nullptr);
    ~ThxTimeControl() override;

    // Recording.
    TcvECGObject* ECG() const { return fECG; }
    void SetECG(TcvECGObject* aECG);
    int32_t MeasFreq() const;

    // Start time.
    TDateTime StartDateTime() const { return fStartTime; }
    void SetStartDateTime(TDateTime aValue);
    std::string StartTimeStr() const { return GetTimeStrByTimeCount(0, 2); }
    void SetStartTimeStr(const std::string& aText);
    int RoundStartTimeMS() const;
    int StartMinute() const;
    int StartTimePos() const { return 0; }

    // Current time count.
    int32_t CurrentTimeCount() const { return fCurrentTimeCount; }
    void SetCurrentTimeCount(int32_t aValue);
    std::string CurrentTimeStr() const { return GetTimeStrByTimeCount(fCurrentTimeCount, 2); }
    void ResetTimeCount();
    int AlignedMode() const { return fAlignedMode; }
    void SetAlignedMode(int aValue) { fAlignedMode = aValue; }
    bool CurrentBoolean() const { return fCurrentBoolean; }
    void SetCurrentBoolean(bool aValue) { fCurrentBoolean = aValue; }

    // Line length and range.
    int32_t ECGShowTimeLengthInMs() const { return fECGShowTimeLengthInMs; }
    void SetECGShowTimeLengthInMs(int32_t aValue);
    int32_t RangeTimeCount() const { return fRangeTimeCount; }
    void SetRangeTimeCount(int32_t aValue);
    int32_t RangeTimeInMinutes() const { return fRangeTimeCount / (MeasFreq() * 60); }
    int32_t RangeTimeInMS() const;
    ThxTimePanelModes TimeMode() const { return fTimeMode; }
    void SetTimeMode(ThxTimePanelModes aMode);
    int32_t VisibleSeconds() const { return fRangeTimeCount / MeasFreq() + fECGShowTimeLengthInMs / 1000; }
    float TwoNumsLength() const { return fScalePanel->TwoNumsLength(); }

    // Positions.
    int GetXPosByTimeCount(int32_t aTimeCount) const;
    int32_t GetTimeCountByXPos(int aX) const;
    int32_t Convert_msToTimeCount(double ams) const;
    int32_t ConvertTimeCountTo_ms(int32_t aTimeCount) const;
    std::string GetTimeStrByTimeCount(int32_t aTimeCount, int aLevel) const;

    // Minutes.
    int32_t GetTimeCountAlignedByMinute(int32_t aTimeCount) const;
    void NextMinute() { NextMinute_N(1); }
    void PredMinute() { PredMinute_N(1); }
    void NextMinute_N(int aMinutes);
    void PredMinute_N(int aMinutes);

    // Selection.
    void SetSelRange(int32_t aStart, int32_t aFinish);
    void UpdateSelRange();
    void ClearSelection() { SetSelRange(0, 0); }
    bool HasSelection() const { return fSelRange.rStartTimeCount != fSelRange.rFinishTimeCount; }
    int32_t SelStartTimeCount() const { return std::min(fSelRange.rStartTimeCount, fSelRange.rFinishTimeCount); }
    int32_t SelFinishTimeCount() const { return std::max(fSelRange.rStartTimeCount, fSelRange.rFinishTimeCount); }
    std::string SelRangeTimeStr() const;

    // Passive periods (evaluated in order 1, 2, ...; start before finish).
    ThxTimePeriodRec PassivePeriod() const { return fPassivePeriod; }
    void SetPassivePeriodRec(const ThxTimePeriodRec& aPeriod);
    int GetPassivePeriodStartPos(int aPeriod);
    int GetPassivePeriodFinishPos(int aPeriod);
    int PassivePeriodCount();
    int PassivePeriodStart() const { return fPassivePeriodStart; }
    int PassivePeriodFinish() const { return fPassivePeriodFinish; }

    // Views.
    void AddTimeBasedControl(ThxTimeBasedControl* aControl);
    void RemoveTimeBasedControl(ThxTimeBasedControl* aControl);
    const std::vector<ThxTimeBasedControl*>& TimeBasedControls() const { return fTimeBasedControls; }
    void NotifyChangeFocusedRange(int32_t aStart, int32_t aFinish);
    void NotifyFinishDrag(QObject* aTarget, int aX, int aY);
    void LockChangeTimeCount() { ++fLockChangeTimeCount; }
    void UnlockChangeTimeCount() { if (fLockChangeTimeCount > 0) --fLockChangeTimeCount; }
    bool IsLocked() const { return fLockChangeTimeCount > 0; }
    void StopActivity();
    void Refresh();
    void SetBitmapBuilt(bool aFlag);

    // The timer the views share for auto-repeat.
    void DoStartTimer(int aIntervalMs, std::function<void()> aHandler);
    void DoStopTimer();
    bool TimerActive() const { return fTimer.isActive(); }
    int TimerInterval() const { return fTimer.interval(); }

    // Voltage steps of channels 1-12.
    int GetVoltageScale(int aChannel) const;
    void SetVoltageScale(int aChannel, int aStep);

    int SelectedChannelNo() const { return fSelectedChannelNo; }
    void SetSelectedChannelNo(int aValue);
    int IndicatorLength() const;
    void SetIndicatorLength(int aWidth);

    ThxTimeNotifierList& TimeNotifiers() { return fTimeNotifiers; }
    ThxChannelNotifierList& ChannelNotifiers() { return fChannelNotifiers; }
    ThxTimeScalePanel& ScalePanel() { return *fScalePanel; }
    ThxTimeTitlePanel& TitlePanel() { return *fTitlePanel; }

    void DoChangeProcPanelHeight(int aHeight) { if (OnChangeProcPanelHeightEvent) OnChangeProcPanelHeightEvent(this, aHeight); }
    void DoUpdateReportView() { if (OnUpdateReportView) OnUpdateReportView(this); }
    void DoUpdateActionStatuses() { if (OnUpdateActionStatuses) OnUpdateActionStatuses(this); }
    void DoChangeViolRRRange() { if (OnCallChangeViolRRRange) OnCallChangeViolRRRange(this); }
    void DoToggleCurrentEpisodePrintSelection() { if (OnToggleCurrentEpisodePrintSelection) OnToggleCurrentEpisodePrintSelection(this); }

    TOnChangeTimeMarkerEvent OnChangeTimeMarker;
    TOnChangeProcPanelHeightEvent OnChangeProcPanelHeightEvent;
    TNotifyEvent OnCallChangeViolRRRange, OnUpdateReportView, OnUpdateActionStatuses,
        OnToggleCurrentEpisodePrintSelection;

protected:
    void LayoutChildren() override;

private:
    template <class F> void ForEachEnabled(F aCall);

    QTimer fTimer;
    std::function<void()> fTimerHandler;
    uint8_t fVoltageScaleArray[12];
    ThxTimeTitlePanel* fTitlePanel;
    ThxTimeScalePanel* fScalePanel;
    std::vector<ThxTimeBasedControl*> fTimeBasedControls;
    ThxTimeNotifierList fTimeNotifiers;
    ThxChannelNotifierList fChannelNotifiers;
    int fLockChangeTimeCount = 0;
    TDateTime fStartTime;
    int32_t fCurrentTimeCount = 0;
    int fAlignedMode = 1;
    bool fCurrentBoolean = false;
    int32_t fECGShowTimeLengthInMs = 7000;
    int32_t fRangeTimeCount;
    int32_t fPassivePeriodStart = 0, fPassivePeriodFinish = 0;
    int32_t fNotifyFinish = 0;
    TcvECGObject* fECG = nullptr;
    ThxSelectionRangeRec fSelRange;
    ThxTimePeriodRec fPassivePeriod;
    int fSelectedChannelNo = 1;
    ThxTimePanelModes fTimeMode = pm24Hours;
    int fIndicatorLength = 80;
};

// Qt colour of a display colour.
inline QColor ToQColor(TcvColor c) { return QColor(c.rRed, c.rGreen, c.rBlue); }

} // namespace corvena
