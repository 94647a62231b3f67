// One line of every channel on a paper grid, drawn with AGG in device pixels.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/HX2ECG.h"
#include "ecg/cvECGObject.h"
#include "locale/CVcConsts.h"
#include "util/DelphiMath.h"
#include "util/cvError.h"

namespace corvena {

namespace {

// Renders one strip of every channel into an AGG canvas. It first clears the canvas and draws a
// time grid phased to whole seconds of the recording, then the time and speed labels and one
// dotted baseline per channel. Then it draws each channel's trace, optionally split into coloured
// runs around non-normal beats, optional wave ticks, and rate labels between beat markers. Every
// horizontal position comes from one pixels-per-sample factor p, the line width divided by the
// sample count, so grid, labels, traces and markers stay aligned. ClassWindows and
// TraceWindowColor supply the coloured runs. The result is the rounded mean RR of the labelled
// beat pairs, or 0.
constexpr TcvColor kBlack{0, 0, 0};
constexpr TcvColor kWhite{255, 255, 255};
constexpr TcvColor kGridMinor{190, 190, 190};

// A sample range to stroke in one colour, relative to the line's first sample; the caller clamps
// it to the buffer and turns rLast into an exclusive end.
struct TWindow {
    int32_t rFirst, rLast;  // line-relative sample indices, inclusive
    TcvColor rColor;
};

// Coloured windows around the non-normal beats of the line.
std::vector<TWindow> ClassWindows(const TcvECGObject& aECG, int32_t s, int32_t aLength) {
    std::vector<TWindow> out;
    const ThxBeatBlockTable& beats = aECG.Beats();
    if (beats.Count() == 0) return out;
    // m15 is 15 ms in samples. At 1000 Hz m15 is 15, so a ventricular window spans R-75 to R+150
    // samples and any other window spans R-45 to R+105.
    const int32_t m15 = DelphiRound(0.015 * aECG.REG_MeasFreq());
    TcvColor colour = kBlack;
    // The walk starts at the beat found for the line's start. It stops when no beat is left
    // (negative block index) or at the first R past the line's end.
    for (ThxBeatRec b = beats.FindBeatByTimeCount(s); b.rBeatBlockIndex >= 0; b = beats.FindNextBeat(b)) {
        if (b.rR_TimeCount > s + aLength) break;
        if (b.rBaseCode == cvBeatNormal) continue;
        // r can be negative for a beat found just before the line; the caller's clamp trims that
        // window.
        const int32_t r = b.rR_TimeCount - s;
        // The return value is ignored. For a code that TraceWindowColor does not know, the window
        // keeps the previous beat's colour, or black for the first window.
        TraceWindowColor(b.rBaseCode, colour);
        if (b.rBaseCode == cvBeatVentricular)
            out.push_back({r - 5 * m15, r + 10 * m15, colour});
        else
            out.push_back({r - 3 * m15, r + 7 * m15, colour});
    }
    return out;
}

} // namespace

// Maps the voltage step index 0..5 to a gain that doubles each step, from 0.5 to 16; any other
// step gives 1.
double VoltageStepFactor(int aStep) {
    switch (aStep) {
    case 0: return 0.5;
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    case 5: return 16;
    default: return 1;
    }
}

// Base codes 0, 1, 2, 3 and 5 have their own marker colours; every other code is grey.
TcvColor BeatMarkerColor(uint8_t aBaseCode) {
    switch (aBaseCode) {
    case 0: return {255, 0, 255};
    case 1: return {192, 192, 192};
    case 2: return {0, 128, 0};
    case 3: return {255, 0, 0};
    case 5: return {255, 255, 0};
    default: return {128, 128, 128};
    }
}

// Returns false and leaves aColor unchanged for codes other than 0, 1, 3, 4 and 5.
bool TraceWindowColor(uint8_t aBaseCode, TcvColor& aColor) {
    switch (aBaseCode) {
    case 3: aColor = {255, 0, 0}; return true;
    case 5: aColor = {255, 143, 0}; return true;
    case 0: aColor = {240, 0, 240}; return true;
    case 1: case 4: aColor = {192, 192, 192}; return true;
    default: return false;
    }
}

int32_t RenderSingleLine(TcvAggCanvas& c, const TcvECGObject& aECG, const TcvSingleLineParams& a) {
    // With no samples the canvas is left untouched and 0 is returned.
    if (a.rLength <= 0) return 0;
    const double d = a.rDevice;
    const int32_t F = aECG.REG_MeasFreq();
    const double xLeft = a.rLeft + 1;
    const double W = a.rRight - xLeft - 1;
    // p is pixels per sample and P is pixels per second. For example, a 1000 px line of 5000
    // samples at 500 Hz gives p = 0.2 and P = 100.
    const double p = W / a.rLength;
    const double P = F * p;
    // q is the milliseconds past a whole second at the line's start, and u is that offset in
    // pixels. rStart 1250 at 500 Hz is 2.5 s, so q = 500 and u = 500*500*0.2/1000 = 50 px, half of
    // P.
    const int32_t q = DelphiRound(static_cast<double>(a.rStart) / F * 1000) % 1000;
    const double u = F * q * p / 1000;
    const int n = std::max(1, a.rChannels);
    // The height is cut into n+1 bands; channel k's baseline lies at T+(k+1)*hc.
    const int hc = (a.rBottom - a.rTop) / (n + 1);
    const double T = a.rTop, B = a.rBottom, R = a.rRight;

    c.SetScale(1);
    c.Clear(kWhite);

    // Grid. Lines fall on whole seconds from the recording's start. When the
    // millimetre lines of the chosen paper speed are far enough apart the
    // paper's 1 mm / 5 mm grid is drawn, else 0.2 s dotted and 1 s solid.
    const double mmPerSecond = P / a.rPixelsPerMm;
    // When positive this equals rPixelsPerMm, so the paper grid is chosen by millimetre size
    // alone.
    const double minorPitch = mmPerSecond > 0 ? P / mmPerSecond : 0;  // 1 mm in pixels
    const bool paperGrid = minorPitch >= 5;  // device pixels: Hi-DPI screens get the paper grid
    if (paperGrid) {
        // Millimetre lines every 0.04 s at 25 mm/s (1/25 s of paper time per mm).
        const double secondsPerMm = 1.0 / mmPerSecond;
        const double first = (static_cast<double>(a.rStart) / F);
        // The index of the first millimetre line at or after the line's start. The epsilon keeps a
        // line that falls exactly on the start from being skipped through rounding.
        const int64_t k0 = static_cast<int64_t>(std::ceil(first / secondsPerMm - 1e-9));
        for (int64_t k = k0;; ++k) {
            const double x = xLeft + (k * secondsPerMm - first) * P;
            if (x > R) break;
            // Floor plus half puts the line at a pixel centre, so a one-pixel pen covers one
            // column.
            const double xc = std::floor(x + 1e-6) + 0.5;
            // Every 5th millimetre is solid black and every 25th is thicker; all others are grey
            // dots.
            if (k % 5 == 0) {
                c.SetPen(kBlack, (k % 25 == 0) ? 1.0 : 0.5);
                c.Line(xc, T, xc, B);
            } else {
                c.SetPen(kGridMinor, 1);
                c.DottedVLine(xc, T, B, 2 * d);
            }
        }
        // Millimetre rows from the top of the traces, 5 mm rows solid: with
        // the 10 mm per mV gain the paper reads in millivolts too.
        const double pxPerMm = a.rPixelsPerMm;
        // Rows count from the top edge, with the first row one millimetre below it.
        for (int k = 1;; ++k) {
            const double y = T + k * pxPerMm;
            if (y > B) break;
            const double yc = std::floor(y + 1e-6) + 0.5;
            if (k % 5 == 0) {
                c.SetPen(kBlack, 0.5);
                c.Line(xLeft, yc, R, yc);
            } else {
                c.SetPen(kGridMinor, 1);
                c.DottedHLine(yc, xLeft, R, 2 * d);
            }
        }
    } else {
        // The fallback grid draws a line every 0.2 s. Below 6 device pixels it draws every second
        // instead, and v = 5 makes every such line a solid one.
        double dd = P / 5;
        int v = 1;
        if (dd < 6 * d) {
            dd = P;
            v = 5;
        }
        for (int j = 1;; ++j) {
            // Subtracting u puts the lines on whole seconds of the recording, not of the line.
            const double x = xLeft + j * dd - u;
            if (x > R) break;
            const double xc = std::floor(x + 1e-6) + 0.5;
            // Dotted lines are drawn only when their spacing exceeds 8 device pixels; otherwise
            // only the solid lines appear.
            if ((j * v) % 5 == 0) {
                c.SetPen(kBlack, 0.5);
                c.Line(xc, T, xc, B);
            } else if (dd > 8 * d) {
                c.SetPen(kBlack, 0.5);
                c.DottedVLine(xc, T, B, 7 * d);
            }
        }
    }

    // Time labels on odd whole seconds, and the paper speed.
    c.SetFontPixels("Times New Roman", 10 * d, false);
    c.SetTextColor(kBlack);
    // Labels sit on the whole seconds after the line's first second. A label is shown only when
    // the time text ends in an odd digit and fits between the line's edges.
    const int32_t firstSecond = a.rStart / F;
    for (int k = 1;; ++k) {
        const int32_t t = (firstSecond + k) * F;
        const double x = xLeft + (t - a.rStart) * p;
        if (x > R) break;
        const std::string text = aECG.TimeStrByTimeCount(t, 2);
        if (text.size() >= 2 && ((text[text.size() - 1] - '0') & 1)) {
            const double tw = c.TextWidth(text);
            if (x - tw / 2 > xLeft && x + tw / 2 < R) c.TextAtBaseline(x - tw / 2, B - 10 * d, text);
        }
    }
    {
        char buf[64];
        // The speed is printed with one decimal, followed by two localised texts joined by a
        // slash.
        std::snprintf(buf, sizeof buf, "%.1f %s/%s", mmPerSecond, ConstText(251).c_str(), ConstText(253).c_str());
        c.Text(xLeft + 2 * d, B - 31 * d, buf);
    }

    // Dotted baselines locked to the grid phase.
    c.SetPen(kBlack, 0.5);
    // The last argument is the dot phase u, so the baseline dots line up with the grid lines.
    for (int k = 0; k < n; ++k)
        c.DottedHLine(T + (k + 1) * hc, xLeft, R, 6 * d, u);

    // The grid and labels are already drawn when this throws.
    if (aECG.MaxDataValue() == 0) throw EcvError("Signal not found ");

    // Traces, coloured by beat class around non-normal beats.
    const auto windows = a.rColourWindows ? ClassWindows(aECG, a.rStart, a.rLength) : std::vector<TWindow>{};
    // With fewer pixels than samples (p < 1), samples are reduced per pixel column; otherwise each
    // sample becomes a vertex. The reserve allows four vertices per column or one per sample.
    const bool columns = p < 1;
    std::vector<TcvTraceVertex> path;
    path.reserve(static_cast<std::size_t>(columns ? 4 * W : a.rLength) + 16);
    for (int k = 0; k < n; ++k) {
        // An empty buffer skips the channel entirely, including its wave ticks.
        const TcvSmallIntArray buf = a.rTwelveLeads ? aECG.GetLeadBuf(k, a.rStart, a.rLength)
                                                    : aECG.GetChannelBuf(k, a.rStart, a.rLength);
        if (buf.empty()) continue;
        // True millivolts: the calibration pulse's pixels per mV times the
        // recording's millivolts per sample unit, so calipers read what the
        // trace shows.
        const double yScale = a.rPixelsPerMv[static_cast<std::size_t>(k)] * aECG.ConvertCodeTo_mV(k + 1, 1) /
                              TcvBaseECGObject::GetChannelGain(k + 1);
        // Half a pixel down: a flat stretch at a whole y covers one row, not two.
        TcvTraceMapping map{xLeft, p, T + (k + 1) * hc + 0.5, yScale};
        // In column mode the left edge snaps to a pixel centre, so each reduced column stays
        // inside one pixel column.
        if (columns) map.rXLeft = std::floor(xLeft) + 0.5;
        const std::span<const int16_t> samples(buf.data(), buf.size());
        const int32_t count = static_cast<int32_t>(buf.size());
        // Adds the vertices for samples [from, to) to the shared path.
        auto append = [&](int32_t from, int32_t to) {
            if (columns)
                ReduceTraceColumns(samples, from, to, map, true, path);
            else
                TraceVertices(samples, from, to, map, true, path);
        };
        // Strokes the path if it forms a segment, then keeps its last vertex as a move-to. The
        // next run therefore starts where this one ended, so colour changes leave no gap.
        auto stroke = [&](TcvColor colour) {
            if (path.size() > 1) {
                c.SetPen(colour, 1.0 * d);
                c.StrokePath(path);
            }
            if (path.empty()) return;
            TcvTraceVertex last = path.back();
            last.rMove = true;
            path.clear();
            path.push_back(last);
        };
        path.clear();
        int32_t i = 0;
        // Windows come in beat order. A window that is empty after clamping, or that starts before
        // the current position, is skipped: after [100,150] a window [140,200] has a0 = 140 < i =
        // 151 and is not drawn.
        for (const TWindow& w : windows) {
            const int32_t a0 = std::clamp(w.rFirst, 0, count), a1 = std::clamp(w.rLast + 1, 0, count);
            if (a0 >= a1 || a0 < i) continue;
            append(i, a0);
            stroke(kBlack);
            append(a0, a1);
            stroke(w.rColor);
            i = a1;
        }
        // Whatever follows the last window is stroked in black.
        append(i, count);
        stroke(kBlack);

        // Wave ticks of the twelve-lead display.
        if (a.rShowWaveTicks && n > 8 && a.rMarkers && a.rMarkers->Count() > 1) {
            // Ticks are drawn only with the wave-tick option on, more than 8 channels and at least
            // two markers.
            std::vector<TcvTraceVertex> ticks;
            const double y = T + (k + 1) * hc;
            auto tick = [&](int32_t t, double y0, double y1) {
                // x is rounded to a whole pixel, unlike the trace vertices.
                const double x = DelphiRound((t - a.rStart) * p) + xLeft;
                ticks.push_back({x, y + y0 * d, true});
                ticks.push_back({x, y + y1 * d, false});
            };
            bool firstMarker = true;
            for (int m = 0; m < a.rMarkers->Count(); ++m) {
                const auto* o = a.rMarkers->Items(m);
                if (o->TypeCode() != 1) continue;
                // The first beat marker (type 1) never gets ticks.
                if (firstMarker) {
                    firstMarker = false;
                    continue;
                }
                const ThxBeatRec& br = static_cast<const ThxBeatMarkerObject*>(o)->BeatRec();
                // A marker whose beat block index is out of range is ignored.
                if (br.rBeatBlockIndex < 0 || br.rBeatBlockIndex >= aECG.Beats().Count()) continue;
                const ThxBeatBlockObject* block = aECG.Beats().Items(br.rBeatBlockIndex);
                if (block->ChannelCount() < k + 1) continue;
                const ThxBeatChannelPropRec* pr = block->GetBeatChannelPropRecPointer(k + 1, br.rBeatBlockEntry);
                if (!pr) continue;
                // R1 is this channel's R position: the beat's R plus the channel's own offset.
                // Each wave boundary is an offset from R1; QRS ticks span ±16 device pixels and P
                // ticks ±8, with some drawn only above or below the baseline.
                const int32_t R1 = br.rR_TimeCount + pr->r_dR;
                if (pr->r_qR > 0) tick(R1 - pr->r_qR, -16, 16);
                if (pr->r_q1R > 0) tick(R1 - pr->r_q1R, -16, 0);
                if (pr->r_RS > 0) tick(R1 + pr->r_RS, 0, 16);
                if (pr->r_Rj > 0) tick(R1 + pr->r_Rj, -16, 16);
                if (pr->r_PQ > 0) {
                    if (pr->r_P1 > 0) tick(R1 - pr->r_q1R - pr->r_PQ - pr->r_P1, -8, 8);
                    tick(R1 - pr->r_q1R - pr->r_PQ, -8, 0);
                    if (pr->r_P2 > 0) tick(R1 - pr->r_q1R - pr->r_PQ + pr->r_P2, -8, 8);
                }
                if (pr->r_RT > 0) tick(R1 + pr->r_RT, 0, 8);
                if (pr->r_RT2 > 0) tick(R1 + pr->r_RT2, -16, 16);
            }
            c.SetPen(kBlack, 1.0 * d);  // drawn like the trace
            c.StrokePath(ticks);
        }
    }

    // Rate labels between beats.
    int32_t averageRR = 0;
    // Rate labels need beats, markers and more than 30 logical pixels per second.
    if (aECG.Beats().Count() > 0 && a.rMarkers && a.rMarkers->Count() > 0 && P / d > 30) {
        int64_t sum = 0;
        int count = 0;
        bool haveX0 = false;
        double X0 = 0;
        for (int m = 0; m < a.rMarkers->Count(); ++m) {
            const auto* o = a.rMarkers->Items(m);
            if (o->TypeCode() != 1) continue;
            const ThxBeatRec& br = static_cast<const ThxBeatMarkerObject*>(o)->BeatRec();
            const double X = DelphiRound((br.rR_TimeCount - a.rStart) * p) + xLeft;
            // A label goes midway between consecutive beat markers, but only when the previous one
            // lies past x = 1. X0 still advances on every beat marker.
            if (haveX0 && X0 > 1) {
                const int32_t rr = br.rRR;
                const double mid = (X0 + X) / 2;
                auto label = [&](const std::string& text, double baseline) {
                    c.TextAtBaseline(mid - c.TextWidth(text) / 2, baseline, text);
                };
                // Tall bands get two rows: heart rate 60*F/rr and RR in ms. For rr = 400 at 500 Hz
                // that is 75 and 800. Otherwise one row shows RR ms or the converted rate,
                // depending on rRR_HR_Mode.
                if (hc > 3 * T) {
                    if (rr > 0) label(std::to_string(DelphiRound(60.0 * F / rr)), T + 10 * d);
                    label(std::to_string(DelphiRound(rr * 1000.0 / F)), T + 20 * d);
                } else {
                    const std::string text = a.rRR_HR_Mode ? std::to_string(DelphiRound(rr * 1000.0 / F))
                                                           : std::to_string(aECG.ConvertRRtoHR(rr, false));
                    label(text, T + 1 * d + c.TextHeight() * 0.8);
                }
                sum += rr;
                ++count;
            }
            X0 = X;
            haveX0 = true;
        }
        // The mean covers only the labelled pairs. A sum of 1200 over 3 pairs returns 400.
        if (count > 0) averageRR = DelphiRound(static_cast<double>(sum) / count);
    }
    return averageRR;
}

} // namespace corvena
