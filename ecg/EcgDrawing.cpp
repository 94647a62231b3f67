// DrawECG: one routine for the print preview, the printer and PDF files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ecg/EcgCanvas.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

namespace {

constexpr TcvColor kGrey{128, 128, 128};
constexpr TcvColor kBlack{0, 0, 0};
// Wider surfaces are printer pages; their pens are thicker in pixels.
constexpr int32_t kWideSurface = 741;
// One mV is MaxDataValue / 2.5 buffer units (2.5 / 2048 mV per unit).
constexpr double kMaxDataValueMillivolts = 2.5;

// Rounds to whole device pixels, so every length built from it snaps to the pixel grid; at 300
// pixels per inch, 2 mm gives 23.6, drawn as 24.
int32_t Mm(const TcvEcgCanvas& aCanvas, double aMillimetres) {
    return DelphiRound(aCanvas.MillimetresToPixels(aMillimetres));
}

// Formats 12.5 as "12,5" and 25 as "25", as the report's scale and rate
// boxes show them.
std::string ScaleText(double aValue) {
    char buf[32];
    if (aValue == std::floor(aValue))
        std::snprintf(buf, sizeof buf, "%.0f", aValue);
    else
        std::snprintf(buf, sizeof buf, "%g", aValue);
    std::string s = buf;
    // The report uses a decimal comma, so "12.5" from %g becomes "12,5"; whole values never reach
    // this line with a point.
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// aStartTimeCount shifts the label numbering so that a strip starting mid-recording continues the
// span count instead of restarting at 1.
void DrawTicks(const TcvBaseECGObject& aECG, const TcvDrawBounds& b, TcvEcgCanvas& aCanvas, double x0, double ts,
               int32_t aStartTimeCount, double Rate) {
    const int32_t F = aECG.REG_MeasFreq();
    // Ticks mark the ends of the 7-second spans at 25 mm/s; each label sits
    // centred over the span it numbers.
    const int32_t spans = Div(DelphiRound(Rate * (aECG.RangeTimeCount() - aStartTimeCount) / 25), F * 7) + 1;
    // Starting at sample 3584 (two 7-second spans at 256 Hz) gives first = 2, so the first label
    // reads 3.
    const int32_t first = Div(DelphiRound(Rate * aStartTimeCount / 25), F * 7);
    const int32_t tickHeight = Mm(aCanvas, 2);
    const int32_t roundedStep = DelphiRound(ts);
    for (int32_t k = 1;; ++k) {
        const double x = x0 + ts * k;
        // Stops at the right edge or after the last span, whichever comes first.
        if (!(x < b.Right) || k > spans) break;
        aCanvas.Line(x, b.Bottom, x, b.Bottom - tickHeight);
        const std::string label = std::to_string(k + first);
        const int32_t tw = DelphiRound(aCanvas.TextWidth(label));
        aCanvas.Text(x - Div(roundedStep - tw, 2), b.Bottom, label);
    }
}

// aLineRows and aDotRows must be non-zero, since both divide the height.
void DrawGrid(const TcvDrawBounds& b, TcvEcgCanvas& aCanvas, double x0, double cs, int32_t aBaseWidth,
              int32_t aDotRows, int32_t aLineRows) {
    const double height = b.Bottom - b.Top;
    // aLineRows + 1 lines, so both the top and bottom edges of the bounds get one.
    for (int32_t i = 0; i <= aLineRows; ++i) {
        const double y = b.Top + height * i / aLineRows;
        aCanvas.Line(x0, y, b.Right, y);
    }
    // Dots are squares of twice this half-size; the wide-surface pen of 8 gives 4-pixel dots.
    const int32_t half = Div(aBaseWidth, 4);
    for (int32_t j = 1;; ++j) {
        const double x = x0 + cs * j;
        if (!(x < b.Right)) break;
        // Every fifth column is a full vertical line, and the four between are rows of dots.
        if (j % 5 == 0) {
            aCanvas.Line(x, b.Top, x, b.Bottom);
            continue;
        }
        const int32_t xi = DelphiRound(x);
        for (int32_t m = 0; m <= aDotRows; ++m) {
            const int32_t yi = DelphiRound(b.Top + height * m / aDotRows);
            if (aBaseWidth > 3)
                aCanvas.FillRect(xi - half, yi - half, xi + half, yi + half, kBlack);
            else
                aCanvas.FillRect(xi, yi, xi + 1, yi + 1, kBlack);
        }
    }
}

// The decimated trace: a point every step + 1 samples, the extreme of the
// run farther from where the run started. Missing samples break the line
// and are left out of the extremes, so a gap never draws a spike.
void DrawTrace(const TcvSmallIntArray& aSignal, const TcvDrawBounds& b, TcvEcgCanvas& aCanvas, double x0, double g,
               int32_t aZeroLine, double k) {
    const std::size_t n = aSignal.size();
    // An empty buffer draws nothing; the first sample is read below without a check.
    if (n == 0) return;
    auto yOf = [&](int32_t aValue) {
        const int32_t y = aZeroLine - DelphiRound(aValue * k);
        return static_cast<double>(std::clamp(y, b.Top + 1, b.Bottom - 1));
    };
    std::vector<TcvCanvasPoint> run;
    auto flush = [&] {
        if (run.size() >= 2) aCanvas.Polyline(run);
        run.clear();
    };
    // Integer division: 12000 samples give step 2, a point every third sample, while fewer than
    // 5000 give a point per sample.
    const std::size_t step = n / 5000;
    int16_t mn = aSignal[0], mx = aSignal[0], ref = aSignal[0];
    // Marks that the current run holds no valid sample yet.
    bool empty = aSignal[0] == cvMissingSample;
    if (!empty) run.push_back({x0, yOf(aSignal[0])});
    std::size_t counter = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const int16_t s = aSignal[i];
        if (s != cvMissingSample) {
            if (empty) {
                mn = mx = ref = s;
                empty = false;
            } else {
                mn = std::min(mn, s);
                mx = std::max(mx, s);
            }
        }
        // Samples within a run only widen mn and mx; a point is placed once the run is step + 1
        // samples long.
        if (++counter < step + 1) continue;
        counter = 0;
        const double x = DelphiRound(static_cast<double>(i) * g + x0);
        // A missing sample at a point, or a run with no valid sample, ends the polyline; the next
        // valid sample starts a fresh run.
        if (s == cvMissingSample || empty) {
            flush();
            empty = true;
            continue;
        }
        // ref 10, mn 2, mx 15: 8 ≥ 5, so 2 is drawn; ties go to the minimum.
        const int16_t v = (ref - mn) >= (mx - ref) ? mn : mx;
        run.push_back({x, yOf(v)});
        // The sample just plotted becomes the start of the next run.
        mn = mx = ref = s;
    }
    flush();
}

} // namespace

void TcvECGObject::DrawECG(const TcvDrawBounds& aBounds, TcvEcgCanvas& aCanvas, int32_t aIndicatorLength,
                           int32_t aStartTimeCount, int32_t aLength, double ChannelVoltageScale, double Rate) const {
    const TcvDrawBounds& b = aBounds;
    // Only a full electrode set is drawn as derived leads with a dense grid; anything else gets
    // one channel row.
    const bool twelveLeads = fChannelCount == cvElectrodeCount;
    aCanvas.SetFont("Arial", 8, false);
    aCanvas.SetTextColor(kBlack);

    // Surfaces of 741 pixels or more are treated as printer pages, with an 8-pixel pen instead of
    // 1.
    const int32_t baseWidth = b.Right - b.Left < kWideSurface ? 1 : 8;
    const int32_t dotRows = twelveLeads ? DelphiRound(40 * 4.6) : 40;
    const int32_t lineRows = twelveLeads ? DelphiRound(8 * 4.6) : 8;
    const int32_t gridWidth = DelphiRound(Div(baseWidth, 2) + 0.5);
    const int32_t x0 = b.Left + aIndicatorLength + 1;
    const int32_t W = b.Right - x0 - 1;
    const double g = aLength > 0 ? static_cast<double>(W) / aLength : 0;
    // W / 175: 175 small cells across, so W = 1000 gives cells 5.71 pixels wide.
    const double cs = 256.0 * W / 44800;
    const double ts = Rate > 0 ? static_cast<double>(fMeasFreq) * W * 175 / (Rate * 256 * 70) : 0;

    aCanvas.SetPen(kGrey, gridWidth);
    aCanvas.Line(x0, b.Top, x0, b.Bottom);

    // Bounds taller than 40 mm are a sheet with a grid and calibration pulses; shorter ones are a
    // strip with time ticks only.
    const bool sheet = b.Bottom - b.Top > aCanvas.PixelsPerInch() * 40 / 25.4;
    if (!sheet) {
        if (fMeasFreq > 0 && ts > 0) DrawTicks(*this, b, aCanvas, x0, ts, aStartTimeCount, Rate);
    } else if (cs > 0) {
        DrawGrid(b, aCanvas, x0, cs, baseWidth, dotRows, lineRows);
    }

    aCanvas.SetPen(kBlack, baseWidth);
    const int32_t rows = twelveLeads ? cvLeadCount : 1;
    // Each row takes 3h, and the first baseline sits 2h below the top; a 400-pixel single row
    // gives h = 100 and a baseline at top + 200.
    const int32_t h = Div(b.Bottom - b.Top, 3 * rows + 1);
    const int32_t factor = twelveLeads ? 2 : 1;
    const int32_t xm = b.Left + Div(aIndicatorLength, 2) + 1;
    const double th = aCanvas.TextHeight();
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = b.Top + 2 * h + 3 * h * r;
        // Scale 1 with h = 100 gives a 100-pixel pulse, which is the height one millivolt is drawn
        // below.
        const int32_t calibration = DelphiRound(ChannelVoltageScale * 2 * h / 2) * factor;
        if (sheet) {
            const double xs[] = {static_cast<double>(xm - Mm(aCanvas, 4)), static_cast<double>(xm - Mm(aCanvas, 1.4)),
                                 static_cast<double>(xm + Mm(aCanvas, 1.4)), static_cast<double>(xm + Mm(aCanvas, 4.5))};
            const double top = y - calibration;
            const TcvCanvasPoint pulse[] = {{xs[0], double(y)}, {xs[1], double(y)}, {xs[1], top},
                                            {xs[2], top},       {xs[2], double(y)}, {xs[3], double(y)}};
            aCanvas.Polyline(pulse);
            if (rows > 1) aCanvas.Text(xm + Mm(aCanvas, 2), y - th, GetChannelTitle(r + 1));
        }
        // The scale and speed labels appear once, under the last row.
        if (r == rows - 1) {
            const double x = b.Left + aCanvas.TextWidth("0");
            aCanvas.Text(x, y + th, ScaleText(ChannelVoltageScale * 10) + " мм/мВ");
            aCanvas.Text(x, y + 2 * th, ScaleText(Rate) + " мм/с");
        }
        // Skipped so that k and g are never built from a zero divisor.
        if (fMaxDataValue <= 0 || aLength <= 0) continue;
        // A millivolt is drawn exactly as high as the calibration pulse:
        // MaxDataValue units are 2.5 mV.
        const double k = ChannelVoltageScale * 2 * h * GetChannelGain(r + 1) * kMaxDataValueMillivolts /
                         (2 * GetChannelDivisor(r + 1) * fMaxDataValue) * factor;
        const TcvSmallIntArray signal =
            twelveLeads ? GetLeadBuf(r, aStartTimeCount, aLength) : GetChannelBuf(r, aStartTimeCount, aLength);
        DrawTrace(signal, b, aCanvas, x0, g, y, k);
    }
}

} // namespace corvena
