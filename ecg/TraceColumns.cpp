/*
 * Turns a span of 16-bit samples into pen-style vertices for drawing a trace. ReduceTraceColumns
 * groups samples by rounded pixel column and emits a few vertices per column, while TraceVertices
 * emits one vertex per sample. Both clip [aFirst, aLast) to the buffer, append to aOut without
 * clearing it, and lift the pen at the missing-sample marker, so a later call can continue a
 * stroke that an earlier call left in aOut.
 */
#include "ecg/TraceColumns.h"

#include <algorithm>

#include "ecg/cvTypes.h"
#include "util/DelphiMath.h"

namespace corvena {

void ReduceTraceColumns(std::span<const int16_t> aSamples, int aFirst, int aLast,
                        const TcvTraceMapping& aMap, bool aContinue, std::vector<TcvTraceVertex>& aOut) {
    aFirst = std::max(aFirst, 0);
    aLast = std::min<int>(aLast, static_cast<int>(aSamples.size()));
    // Continuing needs an earlier vertex to continue from, so with an empty aOut the first vertex
    // is always a move.
    bool penDown = aContinue && !aOut.empty();
    bool haveColumn = false;
    int32_t column = 0;
    double minY = 0, maxY = 0, lastY = 0;

    // Must only run while haveColumn is set; otherwise minY, maxY and lastY hold stale values from
    // an earlier column.
    auto flush = [&] {
        const double x = aMap.rXLeft + column;
        if (!penDown) {
            // A stroke begins at the first sample of its column.
            aOut.push_back({x, lastY == minY ? maxY : minY, true});
            penDown = true;
        }
        // The extremes are drawn in an order that leaves the pen at the column's last sample,
        // where the next column starts.
        if (minY == maxY) {
            aOut.push_back({x, minY, false});
        } else if (lastY == minY) {
            aOut.push_back({x, maxY, false});
            aOut.push_back({x, minY, false});
        } else {
            // Here the last sample lies strictly between the extremes, so the pen jumps back to
            // it; e.g. ys 10, 4, 7 give (x,4), (x,10), then a move to (x,7).
            aOut.push_back({x, minY, false});
            aOut.push_back({x, maxY, false});
            if (lastY != maxY) aOut.push_back({x, lastY, true});
        }
        haveColumn = false;
    };

    for (int i = aFirst; i < aLast; ++i) {
        const int16_t v = aSamples[static_cast<std::size_t>(i)];
        if (v == cvMissingSample) {
            if (haveColumn) flush();
            // Lifted after the flush, so the next valid sample starts a new stroke.
            penDown = false;
            continue;
        }
        // For example, at 0.3 pixels per sample, samples 0 and 1 land in column 0 and sample 2
        // lands in column 1.
        const int32_t x = DelphiRound(i * aMap.rPixelsPerSample);
        const double y = aMap.rBaseline - DelphiRound(v * aMap.rYScale);
        if (haveColumn && x != column) flush();
        if (!haveColumn) {
            column = x;
            minY = maxY = y;
            haveColumn = true;
        } else {
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        lastY = y;
    }
    if (haveColumn) flush();
}

void TraceVertices(std::span<const int16_t> aSamples, int aFirst, int aLast, const TcvTraceMapping& aMap,
                   bool aContinue, std::vector<TcvTraceVertex>& aOut) {
    aFirst = std::max(aFirst, 0);
    aLast = std::min<int>(aLast, static_cast<int>(aSamples.size()));
    bool penDown = aContinue && !aOut.empty();
    for (int i = aFirst; i < aLast; ++i) {
        const int16_t v = aSamples[static_cast<std::size_t>(i)];
        if (v == cvMissingSample) {
            penDown = false;
            continue;
        }
        // Unlike the column mode, x is not rounded here; the first vertex after a gap, or at the
        // start when not continuing, is a move.
        aOut.push_back({aMap.rXLeft + i * aMap.rPixelsPerSample, aMap.rBaseline - v * aMap.rYScale, !penDown});
        penDown = true;
    }
}

} // namespace corvena
