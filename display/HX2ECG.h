#pragma once
// The ECG views: the single-ECG view (one line of every channel, beat
// editing and calipers) and the multi-row overview.
#include <QAbstractButton>
#include <QMenu>
#include <QSlider>
#include <QToolButton>

#include <array>
#include <vector>

#include "display/AggCanvas.h"
#include "display/HX2Meas.h"
#include "display/cvGraphs.h"

namespace corvena {

class ThxSingleECGControl;
class ThxECGControl;

// Pixels per millivolt factor of a voltage step: 0 → 0.5, 1 → 1, 2 → 2,
// 3 → 4, 4 → 8, 5 → 16, other → 1.
double VoltageStepFactor(int aStep);

// Colour of a beat marker and of the trace window of a beat class.
TcvColor BeatMarkerColor(uint8_t aBaseCode);
// False for classes drawn in black (normal and others without a window colour).
bool TraceWindowColor(uint8_t aBaseCode, TcvColor& aColor);

// What the single line's renderer needs besides the recording.
struct TcvSingleLineParams {
    int rLeft = 0, rTop = 0, rRight = 0, rBottom = 0;  // trace rectangle, device pixels
    int32_t rStart = 0;                                 // line start, time count
    int32_t rLength = 0;                                // line length, time counts
    int32_t rShowTimeLengthMs = 7000;                   // for the paper-speed label
    double rPixelsPerMm = 96 / 25.4;                    // device pixels per millimetre of the screen
    int rChannels = 1;                                  // displayed channels
    bool rTwelveLeads = false;
    // Device pixels per millivolt of each displayed channel (its calibration pulse).
    std::array<double, 12> rPixelsPerMv{40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40};
    double rDevice = 1;                                 // device pixels per logical pixel
    bool rShowWaveTicks = false;
    bool rRR_HR_Mode = false;
    bool rColourWindows = true;
    int rTextTop = 0;                                   // top of the info strip (rate labels), device pixels
    const ThxMeasureList* rMarkers = nullptr;           // beat markers, logical pixels
};

// Renders grid, labels, baselines, traces with class-coloured windows, wave
// ticks and rate labels of one line; returns the average RR of the labelled
// beats in time counts (0 when none). Throws "Signal not found " for a
// recording without a zero line.
int32_t RenderSingleLine(TcvAggCanvas& aCanvas, const TcvECGObject& aECG, const TcvSingleLineParams& aParams);

class ThxSingleECGTitlePanel : public ThxBaseControl {
    Q_OBJECT
public:
    explicit ThxSingleECGTitlePanel(ThxSingleECGControl* aOwner);
    int InfoHeight() const;
    int ChannelCount() const { return static_cast<int>(fChannelSB.size()); }
    void SetChannelCount(int aCount);
    void UpdateLineTimeLength(bool aNeedSetPosition);
    void UpdateView() override;

    QToolButton* SpeedButton(int aIndex) const { return aIndex == 0 ? f50Btn : aIndex == 1 ? f25Btn : f12Btn; }
    QToolButton* NoneButton() const { return fNoneBtn; }
    QToolButton* BeatButton() const { return fBeatBtn; }
    QToolButton* TimeButton() const { return fTimeBtn; }
    QSlider* TrackBar() const { return fTrackBar; }
    QToolButton* ChannelButton(int i) const { return fChannelSB[static_cast<std::size_t>(i)].rBtn; }
    QRect UpRect(int i) const { return fChannelSB[static_cast<std::size_t>(i)].rUpRect; }
    QRect DnRect(int i) const { return fChannelSB[static_cast<std::size_t>(i)].rDnRect; }

protected:
    void paintEvent(QPaintEvent* aEvent) override;
    void resizeEvent(QResizeEvent* aEvent) override;
    void mousePressEvent(QMouseEvent* aEvent) override;
    void mouseMoveEvent(QMouseEvent* aEvent) override;

private:
    struct TSpinButtonRec {
        QRect rUpRect, rDnRect;
        QToolButton* rBtn = nullptr;
    };
    void Layout();
    QToolButton* MakeButton(const QString& aText, const QString& aHint);

    ThxSingleECGControl* fOwner;
    QSlider* fTrackBar;
    QToolButton *f50Btn, *f25Btn, *f12Btn;
    QToolButton *fNoneBtn, *fBeatBtn, *fTimeBtn;
    std::vector<TSpinButtonRec> fChannelSB;
    bool fSettingTrackBar = false;
};

class ThxSingleECGGraphPanel : public ThxTimeOwnerControl {
    Q_OBJECT
public:
    explicit ThxSingleECGGraphPanel(ThxSingleECGControl* aOwner);

    int32_t MarkerTimeCount() const { return fMarkerTimeCount; }
    void SetMarkerTimeCount(int32_t aValue);
    int32_t LineLengthInTimeCount() const;
    ThxMeasureList& Measures() { return fMeasures; }
    ThxBeatMarkerObject* CurrentBeatItem() const { return fCurrentBeatItem; }
    // Forces the beat markers to be rebuilt and the traces re-rendered.
    void Rebuild();
    void RebuildBeatMarkers();
    // The traces as last rendered (device pixels, no markers).
    const TcvAggCanvas& TraceCanvas() const { return fBitmap; }
    // The picture as last shown (traces, arrows, box and markers).
    QImage ShownImage() const;
    QMenu* BeatPopupMenu() const { return fBeatMenu; }
    void SetDefaultPopupMenu(QMenu* aMenu) { fDefaultPopupMenu = aMenu; }
    QMenu* DefaultPopupMenu() const { return fDefaultPopupMenu; }
    // Number of full trace renders (for tests and benchmarks).
    int RenderCount() const { return fRenderCount; }
    // Renders the traces into the bitmap now (what a paint does).
    void RenderNow();
    QRect BackStepRect() const { return fBackBtnRect; }
    QRect FwdStepRect() const { return fFwdBtnRect; }
    QRect BackPageRect() const { return fBackBtnPageRect; }
    QRect FwdPageRect() const { return fFwdBtnPageRect; }
    void SetBeatClass(uint8_t aCode);
    void DeleteCurrentBeat();
    void UpdateView() override;

protected:
    void paintEvent(QPaintEvent* aEvent) override;
    void resizeEvent(QResizeEvent* aEvent) override;
    void mousePressEvent(QMouseEvent* aEvent) override;
    void mouseMoveEvent(QMouseEvent* aEvent) override;
    void mouseReleaseEvent(QMouseEvent* aEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* aEvent) override;
    void contextMenuEvent(QContextMenuEvent* aEvent) override;

private:
    void Compose();
    void DrawArrows(TcvAggCanvas& c);
    void DrawFocusedRange(TcvAggCanvas& c);
    void UpdateMeasureScales();
    int ArrowAt(QPoint p) const;
    void StepTime(int aDirection);
    bool OnScaleHandle(QPoint p, int& aSeconds) const;
    void SetCursorFor(ThxMeasureCursor aCursor);
    QMenu* BuildBeatMenu();

    ThxSingleECGControl* fUpOwner;
    bool fPull = false;
    int fSX = 0;
    int32_t FDX = 0;
    int32_t fMarkerTimeCount = 0;
    int fBeatYPos = 6;
    int32_t fAlignedTimeCount = -1;
    int fDirection = 0;
    bool fScaleSliding = false;
    int fScaleStartSeconds = 0;
    ThxMeasureList fMeasures;
    QMenu* fBeatMenu = nullptr;
    QMenu* fDefaultPopupMenu = nullptr;
    ThxBeatMarkerObject* fCurrentBeatItem = nullptr;
    QRect fBackBtnRect, fBackBtnPageRect, fFwdBtnRect, fFwdBtnPageRect;
    TcvAggCanvas fBitmap;   // traces
    TcvAggCanvas fShown;    // traces with arrows, box and markers
    bool fTracesValid = false;
    int fRenderCount = 0;
    bool fCursorHidden = false;
};

class ThxSingleECGControl : public ThxTimeBasedControl {
    Q_OBJECT
public:
    explicit ThxSingleECGControl(QWidget* aParent = nullptr);

    void SetTimePanel(ThxTimeControl* aTimePanel) override;
    void TimeCountChanged(ThxTimeControl& aSender) override;
    void FocusedRangeChanged(int32_t aStart, int32_t aFinish) override;
    void ShowTimeLengthChanged(int32_t aMs) override;
    void ECGChanged(ThxTimeControl& aSender) override;
    virtual void DoDblClick();

    int LineTimeLength() const { return fLineTimeLength; }
    // Sets the control's own line length only (a scale drag in progress).
    void SetOwnLineTimeLength(int aMs);
    int32_t LineLengthInTimeCount() const;
    int32_t StartTimeCount() const { return fGraphPanel->MarkerTimeCount(); }
    int SingleECG_RR() const { return fAverageRR; }
    void SetAverageRR(int aRR) { fAverageRR = aRR; }
    int DisplayedChannelCount() const;
    bool TwelveLeadDisplay() const { return DisplayedChannelCount() == 12; }
    int ChannelHeight() const { return fChannelHeight; }
    // Pixels per millivolt of displayed channel 1-12: 10 mm per mV at the
    // screen's resolution times the channel's step factor.
    float VoltageScaleValue(int aChannel) const { return fVoltageScaleValue[static_cast<std::size_t>(aChannel - 1)]; }
    void IncVoltageScale(int aChannel);
    void DecVoltageScale(int aChannel);
    void UpdateScale();
    void Refresh();
    void DeleteMeasureMarkers();
    void SetFocusedRange(int32_t aStart, int32_t aFinish);
    ThxSelectionRangeRec FocusedRange() const { return fFocusedRange; }
    int32_t FocusedTimeCount() const;

    bool ColorByChannel() const { return fColorByChannelState; }
    void SetColorByChannel(bool aValue);
    bool RR_HR_Mode() const { return fRR_HR_Mode; }
    void SetRR_HR_Mode(bool aValue);
    bool ShowMarker() const { return fShowMarker; }
    void SetShowMarker(bool aValue) { fShowMarker = aValue; fGraphPanel->Rebuild(); }
    int MeasureMode() const { return fMeasureMode; }
    void SetMeasureMode(int aMode);
    double BtnStep() const { return fBtnStep; }
    void SetBtnStep(double aSeconds) { fBtnStep = aSeconds; }
    int InfoHeight() const { return fInfoHeight; }
    int MinManualRR_inMS() const { return fMinManualRR_inMS; }
    void SetMinManualRR_inMS(int aMs) { fMinManualRR_inMS = aMs; }
    QMenu* ECGPopupMenu() const { return fGraphPanel->DefaultPopupMenu(); }
    void SetECGPopupMenu(QMenu* aMenu) { fGraphPanel->SetDefaultPopupMenu(aMenu); }

    // Screen resolution in logical pixels per inch (the screen's physical
    // resolution unless set); the paper speed buttons use it.
    double ScreenPpi() const;
    void SetScreenPpi(double aPpi) { fScreenPpi = aPpi; }
    // The paper speed a speed button chose (mm/s); 0 while the length was set freely.
    double PaperSpeed() const { return fSpeedMmPerSec; }
    void SetPaperSpeed(double aMmPerSecond) { fSpeedMmPerSec = aMmPerSecond; }
    // Line length in ms that shows the paper at aMmPerSecond on this panel.
    int LineLengthForSpeed(double aMmPerSecond) const;

    ThxSingleECGTitlePanel& TitlePanel() { return *fTitlePanel; }
    ThxSingleECGGraphPanel& GraphPanel() { return *fGraphPanel; }

    std::function<void()> OnDblClick;

protected:
    void LayoutChildren() override;
    // Left/Right step a second (ten with Ctrl), Page Up/Down a line,
    // Home/End go to the recording's ends; Delete removes the beat under
    // the pointer in beat mode.
    void keyPressEvent(QKeyEvent* aEvent) override;

    ThxSingleECGTitlePanel* fTitlePanel;
    ThxSingleECGGraphPanel* fGraphPanel;

private:
    int fMode = 0;
    int fLineTimeLength = 7000;
    std::array<float, 12> fVoltageScaleValue{};
    int fChannelHeight = 100;
    double fBtnStep = 1.0;
    int fMeasureMode = 0;
    int fInfoHeight = 11;
    ThxSelectionRangeRec fFocusedRange;
    bool fRR_HR_Mode = false;
    int fMinManualRR_inMS = 140;
    bool fColorByChannelState = false;
    bool fShowMarker = false;
    int fAverageRR = 0;
    double fScreenPpi = 0;
    double fSpeedMmPerSec = 25;  // the speed button last chosen; 0 = free length
};

enum ThxECGSprintViewModes { svm45r2, svm45r3, svm45r4, svm20m };

// Reduces each row of the overview to min/max columns and draws it.
void RenderOverviewRow(TcvAggCanvas& aCanvas, const TcvECGObject& aECG, int32_t aRowStart, int32_t aRowLength,
                       double aAmpScale, double aDevice);

// The row time column of the overview.
class ThxECGTimeGrid : public QWidget {
    Q_OBJECT
public:
    explicit ThxECGTimeGrid(ThxECGControl* aOwner);
    int RowCount() const { return fRowCount; }
    void SetRowCount(int aCount);
    int TopRow() const { return fTopRow; }
    void SetTopRow(int aRow);
    int Row() const { return fRow; }
    void SetRow(int aRow);
    int VisibleRowCount() const;
    int RowTop(int aRow) const;      // y of a row's top relative to the first visible row
    int RowHeight(int aRow) const;
    int DefaultRowHeight() const { return fDefaultRowHeight; }
    int32_t GetRowStartTimeCount(int aRow) const;
    void Recalculate();
    bool HandleKey(int aKey);

protected:
    void paintEvent(QPaintEvent* aEvent) override;
    void resizeEvent(QResizeEvent* aEvent) override;
    void mousePressEvent(QMouseEvent* aEvent) override;

private:
    ThxECGControl* fOwner;
    int fRowCount = 1, fTopRow = 0, fRow = 0;
    int fDefaultRowHeight = 20;
    std::vector<int> fRowHeights;
};

class ThxECGSignalPanel : public ThxTimeOwnerControl {
    Q_OBJECT
public:
    explicit ThxECGSignalPanel(ThxECGControl* aOwner);
    int32_t CurrentTimeCount() const { return fCurrentTimeCount; }
    void SetCurrentTimeCount(int32_t aValue) { fCurrentTimeCount = aValue; }
    void SetChangeMarker(bool aValue) { fChangeMarker = aValue; }
    // Number of full trace renders (for tests and benchmarks).
    int RenderCount() const { return fRenderCount; }
    QImage ShownImage() const;
    void PaintPanel();   // what a paint does, into the panel's bitmap
    QRect FwdPageRect() const { return fFwdBtnPageRect; }
    QRect BackPageRect() const { return fBackBtnPageRect; }
    QRect FwdRowRect() const { return fFwdBtnRect; }
    QRect BackRowRect() const { return fBackBtnRect; }

protected:
    void paintEvent(QPaintEvent* aEvent) override;
    void mousePressEvent(QMouseEvent* aEvent) override;
    void mouseMoveEvent(QMouseEvent* aEvent) override;
    void mouseReleaseEvent(QMouseEvent* aEvent) override;

private:
    void DrawArrows(bool aBack, int aTop, int aBottom, bool aActive);
    int ArrowAt(QPoint p) const;
    void PositionAt(QPoint p);
    void MoveBox(int aDirection);

    ThxECGControl* fUpOwner;
    QRect fBackBtnRect, fBackBtnPageRect, fFwdBtnRect, fFwdBtnPageRect;
    int fMoveDirection = 0;
    struct TSavedBox {
        QRect rRect;     // device pixels
        std::vector<uint8_t> rPixels;
        bool rValid = false;
    };
    TSavedBox fCache1, fCache2;
    int32_t fCurrentTimeCount = -1;
    bool fChangeMarker = false;
    TcvAggCanvas fBitmap;     // the whole panel
    TcvAggCanvas fRowBitmap;  // one row's traces
    bool fMove = false;
    int fRenderCount = 0;
};

class ThxECGControl : public ThxTimeBasedControl {
    Q_OBJECT
public:
    explicit ThxECGControl(QWidget* aParent = nullptr);

    void SetTimePanel(ThxTimeControl* aTimePanel) override;
    void TimeCountChanged(ThxTimeControl& aSender) override;
    void ShowTimeLengthChanged(int32_t aMs) override;
    void ECGChanged(ThxTimeControl& aSender) override;

    ThxECGSprintViewModes ViewMode() const { return fViewMode; }
    void SetViewMode(ThxECGSprintViewModes aMode);
    float AmpScale() const { return fAmpScale; }
    void SetAmpScale(float aValue);
    int32_t LineStartTime() const { return fLineStartTime; }
    void SetLineStartTime(int32_t aValue) { fLineStartTime = aValue; }
    int32_t MarkerTimeCount() const { return fMarkerTimeCount; }
    void SetMarkerTimeCount(int32_t aValue);
    int SelectedTimeOffset() const { return fSelectedTimeOffset; }
    void SetSelectedTimeOffset(int aMs);
    int SelectedTimeLength() const { return fSelectedTimeLength; }
    void SetSelectedTimeLength(int aMs);
    int VisibleLineCount() const { return fVisibleLineCount; }
    int LineLengthInMS() const { return fLineLengthInMS; }
    int32_t LineLengthInTimeCount() const;
    int32_t PageTimeCount() const { return fVisibleLineCount * LineLengthInTimeCount(); }
    void SelectTimeRow(int32_t aTimeCount);
    void RebuildRows();
    void Refresh();
    void DoShowECGEditor() {}

    ThxECGTimeGrid& TimeGrid() { return *fTimeGrid; }
    ThxECGSignalPanel& SignalPanel() { return *fSignalPanel; }

protected:
    void LayoutChildren() override;
    void keyPressEvent(QKeyEvent* aEvent) override;

private:
    ThxECGTimeGrid* fTimeGrid;
    ThxECGSignalPanel* fSignalPanel;
    int32_t fMarkerTimeCount = -1;
    int fSelectedTimeOffset = 3500;
    int fSelectedTimeLength = 7000;
    int fVisibleLineCount = 2;
    int fLineLengthInMS = 30000;
    ThxECGSprintViewModes fViewMode = svm45r2;
    float fAmpScale = 1.0f;
    int32_t fLineStartTime = -1;
};

} // namespace corvena
