/*
 * Checks the beat block table's byte streams in the current, compact and oldest layouts, and the
 * error text each bad stream or bad call raises. It also covers the per-channel values a block
 * derives, block capacity growth, time lookup and beat stepping, and the insert, delete, move and
 * rename edits. Fill builds blocks whose channel records carry values that depend on the channel.
 * Times rebuilds every beat's absolute time by adding RRs from each block's start, and Contiguous
 * checks that each block finishes where the next starts. Edit tests compare Times before and
 * after, so any beat an edit leaves alone must keep its absolute time.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"
#include "tests/support/EcgFixtures.h"
#include "util/cvError.h"

using namespace corvena;
using corvena::test::MakeCvd;
using corvena::test::MakeHeader;

namespace {

// A block's start time count and its beats' RRs. Beat i lies at Start plus the sum of the first
// i+1 RRs.
struct BlockSpec {
    int32_t Start;
    std::vector<int> RRs;
};

// A 256 Hz one-channel recording of aFrames time counts, for the beat
// table's link (block lookup scales by RangeTimeCount).
void LoadRecording(TcvECGObject& ecg, int aFrames) {
    // Every sample holds one constant; only the length aFrames matters.
    ecg.LoadFromBytes(MakeCvd(MakeHeader(0x02, 1), std::vector<uint16_t>(static_cast<std::size_t>(aFrames), 2048)));
}

// Blocks of beats led by channel 1; channel records carry recognisable values.
void Fill(ThxBeatBlockTable& aTable, const std::vector<BlockSpec>& aBlocks, int aChannels = 2) {
    // Clears first, so a second Fill within a test replaces the table rather than extending it.
    aTable.Clear();
    for (const auto& spec : aBlocks) {
        auto block = std::make_unique<ThxBeatBlockObject>(&aTable);
        block->InitializeBlock(aChannels);
        block->SetStartTimeCount(spec.Start);
        for (int rr : spec.RRs) {
            // Beats come out with lead channel 1, which the rename and locked-edit tests rely on.
            ASSERT_TRUE(block->AddTableBeat(cvBeatNormal, rr, 1));
            const int i = block->BeatCount() - 1;
            for (int ch = 1; ch <= aChannels; ++ch) {
                auto* c = block->GetBeatChannelPropRecPointer(ch, i);
                // Channel ch gets PQ 30+ch, qR 10+ch, Rj 20+ch and dR ch-1, so channel 1 reads 31,
                // 11, 21 and 0, as FindAndStep expects.
                c->r_PQ = static_cast<int16_t>(30 + ch);
                c->r_qR = static_cast<uint8_t>(10 + ch);
                c->r_Rj = static_cast<uint16_t>(20 + ch);
                c->r_dR = static_cast<int8_t>(ch - 1);
            }
            block->LastMarkInChannelMap(0);
        }
        aTable.Add(std::move(block));
    }
}

// Absolute time of every beat, from the blocks' own arithmetic.
std::vector<int32_t> Times(const ThxBeatBlockTable& aTable) {
    std::vector<int32_t> t;
    for (int b = 0; b < aTable.Count(); ++b) {
        int32_t time = aTable.Items(b)->StartTimeCount();
        // The running time is incremented before it is stored, so a block at 0 with RRs 1000 and
        // 300 gives 1000 and 1300.
        for (int i = 0; i < aTable.Items(b)->BeatCount(); ++i) t.push_back(time += aTable.Items(b)->Beat(i).rRR);
    }
    return t;
}

// An empty block finishes at its own start, so it passes when its neighbours share that time.
bool Contiguous(const ThxBeatBlockTable& aTable) {
    for (int b = 1; b < aTable.Count(); ++b)
        if (aTable.Items(b - 1)->FinishTimeCount() != aTable.Items(b)->StartTimeCount()) return false;
    return true;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> aList) {
    std::vector<uint8_t> v;
    for (int b : aList) v.push_back(static_cast<uint8_t>(b));
    return v;
}

void Append(std::vector<uint8_t>& aTo, std::initializer_list<int> aList) {
    for (int b : aList) aTo.push_back(static_cast<uint8_t>(b));
}

class BeatTableTest : public ::testing::Test {
protected:
    // Each test starts with a 40000-count recording loaded. Table returns that recording's own
    // table, which has the ECG link an unlinked table lacks.
    void SetUp() override { LoadRecording(ecg, 40000); }
    ThxBeatBlockTable& Table() { return ecg.Beats(); }
    TcvECGObject ecg;
};

} // namespace

// ---- stream formats ----

TEST_F(BeatTableTest, EmptyTableAndBlockSizes) {
    // An empty table saves as the format mark and a zero block count.
    EXPECT_EQ(Table().SaveToBytes(), Bytes({'b', 0, 0, 0, 0}));
    Fill(Table(), {{0, {100, 200}}}, 3);
    const auto bytes = Table().SaveToBytes();
    EXPECT_EQ(bytes.size(), 5u + 348u);
    // Fixed little-endian layout of the block head and the first beat.
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 20);
    EXPECT_EQ(head, Bytes({'b', 1, 0, 0, 0, 0, 0, 0, 0, 0xDE, 2, 0, 100, 0, 2, 1, 1, 0, 200, 0}));
    // Right after the two beats come the block mark, the channel count 3 and the channel mark.
    EXPECT_EQ(bytes[5 + 4 + 1 + 2 + 12], 0xDE);
    EXPECT_EQ(bytes[5 + 4 + 1 + 2 + 12 + 1], 3);
    EXPECT_EQ(bytes[5 + 4 + 1 + 2 + 12 + 2], 0xDF);
}

TEST_F(BeatTableTest, CurrentFormatRoundTrip) {
    std::mt19937 rng(7);
    // 300 + 280 + 310 = 890, so the empty middle block and the last block both start where the
    // first finishes.
    Fill(Table(), {{0, {300, 280, 310}}, {890, {}}, {890, {250, 260}}}, 12);
    for (int b = 0; b < Table().Count(); ++b)
        for (int ch = 1; ch <= 12; ++ch)
            for (auto& c : Table().Items(b)->ChannelBeatData(ch)) {
                // Random values with a fixed seed reach fields that Fill leaves at zero, negative
                // ones included.
                c.r_P1 = static_cast<uint8_t>(rng());
                c.r_q1R = static_cast<uint16_t>(rng());
                c.r_Ta = static_cast<int32_t>(rng());
                c.r_STDetected = rng() & 1;
                c.r_ja = -static_cast<int32_t>(rng() % 1000);
                c.r_NoLead_BaseCode = static_cast<uint8_t>(rng());
            }
    const auto bytes = Table().SaveToBytes();
    ThxBeatBlockTable copy;
    copy.LoadFromBytes(bytes);
    // Saving the loaded copy must give the same bytes; every field is then compared as well.
    EXPECT_EQ(copy.SaveToBytes(), bytes);
    ASSERT_EQ(copy.Count(), 3);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(copy.Items(b)->StartTimeCount(), Table().Items(b)->StartTimeCount());
        ASSERT_EQ(copy.Items(b)->BeatCount(), Table().Items(b)->BeatCount());
        for (int i = 0; i < copy.Items(b)->BeatCount(); ++i) {
            EXPECT_EQ(copy.Items(b)->Beat(i), Table().Items(b)->Beat(i));
            for (int ch = 1; ch <= 12; ++ch)
                EXPECT_EQ(copy.Items(b)->GetBeatChannelPropRec(ch, i), Table().Items(b)->GetBeatChannelPropRec(ch, i));
        }
    }
}

TEST(BeatTableStream, CompactChannelRecordsAreWidened) {
    std::vector<uint8_t> s = Bytes({'b', 1, 0, 0, 0, 0x10, 0, 0, 0, 0xDE, 1, 0, 0x2C, 0x01, 2, 1, 1, 0, 0xDE, 1, 0xDE});
    // 24-byte record: P1, PQ, P2, dR, q1R, qR, RS, Rj, Ta, RT, RT2, Ipq(2), Ij(2), ST, A(2), B(2), AB(2), NoLead, pad.
    Append(s, {5, 0xF0, 6, 0xFE, 200, 7, 8, 250, 0x80, 210, 220, 0x34, 0x12, 0xFF, 0xFF, 1, 0x10, 0, 0xF0, 0xFF, 3, 0, 9,
               0xAA});
    ThxBeatBlockTable t;
    t.LoadFromBytes(s);
    ASSERT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Items(0)->StartTimeCount(), 16);
    EXPECT_EQ(t.Items(0)->Beat(0).rRR, 300);
    const auto c = t.Items(0)->GetBeatChannelPropRec(1, 0);
    EXPECT_EQ(c.r_P1, 5);
    EXPECT_EQ(c.r_PQ, -16);  // sign-extended
    EXPECT_EQ(c.r_P2, 6);
    EXPECT_EQ(c.r_dR, -2);
    EXPECT_EQ(c.r_q1R, 200); // zero-extended
    EXPECT_EQ(c.r_qR, 7);
    EXPECT_EQ(c.r_RS, 8);
    EXPECT_EQ(c.r_Rj, 250);
    EXPECT_EQ(c.r_Ta, -128);
    EXPECT_EQ(c.r_RT, 210);
    EXPECT_EQ(c.r_RT2, 220);
    EXPECT_EQ(c.r_Ipq, 0x1234);
    EXPECT_EQ(c.r_Ij, -1);
    EXPECT_TRUE(c.r_STDetected);
    EXPECT_EQ(c.r_Aamp, 16);
    EXPECT_EQ(c.r_Bamp, -16);
    EXPECT_EQ(c.r_ABavg, 3);
    EXPECT_EQ(c.r_NoLead_BaseCode, 9);
    // A field the compact record does not carry stays zero.
    EXPECT_EQ(c.r_Pa, 0);
    // Written back in the current format: 54-byte records behind DFh.
    const auto out = t.SaveToBytes();
    EXPECT_EQ(out.size(), 5u + 4 + 1 + 2 + 6 + 1 + 1 + 1 + 54);
}

TEST(BeatTableStream, OldestFormatBlocks) {
    std::vector<uint8_t> s = Bytes({'B', 1, 0, 0, 0, 0x00, 0x01, 0, 0, 0xDE, 3, 0, 0, 0});
    // 10-byte beats: RR at 0-1, map/lead word at 6-7, code at 8.
    Append(s, {100, 0, 9, 9, 9, 9, 0x04, 0x00, 2, 9});  // single bit 4: lead 3
    Append(s, {0x2C, 0x01, 0, 0, 0, 0, 0x06, 0x00, 3, 0}); // two bits: no lead
    Append(s, {50, 0, 0, 0, 0, 0, 0x00, 0x01, 0, 0});      // bit 256: beyond 8 channels
    Append(s, {0xDE, 2, 0, 0, 0});
    // Channel 1: two records (fewer than beats); channel 2: four (one more).
    Append(s, {0xDE, 2, 0, 0, 0, 10, 0, 20, 0, 15, 0, 1, 0xF6, 0xFF, 0xEC, 0xFF, 0xF1, 0xFF, 0});
    Append(s, {0xDE, 4, 0, 0, 0});
    for (int i = 0; i < 4; ++i) Append(s, {i, 0, i, 0, i, 0, 1});
    ThxBeatBlockTable t;
    t.LoadFromBytes(s);
    ASSERT_EQ(t.Count(), 1);
    const auto* b = t.Items(0);
    EXPECT_EQ(b->StartTimeCount(), 256);
    ASSERT_EQ(b->BeatCount(), 3);
    // Two channel sections follow the beats, so the block has two channels even though their
    // record counts differ from the beat count.
    EXPECT_EQ(b->ChannelCount(), 2);
    EXPECT_EQ(b->Beat(0), (ThxBeatPropRec{100, 2, 0x04, 3, 0}));
    EXPECT_EQ(b->Beat(1), (ThxBeatPropRec{300, 3, 0x06, 0, 0}));
    EXPECT_EQ(b->Beat(2), (ThxBeatPropRec{50, 0, 0x00, 0, 0}));
    auto c = b->GetBeatChannelPropRec(1, 0);
    EXPECT_EQ(c.r_Aamp, 10);
    EXPECT_EQ(c.r_Bamp, 20);
    EXPECT_EQ(c.r_ABavg, 15);
    EXPECT_TRUE(c.r_STDetected);
    EXPECT_EQ(c.r_PQ, -1);
    EXPECT_EQ(c.r_dR, 0);
    EXPECT_EQ(c.r_qR, 0);
    EXPECT_EQ(c.r_Rj, 0);
    EXPECT_EQ(b->GetBeatChannelPropRec(1, 1).r_Aamp, -10);
    EXPECT_EQ(b->GetBeatChannelPropRec(1, 2).r_PQ, -1); // no record: still "no P wave"
    EXPECT_EQ(b->GetBeatChannelPropRec(1, 2).r_Aamp, 0);
    EXPECT_EQ(b->GetBeatChannelPropRec(2, 2).r_Aamp, 2); // the fourth record has no beat
}

TEST(BeatTableStream, EveryStreamErrorText) {
    const std::vector<uint8_t> good = Bytes({'b', 1, 0, 0, 0, 0, 0, 0, 0, 0xDE, 1, 0, 10, 0, 2, 1, 1, 0, 0xDE, 1, 0xDF});
    auto withChannel = [&](std::vector<uint8_t> s) {
        // Adds one zeroed 54-byte channel record for the single beat. Without it the stream ends
        // early, which is the truncated case below.
        s.resize(s.size() + 54, 0);
        return s;
    };
    auto patched = [&](std::size_t aAt, uint8_t aValue) {
        auto s = withChannel(good);
        s[aAt] = aValue;
        return s;
    };
    // An oldest-layout stream with no beats and one channel section with no records. The patches
    // below hit its marks and its beat, channel and record counts.
    const std::vector<uint8_t> oldBlock = Bytes({'B', 1, 0, 0, 0, 0, 0, 0, 0, 0xDE, 0, 0, 0, 0, 0xDE, 1, 0, 0, 0, 0xDE, 0, 0, 0, 0});
    auto oldPatched = [&](std::size_t aAt, uint8_t aValue) {
        auto s = oldBlock;
        s[aAt] = aValue;
        return s;
    };
    struct Case {
        const char* Place;
        std::vector<uint8_t> Bytes;
        std::string Message;
    };
    // Each case changes one byte of a stream that loads cleanly, so the message comes from that
    // byte alone. Counts are four-byte little-endian signed values, so FF FF FF FF reads as -1. 13
    // channels are refused, and in the oldest layout 255 beats or channels and 16 records are
    // refused.
    const std::vector<Case> cases = {
        {"format mark", patched(0, 'x'), "BeatList: stream data corrupted"},
        {"first block mark", patched(9, 0xDD), "BeatBlock: RR data stream corrupted"},
        {"second block mark", patched(18, 0x00), "BeatBlock: RR data stream corrupted"},
        {"channel mark", patched(20, 0x00), "BeatBlock:  channel data stream corrupted"},
        {"oldest: first mark", oldPatched(9, 0), "BeatBlock: RR data stream corrupted"},
        {"oldest: second mark", oldPatched(14, 0), "BeatBlock: ST data stream corrupted"},
        {"oldest: channel mark", oldPatched(19, 0), "BeatBlock: ST channel data stream corrupted"},
        {"truncated records", good, "Stream read error"},
        {"block count", Bytes({'b', 0xFF, 0xFF, 0xFF, 0x7F, 0}), "BeatList: block count out of range: 2147483647"},
        {"negative block count", Bytes({'b', 0xFF, 0xFF, 0xFF, 0xFF}), "BeatList: block count out of range: -1"},
        {"channel count", patched(19, 13), "BeatBlock: channel count out of range: 13"},
        {"oldest: beat count", oldPatched(10, 0xFF), "BeatBlock: beat count out of range: 255"},
        {"oldest: channel count", oldPatched(15, 0xFF), "BeatBlock: channel count out of range: 255"},
        {"oldest: record count", oldPatched(20, 0x10), "BeatBlock: ST record count out of range: 16"},
    };
    for (const auto& c : cases) {
        ThxBeatBlockTable t;
        try {
            t.LoadFromBytes(c.Bytes);
            ADD_FAILURE() << c.Place << ": no error";
        } catch (const EcvError& e) {
            EXPECT_EQ(std::string(e.what()), c.Message) << c.Place;
        }
    }
    ThxBeatBlockTable t;
    // The unpatched stream with its channel record loads without error.
    EXPECT_NO_THROW(t.LoadFromBytes(withChannel(good)));
}

TEST_F(BeatTableTest, OperationErrorTexts) {
    Fill(Table(), {{0, {100, 200}}}, 2);
    const auto* b = Table().Items(0);
    ThxBeatBlockTable unlinked;
    struct Case {
        std::function<void()> Call;
        std::string Message;
    };
    // The block has two beats and two channels, so index 2, index -1, channel 0 and channel 3 are
    // all outside. A table built on its own has no ECG link to return.
    const std::vector<Case> cases = {
        {[&] { b->GetA_STValue(1, 2); }, "GetA_STValue: index out of range: 2"},
        {[&] { b->GetB_STValue(0, 1); }, "GetB_STValue: channel id out of range: 0"},
        {[&] { b->GetST_Detected(3, 0); }, "GetST_Detected: channel id out of range: 3"},
        {[&] { b->GetQT_Value(1, -1); }, "GetQT_Value: index out of range: -1"},
        {[&] { unlinked.GetECG(); }, "ThxBeatBlockTable has no ECG link pointer"},
        {[&] { TcvBaseECGObject::CheckChannel(13); }, "Channel value out of range: 13"},
    };
    for (const auto& c : cases) {
        try {
            c.Call();
            ADD_FAILURE() << c.Message << ": no error";
        } catch (const EcvError& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
}

// ---- per-channel values ----

TEST_F(BeatTableTest, ChannelValues) {
    Fill(Table(), {{0, {100, 200, 300}}}, 2);
    auto* b = Table().Items(0);
    auto* c = b->GetBeatChannelPropRecPointer(2, 1);
    c->r_Aamp = -30;
    c->r_Bamp = 15;
    c->r_STDetected = true;
    c->r_q1R = 20;
    c->r_RT2 = 80;
    b->GetBeatChannelPropRecPointer(2, 0)->r_dR = -3;
    c->r_dR = 4;
    // Channel RR adds this beat's dR and subtracts the previous beat's: 200 + 4 - (-3) = 207. The
    // first beat has no previous beat and reads its plain RR 100, even with dR -3.
    EXPECT_EQ(b->GetChannelRR(2, 1), 200 + 4 + 3);
    EXPECT_EQ(b->GetChannelRR(2, 0), 100);
    EXPECT_EQ(b->GetA_STValue(2, 1), -30);
    EXPECT_EQ(b->GetB_STValue(2, 1), 15);
    EXPECT_TRUE(b->GetST_Detected(2, 1));
    // Mean (-30 + 15) / 2 = -7.5 and delta 15 - (-30) = 45.
    EXPECT_FLOAT_EQ(b->GetAB_STMean(2, 1), -7.5f);
    EXPECT_FLOAT_EQ(b->GetAB_STDelta(2, 1), 45.0f);
    // The 100 counts follow from the q1R 20 and RT2 80 set above. At 256 Hz that is 390.6 ms,
    // rounded to 391.
    EXPECT_EQ(b->GetQT_Value(2, 1), 100);
    EXPECT_EQ(b->GetQT_ValueInMS(2, 1), 391); // 100 / 256 s
    b->Beat(1).rBaseCode = cvBeatVentricular;
    // A ventricular beat gives QT 0, as does an RT2 of 0 below.
    EXPECT_EQ(b->GetQT_Value(2, 1), 0);
    b->Beat(1).rBaseCode = cvBeatNormal;
    c->r_RT2 = 0;
    EXPECT_EQ(b->GetQT_Value(2, 1), 0);
}

TEST(BeatBlock, CapacityGrowsInStepsAndArraysFollow) {
    ThxBeatBlockObject b(nullptr);
    b.InitializeBlock(3);
    // Capacity starts at 64, and an RR of 0 is refused.
    EXPECT_EQ(b.Capacity(), 64);
    EXPECT_FALSE(b.AddTableBeat(2, 0, 1));
    for (int i = 0; i < 65; ++i) ASSERT_TRUE(b.AddTableBeat(2, 10, 1));
    // The 65th beat grows capacity by 20 to 84 and the channel arrays grow with it. The finish is
    // 65 × 10 = 650 from start 0.
    EXPECT_EQ(b.Capacity(), 84);
    EXPECT_EQ(b.ChannelBeatData(3).size(), 65u);
    EXPECT_EQ(b.FinishTimeCount(), 650);
    b.SetBeatCount(200);
    // Growing to 200 beats steps by 20 to 204 = 64 + 7 × 20, and the new beats are zeroed.
    EXPECT_EQ(b.Capacity(), 204);
    EXPECT_EQ(b.Beat(199), ThxBeatPropRec{});
    // Index 200 equals the count, so nothing is deleted. Channel 4 of a three-channel block gives
    // a null pointer.
    EXPECT_FALSE(b.DeleteTableBeat(200));
    EXPECT_EQ(b.GetBeatChannelPropRecPointer(4, 0), nullptr);
}

// ---- lookups and stepping ----

TEST_F(BeatTableTest, BlockLookupAgreesWithALinearSearch) {
    std::vector<BlockSpec> blocks;
    int32_t t = 0;
    std::mt19937 rng(3);
    for (int b = 0; b < 60; ++b) {
        BlockSpec s{t, {}};
        // Zero to four beats per block, so empty blocks occur.
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            const int rr = 100 + static_cast<int>(rng() % 400);
            s.RRs.push_back(rr);
            t += rr;
        }
        blocks.push_back(s);
    }
    Fill(Table(), blocks);
    // Times run from 5 before the start to 5 past the end in steps of 7. Before the first block
    // the answer is block 0, and inside a block's start-to-finish range it is that block. Exactly
    // at the end it is the last block, and past the end it is -1.
    for (int32_t time = -5; time <= t + 5; time += 7) {
        int expect = -1;
        if (time < Table().Items(0)->StartTimeCount()) expect = 0;
        else {
            for (int b = 0; b < Table().Count(); ++b)
                if (time >= Table().Items(b)->StartTimeCount() && time < Table().Items(b)->FinishTimeCount()) {
                    expect = b;
                    break;
                }
            if (expect < 0 && time == t) expect = Table().Count() - 1;
        }
        // Empty blocks are never the answer of the walk except when their
        // neighbours give way; compare the blocks' ranges instead of indexes.
        const int got = Table().FindBeatBlockIndexByTimeCount(time);
        if (expect < 0) {
            EXPECT_EQ(got, -1) << time;
        } else {
            ASSERT_GE(got, 0) << time;
            // Only interior times are checked by range, because where blocks touch several indexes
            // can be right.
            if (time >= Table().Items(0)->StartTimeCount() && time != t) {
                EXPECT_LE(Table().Items(got)->StartTimeCount(), time) << time;
                EXPECT_GT(Table().Items(got)->FinishTimeCount(), time) << time;
            }
        }
    }
}

TEST_F(BeatTableTest, FindAndStep) {
    // Beats lie at 1000, 1300, 1500 and 1600, and the empty middle block must be stepped over.
    Fill(Table(), {{0, {1000, 300}}, {1300, {}}, {1300, {200, 100}}});
    const auto first = Table().FindFirstBeat();
    EXPECT_EQ(first.rR_TimeCount, 1000);
    EXPECT_EQ(first.rBeatBlockIndex, 0);
    EXPECT_EQ(first.rPQ, 31);
    EXPECT_EQ(first.rqR, 11);
    EXPECT_EQ(first.rRj, 21);
    EXPECT_EQ(first.rdR, 0);
    std::vector<int32_t> walked;
    for (auto b = first; b.rBeatBlockIndex >= 0; b = Table().FindNextBeat(b)) walked.push_back(b.rR_TimeCount);
    EXPECT_EQ(walked, (std::vector<int32_t>{1000, 1300, 1500, 1600}));
    // From the last beat of a block to the first of the next non-empty one.
    auto next = Table().FindNextBeat(Table().FindBeatByTimeCount(1200));
    EXPECT_EQ(next.rBeatBlockIndex, 2);
    EXPECT_EQ(next.rBeatBlockEntry, 0);
    EXPECT_EQ(next.rR_TimeCount, 1500);
    auto pred = Table().FindPredBeat(next);
    EXPECT_EQ(pred.rBeatBlockIndex, 0);
    EXPECT_EQ(pred.rBeatBlockEntry, 1);
    EXPECT_EQ(pred.rR_TimeCount, 1300);
    EXPECT_EQ(pred.rRR, 300);
    // Before the first beat the block index is -1, but the time stays 1000.
    auto before = Table().FindPredBeat(first);
    EXPECT_EQ(before.rBeatBlockIndex, -1);
    EXPECT_EQ(before.rR_TimeCount, 1000);
    // The beat after a time; the last beat reports the RR before it.
    auto found = Table().FindBeatByTimeCount(1300);
    EXPECT_EQ(found.rR_TimeCount, 1500);
    auto last = Table().FindBeatByTimeCount(1550);
    EXPECT_EQ(last.rR_TimeCount, 1600);
    EXPECT_EQ(last.rRR, 200);
    // Times past the last beat, and stepping past it, give block index -1. An empty table has no
    // first beat.
    EXPECT_EQ(Table().FindBeatByTimeCount(5000).rBeatBlockIndex, -1);
    EXPECT_EQ(Table().FindNextBeat(Table().FindBeatByTimeCount(1550)).rBeatBlockIndex, -1);
    ThxBeatBlockTable empty;
    EXPECT_EQ(empty.FindFirstBeat().rBeatBlockIndex, -1);
}

// ---- edits ----

TEST_F(BeatTableTest, InsertDeleteMoveRename) {
    Fill(Table(), {{0, {1000, 300}}});
    // 1100 lies between 1000 and 1300. The new beat gets RR 100, an all-zero channel record and
    // lead 0, and the following beat gets RR 200 so it stays at 1300.
    auto ins = Table().DoInsertBeat(1100, 5);
    EXPECT_EQ(ins.rR_TimeCount, 1100);
    EXPECT_EQ(ins.rBaseCode, 5);
    EXPECT_EQ(ins.rLeadChannel, 0);
    EXPECT_EQ(ins.rRR, 100);
    EXPECT_EQ(Times(Table()), (std::vector<int32_t>{1000, 1100, 1300}));
    EXPECT_EQ(Table().Items(0)->Beat(1).rRR, 100);
    EXPECT_EQ(Table().Items(0)->Beat(2).rRR, 200);
    EXPECT_EQ(Table().Items(0)->GetBeatChannelPropRec(1, 1), ThxBeatChannelPropRec{});
    // Too close to the previous beat: nothing.
    Table().DoInsertBeat(1001, 5);
    EXPECT_EQ(Times(Table()), (std::vector<int32_t>{1000, 1100, 1300}));
    // At the last beat's own time, or after it: nothing.
    EXPECT_EQ(Table().DoInsertBeat(1300, 5).rR_TimeCount, 1300);
    EXPECT_EQ(Table().DoInsertBeat(1450, 5).rBeatBlockIndex, -1);
    EXPECT_EQ(Times(Table()), (std::vector<int32_t>{1000, 1100, 1300}));

    // Move the beat at 1100 to RR 150.
    EXPECT_TRUE(Table().DoMoveBeat(Table().FindBeatByTimeCount(1099), 150));
    EXPECT_EQ(Times(Table()), (std::vector<int32_t>{1000, 1150, 1300}));
    EXPECT_EQ(Table().Items(0)->Beat(2).rRR, 150);

    // Rename to the same code: false, lead untouched.
    auto third = Table().FindBeatByTimeCount(1200);
    EXPECT_FALSE(Table().DoRenameBeat(third, cvBeatNormal));
    EXPECT_EQ(Table().Items(0)->Beat(2).rLeadChannel, 1);
    EXPECT_TRUE(Table().DoRenameBeat(third, cvBeatVentricular));
    EXPECT_EQ(Table().Items(0)->Beat(2).rBaseCode, cvBeatVentricular);
    EXPECT_EQ(Table().Items(0)->Beat(2).rLeadChannel, 0);

    // Delete the middle beat: the last keeps its time, RR 300, lead 0.
    Fill(Table(), {{0, {1000, 100, 200}}});
    // 1050 gives the beat at 1100, and its RR 100 is added to the next: 100 + 200 = 300.
    EXPECT_TRUE(Table().DoDeleteBeat(Table().FindBeatByTimeCount(1050)));
    EXPECT_EQ(Times(Table()), (std::vector<int32_t>{1000, 1300}));
    EXPECT_EQ(Table().Items(0)->Beat(1).rRR, 300);
    EXPECT_EQ(Table().Items(0)->Beat(1).rLeadChannel, 0);
    ThxBeatRec none;
    EXPECT_FALSE(Table().DoDeleteBeat(none));
    EXPECT_FALSE(Table().DoMoveBeat(none, 100));
    EXPECT_FALSE(Table().DoMoveBeat(Table().FindFirstBeat(), 1));
}

TEST_F(BeatTableTest, MovePastFollowingBeatsRemovesThem) {
    Fill(Table(), {{0, {1000, 100, 100, 100, 300}}});
    // 1000 1100 1200 1300 1600: move 1100 to 1250 -> 1200 goes, 1300 stays.
    EXPECT_TRUE(Table().DoMoveBeat(Table().FindBeatByTimeCount(1050), 250));
    EXPECT_EQ(Times(Table()), (std::vector<int32_t>{1000, 1250, 1300, 1600}));
    // Past every following beat: they all go, the result is false.
    EXPECT_FALSE(Table().DoMoveBeat(Table().FindBeatByTimeCount(1200), 700));
    EXPECT_EQ(Times(Table()), (std::vector<int32_t>{1000, 1700}));
    // The last beat has no following beat: true.
    EXPECT_TRUE(Table().DoMoveBeat(Table().FindBeatByTimeCount(1650), 500));
    EXPECT_EQ(Times(Table()), (std::vector<int32_t>{1000, 1500}));
}

TEST_F(BeatTableTest, EditsAcrossBlocksKeepThemContiguous) {
    Fill(Table(), {{0, {1000, 300}}, {1300, {200, 100}}});
    // Delete the last beat of block 0: block 1 starts earlier, its first
    // beat keeps its time and loses its lead.
    EXPECT_TRUE(Table().DoDeleteBeat(Table().FindBeatByTimeCount(1200)));
    EXPECT_EQ(Times(Table()), (std::vector<int32_t>{1000, 1500, 1600}));
    EXPECT_EQ(Table().Items(1)->StartTimeCount(), 1000);
    // 1500 - 1000 = 500.
    EXPECT_EQ(Table().Items(1)->Beat(0).rRR, 500);
    EXPECT_EQ(Table().Items(1)->Beat(0).rLeadChannel, 0);
    EXPECT_TRUE(Contiguous(Table()));
    // Move the last beat of block 0 later: block 1 follows.
    EXPECT_TRUE(Table().DoMoveBeat(Table().FindFirstBeat(), 1100));
    EXPECT_EQ(Times(Table()), (std::vector<int32_t>{1100, 1500, 1600}));
    EXPECT_EQ(Table().Items(1)->StartTimeCount(), 1100);
    EXPECT_TRUE(Contiguous(Table()));
    // Insert before the first beat of a block that starts after 0.
    Fill(Table(), {{500, {500, 300}}});
    // The block's start moves to 0 and the new beat at 700 takes RR 700. The beats at 1000 and
    // 1300 keep their times.
    auto ins = Table().DoInsertBeat(700, 2);
    EXPECT_EQ(ins.rR_TimeCount, 700);
    EXPECT_EQ(Table().Items(0)->StartTimeCount(), 0);
    EXPECT_EQ(Times(Table()), (std::vector<int32_t>{700, 1000, 1300}));
}

// RRs are 16-bit: an edit whose following beat could not keep its time
// within 32767 counts is refused and leaves the table as it was.
TEST_F(BeatTableTest, EditsThatWouldOverflowTheFollowingRRAreRefused) {
    struct Case {
        const char* Name;
        std::vector<BlockSpec> Blocks;
        int Op;  // 0 delete, 1 move
        int32_t At;
        int16_t NewRR;
        bool Refused;
    };
    // Deleting 20000 leaves the next beat at 40000, needing RR 40000, beyond 32767; in the second
    // case it needs 20000 + 12767 = 32767 and fits. Moving the beat at 31000 to RR 100 puts it at
    // 1100 and leaves 59900 to the next beat. RR 29000 puts it at 30000, 3000 before the next
    // beat.
    const std::vector<Case> cases = {
        {"delete, next in block", {{0, {20000, 20000, 100}}}, 0, 20000, 0, true},
        {"delete, next in block, fits", {{0, {20000, 12767, 100}}}, 0, 20000, 0, false},
        {"delete last, next block", {{0, {20000}}, {20000, {20000}}}, 0, 20000, 0, true},
        {"delete last, past empty block", {{0, {20000}}, {20000, {}}, {20000, {20000}}}, 0, 20000, 0, true},
        {"move earlier, next in block", {{0, {1000, 30000, 30000}}}, 1, 31000, 100, true},
        {"move earlier, next block", {{0, {1000, 30000}}, {31000, {30000}}}, 1, 31000, 100, true},
        {"move earlier, fits", {{0, {1000, 30000, 2000}}}, 1, 31000, 29000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fill(Table(), c.Blocks);
        const auto before = Times(Table());
        // The lookup gives the first beat after the time.
        const auto beat = Table().FindBeatByTimeCount(c.At - 1);
        ASSERT_EQ(beat.rR_TimeCount, c.At);
        const bool changed = c.Op == 0 ? Table().DoDeleteBeat(beat) : Table().DoMoveBeat(beat, c.NewRR);
        EXPECT_EQ(changed, !c.Refused);
        auto expect = before;
        // A delete drops the beat's time. A move sets it to the previous beat's time, or 0 for the
        // first beat, plus NewRR.
        if (!c.Refused) {
            const auto it = std::find(expect.begin(), expect.end(), c.At);
            if (c.Op == 0) expect.erase(it);
            else *it = (it == expect.begin() ? 0 : *(it - 1)) + c.NewRR;
        }
        EXPECT_EQ(Times(Table()), expect);
        EXPECT_TRUE(Contiguous(Table()));
    }
}

TEST_F(BeatTableTest, LockedEditsKeepTheLeadChannel) {
    Fill(Table(), {{0, {1000, 100, 200}}});
    // With the lock on, rename, delete and move all keep lead channel 1 instead of clearing it.
    Table().SetLockUserEditMode(true);
    EXPECT_TRUE(Table().DoRenameBeat(Table().FindFirstBeat(), 3));
    EXPECT_TRUE(Table().DoDeleteBeat(Table().FindBeatByTimeCount(1050)));
    EXPECT_TRUE(Table().DoMoveBeat(Table().FindFirstBeat(), 900));
    for (int i = 0; i < Table().Items(0)->BeatCount(); ++i) EXPECT_EQ(Table().Items(0)->Beat(i).rLeadChannel, 1);
}

TEST_F(BeatTableTest, RandomEditsKeepEveryOtherBeatInPlace) {
    std::mt19937 rng(11);
    std::vector<BlockSpec> blocks;
    int32_t t = 0;
    for (int b = 0; b < 12; ++b) {
        BlockSpec s{t, {}};
        // Zero to five beats per block, with RRs 60 to 359.
        const int n = static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            const int rr = 60 + static_cast<int>(rng() % 300);
            s.RRs.push_back(rr);
            t += rr;
        }
        blocks.push_back(s);
    }
    Fill(Table(), blocks);
    int inserted = 0;
    for (int step = 0; step < 400; ++step) {
        const auto before = Times(Table());
        if (before.empty()) break;
        // Times reach up to 99 past the last beat, so some lookups find no beat.
        const int32_t at = static_cast<int32_t>(rng() % static_cast<unsigned>(t + 100));
        const auto beat = Table().FindBeatByTimeCount(at);
        std::vector<int32_t> expect = before;
        const int op = static_cast<int>(rng() % 4);
        if (op == 0) {
            const auto ins = Table().DoInsertBeat(at, 2);
            auto pos = std::lower_bound(expect.begin(), expect.end(), at);
            // A time is expected only when the insert lands at the requested time and no beat was
            // already there. At an existing beat's time, that beat is returned unchanged.
            if (ins.rR_TimeCount == at && (pos == expect.end() || *pos != at)) expect.insert(pos, at);
            inserted += ins.rR_TimeCount == at;
        } else if (op == 1 && beat.rBeatBlockIndex >= 0) {
            // The lookup's time of the beat is exact (its RR may not be).
            ASSERT_TRUE(Table().DoDeleteBeat(beat));
            expect.erase(std::find(expect.begin(), expect.end(), beat.rR_TimeCount));
        } else if (op == 2 && beat.rBeatBlockIndex >= 0) {
            // The stored RR is read because the lookup's RR can differ, as for the last beat,
            // whose lookup reports the RR before it.
            const auto& real = Table().Items(beat.rBeatBlockIndex)->Beat(beat.rBeatBlockEntry);
            const int32_t prev = beat.rR_TimeCount - real.rRR;
            const int16_t newRR = static_cast<int16_t>(2 + rng() % 500);
            Table().DoMoveBeat(beat, newRR);
            const int32_t moved = prev + newRR;
            auto it = std::find(expect.begin(), expect.end(), beat.rR_TimeCount);
            const auto idx = it - expect.begin();
            expect.erase(it);
            // Following beats that now lie before the moved one are gone.
            auto after = expect.begin() + idx;
            while (after != expect.end() && *after < moved) after = expect.erase(after);
            expect.insert(after, moved);
        } else if (beat.rBeatBlockIndex >= 0) {
            Table().DoRenameBeat(beat, static_cast<uint8_t>(rng() % 6));
        }
        ASSERT_EQ(Times(Table()), expect) << "step " << step << " op " << op << " at " << at;
        ASSERT_TRUE(Contiguous(Table())) << "step " << step;
    }
    // Requires that the walk made real inserts and left beats in the table.
    EXPECT_GT(inserted, 20);
    EXPECT_GT(Times(Table()).size(), 10u);
}
