#pragma once
#include <span>
#include <string>

#include "ecg/cvTypes.h"

namespace corvena {

// A point on a drawing surface, in that surface's pixels.
struct TcvCanvasPoint {
    double x = 0, y = 0;
};

// Where ECG strips and sheets are drawn: the screen's AGG panel, the print
// preview's image and the printer (or a PDF) each implement it in their own
// resolution, so one drawing routine serves all of them. Coordinates are
// pixels of the surface, origin top left; millimetres are converted by the
// caller through PixelsPerInch().
class TcvEcgCanvas {
public:
    virtual ~TcvEcgCanvas() = default;

    // Resolution of the surface (the same across and down).
    virtual double PixelsPerInch() const = 0;

    // Pen for lines and outlines; width 0 is the thinnest line the surface
    // can draw (one device pixel).
    virtual void SetPen(TcvColor aColor, double aWidth) = 0;
    virtual void Line(double x0, double y0, double x1, double y1) = 0;
    // One open path through the points, stroked with the pen.
    virtual void Polyline(std::span<const TcvCanvasPoint> aPoints) = 0;
    // A filled rectangle [left, right) × [top, bottom), no outline.
    virtual void FillRect(double aLeft, double aTop, double aRight, double aBottom,
                          TcvColor aColor) = 0;

    // Text in UTF-8. Font families are the recorder software's names
    // ("Times New Roman", "Arial"); each surface maps them to a font it has.
    // aPointSize is in typographic points (1/72 inch at the surface's
    // resolution).
    virtual void SetFont(const std::string& aFamily, double aPointSize, bool aBold) = 0;
    virtual void SetTextColor(TcvColor aColor) = 0;
    virtual double TextWidth(const std::string& aText) = 0;
    virtual double TextHeight() = 0;
    // Draws text with its top-left corner at (x, aTop).
    virtual void Text(double x, double aTop, const std::string& aText) = 0;

    double MillimetresToPixels(double aMillimetres) const {
        return aMillimetres * PixelsPerInch() / 25.4;
    }
};

}  // namespace corvena
