#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace corvena {

// One vertex of a trace path in surface pixels; rMove starts a new stroke
// (the pen is lifted before it).
struct TcvTraceVertex {
    double rX = 0, rY = 0;
    bool rMove = false;
    bool operator==(const TcvTraceVertex&) const = default;
};

// Where sample i of a buffer lands: x = xLeft + Round(i × pixels per sample)
// (column mode) and y = baseline − Round(value × yScale).
struct TcvTraceMapping {
    double rXLeft = 0;
    double rPixelsPerSample = 1;
    double rBaseline = 0;
    double rYScale = 1;
};

// Reduces samples [aFirst, aLast) of a buffer to one vertical stroke per
// pixel column, so that drawing costs the panel width and not the number of
// samples. Per column the smallest and largest y are drawn from the previous
// point; the next column continues from the last sample of this one. A
// sample equal to the missing-sample marker lifts the pen; the next valid
// sample starts a new stroke. When aContinue is set the first vertex
// continues the path already in aOut instead of starting a new stroke.
void ReduceTraceColumns(std::span<const int16_t> aSamples, int aFirst, int aLast,
                        const TcvTraceMapping& aMap, bool aContinue, std::vector<TcvTraceVertex>& aOut);

// Every sample as its own vertex at its exact position (x = xLeft + i × p,
// y = baseline − value × yScale), with the same pen lifting at missing
// samples. Used when a sample spans a pixel or more.
void TraceVertices(std::span<const int16_t> aSamples, int aFirst, int aLast, const TcvTraceMapping& aMap,
                   bool aContinue, std::vector<TcvTraceVertex>& aOut);

} // namespace corvena
