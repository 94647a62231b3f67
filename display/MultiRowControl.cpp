// The multi-row overview: rows of 30 s or 2 min, their start times, and the
// box showing where the single view is.
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "display/HX2ECG.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

ThxECGTimeGrid::ThxECGTimeGrid(ThxECGControl* aOwner) : QWidget(aOwner), fOwner(aOwner) {
    setFocusPolicy(Qt::NoFocus);
}

// Clamps the count to at least 1 and then pulls the selected and top rows back into range, so the
// later clamps to fRowCount - 1 stay valid; shrinking from 10 rows to 4 moves a selected row 7 to
// row 3.
void ThxECGTimeGrid::SetRowCount(int aCount) {
    fRowCount = std::max(1, aCount);
    fRow = std::min(fRow, fRowCount - 1);
    fTopRow = std::min(fTopRow, fRowCount - 1);
    Recalculate();
}

// The signal panel draws its traces starting at the top row, so a scroll must also refresh it. An
// unchanged value returns before any repaint.
void ThxECGTimeGrid::SetTopRow(int aRow) {
    aRow = std::clamp(aRow, 0, fRowCount - 1);
    if (aRow == fTopRow) return;
    fTopRow = aRow;
    update();
    fOwner->SignalPanel().UpdateView();
}

void ThxECGTimeGrid::SetRow(int aRow) {
    fRow = std::clamp(aRow, 0, fRowCount - 1);
    update();
}

// Rows on the current page, fewer near the end: with 4 lines per page, 10 rows and top row 8 this
// gives 2. It never goes below 0.
int ThxECGTimeGrid::VisibleRowCount() const { return std::max(0, std::min(fOwner->VisibleLineCount(), fRowCount - fTopRow)); }

// Splits the height minus one pixel among the lines of one page. With height 101 and 3 lines, h is
// 33.33: the rows come out as 33, then round(33.67) = 34 with carry -0.33, then round(33.0) = 33,
// for 100 pixels in all.
void ThxECGTimeGrid::Recalculate() {
    const int perPage = std::max(1, fOwner->VisibleLineCount());
    const double h = (height() - 1) / static_cast<double>(perPage);
    fDefaultRowHeight = DelphiRound(h);
    fRowHeights.assign(static_cast<std::size_t>(perPage), 0);
    // Rounding error carried to the next row so the page fills the height.
    double carry = 0;
    for (int i = 0; i < perPage; ++i) {
        const int r = DelphiRound(h + carry);
        carry += h - r;
        fRowHeights[static_cast<std::size_t>(i)] = r;
    }
    update();
}

// Heights are stored only for page positions, counted from the top row. Any row off the page gets
// the rounded average height.
int ThxECGTimeGrid::RowHeight(int aRow) const {
    const int i = aRow - fTopRow;
    if (i >= 0 && i < static_cast<int>(fRowHeights.size())) return fRowHeights[static_cast<std::size_t>(i)];
    return fDefaultRowHeight;
}

// Gives y relative to the top row by summing the heights of the rows before it. Rows at or above
// the top row give 0.
int ThxECGTimeGrid::RowTop(int aRow) const {
    int y = 0;
    for (int r = fTopRow; r < aRow; ++r) y += RowHeight(r);
    return y;
}

// Row 0 starts RoundStartTimeMS mod L before the range start, so row starts fall on multiples of
// the line length. With L = 30000 and a remainder of 12000, row 0 starts at -12000 ms and row 1 at
// 18000 ms. Without a time panel the result is 0.
int32_t ThxECGTimeGrid::GetRowStartTimeCount(int aRow) const {
    ThxTimeControl* tp = fOwner->TimePanel();
    if (!tp) return 0;
    const int L = fOwner->LineLengthInMS();
    return tp->Convert_msToTimeCount(static_cast<double>(aRow) * L - (tp->RoundStartTimeMS() % L));
}

void ThxECGTimeGrid::resizeEvent(QResizeEvent*) { Recalculate(); }

void ThxECGTimeGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ToQColor(cvPanelColor));
    ThxTimeControl* tp = fOwner->TimePanel();
    QFont f("Liberation Sans");
    f.setPixelSize(10);
    // Only rows on the page are drawn. The selected row is filled grey, and each row gets a silver
    // line along its top.
    for (int r = fTopRow; r < fTopRow + VisibleRowCount(); ++r) {
        const QRect cell(0, RowTop(r), width() - 1, RowHeight(r));
        p.fillRect(cell, r == fRow ? QColor(128, 128, 128) : ToQColor(cvPanelColor));
        p.setPen(QColor(192, 192, 192));
        p.drawLine(cell.left(), cell.top(), cell.right(), cell.top());
        if (tp && tp->ECG()) {
            QFont ff = f;
            // The 10 px label font drops to 8 px when its line height is taller than the row.
            if (QFontMetrics(ff).height() > cell.height()) ff.setPixelSize(8);
            p.setFont(ff);
            p.setPen(Qt::black);
            const QString text = QString::fromStdString(tp->GetTimeStrByTimeCount(GetRowStartTimeCount(r), 2)).trimmed();
            p.drawText(cell.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }
}

void ThxECGTimeGrid::mousePressEvent(QMouseEvent*) {}

// Returns false for any other key, so the owner passes it on to its base class. After a move the
// page scrolls only as far as needed to show the selected row: with a page of 4 and top row 0,
// moving to row 5 makes the top row 2.
bool ThxECGTimeGrid::HandleKey(int aKey) {
    const int page = std::max(1, fOwner->VisibleLineCount());
    int row = fRow;
    switch (aKey) {
    case Qt::Key_Up: row -= 1; break;
    case Qt::Key_Down: row += 1; break;
    case Qt::Key_PageUp: row -= page; break;
    case Qt::Key_PageDown: row += page; break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = fRowCount - 1; break;
    default: return false;
    }
    row = std::clamp(row, 0, fRowCount - 1);
    SetRow(row);
    if (row < fTopRow) SetTopRow(row);
    else if (row >= fTopRow + page) SetTopRow(row - page + 1);
    return true;
}

ThxECGControl::ThxECGControl(QWidget* aParent) : ThxTimeBasedControl(aParent) {
    fSignalPanel = new ThxECGSignalPanel(this);
    fTimeGrid = new ThxECGTimeGrid(this);
    setFocusPolicy(Qt::StrongFocus);
    CreateIndent();
}

// The grid takes the time panel's indicator length as its width, or 60 without a panel. Setting
// fLineStartTime to -1 makes it differ from the first row start, so the signal panel's next paint
// takes the full path.
void ThxECGControl::LayoutChildren() {
    const QRect r = ClientRect();
    const int gw = fTimePanel ? fTimePanel->IndicatorLength() : 60;
    fTimeGrid->setGeometry(r.left(), r.top(), gw, r.height());
    fSignalPanel->setGeometry(r.left() + gw, r.top(), std::max(0, r.width() - gw), r.height());
    fLineStartTime = -1;
}

void ThxECGControl::SetTimePanel(ThxTimeControl* aTimePanel) {
    ThxTimeBasedControl::SetTimePanel(aTimePanel);
    RebuildRows();
    LayoutChildren();
    fSignalPanel->update();
}

int32_t ThxECGControl::LineLengthInTimeCount() const {
    return fTimePanel ? fTimePanel->Convert_msToTimeCount(fLineLengthInMS) : 0;
}

// The marker always follows the time panel. The signal panel's own time count is set only when it
// differs.
void ThxECGControl::TimeCountChanged(ThxTimeControl& aSender) {
    SetMarkerTimeCount(aSender.CurrentTimeCount());
    if (aSender.CurrentTimeCount() != fSignalPanel->CurrentTimeCount()) {
        fSignalPanel->SetChangeMarker(true);
        fSignalPanel->SetCurrentTimeCount(aSender.CurrentTimeCount());
    }
}

void ThxECGControl::ShowTimeLengthChanged(int32_t aMs) { SetSelectedTimeLength(aMs); }

void ThxECGControl::ECGChanged(ThxTimeControl&) {
    fLineStartTime = -1;
    RebuildRows();
}

void ThxECGControl::SetViewMode(ThxECGSprintViewModes aMode) {
    if (aMode == fViewMode) return;
    fLineStartTime = -1;
    fViewMode = aMode;
    // Indexed by the view-mode value to get lines per page; svm20m gets rows of 120 s and every
    // other mode rows of 30 s.
    static constexpr int kRows[] = {2, 3, 4, 15};
    fVisibleLineCount = kRows[aMode];
    fLineLengthInMS = aMode == svm20m ? 120000 : 30000;
    RebuildRows();
    fSignalPanel->UpdateView();
}

void ThxECGControl::SetAmpScale(float aValue) {
    // The clamp to 0.1..10 comes before the equality test, so a repeated out-of-range value does
    // not redraw. A new scale changes every trace, so the line start is cleared to force a full
    // repaint.
    aValue = std::clamp(aValue, 0.1f, 10.0f);
    if (aValue == fAmpScale) return;
    fAmpScale = aValue;
    fLineStartTime = -1;
    fSignalPanel->UpdateView();
}

void ThxECGControl::SetMarkerTimeCount(int32_t aValue) {
    if (aValue == fMarkerTimeCount) return;
    aValue = std::max(0, aValue);
    // Keeps the part of the marker below one second, in ms. PaintPanel adds it when the marker
    // lies past the range end.
    fSelectedTimeOffset = (fTimePanel ? fTimePanel->ConvertTimeCountTo_ms(aValue) : 0) % 1000;
    fMarkerTimeCount = aValue;
    fSignalPanel->SetChangeMarker(true);
    fSignalPanel->update();
    SelectTimeRow(aValue);
}

void ThxECGControl::SetSelectedTimeLength(int aMs) {
    if (aMs == fSelectedTimeLength) return;
    fSelectedTimeLength = aMs;
    fSignalPanel->SetChangeMarker(true);
    fSignalPanel->update();
}

void ThxECGControl::SetSelectedTimeOffset(int aMs) {
    if (aMs == fSelectedTimeOffset) return;
    fSelectedTimeOffset = aMs;
    fSignalPanel->update();
}

// Stops at the first row starting at or after the time count; one less is the row that holds it.
// With row starts -12000, 18000 and 48000 and a time of 20000, the loop stops at 2 and row 1 is
// chosen.
void ThxECGControl::SelectTimeRow(int32_t aTimeCount) {
    int r = 0;
    while (r < fTimeGrid->RowCount() && fTimeGrid->GetRowStartTimeCount(r) < aTimeCount) ++r;
    r -= 1;
    // A time before row 1's start selects row 0 and leaves the scroll alone.
    if (r <= 0) {
        fTimeGrid->SetRow(0);
        return;
    }
    const int top = fTimeGrid->TopRow();
    // A row strictly inside the page, not on its first or last line, is only selected. Otherwise
    // the page is scrolled so the row sits about half a page down.
    if (r > top && r < top + fVisibleLineCount - 1) {
        fTimeGrid->SetRow(r);
        return;
    }
    fTimeGrid->SetTopRow(std::max(0, r - fVisibleLineCount / 2));
    fTimeGrid->SetRow(r);
}

void ThxECGControl::RebuildRows() {
    if (!fTimePanel) {
        fTimeGrid->SetRowCount(1);
        return;
    }
    fTimePanel->LockChangeTimeCount();
    const int32_t ms = fTimePanel->RangeTimeInMS();
    // Rows are the range divided by the line length, rounded up, plus one more because row 0
    // starts before the range. For example, 95000 ms with 30000 ms rows gives 3 + 1 + 1 = 5.
    const int rows = ms / fLineLengthInMS + (ms % fLineLengthInMS ? 1 : 0) + 1;
    fTimeGrid->SetRowCount(rows);
    fTimePanel->UnlockChangeTimeCount();
    SelectTimeRow(fTimePanel->CurrentTimeCount());
}

void ThxECGControl::Refresh() {
    if (!ECG()) return;
    fLineStartTime = -1;
    fSignalPanel->UpdateView();
}

void ThxECGControl::keyPressEvent(QKeyEvent* aEvent) {
    // Grid keys move the selection and, when needed, the page, then refresh the traces. Any key
    // the grid does not take goes to the base class.
    if (fTimeGrid->HandleKey(aEvent->key())) {
        fSignalPanel->UpdateView();
        return;
    }
    ThxTimeBasedControl::keyPressEvent(aEvent);
}

} // namespace corvena
