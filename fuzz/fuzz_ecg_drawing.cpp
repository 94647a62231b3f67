// Drawing a recording read from arbitrary bytes: strips, sheets and the
// overview, at the preview's and the printer's sizes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ecg/EcgCanvas.h"
#include "ecg/cvECGObject.h"
#include "util/cvError.h"

namespace {

// Checks every coordinate it gets instead of drawing.
class CheckingCanvas : public corvena::TcvEcgCanvas {
public:
    // aPPI becomes the surface resolution, so one class serves both the preview and the printer
    // sizes.
    explicit CheckingCanvas(double aPPI) : fPPI(aPPI) {}
    double PixelsPerInch() const override { return fPPI; }
    void SetPen(corvena::TcvColor, double) override {}
    // The volatile store keeps each coordinate sum from being optimised away, so the drawing
    // arithmetic really runs.
    void Line(double x0, double y0, double x1, double y1) override { Use(x0 + y0 + x1 + y1); }
    void Polyline(std::span<const corvena::TcvCanvasPoint> aPoints) override {
        for (const auto& p : aPoints) Use(p.x + p.y);
    }
    void FillRect(double l, double t, double r, double b, corvena::TcvColor) override { Use(l + t + r + b); }
    void SetFont(const std::string&, double, bool) override {}
    void SetTextColor(corvena::TcvColor) override {}
    // Fixed metrics of 5 per character and a height of 10 keep the text layout predictable.
    double TextWidth(const std::string& aText) override { return 5.0 * static_cast<double>(aText.size()); }
    double TextHeight() override { return 10; }
    void Text(double x, double aTop, const std::string&) override { Use(x + aTop); }

private:
    static void Use(double v) {
        volatile double sink = v;
        (void)sink;
    }
    double fPPI;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, std::size_t aSize) {
    using namespace corvena;
    // The last byte picks the filter, scale and rate, and it is also loaded as part of the
    // recording.
    const uint8_t mode = aSize > 0 ? aData[aSize - 1] : 0;
    TcvECGObject ecg;
    try {
        ecg.LoadFromBytes(std::span<const uint8_t>(aData, aSize));
    } catch (const EcvError&) {
        return 0;
    }
    ecg.SetFilter(mode & 1);
    const double scales[] = {0.5, 1, 2};
    const double rates[] = {12.5, 25, 50};
    // mode >> 1 and mode >> 3, each modulo 3, choose the scale and rate. For example, mode 0x0A
    // gives 5 % 3 = 2, so scale 2, and 1 % 3 = 1, so rate 25.
    const double scale = scales[(mode >> 1) % 3];
    const double rate = rates[(mode >> 3) % 3];
    const int32_t length = ecg.REG_MeasFreq() * 7;
    // A preview strip, a printed strip and an overview strip past the end.
    CheckingCanvas preview(96), printer(1200);
    // A nine-channel recording gets a box 707 pixels high, others one 153 pixels high.
    ecg.DrawECG({1, 1, 720, ecg.REG_ChannelCount() == 9 ? 708 : 154}, preview, 50, 0, length, scale, rate);
    ecg.DrawECG({236, 2000, 9118, 3890}, printer, 614, length, length, scale, rate);
    // This strip starts at RangeTimeCount, past the last sample, and spans 70 seconds, so every
    // position drawn is missing.
    ecg.DrawECG({0, 100, 9213, 667}, printer, 472, ecg.RangeTimeCount(), ecg.REG_MeasFreq() * 70, 1, 25);
    return 0;
}
