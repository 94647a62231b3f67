/*
 * Implements the ECG canvas on top of a QPainter, so the same drawing code can target a preview
 * image, a printer or a PDF page. Pen, fill, font and text calls become QPainter operations in the
 * device's own coordinates. The constructor reads the resolution from the painter's device, and
 * callers use it through PixelsPerInch to turn millimetres into pixels. Fonts go through
 * ReportFont, which maps two family names to installed fonts and turns hinting off. The pen is
 * kept in the object and set again before each line is drawn, while the text colour is applied
 * only inside a Text call.
 */
#include "report/PainterEcgCanvas.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPolygonF>

namespace corvena {

namespace {
QColor ToQColor(TcvColor c) { return QColor(c.rRed, c.rGreen, c.rBlue); }
} // namespace

// Only these two exact names are mapped. Any other family, including differently cased spellings,
// is passed on unchanged.
QString InstalledFontFamily(const std::string& aFamily) {
    if (aFamily == "Times New Roman") return QStringLiteral("Liberation Serif");
    if (aFamily == "Arial") return QStringLiteral("Liberation Sans");
    return QString::fromStdString(aFamily);
}

QFont ReportFont(const std::string& aFamily, double aPointSize, bool aBold, bool aItalic, bool aUnderline) {
    QFont f(InstalledFontFamily(aFamily));
    f.setPointSizeF(aPointSize);
    f.setBold(aBold);
    f.setItalic(aItalic);
    f.setUnderline(aUnderline);
    // Outlines, not hinted bitmaps: the same shapes at 96 and 1200 per inch.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The resolution is the device's logical vertical DPI, or 96 when the painter has no device. It is
// read once here, so the painter must already be attached to its device when the canvas is built.
TcvPainterEcgCanvas::TcvPainterEcgCanvas(QPainter& aPainter)
    : fPainter(aPainter), fPPI(aPainter.device() ? aPainter.device()->logicalDpiY() : 96) {
    fPen.setCapStyle(Qt::FlatCap);
    fPen.setJoinStyle(Qt::MiterJoin);
}

void TcvPainterEcgCanvas::SetPen(TcvColor aColor, double aWidth) {
    fPen.setColor(ToQColor(aColor));
    // Width 0 is Qt's cosmetic pen: one device pixel whatever the resolution.
    fPen.setWidthF(aWidth);
    fPainter.setPen(fPen);
}

void TcvPainterEcgCanvas::Line(double x0, double y0, double x1, double y1) {
    // The pen is set again on each call, so lines use the canvas's pen even if the painter's pen
    // was changed after SetPen.
    fPainter.setPen(fPen);
    fPainter.drawLine(QPointF(x0, y0), QPointF(x1, y1));
}

void TcvPainterEcgCanvas::Polyline(std::span<const TcvCanvasPoint> aPoints) {
    // With fewer than two points there is no segment, so nothing is drawn.
    if (aPoints.size() < 2) return;
    QPolygonF poly;
    poly.reserve(static_cast<qsizetype>(aPoints.size()));
    for (const auto& p : aPoints) poly << QPointF(p.x, p.y);
    fPainter.setPen(fPen);
    fPainter.drawPolyline(poly);
}

void TcvPainterEcgCanvas::FillRect(double aLeft, double aTop, double aRight, double aBottom, TcvColor aColor) {
    fPainter.fillRect(QRectF(QPointF(aLeft, aTop), QPointF(aRight, aBottom)), ToQColor(aColor));
}

void TcvPainterEcgCanvas::SetFont(const std::string& aFamily, double aPointSize, bool aBold) {
    fPainter.setFont(ReportFont(aFamily, aPointSize, aBold));
}

void TcvPainterEcgCanvas::SetTextColor(TcvColor aColor) { fTextColor = ToQColor(aColor); }

double TcvPainterEcgCanvas::TextWidth(const std::string& aText) {
    // Metrics are taken for the painter's device, so widths come out in that device's pixels and
    // match what Text draws on it.
    return QFontMetricsF(fPainter.font(), fPainter.device()).horizontalAdvance(QString::fromStdString(aText));
}

double TcvPainterEcgCanvas::TextHeight() { return QFontMetricsF(fPainter.font(), fPainter.device()).height(); }

void TcvPainterEcgCanvas::Text(double x, double aTop, const std::string& aText) {
    // Text is drawn on a baseline, so the baseline is aTop plus the ascent; this makes aTop the
    // top of the text line.
    const QFontMetricsF fm(fPainter.font(), fPainter.device());
    // save and restore keep the text colour from replacing fPen on the painter, so the next Line
    // still draws with SetPen's colour and width.
    fPainter.save();
    fPainter.setPen(fTextColor);
    fPainter.drawText(QPointF(x, aTop + fm.ascent()), QString::fromStdString(aText));
    fPainter.restore();
}

} // namespace corvena
