// The time control's two visible parts: the wall-clock title and the scale.
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "display/cvGraphs.h"
#include "util/DelphiMath.h"

namespace corvena {

namespace {

// ThxTimeTitlePanel prints the owner's current time, plus the selection range on a second line
// when there is a selection. ThxTimeScalePanel caches its ticks, second labels and an out-of-range
// checkerboard in fCacheBitmap. The cache is rebuilt when Recalculate clears fBitmapBuilt or the
// size changes. Each paint composes the panel colour, the passive-period bands and the selection
// band, lays the cached bitmap on top, then the marker. Recalculate sets fTwoNumsLength, the
// pixels per second the owner's position conversions read, so it must run after the width or the
// visible seconds change.
QFont SmallFont(int aPixels, bool aBold = false) {
    QFont f("Liberation Sans");
    f.setPixelSize(aPixels);
    f.setBold(aBold);
    return f;
}

} // namespace

ThxTimeTitlePanel::ThxTimeTitlePanel(ThxTimeControl* aOwner) : ThxBaseControl(aOwner), fOwner(aOwner) {
    setFont(SmallFont(11, true));
    setFocusPolicy(Qt::NoFocus);
}

void ThxTimeTitlePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ToQColor(cvPanelColor));
    p.setPen(Qt::black);
    if (fOwner->HasSelection()) {
        QFont bold = font();
        p.setFont(bold);
        // The bold font's height places the second line below the first.
        const int h = p.fontMetrics().height();
        p.drawText(QPoint(2, -1 + p.fontMetrics().ascent()), QString::fromStdString(fOwner->CurrentTimeStr()));
        QFont normal = bold;
        normal.setBold(false);
        p.setFont(normal);
        const std::string sel = fOwner->GetTimeStrByTimeCount(fOwner->SelStartTimeCount(), 3) + " - " +
                                fOwner->GetTimeStrByTimeCount(fOwner->SelFinishTimeCount(), 3);
        p.drawText(QPoint(2, -1 + h - 2 + p.fontMetrics().ascent()), QString::fromStdString(sel));
    } else {
        p.setFont(font());
        p.drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(fOwner->CurrentTimeStr()));
    }
}

ThxTimeScalePanel::ThxTimeScalePanel(ThxTimeControl* aOwner) : ThxMarkerBaseControl(aOwner), fOwner(aOwner) {
    setFont(SmallFont(9));
    setFocusPolicy(Qt::NoFocus);
}

void ThxTimeScalePanel::Recalculate() {
    const int vs = fOwner->VisibleSeconds();
    // The width less 12 pixels, spread over the visible seconds: 612 px over 60 s is 10 px per
    // second. With no visible seconds it falls back to 1.
    fTwoNumsLength = vs > 0 ? static_cast<float>(width() - 12) / static_cast<float>(vs) : 1.0f;
    fBitmapBuilt = false;
    // The marker's x is recomputed with the new scale.
    fMarkerPosition = fOwner->GetXPosByTimeCount(fMarkerTimeCount);
    update();
}

void ThxTimeScalePanel::resizeEvent(QResizeEvent* aEvent) {
    ThxMarkerBaseControl::resizeEvent(aEvent);
    Recalculate();
}

void ThxTimeScalePanel::BuildCacheBitmap() {
    const int w = std::max(1, width()), h = std::max(1, height());
    fCacheBitmap = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    // Outside the recording: a one-pixel checkerboard; inside: transparent,
    // so the shading composed under it shows through.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(fCacheBitmap.scanLine(y));
        // A one-pixel checkerboard.
        for (int x = 0; x < w; ++x) line[x] = ((x + y) & 1) ? qRgb(128, 128, 128) : qRgb(224, 224, 224);
    }
    QPainter p(&fCacheBitmap);
    const int spanRight = std::min(w, fOwner->GetXPosByTimeCount(fOwner->RangeTimeCount()) + 1);
    // Source mode writes transparency over the checkerboard in the recording's span; SourceOver
    // would leave the checkerboard unchanged.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(fOwner->StartTimePos(), 0, spanRight - fOwner->StartTimePos(), h), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(Qt::black);
    p.setFont(font());
    const QFontMetrics fm(font());
    const int left = 0, right = w;
    const int vs = fOwner->VisibleSeconds();
    const double pps = fTwoNumsLength;
    for (int k = 0; k <= vs; ++k) {
        const int x = DelphiRound(k * pps) + left;
        if (x > right) break;
        // Second ticks closer than two pixels would merge into a bar.
        if (pps < 2 && k % 60 != 0) continue;
        p.drawLine(x, 0, x, fStickLength - 1);
        char label[4];
        // The label is the second within the minute, two digits. It is drawn only if a second is
        // wider than the text plus 2 px and the text fits inside the edges.
        std::snprintf(label, sizeof label, "%02d", k % 60);
        const QString text = QString::fromLatin1(label);
        const int tw = fm.horizontalAdvance(text);
        const int tl = x - tw / 2;
        if (pps >= tw + 2 && tl > left + 1 && tl + tw < right - 2) p.drawText(tl, fStickLength + fm.ascent(), text);
        // A 3 px half-second tick.
        const int hx = x + DelphiRound(pps / 2);
        p.drawLine(hx, 0, hx, 2);
    }
    fBitmapBuilt = true;
}

QImage ThxTimeScalePanel::ComposeImage() {
    // The cache is rebuilt when it was invalidated or the panel was resized.
    if (!fBitmapBuilt || fCacheBitmap.size() != size()) BuildCacheBitmap();
    QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(img.rect(), ToQColor(cvPanelColor));
    // Each period's start is asked for before its finish, as the owner's stateful calculation
    // needs.
    const int n = fOwner->PassivePeriodCount();
    for (int i = 1; i <= n; ++i) {
        const int x0 = fOwner->GetPassivePeriodStartPos(i);
        const int x1 = fOwner->GetPassivePeriodFinishPos(i);
        p.fillRect(QRect(x0, 0, x1 - x0, height()), QColor(112, 112, 112));
    }
    const int s0 = fOwner->GetXPosByTimeCount(fOwner->SelStartTimeCount());
    const int s1 = fOwner->GetXPosByTimeCount(fOwner->SelFinishTimeCount());
    // The selection is shaded only when its start lies left of its finish.
    if (s0 < s1) p.fillRect(QRect(s0, 0, s1 - s0, height()), QColor(128, 128, 192));
    p.drawImage(0, 0, fCacheBitmap);
    return img;
}

void ThxTimeScalePanel::paintEvent(QPaintEvent* aEvent) {
    if (aEvent->rect().isEmpty()) return;
    QPainter p(this);
    p.drawImage(0, 0, ComposeImage());
    DrawMarker(p);
}

} // namespace corvena
