#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "analysis/ECGParams.h"
#include "ecg/cvECGObject.h"

using namespace corvena;

namespace {

using ChannelFill = std::function<void(int aChannel, ThxBeatChannelPropRec& r)>;

struct BeatSpec {
    uint8_t code;
    int32_t rr;
    uint8_t lead;
    ChannelFill fill;
};

// A recording object with beats but no signal: rate 256, zero line 2048
// (so round(MaxDataValue / 8) = 256).
class BeatsOnly : public TcvBaseECGObject {
public:
    BeatsOnly(int aChannels, const std::vector<BeatSpec>& aBeats) {
        fMeasFreq = 256;
        fChannelCount = aChannels;
        fMaxDataValue = 2048;
        fRangeTimeCount = 256 * 600;
        const int analysed = aChannels == 9 ? 12 : aChannels;
        auto block = std::make_unique<ThxBeatBlockObject>(&Beats());
        block->InitializeBlock(analysed);
        for (const BeatSpec& b : aBeats) {
            block->AddTableBeat(b.code, b.rr, b.lead);
            const int i = block->BeatCount() - 1;
            for (int ch = 1; ch <= analysed; ++ch)
                if (b.fill) b.fill(ch, *block->GetBeatChannelPropRecPointer(ch, i));
        }
        Beats().Add(std::move(block));
    }
};

// 25 time counts of QRS = 97.66 ms -> 98; PQ 40 -> 156; QT 102 -> 398 (ms at 256/s).
// No Q wave of its own: Q is the onset.
void Typical(int, ThxBeatChannelPropRec& r) {
    r.r_qR = 12;
    r.r_Rj = 13;
    r.r_PQ = 30;
    r.r_P1 = 10;
    r.r_P2 = 12;
    r.r_q1R = 12;
    r.r_RT2 = 90;
    r.r_Aamp = 100;
    r.r_Bamp = 200;
}

std::vector<BeatSpec> Repeat(int n, BeatSpec b) { return std::vector<BeatSpec>(static_cast<std::size_t>(n), b); }

TParamECG Sentinel() {
    TParamECG p;
    float* f = &p.rRRa;
    for (int i = 0; i < 19; ++i) f[i] = 7.0f;
    return p;
}

} // namespace

TEST(ParamECG, TableOfCases) {
    struct Case {
        const char* name;
        int channels;
        std::vector<BeatSpec> beats;
        TParamECG expect;
    };
    auto P = [](std::initializer_list<float> v) {
        TParamECG p;
        float* f = &p.rRRa;
        int i = 0;
        for (float x : v) f[i++] = x;
        return p;
    };
    const float U = cvParamUnknown;
    std::vector<Case> cases;
    cases.push_back({"five normal beats, one channel", 1, Repeat(5, {2, 256, 1, Typical}),
                     P({1000, 1000, 1000, 98, 98, 98, 156, 156, 156, 398, 398, 398, 150, 150, 150, 100, 100, 100, U})});
    // A wide beat breaks the RR series twice: its own RR and the next beat's.
    {
        auto beats = Repeat(6, {2, 256, 1, Typical});
        beats[3].code = 3;
        cases.push_back({"wide beat in the run", 1, beats,
                         P({1000, 1000, 1000, 98, 98, 98, 156, 156, 156, 398, 398, 398, 150, 150, 150, 100, 100, 100, U})});
    }
    // Two RR intervals only: unknown typical value, minimum and maximum kept.
    cases.push_back({"too few RR", 1, Repeat(3, {2, 256, 1, Typical}),
                     P({U, 7, 7, 98, 98, 98, 156, 156, 156, 398, 398, 398, 150, 150, 150, 100, 100, 100, U})});
    cases.push_back({"only wide beats", 9, Repeat(8, {3, 256, 1, Typical}),
                     P({U, 7, 7, U, 7, 7, U, 7, 7, U, 7, 7, U, 7, 7, U, 7, 7, U})});
    // Beats placed by hand carry no lead channel: no intervals, ST still counted.
    cases.push_back({"hand-placed beats", 1, Repeat(5, {2, 256, 0, Typical}),
                     P({1000, 1000, 1000, U, 7, 7, U, 7, 7, U, 7, 7, 150, 150, 150, 100, 100, 100, U})});
    // The QRS runs from the onset to J: a Q wave of its own (Q 4 samples
    // after the onset) is part of it, and an onset stored after Q does not
    // shorten it.
    cases.push_back({"Q wave after the onset", 1,
                     Repeat(5, {2, 256, 1, [](int c, ThxBeatChannelPropRec& r) { Typical(c, r); r.r_qR = 8; }}),
                     P({1000, 1000, 1000, 98, 98, 98, 156, 156, 156, 398, 398, 398, 150, 150, 150, 100, 100, 100, U})});
    cases.push_back({"onset after Q", 1,
                     Repeat(5, {2, 256, 1, [](int c, ThxBeatChannelPropRec& r) { Typical(c, r); r.r_q1R = 10; }}),
                     P({1000, 1000, 1000, 98, 98, 98, 156, 156, 156, 391, 391, 391, 150, 150, 150, 100, 100, 100, U})});
    // QT needs both parts.
    cases.push_back({"no T end", 1,
                     Repeat(5, {2, 256, 1, [](int c, ThxBeatChannelPropRec& r) { Typical(c, r); r.r_RT2 = 0; }}),
                     P({1000, 1000, 1000, 98, 98, 98, 156, 156, 156, U, 7, 7, 150, 150, 150, 100, 100, 100, U})});
    // Equal net QRS in I (channel 1) and aVF (channel 6): axis 45 degrees.
    cases.push_back({"axis 45", 9,
                     Repeat(5, {2, 256, 1, [](int c, ThxBeatChannelPropRec& r) {
                                    Typical(c, r);
                                    r.r_Ra = 600; r.r_qa = -40; r.r_Sa = -60;
                                }}),
                     P({1000, 1000, 1000, 98, 98, 98, 156, 156, 156, 398, 398, 398, 150, 150, 150, 100, 100, 100, 45})});
    // A negative axis keeps its sign.
    cases.push_back({"axis -45", 9,
                     Repeat(5, {2, 256, 1, [](int c, ThxBeatChannelPropRec& r) {
                                    Typical(c, r);
                                    r.r_Ra = c == 6 ? -500 : 500;
                                }}),
                     P({1000, 1000, 1000, 98, 98, 98, 156, 156, 156, 398, 398, 398, 150, 150, 150, 100, 100, 100, -45})});
    // Lead I flat: no axis value.
    cases.push_back({"axis without lead I", 9,
                     Repeat(5, {2, 256, 1, [](int c, ThxBeatChannelPropRec& r) { Typical(c, r); r.r_Ra = c == 6 ? 500 : 0; }}),
                     P({1000, 1000, 1000, 98, 98, 98, 156, 156, 156, 398, 398, 398, 150, 150, 150, 100, 100, 100, U})});

    for (const Case& c : cases) {
        BeatsOnly ecg(c.channels, c.beats);
        TParamECG got = Sentinel();
        GetParamECG(ecg, got);
        const float* g = &got.rRRa;
        const float* e = &c.expect.rRRa;
        for (int i = 0; i < 19; ++i) EXPECT_NEAR(g[i], e[i], 1e-3) << c.name << " field " << i;
    }
}

TEST(ParamECG, IntervalSeriesAreSiftedThenTrimmed) {
    // QRS widths in time counts; the 60 is an outlier.
    std::vector<BeatSpec> beats;
    const int widths[] = {20, 22, 24, 26, 22, 24, 22, 24, 60};
    for (int w : widths)
        beats.push_back({2, 256, 1, [w](int c, ThxBeatChannelPropRec& r) { Typical(c, r); r.r_qR = 0; r.r_q1R = 0; r.r_Rj = static_cast<uint16_t>(w); }});
    BeatsOnly ecg(1, beats);
    TParamECG p = Sentinel();
    GetParamECG(ecg, p);
    // 60 tc (234 ms) lies 2.64 deviations out and is sifted; the rest in ms
    // 78, 86 x3, 94 x3, 102: Mean (4th largest) 94; TSR keeps 86 ... 94.
    EXPECT_EQ(p.rQRSa, 94.0f);
    EXPECT_EQ(p.rQRSn, 86.0f);
    EXPECT_EQ(p.rQRSx, 94.0f);
}

TEST(ParamECG, PerLeadRecords) {
    std::vector<BeatSpec> beats = Repeat(5, {2, 256, 1, [](int c, ThxBeatChannelPropRec& r) {
        Typical(c, r);
        r.r_Ra = 512 * c;   // x 10 / 256 -> 20 c
        r.r_qa = -128;      // -5
        r.r_Pa = c == 3 ? 0 : 64; // 2.5; lead 3 has no P
        r.r_Ta = 256;       // 10
    }});
    beats.push_back({3, 256, 1, [](int c, ThxBeatChannelPropRec& r) { Typical(c, r); r.r_Ra = 9999; }});
    BeatsOnly ecg(9, beats);
    GetParamECG12(ecg);
    ASSERT_EQ(ecg.ChannelCount(), 12);
    for (int lead = 1; lead <= 12; ++lead) {
        const TParamECG12& r = ecg.GetChannelData(lead - 1);
        EXPECT_EQ(r.rChannelNo, lead);
        EXPECT_FLOAT_EQ(r.rRa, 20.0f * lead);
        EXPECT_FLOAT_EQ(r.rQa, -5.0f);
        EXPECT_FLOAT_EQ(r.rPa, lead == 3 ? 0.0f : 2.5f);
        EXPECT_FLOAT_EQ(r.rTa, 10.0f);
        EXPECT_FLOAT_EQ(r.rSa, 0.0f); // no values: left 0
        EXPECT_FLOAT_EQ(r.rQRSd, 98.0f);
        EXPECT_FLOAT_EQ(r.rPd, 86.0f); // 22 tc
        EXPECT_FLOAT_EQ(r.rPQd, 156.0f);
        EXPECT_FLOAT_EQ(r.rQTd, 398.0f);
    }
    // Two beats only: every field stays 0.
    BeatsOnly two(9, Repeat(2, {2, 256, 1, Typical}));
    GetParamECG12(two);
    EXPECT_EQ(two.GetChannelData(0).rQRSd, 0.0f);
    EXPECT_EQ(two.GetChannelData(0).rRa, 0.0f);
}

TEST(ECGSummaryValues, TableOfCases) {
    struct Case {
        const char* name;
        std::vector<BeatSpec> beats;
        TECGSummaryValues expect;
    };
    std::vector<Case> cases;
    cases.push_back({"two narrow beats", Repeat(2, {2, 256, 1, Typical}), {}});
    cases.push_back({"no narrow beats", Repeat(10, {3, 256, 1, Typical}), {}});
    // The first beat's RR (from the block start) counts here, unlike GetParamECG.
    {
        auto beats = Repeat(4, {2, 256, 1, Typical});
        beats[0].rr = 200; // 781 ms: 1.5 deviations, kept by sifting, dropped by TSR
        cases.push_back({"typical", beats, {1000, 98, 156, 398, 150, 100}});
    }
    // Halves go to the even neighbour: ST level 1.5 -> 2, 2.5 -> 2.
    cases.push_back({"ST level 1.5", Repeat(3, {2, 256, 1, [](int c, ThxBeatChannelPropRec& r) { Typical(c, r); r.r_Aamp = 1; r.r_Bamp = 2; }}),
                     {1000, 98, 156, 398, 2, 1}});
    cases.push_back({"ST level 2.5", Repeat(3, {2, 256, 1, [](int c, ThxBeatChannelPropRec& r) { Typical(c, r); r.r_Aamp = 2; r.r_Bamp = 3; }}),
                     {1000, 98, 156, 398, 2, 1}});
    // Channel 1 is used, not the lead channel.
    cases.push_back({"channel 1 only", Repeat(3, {2, 256, 2, [](int c, ThxBeatChannelPropRec& r) { if (c == 1) Typical(c, r); }}),
                     {1000, 98, 156, 398, 150, 100}});
    for (const Case& c : cases) {
        BeatsOnly ecg(2, c.beats);
        TECGSummaryValues got = CalcECGSummaryValues(ecg);
        EXPECT_EQ(got.RR, c.expect.RR) << c.name;
        EXPECT_EQ(got.QR, c.expect.QR) << c.name;
        EXPECT_EQ(got.PQ, c.expect.PQ) << c.name;
        EXPECT_EQ(got.QT, c.expect.QT) << c.name;
        EXPECT_EQ(got.LST, c.expect.LST) << c.name;
        EXPECT_EQ(got.DST, c.expect.DST) << c.name;
    }
}
