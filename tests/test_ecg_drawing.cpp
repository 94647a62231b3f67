#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ecg/CvdWriter.h"
#include "ecg/cvECGObject.h"
#include "tests/support/RecordingCanvas.h"

using namespace corvena;
using corvena::test::RecordingCanvas;

namespace {

// A finger-electrode recording at 256 per second (one unit of a channel
// buffer is one code); aSample(channel, time count) gives each sample.
std::unique_ptr<TcvECGObject> MakeEcg(int aChannels, int aFrames, const std::function<int16_t(int, int)>& aSample) {
    CvdFileHeader h;
    h.MeasFreq = 256;
    h.CableEntry = false;
    h.ChannelCount = aChannels;
    std::vector<std::vector<int16_t>> ch(static_cast<std::size_t>(aChannels));
    for (int c = 0; c < aChannels; ++c)
        for (int t = 0; t < aFrames; ++t) ch[static_cast<std::size_t>(c)].push_back(aSample(c, t));
    auto ecg = std::make_unique<TcvECGObject>();
    ecg->LoadFromBytes(EncodeCvdChannels(h, ch), "draw.cvd");
    return ecg;
}

std::unique_ptr<TcvECGObject> Flat(int aChannels, int aFrames = 1792) {
    return MakeEcg(aChannels, aFrames, [](int, int) { return int16_t{0}; });
}

// Traces are the polylines longer than the six-point calibration pulse.
std::vector<RecordingCanvas::Poly> Traces(const RecordingCanvas& c) {
    std::vector<RecordingCanvas::Poly> out;
    for (const auto& p : c.Polylines)
        if (p.Points.size() > 6) out.push_back(p);
    return out;
}

std::vector<RecordingCanvas::Poly> Pulses(const RecordingCanvas& c) {
    std::vector<RecordingCanvas::Poly> out;
    for (const auto& p : c.Polylines)
        if (p.Points.size() == 6) out.push_back(p);
    return out;
}

std::vector<std::string> TextsOf(const RecordingCanvas& c) {
    std::vector<std::string> out;
    for (const auto& t : c.Texts) out.push_back(t.Text);
    return out;
}

// A preview strip (154 pixels at 96 per inch) or a nine-channel one (708).
TcvDrawBounds StripBounds(int aChannels) { return {0, 0, 721, aChannels == 9 ? 708 : 154}; }

} // namespace

TEST(EcgDrawing, RowsZeroLinesAndTitlesFollowTheChannelCount) {
    struct Case {
        int Channels;
        int Rows;
        int H; // (height) div (3 rows + 1)
        std::vector<std::string> Titles;
    };
    const Case cases[] = {
        {1, 1, 38, {}},
        // Only the first channel of a three-channel recording is printed.
        {3, 1, 38, {}},
        {9, 12, 19, {"I", "II", "III", "AVR", "AVL", "AVF", "V1", "V2", "V3", "V4", "V5", "V6"}},
    };
    for (const auto& c : cases) {
        auto ecg = Flat(c.Channels);
        RecordingCanvas canvas;
        ecg->DrawECG(StripBounds(c.Channels), canvas, 50, 0, 1792, 1, 25);
        const auto traces = Traces(canvas);
        ASSERT_EQ(traces.size(), static_cast<std::size_t>(c.Rows)) << c.Channels;
        ASSERT_EQ(Pulses(canvas).size(), static_cast<std::size_t>(c.Rows)) << c.Channels;
        for (int r = 0; r < c.Rows; ++r) {
            const double zero = 2 * c.H + 3 * c.H * r;
            for (const auto& p : traces[static_cast<std::size_t>(r)].Points) ASSERT_EQ(p.y, zero) << c.Channels << " row " << r;
            EXPECT_EQ(Pulses(canvas)[static_cast<std::size_t>(r)].Points[0].y, zero);
        }
        std::vector<std::string> titles;
        for (const auto& t : TextsOf(canvas))
            if (t.find("мм") == std::string::npos) titles.push_back(t);
        EXPECT_EQ(titles, c.Titles) << c.Channels;
        // Each title sits one text height above its row's zero line.
        for (std::size_t i = 0; i < c.Titles.size(); ++i)
            EXPECT_EQ(canvas.Texts[i].Top, 2 * c.H + 3 * c.H * static_cast<int>(i) - 12);
    }
}

TEST(EcgDrawing, ThreeChannelRecordingPrintsItsFirstChannel) {
    // Channel A flat, B and C far off: the one row must follow A.
    auto ecg = MakeEcg(3, 1792, [](int c, int) { return static_cast<int16_t>(c == 0 ? 0 : 1500); });
    RecordingCanvas canvas;
    ecg->DrawECG(StripBounds(3), canvas, 50, 0, 1792, 1, 25);
    const auto traces = Traces(canvas);
    ASSERT_EQ(traces.size(), 1u);
    for (const auto& p : traces[0].Points) ASSERT_EQ(p.y, 76);
}

TEST(EcgDrawing, CalibrationPulseHeightRoundsHalvesToEven) {
    struct Case {
        int Channels;
        int Height;
        double Scale;
        int Expect;
    };
    const Case cases[] = {
        {1, 154, 1, 38},  {1, 154, 2, 76},  {1, 154, 0.5, 19},
        {1, 164, 0.5, 20},  // h 41: 20.5 goes down to the even 20
        {1, 158, 0.5, 20},  // h 39: 19.5 goes up to the even 20
        {9, 708, 1, 38},  {9, 708, 0.5, 20}, // h 19: round(9.5) = 10, doubled
        {9, 708, 2, 76},
    };
    for (const auto& c : cases) {
        auto ecg = Flat(c.Channels);
        RecordingCanvas canvas;
        ecg->DrawECG({0, 0, 721, c.Height}, canvas, 50, 0, 1792, c.Scale, 25);
        const auto pulses = Pulses(canvas);
        ASSERT_FALSE(pulses.empty());
        const auto& p = pulses[0].Points;
        EXPECT_EQ(p[1].y - p[2].y, c.Expect) << c.Channels << " h " << c.Height << " scale " << c.Scale;
        // 4 mm before and 4.5 mm after the pulse's middle at 96 per inch.
        const double xm = 0 + 50 / 2 + 1;
        EXPECT_EQ(p[0].x, xm - 15);
        EXPECT_EQ(p[1].x, xm - 5);
        EXPECT_EQ(p[3].x, xm + 5);
        EXPECT_EQ(p[5].x, xm + 17);
    }
}

TEST(EcgDrawing, OneMillivoltIsAsHighAsTheCalibrationPulse) {
    // 819 units are 0.9998 mV; the trace's step must match the pulse.
    struct Case {
        int Channels;
        double Scale;
    };
    for (const Case c : {Case{1, 1}, Case{1, 2}, Case{1, 0.5}, Case{9, 1}, Case{9, 2}}) {
        // A 1 mV step halfway; for nine channels on electrode C1 (lead V1).
        auto ecg = MakeEcg(c.Channels, 1792, [&](int ch, int t) {
            const int lead = c.Channels == 9 ? 3 : 0;
            return static_cast<int16_t>(ch == lead && t >= 896 ? 819 : 0);
        });
        RecordingCanvas canvas;
        ecg->DrawECG(StripBounds(c.Channels), canvas, 50, 0, 1792, c.Scale, 25);
        const auto pulse = Pulses(canvas)[c.Channels == 9 ? 6 : 0].Points;
        const auto trace = Traces(canvas)[c.Channels == 9 ? 6 : 0].Points;
        const double step = trace.front().y - trace.back().y;
        EXPECT_NEAR(step, pulse[1].y - pulse[2].y, 1.0) << c.Channels << " scale " << c.Scale;
    }
}

TEST(EcgDrawing, LegendUnderTheLastRow) {
    struct Case {
        double Scale, Rate;
        std::string Volts, Speed;
    };
    const Case cases[] = {
        {1, 25, "10 мм/мВ", "25 мм/с"},
        {0.5, 12.5, "5 мм/мВ", "12,5 мм/с"},
        {2, 50, "20 мм/мВ", "50 мм/с"},
    };
    for (const auto& c : cases) {
        auto ecg = Flat(1);
        RecordingCanvas canvas;
        ecg->DrawECG(StripBounds(1), canvas, 50, 0, 1792, c.Scale, c.Rate);
        const auto texts = TextsOf(canvas);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], c.Volts);
        EXPECT_EQ(texts[1], c.Speed);
        // Indented by the width of "0", one and two text heights below the zero line.
        EXPECT_EQ(canvas.Texts[0].X, 6);
        EXPECT_EQ(canvas.Texts[0].Top, 76 + 12);
        EXPECT_EQ(canvas.Texts[1].Top, 76 + 24);
    }
}

TEST(EcgDrawing, StripTicksNumberTheSevenSecondSpans) {
    // 30 s at 256 per second; a strip 100 pixels high (below 40 mm).
    struct Case {
        int32_t Start;
        double Rate;
        std::vector<std::string> Labels;
    };
    const Case cases[] = {
        {0, 25, {"1", "2", "3", "4", "5"}},
        // From the second span on, labels continue its numbering.
        {1792, 25, {"2", "3", "4", "5"}},
        {0, 50, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {0, 12.5, {"1", "2", "3"}},
    };
    for (const auto& c : cases) {
        auto ecg = Flat(1, 7680);
        RecordingCanvas canvas;
        const TcvDrawBounds b{0, 0, 1051, 100}; // W = 1000
        ecg->DrawECG(b, canvas, 49, c.Start, 17920, 1, c.Rate);
        std::vector<std::string> labels;
        for (const auto& t : canvas.Texts)
            if (t.Top == 100) labels.push_back(t.Text);
        EXPECT_EQ(labels, c.Labels) << c.Start << " rate " << c.Rate;
        EXPECT_TRUE(Pulses(canvas).empty()) << "a strip has no calibration pulse";
        EXPECT_TRUE(canvas.Rects.empty()) << "a strip has no grid";
        // Tick step 175 * W / (rate * 70): 100 pixels at 25 mm/s.
        const double ts = 256.0 * 1000 * 175 / (c.Rate * 256 * 70);
        std::vector<const RecordingCanvas::Segment*> ticks;
        for (const auto& l : canvas.Lines)
            if (l.Y0 == 100 && l.Y1 == 100 - 8) ticks.push_back(&l);
        ASSERT_EQ(ticks.size(), c.Labels.size());
        EXPECT_DOUBLE_EQ(ticks[0]->X0, 50 + ts);
        // The first label is centred over its span: tick - (round(ts) - width) div 2.
        const int tw = 6 * static_cast<int>(c.Labels[0].size());
        EXPECT_EQ(canvas.Texts[0].X, 50 + ts - (static_cast<int>(std::nearbyint(ts)) - tw) / 2);
    }
}

TEST(EcgDrawing, SheetGridAndPenWidthsFollowTheSurfaceWidth) {
    struct Case {
        int Channels;
        TcvDrawBounds Bounds;
        int LineRows, BaseWidth, GridWidth;
        double DotSide;
    };
    const Case cases[] = {
        {1, {0, 0, 721, 154}, 8, 1, 0, 1},
        {1, {0, 0, 8882, 1890}, 8, 8, 4, 4}, // 18.8 cm by 4 cm at 1200 per inch
        {9, {0, 0, 721, 708}, 37, 1, 0, 1},
    };
    for (const auto& c : cases) {
        auto ecg = Flat(c.Channels);
        RecordingCanvas canvas(c.Bounds.Right > 741 ? 1200 : 96);
        ecg->DrawECG(c.Bounds, canvas, 50, 0, 1792, 1, 25);
        int horizontal = 0;
        for (const auto& l : canvas.Lines) {
            EXPECT_EQ(l.UsedPen.Width, c.GridWidth);
            EXPECT_EQ(l.UsedPen.Color, (TcvColor{128, 128, 128}));
            if (l.Y0 == l.Y1) ++horizontal;
        }
        EXPECT_EQ(horizontal, c.LineRows + 1) << c.Channels;
        for (const auto& p : canvas.Polylines) EXPECT_EQ(p.UsedPen.Width, c.BaseWidth);
        ASSERT_FALSE(canvas.Rects.empty());
        EXPECT_EQ(canvas.Rects[0].Right - canvas.Rects[0].Left, c.DotSide);
        // One millimetre between dot columns: cs = W / 175.
        const double W = c.Bounds.Right - (c.Bounds.Left + 50 + 1) - 1;
        EXPECT_EQ(canvas.Rects[0].Left + (c.DotSide > 1 ? 2 : 0), std::nearbyint(50 + 1 + W / 175));
    }
}

TEST(EcgDrawing, TraceDecimatesToTheFartherExtremeAndBreaksAtGaps) {
    // 10000 samples: step 2, a point every third sample.
    auto ecg = MakeEcg(1, 10000, [](int, int t) {
        if (t == 2) return int16_t{-300};
        if (t == 5) return int16_t{200};
        if (t == 4) return int16_t{-100};
        return int16_t{0};
    });
    RecordingCanvas canvas;
    ecg->DrawECG({0, 0, 10053, 2000}, canvas, 50, 0, 10000, 1, 25);
    auto traces = Traces(canvas);
    ASSERT_EQ(traces.size(), 1u);
    const auto& p = traces[0].Points;
    const int h = 2000 / 4;
    const double k = 1.0 * 2 * h * 2.5 / (2 * 2048.0);
    EXPECT_EQ(p[0].y, 2 * h);
    EXPECT_EQ(p[1].y, 2 * h - std::nearbyint(-300 * k)); // samples 1-3: -300 is the farther extreme
    EXPECT_EQ(p[1].x, 51 + 3);
    EXPECT_EQ(p[2].y, 2 * h - std::nearbyint(200 * k)); // samples 4-6 from 0: 200 beats -100
    EXPECT_EQ(p.size(), 1u + 9999 / 3);

    // Past the recording's end the trace stops; nothing is drawn at the edge.
    auto shortEcg = Flat(1, 1000);
    RecordingCanvas c2;
    shortEcg->DrawECG(StripBounds(1), c2, 50, 0, 1792, 1, 25);
    auto t2 = Traces(c2);
    ASSERT_EQ(t2.size(), 1u);
    EXPECT_EQ(t2[0].Points.size(), 1000u);
    for (const auto& pt : t2[0].Points) EXPECT_EQ(pt.y, 76);
}

TEST(EcgDrawing, TraceIsClampedInsideTheBounds) {
    auto ecg = MakeEcg(1, 1792, [](int, int t) { return static_cast<int16_t>(t % 2 ? 2047 : -2048); });
    RecordingCanvas canvas;
    ecg->DrawECG({0, 10, 721, 164}, canvas, 50, 0, 1792, 2, 25);
    const auto traces = Traces(canvas);
    ASSERT_EQ(traces.size(), 1u) << canvas.Polylines.size();
    for (const auto& p : traces[0].Points) {
        EXPECT_GE(p.y, 11);
        EXPECT_LE(p.y, 163);
    }
}
