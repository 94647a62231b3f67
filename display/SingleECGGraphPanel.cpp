// The single view's trace panel: rendering, arrows, focused range, markers,
// beat editing and calipers with the mouse.
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/HX2ECG.h"
#include "ecg/cvECGObject.h"
#include "locale/CVcConsts.h"
#include "util/DelphiMath.h"

namespace corvena {

namespace {

// Draws the single view's trace panel and handles its mouse input. RenderNow draws the traces into
// fBitmap only when fTracesValid is false. Compose then copies that bitmap into fShown and adds
// the step arrows, the focused range, the info strip and the measure objects, so marker edits only
// need update(). fMeasures holds the beat markers rebuilt from the recording's beat table, plus
// time and voltage calipers added by the mouse. Beat edits made through the mouse or the beat menu
// go to the ECG object, after which the panel or its owner is rebuilt so the markers follow the
// new beat table.
constexpr TcvColor kGrey{128, 128, 128};
constexpr TcvColor kSilver{192, 192, 192};
constexpr TcvColor kBlack{0, 0, 0};

// The image points straight at the canvas memory instead of owning a copy, so it stays valid only
// while the canvas is neither resized nor freed.
QImage WrapCanvas(const TcvAggCanvas& c, double aDpr) {
    QImage img(c.Bits(), c.Width(), c.Height(), c.Stride(), QImage::Format_RGB888);
    img.setDevicePixelRatio(aDpr);
    return img;
}

} // namespace

ThxSingleECGGraphPanel::ThxSingleECGGraphPanel(ThxSingleECGControl* aOwner)
    : ThxTimeOwnerControl(aOwner, aOwner), fUpOwner(aOwner) {
    setMouseTracking(true);
    fBeatMenu = BuildBeatMenu();
}

QMenu* ThxSingleECGGraphPanel::BuildBeatMenu() {
    auto* menu = new QMenu(this);
    QAction* show = menu->addAction(QString::fromStdString(ConstText(281)));
    menu->setDefaultAction(show);
    menu->addSeparator();
    // Each code is stored as the action's data, and aboutToShow compares it with the hovered
    // marker's BeatCode to tick the matching class.
    static constexpr struct { const char* key; int text; uint8_t code; } kItems[] = {
        {"&n - %1", 282, 2}, {"&s - %1", 283, 5}, {"&v - %1", 284, 3},
        {"&u - %1", 285, 1}, {"&a - %1", 286, 0}, {"&x - %1", 287, 4}};
    auto* group = new QActionGroup(menu);
    for (const auto& it : kItems) {
        QAction* a = menu->addAction(QString::fromLatin1(it.key).arg(QString::fromStdString(ConstText(it.text))));
        a->setCheckable(true);
        a->setData(it.code);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, code = it.code] { SetBeatClass(code); });
    }
    menu->addSeparator();
    QAction* del = menu->addAction(QString::fromStdString(ConstText(288)));
    connect(del, &QAction::triggered, this, [this] { DeleteCurrentBeat(); });
    // Runs on every popup, so the enabled state and the ticked class always match whichever marker
    // fCurrentBeatItem points at.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, show, del] {
        show->setEnabled(fCurrentBeatItem != nullptr);
        del->setEnabled(fCurrentBeatItem != nullptr);
        for (QAction* a : menu->actions())
            if (a->isCheckable()) a->setChecked(fCurrentBeatItem && a->data().toInt() == fCurrentBeatItem->BeatCode());
    });
    return menu;
}

void ThxSingleECGGraphPanel::SetMarkerTimeCount(int32_t aValue) {
    if (aValue == fMarkerTimeCount) return;
    fMarkerTimeCount = aValue;
    fTracesValid = false;
    update();
}

int32_t ThxSingleECGGraphPanel::LineLengthInTimeCount() const { return fUpOwner->LineLengthInTimeCount(); }

void ThxSingleECGGraphPanel::Rebuild() {
    // -1 never equals a marker position, so the next RenderNow rebuilds the beat markers as well
    // as the traces.
    fAlignedTimeCount = -1;
    fTracesValid = false;
    update();
}

void ThxSingleECGGraphPanel::UpdateView() {
    fTracesValid = false;
    update();
}

void ThxSingleECGGraphPanel::resizeEvent(QResizeEvent* aEvent) {
    ThxTimeOwnerControl::resizeEvent(aEvent);
    Rebuild();
}

// Converts the beats visible from fMarkerTimeCount into marker objects whose X is in milliseconds
// from the line start. For example, with F = 500 and start = 1000, an R peak at time count 1250 is
// placed at 500 ms.
void ThxSingleECGGraphPanel::RebuildBeatMarkers() {
    fCurrentBeatItem = nullptr;
    fMeasures.ClearBeatMarkers();
    TcvECGObject* ecg = ECG();
    const int32_t len = LineLengthInTimeCount();
    if (!ecg || len <= 0 || ecg->REG_MeasFreq() <= 0) return;
    const ThxBeatBlockTable& beats = ecg->Beats();
    if (beats.Count() == 0) return;
    const int32_t F = ecg->REG_MeasFreq();
    // Pixels per second: with F = 500, width 602 and len = 5000 counts (10 s), this gives 500 *
    // 600 / 5000 = 60.
    const double pps = F * static_cast<double>(width() - 2) / len;
    const int32_t start = fMarkerTimeCount;
    ThxBeatRec b = beats.FindBeatByTimeCount(start);
    if (b.rBeatBlockIndex < 0) return;
    const ThxBeatRec first = beats.FindFirstBeat();
    const bool isFirst = b.rBeatBlockIndex == first.rBeatBlockIndex && b.rBeatBlockEntry == first.rBeatBlockEntry;
    if (!isFirst) {
        const ThxBeatRec pred = beats.FindPredBeat(b);
        if (pred.rBeatBlockIndex >= 0) b = pred;
    } else {
        // A hidden neighbour left of the first beat of the recording.
        fMeasures.AddBeatMeasure(-1, fBeatYPos, fUpOwner->MinManualRR_inMS(), 0, 0, height(), pps, kGrey, b, true);
    }
    // In colour-by-channel mode markers are drawn small and black, or grey for no-signal beats,
    // instead of taking the class colour.
    const bool small = fUpOwner->ColorByChannel();
    for (; b.rBeatBlockIndex >= 0 && b.rR_TimeCount <= start + len; b = beats.FindNextBeat(b)) {
        TcvColor colour = BeatMarkerColor(b.rBaseCode);
        if (small) colour = b.rBaseCode == cvBeatNoSignal ? kGrey : kBlack;
        fMeasures.AddBeatMeasure(DelphiRound((b.rR_TimeCount - start) * 1000.0 / F), fBeatYPos, fUpOwner->MinManualRR_inMS(),
                                 DelphiRound(1000.0 / F * b.rqR), DelphiRound(1000.0 / F * b.rRj), height(), pps, colour,
                                 b, small);
    }
}

void ThxSingleECGGraphPanel::RenderNow() {
    TcvECGObject* ecg = ECG();
    if (!ecg || width() < 4 || height() < 4) return;
    const double dpr = devicePixelRatioF();
    // Beat markers are rebuilt only when the line has moved, so calipers and markers survive a
    // plain redraw.
    if (fAlignedTimeCount != fMarkerTimeCount) {
        fAlignedTimeCount = fMarkerTimeCount;
        RebuildBeatMarkers();
    }
    const int dw = std::max(1, DelphiRound(width() * dpr)), dh = std::max(1, DelphiRound(height() * dpr));
    try {
        fBitmap.Resize(dw, dh);
        TcvSingleLineParams a;
        a.rLeft = 0;
        a.rTop = DelphiRound(fUpOwner->InfoHeight() * dpr);
        a.rRight = dw;
        a.rBottom = dh;
        a.rStart = fMarkerTimeCount;
        a.rLength = LineLengthInTimeCount();
        a.rShowTimeLengthMs = fUpOwner->LineTimeLength();
        a.rPixelsPerMm = fUpOwner->ScreenPpi() * dpr / 25.4;
        a.rChannels = fUpOwner->DisplayedChannelCount();
        a.rTwelveLeads = a.rChannels == 12;
        for (int i = 0; i < 12; ++i) a.rPixelsPerMv[static_cast<std::size_t>(i)] = fUpOwner->VoltageScaleValue(i + 1) * dpr;
        a.rDevice = dpr;
        a.rShowWaveTicks = fUpOwner->ShowMarker();
        a.rRR_HR_Mode = fUpOwner->RR_HR_Mode();
        a.rMarkers = &fMeasures;
        // Marker X positions are logical; the renderer works in device pixels.
        fUpOwner->SetAverageRR(RenderSingleLine(fBitmap, *ecg, a));
        ++fRenderCount;
        // Set only after a successful render. After an exception the flag stays false, so the next
        // paint tries again.
        fTracesValid = true;
    } catch (...) {
        // A rendering failure keeps the previous picture.
    }
}

// Brings every measure object up to the current width and line length before painting. Type 2
// (time) and type 1 (beat) get the pixels-per-second scale. Type 3 (voltage) calipers are matched
// to a channel by their colour and take that channel's voltage scale.
void ThxSingleECGGraphPanel::UpdateMeasureScales() {
    TcvECGObject* ecg = ECG();
    const int32_t len = LineLengthInTimeCount();
    if (!ecg || len <= 0) return;
    const double pps = (width() - 2) * static_cast<double>(MeasFreq()) / len;
    for (int i = 0; i < fMeasures.Count(); ++i) {
        ThxMeasureObject* o = fMeasures.Items(i);
        if (o->TypeCode() == 2) static_cast<ThxTimeMeasureObject*>(o)->SetTimeScale(pps);
        else if (o->TypeCode() == 1) static_cast<ThxBeatMarkerObject*>(o)->SetTimeScale(pps);
        else if (o->TypeCode() == 3) {
            auto* v = static_cast<ThxVoltageMeasureObject*>(o);
            for (int k = 1; k <= fUpOwner->DisplayedChannelCount(); ++k)
                if (TcvBaseECGObject::GetChannelColor(k) == v->Color())
                    v->SetVoltageScale(static_cast<float>(DelphiRound(fUpOwner->VoltageScaleValue(k))));
        }
    }
}

// Overlays are drawn on a copy, so the cached trace bitmap stays clean and marker dragging never
// forces a trace render.
void ThxSingleECGGraphPanel::Compose() {
    if (!fTracesValid) RenderNow();
    if (fBitmap.Width() == 0) return;
    const double dpr = devicePixelRatioF();
    fShown.Resize(fBitmap.Width(), fBitmap.Height());
    std::memcpy(fShown.Bits(), fBitmap.Bits(), static_cast<std::size_t>(fBitmap.Stride()) * static_cast<std::size_t>(fBitmap.Height()));
    fShown.SetScale(dpr);
    DrawArrows(fShown);
    DrawFocusedRange(fShown);
    // Blanks the info strip at the top after the arrows and the range are drawn, so neither shows
    // through there.
    fShown.FillRectAbs(0, 0, fShown.Width(), DelphiRound(fUpOwner->InfoHeight() * dpr), cvPanelColor);
    UpdateMeasureScales();
    // Markers are painted with the canvas scaled by the device pixel ratio, because their
    // positions are in logical pixels. The scale is reset to 1 afterwards.
    fMeasures.Paint(fShown);
    fShown.SetScale(1);
    // Aligned mode 1 lasts for a single composed frame. Setting -1 lets the next mouse move switch
    // it to 0 and repaint.
    if (TimePanel().AlignedMode() == 1) TimePanel().SetAlignedMode(-1);
}

// copy() detaches the image from fShown's buffer, so the caller keeps a valid picture after the
// panel redraws.
QImage ThxSingleECGGraphPanel::ShownImage() const { return WrapCanvas(fShown, devicePixelRatioF()).copy(); }

void ThxSingleECGGraphPanel::paintEvent(QPaintEvent* aEvent) {
    QPainter p(this);
    if (aEvent->rect().isEmpty() || !ECG()) {
        p.fillRect(rect(), Qt::white);
        return;
    }
    Compose();
    if (fShown.Width() == 0) {
        p.fillRect(rect(), Qt::white);
        return;
    }
    p.drawImage(QPointF(0, 0), WrapCanvas(fShown, devicePixelRatioF()));
}

// Places the single-step arrows a quarter of the trace height above the middle and the page arrows
// the same distance below it. For example, with height 212 and info height 12, h = 200, y1 = 87,
// y2 = 137 and g = min(82, 20) = 20. The stored rectangles are the hit areas that ArrowAt tests.
void ThxSingleECGGraphPanel::DrawArrows(TcvAggCanvas& c) {
    const int a = fUpOwner->InfoHeight();
    const int h = height() - a;
    const int L = 0, R = width();
    const int y1 = a + h / 2 - h / 8, y2 = a + h / 2 + h / 8;
    const int g = std::min(y1 - 5, 20);
    // On a very short panel g would be zero or negative. No arrows are drawn then, and the hit
    // rectangles keep their previous values.
    if (g <= 0) return;
    auto rectOf = [](int x0, int x1, int y, int gg) { return QRect(QPoint(x0, y - gg), QPoint(x1, y + gg)); };
    fBackBtnRect = rectOf(L + 5, L + 15, y1, g);
    fFwdBtnRect = rectOf(R - 15, R - 5, y1, g);
    fBackBtnPageRect = rectOf(L + 5, L + 15, y2, g);
    fFwdBtnPageRect = rectOf(R - 15, R - 5, y2, g);
    c.SetPen(kGrey, 1);
    const TcvCanvasPoint back[] = {{L + 15.0, y1 - g / 2.0}, {L + 5.0, double(y1)}, {L + 15.0, y1 + g / 2.0}};
    const TcvCanvasPoint fwd[] = {{R - 15.0, y1 - g / 2.0}, {R - 5.0, double(y1)}, {R - 15.0, y1 + g / 2.0}};
    c.FillPolygon(back, kBlack);
    c.OutlinePolygon(back);
    c.FillPolygon(fwd, kBlack);
    c.OutlinePolygon(fwd);
    for (int k = 0; k < 2; ++k) {
        const double o = k * 5.0;
        const TcvCanvasPoint bp[] = {{L + 10.0 + o, y2 - g / 2.0}, {L + 5.0 + o, double(y2)}, {L + 10.0 + o, y2 + g / 2.0}};
        const TcvCanvasPoint fp[] = {{R - 10.0 - o, y2 - g / 2.0}, {R - 5.0 - o, double(y2)}, {R - 10.0 - o, y2 + g / 2.0}};
        c.SetPen(kGrey, 2);
        c.Polyline(bp);
        c.Polyline(fp);
    }
}

void ThxSingleECGGraphPanel::DrawFocusedRange(TcvAggCanvas& c) {
    const ThxSelectionRangeRec r = fUpOwner->FocusedRange();
    const int32_t len = LineLengthInTimeCount();
    if (len <= 0 || r.rStartTimeCount == r.rFinishTimeCount) return;
    int32_t base = fMarkerTimeCount;
    // In aligned mode 0 the range is measured from the whole second at or before the line start.
    // For example, 1234 becomes 1000 with F = 500.
    if (TimePanel().AlignedMode() == 0) base -= base % MeasFreq();
    auto xOf = [&](int32_t t) {
        // The result is clamped so a range that reaches past either edge is cut off at the panel
        // border.
        return std::clamp(DelphiRound(static_cast<double>(t - base) * (width() - 2) / len + 1), 0, width());
    };
    const int left = xOf(std::min(r.rStartTimeCount, r.rFinishTimeCount));
    const int right = xOf(std::max(r.rStartTimeCount, r.rFinishTimeCount));
    if (left >= right) return;
    c.SetPen({112, 112, 192}, 1);
    c.RoundedRect(left, fUpOwner->InfoHeight() - 1, right, height() - 14, 4, {64, 64, 144});
}

// Returns 1 for single step back, 2 for single step forward, 3 for page back, 4 for page forward,
// and 0 otherwise. StepTime reads these same codes.
int ThxSingleECGGraphPanel::ArrowAt(QPoint p) const {
    if (fBackBtnRect.contains(p)) return 1;
    if (fFwdBtnRect.contains(p)) return 2;
    if (fBackBtnPageRect.contains(p)) return 3;
    if (fFwdBtnPageRect.contains(p)) return 4;
    return 0;
}

void ThxSingleECGGraphPanel::StepTime(int aDirection) {
    ThxTimeControl& tp = TimePanel();
    // BtnStep is in seconds. For example, a step of 10 at 500 Hz moves the time panel by 5000
    // counts.
    const int32_t step = DelphiRound(MeasFreq() * fUpOwner->BtnStep());
    tp.SetCurrentBoolean(true);
    if (aDirection == 1 || aDirection == 3)
        tp.SetCurrentTimeCount(tp.CurrentTimeCount() - step);
    else
        tp.SetCurrentTimeCount(tp.CurrentTimeCount() + step);
}

// Hit test for the even-second ticks in the bottom 10 pixels. With a 10 s line, width 602 and x =
// 121: k = round(10 * 120 / 600) = 2, and the tick is at round(2 / 10 * 600) + 1 = 121, which lies
// within 3 px. The result is true with seconds = 2. Odd seconds and the 0 s tick are never
// handles.
bool ThxSingleECGGraphPanel::OnScaleHandle(QPoint p, int& aSeconds) const {
    if (p.y() < height() - 10 || width() <= 2) return false;
    const double lineSeconds = fUpOwner->LineTimeLength() / 1000.0;
    const int k = DelphiRound(lineSeconds * (p.x() - 1) / (width() - 2));
    if (k < 2 || k % 2 != 0) return false;
    const int xk = DelphiRound(k / lineSeconds * (width() - 2)) + 1;
    aSeconds = k;
    return std::abs(p.x() - xk) <= 3;
}

void ThxSingleECGGraphPanel::SetCursorFor(ThxMeasureCursor aCursor) {
    switch (aCursor) {
    case mcCross: setCursor(Qt::CrossCursor); break;
    case mcSizeHor: setCursor(Qt::SizeHorCursor); break;
    case mcSizeVer: setCursor(Qt::SizeVerCursor); break;
    default: setCursor(Qt::ArrowCursor); break;
    }
}

void ThxSingleECGGraphPanel::mousePressEvent(QMouseEvent* aEvent) {
    if (!HasTimePanel() || !ECG()) return;
    const QPoint pt = aEvent->position().toPoint();
    const int X = pt.x(), Y = pt.y();
    ThxTimeControl& tp = TimePanel();
    // Alt plus left click acts like a double click on the owner.
    if (aEvent->button() == Qt::LeftButton && (aEvent->modifiers() & Qt::AltModifier)) {
        fUpOwner->DoDblClick();
        return;
    }
    // Middle button starts pulling the line. The press position and time are saved so
    // mouseMoveEvent can move relative to them.
    if (aEvent->button() == Qt::MiddleButton) {
        fPull = true;
        fSX = X;
        FDX = tp.CurrentTimeCount();
        tp.SetCurrentBoolean(true);
        return;
    }
    if (aEvent->button() != Qt::LeftButton) return;
    int seconds = 0;
    if (OnScaleHandle(pt, seconds)) {
        fScaleSliding = true;
        fScaleStartSeconds = seconds;
        return;
    }
    if (const int dir = ArrowAt(pt)) {
        const bool ctrl = aEvent->modifiers() & Qt::ControlModifier;
        // Small arrows step 1 s, or 10 s with Ctrl. Page arrows step a full line, or 30 s with
        // Ctrl.
        if (dir <= 2)
            fUpOwner->SetBtnStep(ctrl ? 10 : 1);
        else
            fUpOwner->SetBtnStep(ctrl ? 30 : fUpOwner->LineTimeLength() / 1000);
        fDirection = dir;
        StepTime(dir);
        // Auto-repeat while the arrow is held: first after 200 ms, then every 20 ms. The release
        // handler stops the timer and clears fDirection.
        tp.DoStartTimer(200, [this] {
            StepTime(fDirection);
            TimePanel().DoStartTimer(20, [this] { StepTime(fDirection); });
        });
        return;
    }
    const int mode = fUpOwner->MeasureMode();
    ThxMeasureObject* item = fMeasures.SearchByPos(X, Y);
    // Beat markers can only be grabbed in beat mode. In any other mode a click on one acts like a
    // click on empty space.
    if (item && item->TypeCode() == 1 && mode != 1) item = nullptr;
    if (item) {
        item->SetFocused(true);
    } else if (mode == 1) {
        // A new beat can be inserted only by clicking in the info strip above the traces. Clicks
        // lower down do nothing in beat mode.
        if (Y > fUpOwner->InfoHeight()) return;
        const int32_t len = LineLengthInTimeCount();
        // Maps the click to a time count from the line start. For example, X = 300 on a 600 px
        // panel with len = 5000 gives 2500.
        const int32_t t = DelphiRound(static_cast<double>(X) / width() * len);
        TcvECGObject* ecg = ECG();
        const ThxBeatRec rec = ecg->InsertBeat(fMarkerTimeCount + t, cvBeatNormal);
        const double pps = MeasFreq() * static_cast<double>(width() - 2) / len;
        item = fMeasures.AddBeatMeasure(ecg->ConvertTimeCountToMS(t), fBeatYPos, fUpOwner->MinManualRR_inMS(), 0, 0,
                                        height(), pps, {255, 255, 255}, rec, fUpOwner->ColorByChannel());
        const int x = static_cast<ThxBeatMarkerObject*>(item)->X();
        // The new marker is dragged at once, so the user can place the beat before releasing.
        if (item->StartSliding(x, fBeatYPos)) setCursor(Qt::BlankCursor);
        update();
        return;
    } else if (mode == 2) {
        const double pps = (width() - 2) * static_cast<double>(MeasFreq()) / LineLengthInTimeCount();
        item = fMeasures.AddTimeMeasure(X, Y, pps);
    } else if (mode >= 3) {
        // Modes 3 and up select channel mode - 2, matching the title panel's channel buttons,
        // which set 2 + channel.
        const int k = mode - 2;
        if (k <= fUpOwner->DisplayedChannelCount())
            item = fMeasures.AddVoltageMeasure(X, Y, fUpOwner->VoltageScaleValue(k), TcvBaseECGObject::GetChannelColor(k));
    }
    if (item && item->StartSliding(X, Y)) {
        setCursor(Qt::BlankCursor);
        fCursorHidden = true;
    }
    update();
}

void ThxSingleECGGraphPanel::mouseMoveEvent(QMouseEvent* aEvent) {
    if (!HasTimePanel() || !ECG()) return;
    const QPoint pt = aEvent->position().toPoint();
    ThxTimeControl& tp = TimePanel();
    if (fPull) {
        tp.SetCurrentBoolean(true);
        // Dragging right moves back in time. For example, 100 px on a 500 px panel with a
        // 5000-count line moves back by 1000 counts. The products are integers, so the division
        // truncates.
        tp.SetCurrentTimeCount(FDX - (pt.x() - fSX) * LineLengthInTimeCount() / std::max(1, width()));
        return;
    }
    if (ThxMeasureObject* s = fMeasures.SlidingItem()) {
        s->ExecSliding(pt.x(), pt.y());
        update();  // markers only: the traces stay as rendered
        return;
    }
    if (fScaleSliding) {
        // The grabbed tick of fScaleStartSeconds follows the cursor, and the line length is
        // rescaled to match. For example, width 602, start 2 s and x = 201 give round(600 / 200 *
        // 4) * 500 = 6000 ms. The result is in 500 ms steps from 2.5 s to 30 s.
        const int len = std::clamp(DelphiRound((width() - 2.0) / std::max(pt.x() - 1, 4) * fScaleStartSeconds * 2) * 500, 2500, 30000);
        fUpOwner->SetOwnLineTimeLength(len);
        return;
    }
    int seconds = 0;
    if (OnScaleHandle(pt, seconds)) setCursor(Qt::SplitHCursor);
    else if (ArrowAt(pt)) setCursor(Qt::PointingHandCursor);
    else if (ThxMeasureObject* o = fMeasures.SearchByPos(pt.x(), pt.y()); o && o->TypeCode() != 1)
        SetCursorFor(o->CursorByArea(pt.x(), pt.y(), mcDefault));
    else setCursor(Qt::ArrowCursor);
    // Cleared on every move, so the beat menu is offered only while the pointer is actually over a
    // beat marker in beat mode.
    fCurrentBeatItem = nullptr;
    if (fUpOwner->MeasureMode() == 1) {
        ThxMeasureObject* o = fMeasures.SearchByPos(pt.x(), pt.y());
        if (o && o->TypeCode() == 1) fCurrentBeatItem = static_cast<ThxBeatMarkerObject*>(o);
    }
    if (tp.AlignedMode() == -1 && !ArrowAt(pt)) {
        tp.SetAlignedMode(0);
        update();
    }
}

void ThxSingleECGGraphPanel::mouseReleaseEvent(QMouseEvent* aEvent) {
    if (!HasTimePanel()) return;
    const QPoint pt = aEvent->position().toPoint();
    ThxTimeControl& tp = TimePanel();
    fPull = false;
    if (fCursorHidden || cursor().shape() == Qt::BlankCursor) {
        setCursor(Qt::ArrowCursor);
        fCursorHidden = false;
    }
    if (ThxMeasureObject* s = fMeasures.SlidingItem()) {
        s->FinishSliding(pt.x(), pt.y());
        const QRect b = s->Bounds();
        // A dragged beat marker moves the beat in the recording. Its new R-R is turned into time
        // counts and clamped to 1..32767 so it fits the int16 argument, and then everything is
        // rebuilt from the edited beat table.
        if (s->TypeCode() == 1) {
            auto* m = static_cast<ThxBeatMarkerObject*>(s);
            TcvECGObject* ecg = ECG();
            const int32_t rr = ecg->Convert_msToTimeCount(m->GetNewRR_in_ms());
            ecg->MoveBeat(m->BeatRec(), static_cast<int16_t>(std::clamp(rr, 1, 32767)), true);
            Rebuild();
        } else if (s->Length() == 0 || b.bottom() < 0 || b.top() >= height() || b.right() < 0 || b.left() >= width()) {
            fMeasures.Delete(s);
        }
        update();
    }
    // Ending a scale drag drops the fixed paper speed and passes the new length to the time panel
    // and the title panel.
    if (fScaleSliding) {
        fScaleSliding = false;
        fUpOwner->SetPaperSpeed(0);
        tp.SetECGShowTimeLengthInMs(fUpOwner->LineTimeLength());
        fUpOwner->TitlePanel().UpdateLineTimeLength(true);
    }
    tp.DoStopTimer();
    fDirection = 0;
}

void ThxSingleECGGraphPanel::mouseDoubleClickEvent(QMouseEvent* aEvent) {
    if (!HasTimePanel()) return;
    if (fCursorHidden) {
        setCursor(Qt::ArrowCursor);
        fCursorHidden = false;
    }
    // A double click during a scale drag ends the drag as if the button had been released.
    if (fScaleSliding) mouseReleaseEvent(aEvent);
    TimePanel().DoStopTimer();
}

void ThxSingleECGGraphPanel::contextMenuEvent(QContextMenuEvent* aEvent) {
    QMenu* menu = fCurrentBeatItem && fUpOwner->MeasureMode() == 1 ? fBeatMenu : fDefaultPopupMenu;
    if (menu) menu->popup(aEvent->globalPos());
}

// Both the record and the pointer are taken before the edit, so nothing refers to the marker
// object once the beat table changes and the owner refreshes. Choosing the class the beat already
// has changes nothing.
void ThxSingleECGGraphPanel::SetBeatClass(uint8_t aCode) {
    TcvECGObject* ecg = ECG();
    if (!ecg || !fCurrentBeatItem) return;
    if (fCurrentBeatItem->BeatCode() != aCode) {
        const ThxBeatRec rec = fCurrentBeatItem->BeatRec();
        fCurrentBeatItem = nullptr;
        ecg->RenameBeat(rec, aCode, true);
        fUpOwner->Refresh();
    }
}

// Like SetBeatClass, the pointer is cleared before the beat is deleted and the owner refreshes.
void ThxSingleECGGraphPanel::DeleteCurrentBeat() {
    TcvECGObject* ecg = ECG();
    if (!ecg || !fCurrentBeatItem) return;
    const ThxBeatRec rec = fCurrentBeatItem->BeatRec();
    fCurrentBeatItem = nullptr;
    ecg->DeleteBeat(rec, true);
    fUpOwner->Refresh();
}

} // namespace corvena
