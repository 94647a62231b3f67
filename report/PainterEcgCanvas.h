#pragma once
#include <QFont>
#include <QPainter>

#include "ecg/EcgCanvas.h"

namespace corvena {

// The drawing surface on a QPainter: a preview image, a printer page or a
// PDF page. Millimetres and point sizes are converted at the resolution of
// the painter's own device, so a printed grid is true to scale.
class TcvPainterEcgCanvas : public TcvEcgCanvas {
public:
    explicit TcvPainterEcgCanvas(QPainter& aPainter);

    double PixelsPerInch() const override { return fPPI; }
    void SetPen(TcvColor aColor, double aWidth) override;
    void Line(double x0, double y0, double x1, double y1) override;
    void Polyline(std::span<const TcvCanvasPoint> aPoints) override;
    void FillRect(double aLeft, double aTop, double aRight, double aBottom, TcvColor aColor) override;
    void SetFont(const std::string& aFamily, double aPointSize, bool aBold) override;
    void SetTextColor(TcvColor aColor) override;
    double TextWidth(const std::string& aText) override;
    double TextHeight() override;
    void Text(double x, double aTop, const std::string& aText) override;

private:
    QPainter& fPainter;
    double fPPI;
    QPen fPen;
    QColor fTextColor = Qt::black;
};

// The font installed for one of the recorder software's family names:
// "Times New Roman" is Liberation Serif, "Arial" Liberation Sans.
QString InstalledFontFamily(const std::string& aFamily);
// That font at aPointSize points for aDevice's resolution.
QFont ReportFont(const std::string& aFamily, double aPointSize, bool aBold, bool aItalic = false,
                 bool aUnderline = false);

} // namespace corvena
