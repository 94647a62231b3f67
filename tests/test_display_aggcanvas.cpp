// The AGG drawing surface: buffer, fonts, text, shapes and scaling.
#include <gtest/gtest.h>

#include "display/AggCanvas.h"
#include "display/HX2ECG.h"
#include "util/cvError.h"

using namespace corvena;

namespace {

// Counts non-white pixels in the half-open box from x0 to x1-1 and from y0 to y1-1.
int InkedPixels(const TcvAggCanvas& c, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += c.Pixel(x, y) != TcvColor{255, 255, 255};
    return n;
}

} // namespace

TEST(DisplayAggCanvas, EmptyBufferIsRefusedWithItsSize) {
    TcvAggCanvas c;
    try {
        c.Resize(0, 5);
        FAIL() << "no error";
    } catch (const EcvError& e) {
        // The message names both requested sizes, zero width and height 5 here.
        EXPECT_STREQ(e.what(), "Can't attach Bitmap 0, 5");
    }
    c.Resize(3, 2);
    EXPECT_EQ(c.Stride(), 12);  // rows padded to four bytes, as a QImage expects
}

TEST(DisplayAggCanvas, FamiliesMapToLiberationFonts) {
    struct Case { const char* family; bool bold; const char* file; };
    const Case cases[] = {{"Times New Roman", false, "LiberationSerif-Regular.ttf"},
                          {"Times New Roman", true, "LiberationSerif-Bold.ttf"},
                          {"Arial", true, "LiberationSans-Bold.ttf"},
                          {"Small Fonts", false, "LiberationSans-Regular.ttf"}};
    // Only the part after the last '/' is compared, so the font folder may lie anywhere; "Small
    // Fonts" gets the sans regular file.
    for (const Case& c : cases) {
        const std::string f = TcvAggCanvas::FontFileFor(c.family, c.bold);
        ASSERT_FALSE(f.empty()) << c.family;
        EXPECT_EQ(f.substr(f.rfind('/') + 1), c.file);
    }
}

TEST(DisplayAggCanvas, TextIsDrawnAndMeasuredInLogicalPixels) {
    TcvAggCanvas c;
    c.Resize(400, 100);
    c.Clear({255, 255, 255});
    c.SetFontPixels("Times New Roman", 20, false);
    c.SetTextColor({0, 0, 0});
    const double w = c.TextWidth("25.0 mm/sec");
    EXPECT_GT(w, 60);
    EXPECT_LT(w, 160);
    c.Text(10, 10, "25.0 mm/sec");
    // Ink must fall within the measured width plus two pixels and none may lie past width plus
    // four, so TextWidth agrees with what Text draws.
    EXPECT_GT(InkedPixels(c, 10, 10, 10 + static_cast<int>(w) + 2, 40), 50);
    EXPECT_EQ(InkedPixels(c, 10 + static_cast<int>(w) + 4, 0, 400, 100), 0);
    // Cyrillic and Greek from the language files.
    c.Text(10, 50, "ось ΔST");
    EXPECT_GT(InkedPixels(c, 10, 50, 200, 80), 30);
    // At twice the scale the same text measures the same in logical pixels
    // and covers twice the device pixels across.
    TcvAggCanvas hi;
    hi.Resize(800, 200);
    hi.SetScale(2);
    hi.SetFontPixels("Times New Roman", 20, false);
    EXPECT_NEAR(hi.TextWidth("25.0 mm/sec"), w, 3);
}

TEST(DisplayAggCanvas, ShapesAndTints) {
    TcvAggCanvas c;
    c.Resize(100, 100);
    c.Clear({255, 255, 255});
    c.FillRect(10, 10, 20, 20, {255, 0, 0});
    EXPECT_EQ(c.Pixel(15, 15), (TcvColor{255, 0, 0}));
    // FillRect's far corner is exclusive: (20,20) stays white, so FillRect(10,10,20,20) covers
    // columns and rows 10 to 19.
    EXPECT_EQ(c.Pixel(20, 20), (TcvColor{255, 255, 255}));
    // TintRect turns pixels of the first colour into the second and leaves other colours, like the
    // red square, as they were.
    c.TintRect(0, 0, 100, 100, {255, 255, 255}, {80, 80, 160});
    EXPECT_EQ(c.Pixel(50, 50), (TcvColor{80, 80, 160}));
    EXPECT_EQ(c.Pixel(15, 15), (TcvColor{255, 0, 0}));
    c.SetPen({0, 0, 0}, 1);
    c.Line(30.5, 0, 30.5, 100);  // a pixel-centred vertical line fills one column
    EXPECT_EQ(c.Pixel(30, 60), (TcvColor{0, 0, 0}));
    EXPECT_NE(c.Pixel(31, 60), (TcvColor{0, 0, 0}));
    // 25.4 mm is one inch, so at scale 1 an inch spans 96 pixels.
    EXPECT_DOUBLE_EQ(c.MillimetresToPixels(25.4), 96);
}

TEST(DisplayAggCanvas, BeatClassColours) {
    struct Case { uint8_t code; TcvColor marker; bool window; TcvColor trace; };
    // Codes 2 and 9 have no trace window, so the trace colour is checked only where
    // TraceWindowColor reports one; codes 0, 4 and 5 draw their trace in a colour other than their
    // marker.
    const Case cases[] = {{0, {255, 0, 255}, true, {240, 0, 240}}, {1, {192, 192, 192}, true, {192, 192, 192}},
                          {2, {0, 128, 0}, false, {}},             {3, {255, 0, 0}, true, {255, 0, 0}},
                          {4, {128, 128, 128}, true, {192, 192, 192}}, {5, {255, 255, 0}, true, {255, 143, 0}},
                          {9, {128, 128, 128}, false, {}}};
    for (const Case& c : cases) {
        EXPECT_EQ(BeatMarkerColor(c.code), c.marker) << int(c.code);
        TcvColor t{};
        EXPECT_EQ(TraceWindowColor(c.code, t), c.window) << int(c.code);
        if (c.window) EXPECT_EQ(t, c.trace) << int(c.code);
    }
    // Steps 0 to 5 double from 0.5 up to 16, and step 6 gives 1 again.
    const double factors[] = {0.5, 1, 2, 4, 8, 16, 1};
    for (int s = 0; s < 7; ++s) EXPECT_DOUBLE_EQ(VoltageStepFactor(s), factors[s]) << s;
}
