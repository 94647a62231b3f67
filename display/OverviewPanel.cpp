// The overview's trace panel: each row reduced to min/max pixel columns,
// the box of the single view drawn over saved backgrounds.
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/HX2ECG.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

namespace {

constexpr TcvColor kWhite{255, 255, 255};
constexpr TcvColor kGrey{128, 128, 128};
constexpr TcvColor kSilver{192, 192, 192};
constexpr TcvColor kDark{32, 32, 32};

} // namespace

// Draws one row on a white canvas. Visible channels are stacked on baselines hc apart, using
// visible + 1 slots: height 99 with 3 channels gives hc = 25 and baselines at 25, 50 and 75. Time
// is mapped to p pixels per time count across the width minus 2. Amplitude is hc times the scale,
// divided by 1024.
void RenderOverviewRow(TcvAggCanvas& c, const TcvECGObject& aECG, int32_t aRowStart, int32_t L, double aAmpScale,
                       double aDevice) {
    c.SetScale(1);
    c.Clear(kWhite);
    if (L <= 0) return;
    const double W = c.Width() - 2;
    const double p = W / L;
    const int visible = aECG.VisibleChannelCount();
    const int hc = (c.Height() + 1) / (visible + 1);
    const double scale = hc * aAmpScale / 1024.0;
    std::vector<TcvTraceVertex> path;
    path.reserve(static_cast<std::size_t>(4 * W) + 8);
    int k = 0;
    for (int ch = 0; ch < aECG.REG_ChannelCount(); ++ch) {
        // Channel visibility is checked by 1-based number. k counts only drawn channels, so hidden
        // channels leave no gap.
        if (!TcvBaseECGObject::IsChannelVisible(ch + 1)) continue;
        const TcvSmallIntArray buf = aECG.GetChannelBuf(ch, aRowStart, L);
        // An empty buffer ends the loop, so no later channel is drawn.
        if (buf.empty()) break;
        path.clear();
        const TcvTraceMapping map{1.5, p, static_cast<double>((k + 1) * hc), scale};
        ReduceTraceColumns(std::span<const int16_t>(buf.data(), buf.size()), 0, static_cast<int>(buf.size()), map, false, path);
        c.SetPen({0, 0, 0}, aDevice);
        c.StrokePath(path);
        ++k;
    }
}

ThxECGSignalPanel::ThxECGSignalPanel(ThxECGControl* aOwner) : ThxTimeOwnerControl(aOwner, aOwner), fUpOwner(aOwner) {
    // Mouse tracking lets the cursor change over the arrows without a button held down.
    setMouseTracking(true);
}

// Wraps the bitmap's RGB888 memory and copies it, so the returned image does not share pixels with
// fBitmap, which is resized and redrawn.
QImage ThxECGSignalPanel::ShownImage() const {
    QImage img(fBitmap.Bits(), fBitmap.Width(), fBitmap.Height(), fBitmap.Stride(), QImage::Format_RGB888);
    return img.copy();
}

void ThxECGSignalPanel::DrawArrows(bool aBack, int aTop, int aBottom, bool aActive) {
    // Logical coordinates; the canvas scales them.
    const int R = width();
    const int y0 = aBack ? aTop + 5 : aBottom - 15;
    const int y1 = y0 + 10;
    const double half = std::min(width() - 5, 20) / 2.0;
    const double tip = R - 20;
    const TcvColor outline = aActive ? kGrey : kSilver;
    const TcvColor fill = aActive ? kDark : kGrey;
    // Drawing here uses logical units scaled to device pixels. The rest of PaintPanel works in
    // device pixels, hence the reset to scale 1 below.
    fBitmap.SetScale(devicePixelRatioF());
    fBitmap.SetPen(outline, 1);
    // One row: a triangle pointing up (back) or down (forward).
    const TcvCanvasPoint tri[] = {{tip - half, aBack ? double(y1) : double(y0)}, {tip + half, aBack ? double(y1) : double(y0)},
                                  {tip, aBack ? double(y0) : double(y1)}};
    fBitmap.FillPolygon(tri, fill);
    fBitmap.OutlinePolygon(tri);
    // One page: a double chevron.
    const double cx = R - 64;
    fBitmap.SetPen(aActive ? kDark : kSilver, 2);
    for (int k = 0; k < 2; ++k) {
        const double o = k * 5.0;
        const TcvCanvasPoint ch[] = {{cx - half / 2, aBack ? y1 - o : y0 + o}, {cx, aBack ? y0 + 2 - o : y1 - 2 + o},
                                     {cx + half / 2, aBack ? y1 - o : y0 + o}};
        fBitmap.Polyline(ch);
    }
    fBitmap.SetScale(1);
    const QRect row(QPoint(static_cast<int>(tip - half), y0), QPoint(static_cast<int>(tip + half), y1));
    const QRect page(QPoint(static_cast<int>(cx - half / 2), y0), QPoint(static_cast<int>(cx + half / 2), y1));
    if (aBack) {
        fBackBtnRect = aActive ? row : QRect();
        fBackBtnPageRect = aActive ? page : QRect();
    } else {
        fFwdBtnRect = aActive ? row : QRect();
        fFwdBtnPageRect = aActive ? page : QRect();
    }
}

// On the full path every visible row is rendered, copied in and given ticks, separators and
// arrows. The fast path keeps that picture and only puts back the pixels saved under the last box
// before drawing the new one. Each box draw first saves the pixels it covers.
void ThxECGSignalPanel::PaintPanel() {
    TcvECGObject* ecg = ECG();
    if (!ecg || !HasTimePanel() || width() < 4 || height() < 4) return;
    ThxTimeControl& tp = TimePanel();
    ThxECGTimeGrid& grid = fUpOwner->TimeGrid();
    const double dpr = devicePixelRatioF();
    const int dw = DelphiRound(width() * dpr), dh = DelphiRound(height() * dpr);
    const bool sized = fBitmap.Width() == dw && fBitmap.Height() == dh;
    fBitmap.Resize(dw, dh);
    const int32_t L = fUpOwner->LineLengthInTimeCount();
    const int top = grid.TopRow();
    const int visible = grid.VisibleRowCount();
    const int32_t firstStart = grid.GetRowStartTimeCount(top);

    // The fast path needs an unchanged bitmap size, the time panel's CurrentBoolean set by a mouse
    // or key move, and the same first row start as the last full paint.
    const bool fast = sized && tp.CurrentBoolean() && firstStart == fUpOwner->LineStartTime();
    // Copies a saved rectangle back line by line at 3 bytes per pixel, then marks it spent so it
    // is put back only once.
    auto restore = [&](TSavedBox& s) {
        if (!s.rValid) return;
        const QRect r = s.rRect;
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(fBitmap.Bits() + static_cast<std::size_t>(r.top() + y) * fBitmap.Stride() + static_cast<std::size_t>(r.left()) * 3,
                        s.rPixels.data() + static_cast<std::size_t>(y) * r.width() * 3, static_cast<std::size_t>(r.width()) * 3);
        s.rValid = false;
    };
    if (fast) {
        restore(fCache2);
        restore(fCache1);
        fChangeMarker = false;
    } else {
        fCache1.rValid = fCache2.rValid = false;
        fBitmap.Clear(kWhite);
    }

    int32_t M = fUpOwner->MarkerTimeCount();
    // A marker past the range end is drawn at the range end plus the marker's sub-second offset.
    if (M > tp.RangeTimeCount()) M = tp.RangeTimeCount() + tp.Convert_msToTimeCount(fUpOwner->SelectedTimeOffset());
    const int32_t S = tp.Convert_msToTimeCount(fUpOwner->SelectedTimeLength());
    const int rowCount = grid.RowCount();
    const int tenSeconds = tp.Convert_msToTimeCount(10000);
    for (int i = 0; i < visible; ++i) {
        const int row = top + i;
        const int ry = DelphiRound(grid.RowTop(row) * dpr);
        const int rh = DelphiRound(grid.RowHeight(row) * dpr);
        const int32_t rowStart = grid.GetRowStartTimeCount(row);
        // Rows of 2 device pixels or less are skipped.
        if (rh <= 2) continue;
        if (!fast) {
            fRowBitmap.Resize(dw, rh);
            RenderOverviewRow(fRowBitmap, *ecg, rowStart, L, fUpOwner->AmpScale(), dpr);
            ++fRenderCount;
            for (int y = 0; y < rh && ry + y < dh; ++y)
                std::memcpy(fBitmap.Bits() + static_cast<std::size_t>(ry + y) * fBitmap.Stride(),
                            fRowBitmap.Bits() + static_cast<std::size_t>(y) * fRowBitmap.Stride(), static_cast<std::size_t>(dw) * 3);
            // Grey ticks every 10 seconds at the top and the bottom.
            fBitmap.SetPen(kGrey, 1);
            const double ppt = static_cast<double>(dw) / L;
            // One tick per 10 s of row length. At 500 counts per second with 15000-count rows and
            // dw 600, tenSeconds is 5000 and ppt is 0.04, so the ticks fall at x = 200, 400 and
            // 600.
            for (int k = 1; k <= DelphiRound(static_cast<double>(L) / tenSeconds); ++k) {
                const int x = DelphiRound(tenSeconds * ppt) * k;
                fBitmap.FillRectAbs(x, ry + DelphiRound(2 * dpr), x + std::max(1, DelphiRound(dpr)), ry + DelphiRound(4 * dpr), kGrey);
                fBitmap.FillRectAbs(x, ry + rh - DelphiRound(3 * dpr), x + std::max(1, DelphiRound(dpr)), ry + rh - DelphiRound(dpr), kGrey);
            }
            // This start is what the fast-path test compares against on the next paint.
            if (i == 0) fUpOwner->SetLineStartTime(rowStart);
            // A dotted separator, every third pixel, runs along the bottom of every row but the
            // last.
            if (i < visible - 1)
                for (int x = 0; x < dw; x += 3) fBitmap.SetPixel(x, ry + rh - 1, kGrey);
        }
        // The box, where it meets this row.
        const int32_t d = M - rowStart;
        if (d < L && d + S >= 0) {
            const int x1 = std::clamp(DelphiRound(static_cast<double>(d) * dw / L), 0, dw);
            const int x2 = std::clamp(DelphiRound(static_cast<double>(d + S) * dw / L), 0, dw);
            // The part with x1 > 0 is saved in fCache1, and a part clamped to the row start in
            // fCache2, so both pieces of a box that spans two rows can be put back.
            TSavedBox& cache = x1 > 0 ? fCache1 : fCache2;
            // The saved area reaches 2 px left and 1 px right of the box, covering the outline
            // drawn half a pixel outside it.
            QRect save(QPoint(std::max(0, x1 - 2), ry), QPoint(std::min(x2 + 1, dw - 1), std::min(ry + rh - 1, dh - 1)));
            if (save.isValid()) {
                cache.rRect = save;
                cache.rPixels.resize(static_cast<std::size_t>(save.width()) * save.height() * 3);
                for (int y = 0; y < save.height(); ++y)
                    std::memcpy(cache.rPixels.data() + static_cast<std::size_t>(y) * save.width() * 3,
                                fBitmap.Bits() + static_cast<std::size_t>(save.top() + y) * fBitmap.Stride() + static_cast<std::size_t>(save.left()) * 3,
                                static_cast<std::size_t>(save.width()) * 3);
                cache.rValid = true;
            }
            // Time counts run at MeasFreq per second, so this is the row length in seconds. Only
            // 120 s rows (120) are tinted; 30 s rows (30) are not.
            if (L / tp.MeasFreq() > 80) {
                const int t = std::max(1, DelphiRound(dpr));
                fBitmap.TintRect(x1 + 2 * t, ry + 3 * t, x2 - 4 * t, ry + rh - 4 * t, kWhite, {80, 80, 160});
            }
            fBitmap.SetPen(kGrey, 1);
            fBitmap.OutlinePolygon(std::vector<TcvCanvasPoint>{{x1 - 0.5, ry + 1.5 * dpr}, {x2 + 0.5, ry + 1.5 * dpr},
                                                              {x2 + 0.5, ry + rh - 1.5 * dpr}, {x1 - 0.5, ry + rh - 1.5 * dpr}});
        }
        // Arrows are part of the background: the fast path keeps them.
        if (!fast && i == 0) DrawArrows(true, grid.RowTop(row), grid.RowTop(row) + grid.RowHeight(row), top > 0);
        if (!fast && i == visible - 1)
            DrawArrows(false, grid.RowTop(row), grid.RowTop(row) + grid.RowHeight(row), top + visible < rowCount - 1);
    }
    // Everything below the last drawn row is cleared to white.
    const int below = visible > 0 ? DelphiRound((grid.RowTop(top + visible - 1) + grid.RowHeight(top + visible - 1)) * dpr) : 0;
    fBitmap.FillRectAbs(0, below, dw, dh, kWhite);
    // Clearing the flag means the next paint is a full one unless a new move sets it again.
    tp.SetCurrentBoolean(false);
}

void ThxECGSignalPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!ECG() || !HasTimePanel()) {
        p.fillRect(rect(), Qt::white);
        return;
    }
    try {
        PaintPanel();
    } catch (...) {
        // The panel keeps its previous picture.
    }
    if (fBitmap.Width() == 0) return;
    // The image is tagged with the device pixel ratio, so its device pixels map one to one onto
    // the screen.
    QImage img(fBitmap.Bits(), fBitmap.Width(), fBitmap.Height(), fBitmap.Stride(), QImage::Format_RGB888);
    img.setDevicePixelRatio(devicePixelRatioF());
    p.drawImage(QPointF(0, 0), img);
}

// Returns 1 and 2 for row back and forward, 9 and 10 for page back and forward, and 0 for none;
// MoveBox reads the same codes.
int ThxECGSignalPanel::ArrowAt(QPoint p) const {
    if (fBackBtnRect.contains(p)) return 1;
    if (fFwdBtnRect.contains(p)) return 2;
    if (fBackBtnPageRect.contains(p)) return 9;
    if (fFwdBtnPageRect.contains(p)) return 10;
    return 0;
}

// Moves the marker one row or one page of time counts. SetMarkerTimeCount clamps it at 0 and
// selects the matching grid row.
void ThxECGSignalPanel::MoveBox(int aDirection) {
    const int32_t row = fUpOwner->LineLengthInTimeCount();
    const int32_t page = fUpOwner->PageTimeCount();
    int32_t m = fUpOwner->MarkerTimeCount();
    switch (aDirection) {
    case 1: m -= row; break;
    case 2: m += row; break;
    case 9: m -= page; break;
    case 10: m += page; break;
    default: return;
    }
    fUpOwner->SetMarkerTimeCount(m);
}

// The row is found with the default row height, not the stored per-row heights. x is measured from
// a 5 px margin over width - 15 px. With width 615 and x = 305, c is 300, which is half a line.
// Half the box length is then taken off, so the box centres on the pointer.
void ThxECGSignalPanel::PositionAt(QPoint p) {
    ThxTimeControl& tp = TimePanel();
    ThxECGTimeGrid& grid = fUpOwner->TimeGrid();
    const int rh = std::max(1, grid.DefaultRowHeight());
    const int row = grid.TopRow() + p.y() / rh;
    const int b = width() - 15;
    if (b <= 0) return;
    const int c = std::clamp(p.x() - 5, 0, b);
    const int32_t L = fUpOwner->LineLengthInTimeCount();
    const int32_t S = tp.Convert_msToTimeCount(fUpOwner->SelectedTimeLength());
    tp.SetCurrentTimeCount(grid.GetRowStartTimeCount(row) + DelphiRound(static_cast<double>(c) * L / b) - S / 2);
}

void ThxECGSignalPanel::mousePressEvent(QMouseEvent* aEvent) {
    if (aEvent->button() != Qt::LeftButton || !HasTimePanel() || !ECG()) return;
    ThxTimeControl& tp = TimePanel();
    fMove = true;
    // Setting CurrentBoolean lets the paints that follow take the fast path.
    tp.SetCurrentBoolean(true);
    const QPoint p = aEvent->position().toPoint();
    fMoveDirection = ArrowAt(p);
    if (fMoveDirection) {
        MoveBox(fMoveDirection);
        // An arrow press moves once at once. A 200 ms timer then moves again and starts a 20 ms
        // timer that moves with the direction held in fMoveDirection.
        tp.DoStartTimer(200, [this] {
            MoveBox(fMoveDirection);
            TimePanel().DoStartTimer(20, [this] { MoveBox(fMoveDirection); });
        });
    } else {
        PositionAt(p);
    }
}

void ThxECGSignalPanel::mouseMoveEvent(QMouseEvent* aEvent) {
    const QPoint p = aEvent->position().toPoint();
    const bool onArrow = ArrowAt(p) != 0;
    setCursor(onArrow ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Only a drag that began off the arrows moves the box with the pointer, and not while the
    // pointer is over an arrow.
    if (fMove && !fMoveDirection && !onArrow && HasTimePanel()) {
        TimePanel().SetCurrentBoolean(true);
        PositionAt(p);
    }
}

void ThxECGSignalPanel::mouseReleaseEvent(QMouseEvent*) {
    fMove = false;
    if (HasTimePanel()) TimePanel().DoStopTimer();
    fMoveDirection = 0;
}

} // namespace corvena
