/*
 * Draws each of the program's pictures with QPainter on a 32-by-32 design grid and turns the
 * result into a QIcon. AppIcon paints the same drawing into five pixmap sizes. For each size it
 * scales the painter so that the grid fills the pixmap, and Qt picks the closest size wherever the
 * icon is shown.
 */
#include "app/AppIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corvena {

namespace {

const QColor kInk(0x2b, 0x4a, 0x7a);
const QColor kRed(0xc0, 0x28, 0x28);
const QColor kGreen(0x2e, 0x7d, 0x32);

// Draws the picture on a 32 x 32 grid.
void Draw(QPainter& p, TAppIcon aKind) {
    // Every picture starts from the same ink pen with round caps and joins and no fill. A case
    // that wants another colour or width changes this local pen and sets it again, because setPen
    // keeps its own copy.
    QPen pen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (aKind) {
    case TAppIcon::Update: {
        pen.setColor(kGreen);
        p.setPen(pen);
        // Angles are in sixteenths of a degree, so the arc starts at 60 degrees and runs for 280.
        // That leaves a gap between 340 and 60 degrees, and the filled arrowhead is drawn near the
        // arc's starting end.
        p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(22, 3);
        head.lineTo(27, 9);
        head.lineTo(19, 11);
        head.closeSubpath();
        p.setBrush(kGreen);
        p.drawPath(head);
        break;
    }
    case TAppIcon::Back: {
        QPainterPath a;
        a.moveTo(27, 16);
        a.lineTo(7, 16);
        a.moveTo(14, 8);
        a.lineTo(6, 16);
        a.lineTo(14, 24);
        p.drawPath(a);
        break;
    }
    case TAppIcon::Mail:
        p.setBrush(QColor(0xfb, 0xf6, 0xe0));
        p.drawRect(QRectF(4, 8, 24, 17));
        p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(16, 18), QPointF(28, 8)}));
        break;
    case TAppIcon::Print:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 4, 14, 9));
        p.setBrush(QColor(0xd5, 0xdd, 0xe8));
        p.drawRoundedRect(QRectF(4, 12, 24, 11), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 19, 14, 9));
        break;
    case TAppIcon::FingerElectrode:
        // Two finger pads on a recorder.
        p.setBrush(QColor(0xe8, 0xee, 0xf6));
        p.drawRoundedRect(QRectF(5, 6, 22, 20), 4, 4);
        p.setBrush(kRed);
        // The pen is dropped after the recorder frame is drawn, so the two pads are filled discs
        // with no outline.
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(8, 12, 7, 7));
        p.drawEllipse(QRectF(17, 12, 7, 7));
        break;
    case TAppIcon::Cable: {
        // A lead wire ending in an electrode.
        QPainterPath w;
        w.moveTo(4, 26);
        w.cubicTo(10, 26, 10, 8, 18, 10);
        p.drawPath(w);
        p.setBrush(kRed);
        p.drawEllipse(QRectF(17, 5, 10, 10));
        break;
    }
    case TAppIcon::Save:
        p.setBrush(QColor(0xd5, 0xdd, 0xe8));
        p.drawRoundedRect(QRectF(5, 5, 22, 22), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(10, 5, 12, 8));
        p.drawRect(QRectF(9, 18, 14, 9));
        break;
    case TAppIcon::Close:
        pen.setColor(kRed);
        pen.setWidthF(3.2);
        p.setPen(pen);
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
        break;
    case TAppIcon::Program: {
        // The rounded background is filled without an outline. The trace then gets its own thinner
        // red pen and no brush, so the zig-zag polyline is never filled.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xfd, 0xf3, 0xf3));
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        QPen trace(kRed, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(trace);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3, 18), QPointF(10, 18), QPointF(13, 14), QPointF(15, 22), QPointF(18, 5),
                                  QPointF(21, 26), QPointF(23, 18), QPointF(29, 18)}));
        break;
    }
    }
}

} // namespace

QIcon AppIcon(TAppIcon aKind) {
    QIcon icon;
    // Size 16, for example, scales the painter by 0.5, so the 32-unit grid covers the 16-pixel
    // pixmap. The transparent fill keeps everything outside the shapes see-through.
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        Draw(p, aKind);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace corvena
