#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ecg/EcgCanvas.h"
#include "ecg/TraceColumns.h"

namespace corvena {

// The screen's drawing surface: Anti-Grain Geometry rendering anti-aliased
// lines, fills and FreeType text into a 24-bit RGB buffer that the panels
// show without copying. It implements the surface interface the report's
// strip drawing uses, so screen and print share one drawing routine, and
// adds what the trace panels need (paths, dotted lines, polygons, pixels).
class TcvAggCanvas : public TcvEcgCanvas {
public:
    TcvAggCanvas();
    ~TcvAggCanvas() override;
    TcvAggCanvas(const TcvAggCanvas&) = delete;
    TcvAggCanvas& operator=(const TcvAggCanvas&) = delete;

    // Sizes the canvas's own buffer (RGB, rows top down, stride rounded up
    // to four bytes); throws "Can't attach Bitmap W, H" for an empty size.
    void Resize(int aWidth, int aHeight);
    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    int Stride() const { return fStride; }
    uint8_t* Bits() { return fBuffer.data(); }
    const uint8_t* Bits() const { return fBuffer.data(); }

    void SetPixelsPerInch(double aPpi) { fPpi = aPpi; }
    // Coordinates, pen widths and font heights given to the drawing calls
    // below are multiplied by this factor (the device pixel ratio when a
    // panel draws in its logical pixels); the pixel operations
    // (FillRectAbs, Pixel, SetPixel, TintRect, the dotted lines) are not.
    void SetScale(double aScale) { fScale = aScale; fFontDirty = true; }
    double Scale() const { return fScale; }
    double PixelsPerInch() const override { return fPpi; }

    void Clear(TcvColor aColor);
    void FillRectAbs(int aLeft, int aTop, int aRight, int aBottom, TcvColor aColor);  // no anti-aliasing
    TcvColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TcvColor aColor);
    // Replaces every pixel of aFrom inside the rectangle by aTo.
    void TintRect(int aLeft, int aTop, int aRight, int aBottom, TcvColor aFrom, TcvColor aTo);

    // Pen: colour and width in pixels (0 = thinnest, drawn as 1).
    void SetPen(TcvColor aColor, double aWidth) override;
    void Line(double x0, double y0, double x1, double y1) override;
    void Polyline(std::span<const TcvCanvasPoint> aPoints) override;
    void FillRect(double aLeft, double aTop, double aRight, double aBottom, TcvColor aColor) override;
    // A path of strokes (vertices with rMove start a new stroke), stroked with the pen.
    void StrokePath(std::span<const TcvTraceVertex> aPath);
    // A vertical or horizontal line of 1-pixel dots every aStep pixels.
    void DottedVLine(double x, double y0, double y1, double aStep);
    void DottedHLine(double y, double x0, double x1, double aStep, double aPhase = 0);
    void FillPolygon(std::span<const TcvCanvasPoint> aPoints, TcvColor aFill);
    void OutlinePolygon(std::span<const TcvCanvasPoint> aPoints);
    void RoundedRect(double aLeft, double aTop, double aRight, double aBottom, double aRadius, TcvColor aFill);

    // Text. Families map to Liberation fonts: "Times New Roman" to the
    // serif, every other family to the sans.
    void SetFont(const std::string& aFamily, double aPointSize, bool aBold) override;
    // The same with the height given in pixels.
    void SetFontPixels(const std::string& aFamily, double aPixelHeight, bool aBold);
    void SetTextColor(TcvColor aColor) override { fTextColor = aColor; }
    double TextWidth(const std::string& aText) override;
    double TextHeight() override;
    void Text(double x, double aTop, const std::string& aText) override;
    // Text with its baseline at y.
    void TextAtBaseline(double x, double aBaseline, const std::string& aText);

    // The font file a family maps to (found among the installed Liberation
    // fonts); empty when none is installed.
    static std::string FontFileFor(const std::string& aFamily, bool aBold);

private:
    struct Engine;
    void ApplyFont();

    std::vector<uint8_t> fBuffer;
    int fWidth = 0, fHeight = 0, fStride = 0;
    double fPpi = 96;
    double fScale = 1;
    TcvColor fPenColor{};
    double fPenWidth = 1;
    TcvColor fTextColor{};
    std::string fFontFile;
    double fFontPixels = 13;
    bool fFontDirty = true;
    std::unique_ptr<Engine> fEngine;
};

} // namespace corvena
