/*
 * Implements the canvas interface by appending each line, polyline, filled rectangle and text to
 * the public vectors in call order. Each entry is stamped with the pen or font set by the most
 * recent SetPen or SetFont call. Resolution and text measurements are fixed, so tests can predict
 * positions exactly.
 */
#pragma once
#include <span>
#include <string>
#include <vector>

#include "ecg/EcgCanvas.h"

namespace corvena::test {

// A drawing surface that keeps what is drawn on it, for tests of the
// drawing routines. Text is 6 pixels per byte wide and 12 pixels high.
class RecordingCanvas : public TcvEcgCanvas {
public:
    // The pen in effect when a stroke was drawn, copied into each entry so that later SetPen calls
    // do not change it.
    struct Pen {
        TcvColor Color;
        double Width = 0;
    };
    struct Segment {
        double X0, Y0, X1, Y1;
        Pen UsedPen;
    };
    struct Poly {
        std::vector<TcvCanvasPoint> Points;
        Pen UsedPen;
    };
    struct Rect {
        double Left, Top, Right, Bottom;
        TcvColor Color;
    };
    struct Label {
        double X, Top;
        std::string Text;
        std::string Family;
        double PointSize;
        bool Bold;
    };

    explicit RecordingCanvas(double aPPI = 96) : fPPI(aPPI) {}

    double PixelsPerInch() const override { return fPPI; }
    void SetPen(TcvColor aColor, double aWidth) override { fPen = {aColor, aWidth}; }
    void Line(double x0, double y0, double x1, double y1) override { Lines.push_back({x0, y0, x1, y1, fPen}); }
    void Polyline(std::span<const TcvCanvasPoint> aPoints) override {
        Polylines.push_back({std::vector<TcvCanvasPoint>(aPoints.begin(), aPoints.end()), fPen});
    }
    void FillRect(double l, double t, double r, double b, TcvColor c) override { Rects.push_back({l, t, r, b, c}); }
    void SetFont(const std::string& aFamily, double aPointSize, bool aBold) override {
        fFamily = aFamily;
        fSize = aPointSize;
        fBold = aBold;
    }
    // Text colour is dropped, so a Label records no colour.
    void SetTextColor(TcvColor) override {}
    // Width counts bytes, not letters: Cyrillic letters in UTF-8 take two bytes each, so "Тест"
    // measures 8 × 6 = 48 pixels.
    double TextWidth(const std::string& aText) override { return 6.0 * static_cast<double>(aText.size()); }
    double TextHeight() override { return 12; }
    void Text(double x, double aTop, const std::string& aText) override {
        Texts.push_back({x, aTop, aText, fFamily, fSize, fBold});
    }

    std::vector<Segment> Lines;
    std::vector<Poly> Polylines;
    std::vector<Rect> Rects;
    std::vector<Label> Texts;

private:
    double fPPI;
    Pen fPen;
    std::string fFamily;
    // Until the first SetFont call, text is recorded with an empty family, size zero and not bold.
    double fSize = 0;
    bool fBold = false;
};

} // namespace corvena::test
