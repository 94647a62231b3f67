/*
 * Turns millimetre measures and a recording's length into strip counts, strip heights and page
 * positions for the report, all in device pixels at a given resolution. StripCount uses
 * StripLengthTimeCounts for the time counts one strip holds. PlaceStrips then stacks strips page
 * by page, and PageCountOf reads the page of the last placement.
 */
#include "report/ReportLayout.h"

#include <algorithm>
#include <cmath>

#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

int32_t MmToPx(double aMillimetres, double aPPI) { return DelphiRound(aMillimetres * aPPI / 25.4); }

int32_t StripLengthTimeCounts(int32_t aMeasFreq, double aRate) {
    // 175 mm at aRate mm/s lasts 175/aRate seconds; at 500 Hz and 25 mm/s that is 500 * 7 = 3500
    // time counts. A zero or negative rate gives 0, which StripCount turns into a single strip.
    return aRate > 0 ? DelphiRound(aMeasFreq * 175.0 / aRate) : 0;
}

int32_t StripCount(int32_t aRangeTimeCount, bool aCorrectIsoline, int32_t aMeasFreq, double aRate) {
    const int32_t L = StripLengthTimeCounts(aMeasFreq, aRate);
    const int32_t range = aRangeTimeCount - (aCorrectIsoline ? 1024 : 0);
    if (L <= 0 || range <= 0) return 1;
    // Rounds up: 7000 counts in 3500-count strips give 2 strips, 7001 give 3.
    return std::max<int32_t>(1, (range + L - 1) / L);
}

int32_t StripCount(const TcvECGObject& aECG, double aRate) {
    return StripCount(aECG.RangeTimeCount(), aECG.CorrectIsoline(), aECG.REG_MeasFreq(), aRate);
}

int32_t PreviewStripHeight(int32_t aStoredChannels) {
    return aStoredChannels == 9 ? DelphiRound(154 * 4.6) : 154;
}

int32_t StripIntervalMm(int32_t aStoredChannels) { return aStoredChannels == 9 ? DelphiRound(44 * 4.6) : 44; }

int32_t PrintStripHeight(int32_t aStoredChannels, double aPPI) {
    const int32_t h = DelphiRound((aStoredChannels == 9 ? 18.4 : 4.0) * aPPI / 2.54);
    // DrawECG draws a sheet (grid and calibration pulses) only when taller
    // than 40 mm; at some printer resolutions 4 cm round down to exactly that.
    return std::max(h, static_cast<int32_t>(std::floor(aPPI * 40 / 25.4)) + 1);
}

std::vector<TStripPlace> PlaceStrips(int32_t aCount, int32_t aHeight, int32_t aIntervalMm, double aPPI,
                                     int32_t aFirstTop, int32_t aBottomLimit) {
    std::vector<TStripPlace> out;
    // The gap below a strip is what the interval leaves of it in whole millimetres.
    const int32_t step = MmToPx(aIntervalMm - DelphiRound(aHeight * 25.4 / aPPI), aPPI) + aHeight;
    int32_t page = 1, k = 0, y0 = aFirstTop;
    for (int32_t i = 0; i < aCount; ++i) {
        int32_t top = step * k + y0;
        // A strip that is already first on a later page stays there even if it overruns, instead
        // of opening yet another page and leaving this one empty; on page 1 the first strip may
        // still move to page 2.
        const bool pageIsEmpty = k == 0 && page > 1;
        if (top + aHeight > aBottomLimit && !pageIsEmpty) {
            ++page;
            k = 0;
            y0 = MmToPx(12, aPPI);
            top = y0;
        }
        out.push_back({page, top});
        ++k;
    }
    return out;
}

int32_t PageCountOf(const std::vector<TStripPlace>& aPlaces) { return aPlaces.empty() ? 1 : aPlaces.back().Page; }

} // namespace corvena
