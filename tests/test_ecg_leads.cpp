#include <gtest/gtest.h>

#include <vector>

#include "ecg/cvECGObject.h"
#include "tests/support/EcgFixtures.h"

using namespace corvena;
using corvena::test::Interleave;
using corvena::test::MakeCvd;
using corvena::test::MakeHeader;

namespace {

// A nine-electrode finger recording of one frame per electrode row:
// values[e] are R, L, F, C1..C6 at every time count.
TcvECGObject& Load(TcvECGObject& ecg, const std::vector<int>& aFrame, uint8_t aParamVD = 0x02) {
    std::vector<std::vector<int>> ch;
    for (int v : aFrame) ch.push_back(std::vector<int>(4, v));
    ecg.LoadFromBytes(MakeCvd(MakeHeader(aParamVD, 9), Interleave(ch)));
    return ecg;
}

} // namespace

TEST(EcgLeads, EachVariantCombinesItsElectrodes) {
    struct Case {
        int R, L, F;
        int Expect[6]; // I, II, III, AVR, AVL, AVF
    };
    const Case cases[] = {
        {100, 51, 0, {-49, -100, -51, 75, 1, -75}},
        // div truncates toward zero: (L + F) = -51 gives -25, not -26.
        {0, -50, -1, {-50, -1, 49, 25, -50, 24}},
        {-7, 3, 10, {10, 17, 7, -13, 2, 12}},
    };
    for (const auto& c : cases) {
        TcvECGObject ecg;
        Load(ecg, {c.R, c.L, c.F, 1, 2, 3, 4, 5, 6});
        for (int k = 0; k < 6; ++k) {
            auto buf = ecg.GetLeadBuf(k, 1, 2);
            EXPECT_EQ(buf, (TcvSmallIntArray(2, static_cast<int16_t>(c.Expect[k])))) << "lead " << k << " R " << c.R;
        }
        for (int k = 6; k < 12; ++k) EXPECT_EQ(ecg.GetLeadBuf(k, 0, 1)[0], k - 5) << "lead " << k;
    }
}

TEST(EcgLeads, NumberedVariantsAreTheLeads) {
    TcvECGObject ecg;
    Load(ecg, {100, 51, 0, 1, 2, 3, 4, 5, 6});
    const std::vector<TcvSmallIntArray> numbered = {
        ecg.GetChannelBuf_0(0, 3), ecg.GetChannelBuf_1(0, 3), ecg.GetChannelBuf_2(0, 3),  ecg.GetChannelBuf_3(0, 3),
        ecg.GetChannelBuf_4(0, 3), ecg.GetChannelBuf_5(0, 3), ecg.GetChannelBuf_6(0, 3),  ecg.GetChannelBuf_7(0, 3),
        ecg.GetChannelBuf_8(0, 3), ecg.GetChannelBuf_9(0, 3), ecg.GetChannelBuf_10(0, 3), ecg.GetChannelBuf_11(0, 3)};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(numbered[static_cast<std::size_t>(k)], ecg.GetLeadBuf(k, 0, 3)) << k;
        EXPECT_EQ(ecg.GetShownChannelBuf(k, 0, 3), ecg.GetLeadBuf(k, 0, 3)) << k;
    }
    EXPECT_EQ(ecg.GetChannelBuf_3(0, 1)[0], 75);
    EXPECT_EQ(ecg.ShownChannelCount(), 12);
}

// 16-bit converters fill the whole sample range: the combination is taken
// in full and its result kept to 16 bits, as the leads are stored.
TEST(EcgLeads, FullRangeElectrodesWrapOnlyInTheResult) {
    TcvECGHeaderRec hd = MakeHeader(0x02, 9);
    hd.rPrecADC = 16;
    std::vector<std::vector<int>> ch;
    for (int v : {-30000, 30000, 30000, 1, 2, 3, 4, 5, 6}) ch.push_back(std::vector<int>(4, v));
    TcvECGObject ecg;
    ecg.LoadFromBytes(MakeCvd(hd, Interleave(ch, 32768)));
    // I = L - R = 60000 and aVR = R - (L + F) div 2 = -60000 leave 16 bits;
    // (L + F) div 2 = 30000 does not wrap before the division.
    EXPECT_EQ(ecg.GetLeadBuf(0, 0, 1)[0], static_cast<int16_t>(60000 - 65536));
    EXPECT_EQ(ecg.GetLeadBuf(3, 0, 1)[0], static_cast<int16_t>(-60000 + 65536));
    EXPECT_EQ(ecg.GetLeadBuf(2, 0, 1)[0], 0);
    EXPECT_EQ(ecg.GetLeadBuf(5, 0, 1)[0], 30000);
}

TEST(EcgLeads, GainAppliesPerElectrodeBeforeCombining) {
    TcvECGObject ecg;
    Load(ecg, {100, 51, 0, 1, 2, 3, 4, 5, 6}, 0x12); // cable: every electrode doubled
    EXPECT_EQ(ecg.GetChannelBuf_3(0, 1)[0], 200 - 51);
    EXPECT_EQ(ecg.GetChannelBuf_0(0, 1)[0], 102 - 200);
    EXPECT_EQ(ecg.GetChannelBuf_6(0, 1)[0], 2);
}

TEST(EcgLeads, MissingSampleComesFromTheNamedElectrodeOnly) {
    // Reading past the end makes every electrode missing: all leads report it.
    TcvECGObject ecg;
    Load(ecg, {10, 20, 30, 1, 2, 3, 4, 5, 6});
    for (int k = 0; k < 12; ++k) EXPECT_EQ(ecg.GetLeadBuf(k, 4, 1)[0], cvMissingSample) << k;
    // An electrode holding the marker's value as a real sample: only the
    // leads that take their marker from it become missing; the others
    // compute with it.
    TcvECGObject r, l, f;
    Load(r, {cvMissingSample, 20, 30, 1, 2, 3, 4, 5, 6});
    Load(l, {10, cvMissingSample, 30, 1, 2, 3, 4, 5, 6});
    Load(f, {10, 20, cvMissingSample, 1, 2, 3, 4, 5, 6});
    const bool rMissing[6] = {true, true, false, true, false, false};
    const bool lMissing[6] = {false, false, true, false, true, false};
    const bool fMissing[6] = {false, false, false, false, false, true};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(r.GetLeadBuf(k, 0, 1)[0] == cvMissingSample, rMissing[k]) << "R lead " << k;
        EXPECT_EQ(l.GetLeadBuf(k, 0, 1)[0] == cvMissingSample, lMissing[k]) << "L lead " << k;
        EXPECT_EQ(f.GetLeadBuf(k, 0, 1)[0] == cvMissingSample, fMissing[k]) << "F lead " << k;
    }
    // The other operand is not tested: L - R with L = 0x5FFF is computed.
    EXPECT_EQ(l.GetChannelBuf_0(0, 1)[0], cvMissingSample - 10);
}

TEST(EcgLeads, OtherRecordingsShowTheirChannels) {
    TcvECGObject ecg;
    ecg.LoadFromBytes(MakeCvd(MakeHeader(0x02, 3), Interleave({{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}})));
    EXPECT_EQ(ecg.ShownChannelCount(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ecg.GetShownChannelBuf(k, 0, 1)[0], k + 1);
    // The electrode leads read channels a 3-channel recorder lacks: no signal.
    EXPECT_EQ(ecg.GetChannelBuf_6(0, 1)[0], cvMissingSample);
}
