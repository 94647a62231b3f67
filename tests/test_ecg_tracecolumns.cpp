// Min/max column reduction of long traces.
#include <gtest/gtest.h>

#include <vector>

#include "ecg/TraceColumns.h"
#include "ecg/cvTypes.h"

using namespace corvena;

namespace {

// Sample i goes to column Round(i × p), and with baseline 100 at one pixel per unit a sample s is
// drawn at y = 100 − s.
std::vector<TcvTraceVertex> Reduce(const std::vector<int16_t>& s, double p) {
    std::vector<TcvTraceVertex> out;
    const TcvTraceMapping map{0, p, 100, 1};
    // false starts a new path, so the first vertex is a move (compare
    // ContinuingAPathDrawsFromItsLastPoint).
    ReduceTraceColumns(s, 0, static_cast<int>(s.size()), map, false, out);
    return out;
}

} // namespace

TEST(TraceColumns, EachColumnDrawsItsRangeAndEndsAtItsLastSample) {
    // Baseline 100, one pixel per unit; columns by Round(i × p), ties to even.
    struct Case {
        const char* name;
        std::vector<int16_t> samples;
        double p;
        std::vector<TcvTraceVertex> expected;
    };
    const std::vector<Case> cases = {
        {"one sample per column", {5, 5, 7}, 1, {{0, 95, true}, {0, 95, false}, {1, 95, false}, {2, 93, false}}},
        {"last sample is the top: bottom, then top (0.5 rounds to column 0, 1.5 to column 2)",
         {0, 10, -10, 4}, 0.5,
         {{0, 100, true}, {0, 100, false}, {0, 90, false}, {1, 110, false}, {2, 96, false}}},
        {"last sample in the middle: top, bottom, then the pen moves to it",
         {0, 20, 10}, 0.25, {{0, 80, true}, {0, 80, false}, {0, 100, false}, {0, 90, true}}},
        {"last sample is the bottom: top then bottom", {20, 0}, 0.25, {{0, 80, true}, {0, 80, false}, {0, 100, false}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Reduce(c.samples, c.p), c.expected) << c.name;
}

// The two missing samples split the trace into two strokes, and each stroke starts with a move
// vertex.
TEST(TraceColumns, MissingSamplesLiftThePen) {
    const std::vector<int16_t> s = {1, 2, cvMissingSample, cvMissingSample, 3, 4};
    std::vector<TcvTraceVertex> out;
    ReduceTraceColumns(s, 0, 6, TcvTraceMapping{0, 1, 0, 1}, false, out);
    int strokes = 0;
    for (const auto& v : out) strokes += v.rMove;
    EXPECT_EQ(strokes, 2);
    // No vertex lies in the gap's columns 2 and 3.
    for (const auto& v : out) EXPECT_TRUE(v.rX < 2 || v.rX > 3) << v.rX;

    std::vector<TcvTraceVertex> exact;
    // TraceVertices does no column reduction and gives one vertex per valid sample: four here,
    // with the second stroke restarting at x = 4.
    TraceVertices(s, 0, 6, TcvTraceMapping{0, 1, 0, 1}, false, exact);
    ASSERT_EQ(exact.size(), 4u);
    EXPECT_TRUE(exact[0].rMove);
    EXPECT_FALSE(exact[1].rMove);
    EXPECT_TRUE(exact[2].rMove);
    EXPECT_DOUBLE_EQ(exact[2].rX, 4);
}

TEST(TraceColumns, LongRowsCostTheWidthNotTheSamples) {
    // Two minutes at 512 per second on 1000 columns: at most four vertices per column.
    std::vector<int16_t> s(120 * 512);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * 37) % 400 - 200);
    std::vector<TcvTraceVertex> out;
    // 61440 samples are spread over 1000 columns, and a y scale of 0.1 shrinks the sample range by
    // a factor of ten.
    ReduceTraceColumns(s, 0, static_cast<int>(s.size()), TcvTraceMapping{0, 1000.0 / s.size(), 0, 0.1}, false, out);
    // Four vertices per column, with one extra column because the last sample can round to x =
    // 1000.
    EXPECT_LE(out.size(), 4u * 1001u);
    // Every column keeps its extremes: the full range of the signal is drawn.
    double lo = 1e9, hi = -1e9;
    for (const auto& v : out) lo = std::min(lo, v.rY), hi = std::max(hi, v.rY);
    EXPECT_EQ(lo, -20);
    EXPECT_EQ(hi, 20);
}

TEST(TraceColumns, ContinuingAPathDrawsFromItsLastPoint) {
    std::vector<TcvTraceVertex> out = {{0, 0, true}};
    // Continuing keeps the existing move to (0, 0). With an x offset of 10 and baseline 0, the
    // first new vertex must be a line to (10, −5).
    ReduceTraceColumns(std::vector<int16_t>{5, 5}, 0, 2, TcvTraceMapping{10, 1, 0, 1}, true, out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_FALSE(out[1].rMove);
    EXPECT_EQ(out[1], (TcvTraceVertex{10, -5, false}));
}
