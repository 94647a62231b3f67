/*
 * Checks the report layout arithmetic and the value texts: how many strips cover a recording,
 * strip heights and spacing in preview and print, how strips break into pages above a footer
 * limit, how measured values are formatted with blanks for missing ones, and that a flat recording
 * drawn at several printer resolutions gives a grid and two polylines.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ecg/CvdWriter.h"
#include "ecg/cvECGObject.h"
#include "report/ReportContent.h"
#include "report/ReportLayout.h"
#include "tests/support/RecordingCanvas.h"

using namespace corvena;

TEST(ReportLayout, StripCountCoversTheRecording) {
    struct Case {
        int32_t Range;
        bool Isoline;
        double Rate;
        int32_t Expect;
    };
    const Case cases[] = {
        {30 * 256, false, 25, 5},   // 7680 div 1792, plus the part strip
        {30 * 256, false, 50, 9},   // 896 per strip
        {30 * 256, false, 12.5, 3}, // 3584 per strip
        {30 * 256, true, 25, 4},    // 1024 held back by the isoline filter
        {28 * 256, false, 25, 4},   // ends exactly at a strip's end: no empty fifth strip
        {28 * 256 + 1, false, 25, 5},
        {100, false, 25, 1},
        {0, false, 25, 1},
    };
    // Each strip spans StripLengthTimeCounts counts, and a short or zero range still gives one
    // strip.
    for (const auto& c : cases)
        EXPECT_EQ(StripCount(c.Range, c.Isoline, 256, c.Rate), c.Expect) << c.Range << " rate " << c.Rate;
    // The span grows as the rate falls: 256 × 7 = 1792 at 25, and 1024 × 14 = 14336 at 12.5, twice
    // as many seconds.
    EXPECT_EQ(StripLengthTimeCounts(256, 25), 1792);
    EXPECT_EQ(StripLengthTimeCounts(1024, 12.5), 14336);
}

TEST(ReportLayout, StripHeightsAndIntervals) {
    EXPECT_EQ(PreviewStripHeight(1), 154);
    EXPECT_EQ(PreviewStripHeight(3), 154);
    EXPECT_EQ(PreviewStripHeight(9), 708);
    EXPECT_EQ(StripIntervalMm(1), 44);
    EXPECT_EQ(StripIntervalMm(9), 202);
    // 40 mm at 1200 per inch is 40 / 25.4 × 1200 = 1889.8, so the height is 1890; at 600 per inch
    // 944.9 gives 945.
    EXPECT_EQ(PrintStripHeight(1, 1200), 1890);
    EXPECT_EQ(PrintStripHeight(9, 1200), 8693);
    EXPECT_EQ(PrintStripHeight(1, 600), 945);
    // 4 cm at 300 per inch round to 472, not above 40 mm (472.44): one more.
    EXPECT_EQ(PrintStripHeight(1, 300), 473);
    EXPECT_EQ(PrintStripHeight(9, 300), 2173);
}

TEST(ReportLayout, StripsBreakIntoPagesAboveTheFooter) {
    struct Case {
        const char* Name;
        int32_t Count, Height, Interval;
        double PPI;
        int32_t FirstTop, Limit;
        std::vector<int32_t> PerPage;
        int32_t Step;
    };
    const Case cases[] = {
        // Preview: 165 pixels from top to top, 6 strips a later page.
        {"preview", 12, 154, 44, 96, 500, 1128 - 38, {3, 6, 3}, 165},
        // Twelve leads: one strip a page; page 1 keeps only its header.
        {"preview 9", 3, 708, 202, 96, 700, 1128 - 38, {0, 1, 1, 1}, 765},
        // Printer at 1200 per inch: 44 mm from top to top.
        {"print", 20, 1890, 44, 1200, 6000, 14031 - 472, {3, 6, 6, 5}, 2079},
    };
    for (const auto& c : cases) {
        // Each place holds a page counted from 1 and a top, and a strip moves to the next page
        // when its bottom would pass Limit.
        const auto places = PlaceStrips(c.Count, c.Height, c.Interval, c.PPI, c.FirstTop, c.Limit);
        ASSERT_EQ(places.size(), static_cast<std::size_t>(c.Count)) << c.Name;
        // Sized by PageCountOf, so each Page - 1 indexes a slot and pages left empty count 0.
        std::vector<int32_t> perPage(static_cast<std::size_t>(PageCountOf(places)), 0);
        for (const auto& p : places) ++perPage[static_cast<std::size_t>(p.Page - 1)];
        EXPECT_EQ(perPage, c.PerPage) << c.Name;
        // Later pages start 12 mm from the top, converted at this case's resolution.
        const int32_t later = MmToPx(12, c.PPI);
        for (std::size_t i = 0; i < places.size(); ++i) {
            EXPECT_LE(places[i].Top + c.Height, c.Limit) << c.Name << " strip " << i;
            const bool firstOnPage = i == 0 || places[i - 1].Page != places[i].Page;
            if (firstOnPage)
                EXPECT_EQ(places[i].Top, places[i].Page == 1 ? c.FirstTop : later) << c.Name << " strip " << i;
            else
                EXPECT_EQ(places[i].Top - places[i - 1].Top, c.Step) << c.Name << " strip " << i;
        }
    }
    EXPECT_EQ(PageCountOf({}), 1);
}

TEST(ReportContentTexts, ParameterValuesAndBlanks) {
    // With the flag set, a value gets one decimal and the range follows it; without the flag it is
    // rounded to an integer, and 72.5 gives 72.
    EXPECT_EQ(ParamText(72.25f, 60, 80, "bpm", true), "72.2 bpm (60-80)");
    EXPECT_EQ(ParamText(72.5f, 60, 80, "bpm", false), "72 bpm ");
    // 65535 marks a missing value and prints as five underscores, in the range as well.
    EXPECT_EQ(ParamText(65535, 65535, 65535, "msec", true), "_____ msec (_____-_____)");
    EXPECT_EQ(ParamText(65535, 0, 0, "msec", false), "_____ msec ");
    // 60000 div round(RR): 857.5 rounds to the even 858, 60000 div 858 = 69.
    EXPECT_EQ(HeartRateOf(857.5f), 69);
    EXPECT_EQ(HeartRateOf(1000), 60);
    // 65535 and 0 both give the missing mark, so no division by zero takes place.
    EXPECT_EQ(HeartRateOf(65535), 65535);
    EXPECT_EQ(HeartRateOf(0), 65535);
}

TEST(ReportContentTexts, LeadTableCellsShowBlanksForMissingValues) {
    TParamECG12 l;
    l.rChannelNo = 1;
    l.rPa = 1.25f;
    l.rQa = 65535;
    l.rRa = 12.3f;
    l.rSa = -4.0f;
    l.rTa = 3.0f;
    l.rPd = 0;
    l.rQRSd = 92;
    l.rPQd = 160;
    l.rQTd = 0;
    // Missing values show as four underscores; the P and T amplitudes are blank here too, although
    // they are set, because the P and QT durations are 0.
    const std::vector<std::string> expect = {"____", "____", "12.3 мм ", "-4.0 мм ", "____",
                                             "____", " 92 msec ", "160 msec ", "____"};
    for (int col = 1; col <= 9; ++col) EXPECT_EQ(LeadCellText(l, col), expect[static_cast<std::size_t>(col - 1)]) << col;
    // Setting the P and QT durations brings back the P and T amplitudes that were blank while
    // those durations were 0.
    l.rPd = 90;
    l.rQTd = 400;
    EXPECT_EQ(LeadCellText(l, 1), "1.2 мм ");  // "%2.1f" of 1.25
    EXPECT_EQ(LeadCellText(l, 5), "3.0 мм ");
    EXPECT_EQ(LeadCellText(l, 6), "90 msec ");
    EXPECT_EQ(LeadCellText(l, 9), "400 msec ");
}

TEST(ReportLayout, PrintedStripsAreSheetsAtEveryPrinterResolution) {
    auto ecg = std::make_unique<TcvECGObject>();
    CvdFileHeader h;
    h.ChannelCount = 1;
    const std::vector<int16_t> frames(1792, 0);
    // One channel of 1792 zero samples gives a flat trace.
    ecg->LoadFromBytes(EncodeCvd(h, frames), "flat.cvd");
    for (double ppi : {300.0, 360.0, 600.0, 720.0, 1200.0}) {
        test::RecordingCanvas canvas(ppi);
        const int32_t height = PrintStripHeight(1, ppi);
        ecg->DrawECG({0, 0, MmToPx(188, ppi), height}, canvas, MmToPx(13, ppi), 0, 1792, 1, 25);
        // Even a flat trace draws the grid as rectangles at each resolution.
        EXPECT_FALSE(canvas.Rects.empty()) << ppi << ": no grid";
        EXPECT_EQ(canvas.Polylines.size(), 2u) << ppi << ": calibration pulse and trace";
    }
}
