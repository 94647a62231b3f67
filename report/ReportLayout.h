#pragma once
#include <cstdint>
#include <vector>

namespace corvena {

class TcvECGObject;

// Millimetres to pixels at a resolution, rounded to the nearest (halves to even).
int32_t MmToPx(double aMillimetres, double aPPI);

// Time counts of one strip: 175 mm of paper at aRate mm/s.
int32_t StripLengthTimeCounts(int32_t aMeasFreq, double aRate);
// Strips needed to show the whole recording (less the 1024 time counts the
// isoline correction holds back); a recording that ends exactly at a strip's
// end gets no empty strip after it. At least one.
int32_t StripCount(int32_t aRangeTimeCount, bool aCorrectIsoline, int32_t aMeasFreq, double aRate);
int32_t StripCount(const TcvECGObject& aECG, double aRate);

// Preview strip heights in pixels at 96 per inch, and the millimetres from
// one strip's top to the next; nine-electrode recordings are 4.6 times taller.
int32_t PreviewStripHeight(int32_t aStoredChannels);
int32_t StripIntervalMm(int32_t aStoredChannels);
// Printed strip height in pixels at aPPI: 4 cm, 18.4 cm for nine electrodes;
// always a pixel more than 40 mm, so that it is drawn as a sheet.
int32_t PrintStripHeight(int32_t aStoredChannels, double aPPI);

// Where a strip goes: its page (from 1) and its top in the page's pixels.
struct TStripPlace {
    int32_t Page = 1;
    int32_t Top = 0;
};

// Places aCount strips of aHeight pixels one under the other, aIntervalMm
// apart from top to top: page 1 from aFirstTop, later pages from 12 mm. A
// strip that would reach below aBottomLimit (the page less its 10 mm footer)
// starts a new page; a new page takes its first strip in any case.
std::vector<TStripPlace> PlaceStrips(int32_t aCount, int32_t aHeight, int32_t aIntervalMm, double aPPI,
                                     int32_t aFirstTop, int32_t aBottomLimit);
// Number of pages of a placement (1 when empty).
int32_t PageCountOf(const std::vector<TStripPlace>& aPlaces);

} // namespace corvena
