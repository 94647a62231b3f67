#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ecg/cvECGObject.h"
#include "ecg/cvFilter.h"
#include "tests/support/EcgFixtures.h"

using namespace corvena;
using corvena::test::Interleave;
using corvena::test::MakeCvd;
using corvena::test::MakeHeader;

TEST(EcgFilter, ConstantInputSettlesAtMinusOneThird) {
    // Both stages share one sum: a filter of two independent stages would
    // settle at 0 instead.
    for (double c : {300.0, -90.0}) {
        TFilter f;
        double out = 0;
        for (int k = 0; k < 20000; ++k) out = f.HPF(c);
        EXPECT_NEAR(out, -c / 3, 1e-9 * std::fabs(c)) << c;
    }
}

TEST(EcgFilter, WarmUpEndsDuringCall1025) {
    TFilter f;
    for (int k = 1; k <= 1024; ++k) f.HPF(1.0);
    EXPECT_FALSE(f.BuferIsFull());
    f.HPF(1.0);
    EXPECT_TRUE(f.BuferIsFull());
    EXPECT_EQ(f.SignalProcBufSize(), 0);
}

TEST(EcgFilter, ImpulseAppearsAfter1024Calls) {
    TFilter f;
    int argmax = 0;
    double best = 0;
    for (int k = 1; k <= 3000; ++k) {
        const double out = f.HPF(k == 1 ? 1000.0 : 0.0);
        if (std::fabs(out) > best) {
            best = std::fabs(out);
            argmax = k;
        }
    }
    EXPECT_EQ(argmax, 1025);
    EXPECT_GT(best, 990.0);
}

TEST(EcgFilter, SmoothingKeepsConstantsAndShiftsItsWindowAtTheEnds) {
    EXPECT_EQ(SmoothChannelBuf(TcvSmallIntArray(13, 77)), TcvSmallIntArray(13, 77));
    // A ramp: inside, the symmetric window returns the centre; at the start
    // the window is shifted right (positions 0-6 all see 0..12); at the end
    // the last sample repeats.
    TcvSmallIntArray ramp;
    for (int i = 0; i < 40; ++i) ramp.push_back(static_cast<int16_t>(32 * i));
    auto out = SmoothChannelBuf(ramp);
    for (int p = 0; p <= 6; ++p) EXPECT_EQ(out[static_cast<std::size_t>(p)], 6 * 32) << p;
    for (int p = 7; p <= 33; ++p) EXPECT_EQ(out[static_cast<std::size_t>(p)], 32 * p) << p;
    // Position 39: window 33..45, positions past 39 read 39.
    const int taps[13] = {-1, -1, 0, 2, 5, 7, 8, 7, 5, 2, 0, -1, -1};
    int sum = 0;
    for (int k = 0; k < 13; ++k) sum += taps[k] * 32 * std::min(33 + k, 39);
    EXPECT_EQ(out[39], static_cast<int16_t>(std::nearbyint(sum / 32.0)));
    // Halves round to even: 16 * 1 / 32 = 0.5 -> 0, 48 / 32 = 1.5 -> 2.
    TcvSmallIntArray half(13, 0);
    half[6] = 2; // weight 8: 16 / 32
    EXPECT_EQ(SmoothChannelBuf(half)[6], 0);
    half[6] = 6; // 48 / 32
    EXPECT_EQ(SmoothChannelBuf(half)[6], 2);
}

TEST(EcgFilter, SmoothingSpreadsMissingSamples) {
    struct Case {
        int Length;
        std::vector<int> Missing;
        std::vector<int> ExpectMissing;
    };
    const Case cases[] = {
        // Last three positions missing: the last position and every one from L - 9.
        {30, {27, 28, 29}, {21, 22, 23, 24, 25, 26, 27, 28, 29}},
        // One marker in the middle: every window covering it (13 outputs).
        {40, {20}, {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}},
        // Near the start the shifted windows all cover position 2.
        {40, {2}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        TcvSmallIntArray buf(static_cast<std::size_t>(c.Length), 10);
        for (int m : c.Missing) buf[static_cast<std::size_t>(m)] = cvMissingSample;
        auto out = SmoothChannelBuf(buf);
        std::vector<int> got;
        for (int i = 0; i < c.Length; ++i)
            if (out[static_cast<std::size_t>(i)] == cvMissingSample) got.push_back(i);
            else EXPECT_EQ(out[static_cast<std::size_t>(i)], 10);
        EXPECT_EQ(got, c.ExpectMissing);
    }
}

TEST(EcgFilter, SmoothingMatchesTheClampedWindowOnEveryLengthAndValue) {
    // The smoothing written out position by position: window from
    // max(c - 6, 0), indexes clamped at the end, a missing sample anywhere in
    // it gives a missing value, sum / 32 rounded half to even.
    const int taps[13] = {-1, -1, 0, 2, 5, 7, 8, 7, 5, 2, 0, -1, -1};
    auto reference = [&](const TcvSmallIntArray& in) {
        const int n = static_cast<int>(in.size());
        TcvSmallIntArray out(in.size());
        for (int c = 0; c < n; ++c) {
            const int j0 = std::max(c - 6, 0);
            int sum = 0;
            bool missing = false;
            for (int k = 0; k < 13; ++k) {
                const int16_t v = in[static_cast<std::size_t>(std::min(j0 + k, n - 1))];
                missing |= v == cvMissingSample;
                sum += v * taps[k];
            }
            out[static_cast<std::size_t>(c)] =
                missing ? cvMissingSample : static_cast<int16_t>(std::nearbyint(sum / 32.0));
        }
        return out;
    };
    struct Case {
        int Length;
        int Amplitude;        // values drawn from -Amplitude ... Amplitude
        int MissingEvery;     // 0: no missing samples
    };
    const Case cases[] = {
        {0, 100, 0},    {1, 100, 0},     {12, 100, 0},     {13, 100, 0},    {14, 100, 0},
        {25, 32767, 0}, {2560, 32767, 0}, {2560, 40, 0},   {2560, 3, 0},    {13, 100, 5},
        {100, 100, 37}, {2560, 2000, 401}, {40, 32767, 1},
    };
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const auto& c : cases) {
        TcvSmallIntArray in(static_cast<std::size_t>(c.Length));
        for (int i = 0; i < c.Length; ++i) {
            const int v = static_cast<int>(next() % static_cast<uint32_t>(2 * c.Amplitude + 1)) - c.Amplitude;
            in[static_cast<std::size_t>(i)] =
                c.MissingEvery > 0 && i % c.MissingEvery == c.MissingEvery - 1 ? cvMissingSample : static_cast<int16_t>(v);
        }
        EXPECT_EQ(SmoothChannelBuf(in), reference(in)) << c.Length << " " << c.Amplitude << " " << c.MissingEvery;
        TcvSmallIntArray out(in.size(), 1);
        SmoothSamples(in.data(), c.Length, out.data());
        EXPECT_EQ(out, reference(in)) << c.Length;
    }
}

namespace {
std::vector<int> Wave(int n, int aPhase) {
    std::vector<int> s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<int>(std::lround(300 * std::sin((i + aPhase) * 0.05) + 200 + i * 0.1)));
    return s;
}
} // namespace

TEST(EcgFilter, CorrectionWhileLoadingDropsTheWarmUp) {
    struct Case {
        int Channels;
        int Frames;
        int Expect;
    };
    for (const Case c : {Case{1, 3000, 1976}, Case{3, 2000, 976}, Case{9, 1024, 0}, Case{1, 1000, 0}}) {
        std::vector<std::vector<int>> ch;
        for (int k = 0; k < c.Channels; ++k) ch.push_back(Wave(c.Frames, 17 * k));
        TcvECGObject ecg;
        ecg.SetCorrectIsoline(true);
        ecg.LoadFromBytes(MakeCvd(MakeHeader(0x02, c.Channels), Interleave(ch)));
        EXPECT_TRUE(ecg.IsCorrectIsoline());
        EXPECT_EQ(ecg.RangeTimeCount(), c.Expect) << c.Channels << " x " << c.Frames;
        if (c.Expect == 0) continue;
        // Each channel went through its own filter, sample n stored at n.
        for (int k = 0; k < c.Channels; ++k) {
            TFilter f;
            std::vector<int> want;
            for (int v : ch[static_cast<std::size_t>(k)]) {
                const double out = f.HPF(v);
                if (f.BuferIsFull()) want.push_back(static_cast<int>(std::nearbyint(out)));
            }
            auto got = ecg.GetChannelBuf(k, 0, c.Expect);
            for (int i = 0; i < c.Expect; i += 97) EXPECT_EQ(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)]);
        }
    }
}

TEST(EcgFilter, CorrectionOnRequestMatchesCorrectionWhileLoading) {
    const auto bytes = MakeCvd(MakeHeader(0x12, 3), Interleave({Wave(4000, 0), Wave(4000, 5), Wave(4000, 9)}));
    TcvECGObject onLoad, onRequest;
    onLoad.SetCorrectIsoline(true);
    onLoad.LoadFromBytes(bytes);
    onRequest.LoadFromBytes(bytes);
    onRequest.SetCorrectIsoline(true);
    ASSERT_EQ(onLoad.RangeTimeCount(), 4000 - 1024);
    // The first value belongs to the requested start; cable gain 2.
    const auto a = onLoad.GetChannelBuf(1, 0, 2976);
    const auto b = onRequest.GetChannelBuf(1, 0, 4000);
    for (int i = 0; i < 2976; ++i) ASSERT_EQ(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]) << i;
    // The last 1024 positions lack the look-ahead and hold markers.
    for (int i = 2976; i < 4000; ++i) ASSERT_EQ(b[static_cast<std::size_t>(i)], cvMissingSample) << i;
    // Turning correction off again on a corrected store filters once more
    // (the setting differs from the loaded one); equal settings read plainly.
    onLoad.SetCorrectIsoline(false);
    EXPECT_NE(onLoad.GetChannelBuf(1, 0, 100), TcvSmallIntArray(a.begin(), a.begin() + 100));
}

TEST(EcgFilter, SmoothingAppliesAfterGainAndCorrection) {
    const auto bytes = MakeCvd(MakeHeader(0x12, 1), Interleave({Wave(300, 0)}));
    TcvECGObject ecg;
    ecg.LoadFromBytes(bytes);
    const auto plain = ecg.GetChannelBuf(0, 250, 60);
    ecg.SetFilter(true);
    EXPECT_EQ(ecg.GetChannelBuf(0, 250, 60), SmoothChannelBuf(plain));
}

TEST(EcgFilter, ReadingIntoABufferGivesTheChannelBufValues) {
    // Smoothing on and off, isoline correction on request, ranges reaching
    // past either end and a channel the recording lacks.
    const auto bytes = MakeCvd(MakeHeader(0x12, 3), Interleave({Wave(3000, 0), Wave(3000, 5), Wave(3000, 9)}));
    struct Case {
        bool Filter, Isoline;
        int Ch, Start, Length;
    };
    const Case cases[] = {
        {false, false, 0, 0, 500}, {true, false, 1, 100, 777}, {true, false, 2, -20, 60},
        {true, false, 0, 2990, 40}, {true, false, 3, 0, 20},   {true, true, 1, 0, 2500},
        {false, true, 2, 10, 300},  {true, false, 0, 5, 0},
    };
    for (const auto& c : cases) {
        TcvECGObject ecg;
        ecg.LoadFromBytes(bytes);
        ecg.SetFilter(c.Filter);
        ecg.SetCorrectIsoline(c.Isoline);
        TcvSmallIntArray scratch, out(static_cast<std::size_t>(c.Length) + 1, 7);
        ecg.ReadChannelBuf(c.Ch, c.Start, c.Length, out.data(), scratch);
        const auto want = ecg.GetChannelBuf(c.Ch, c.Start, c.Length);
        EXPECT_EQ(TcvSmallIntArray(out.begin(), out.begin() + c.Length), want) << c.Ch << " " << c.Start;
        EXPECT_EQ(out.back(), 7) << "written past the length";
    }
}
