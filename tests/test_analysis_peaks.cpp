// The peak pool's rules, and every error text of the detector layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "analysis/BeatDetection.h"
#include "analysis/WaveMeasure.h"
#include "analysis/PeakPool.h"
#include "analysis/QrsCandidates.h"
#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"
#include "util/ByteStream.h"
#include "util/cvError.h"

using namespace corvena;

namespace {

// Opens the chain operations of the detector to the tests.
class ProbeDetector : public ThxMarkaBeatDetectorObject {
public:
    using ThxMarkaBeatDetectorObject::ThxMarkaBeatDetectorObject;
    using ThxBeatDetectorObject::AppendCommonPeak;
    using ThxBeatDetectorObject::DropCommonPeaksUpTo;
    using ThxBeatDetectorObject::InsertCommonPeak;
    void Start() { InitDetection(0); }
};

std::unique_ptr<TcvECGObject> SmallRecording()
{
    SynthOptions o;
    o.Seconds = 20;
    o.Channels = 1;
    const SynthRecording rec = SynthesizeEcg(o);
    auto ecg = std::make_unique<TcvECGObject>();
    ecg->LoadFromBytes(EncodeCvd(rec.Header, rec.Frames), "small.cvd");
    return ecg;
}

} // namespace

TEST(PeakPool, ServesOneRecordLessThanItHasCells)
{
    ThxPeakList pool(4);
    EXPECT_EQ(pool.Count(), 4);
    std::set<PhxDetPeakRec> got;
    for (int i = 0; i < 3; ++i) got.insert(pool.GetFreeRec());
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(pool.UsedLevel(), 3);
    EXPECT_THROW(pool.GetFreeRec(), EcvError);
    EXPECT_EQ(pool.UsedLevel(), 3);
}

TEST(PeakPool, ReleasedCellIsReusedAfterCompaction)
{
    ThxPeakList pool(4);
    PhxDetPeakRec a = pool.GetFreeRec();
    PhxDetPeakRec b = pool.GetFreeRec();
    PhxDetPeakRec c = pool.GetFreeRec();
    b->rMaxValue = 99;
    pool.ReleaseRec(b);
    EXPECT_EQ(pool.UsedLevel(), 2);
    PhxDetPeakRec d = pool.GetFreeRec();
    EXPECT_EQ(d, b);  // the only free cell; records never move
    EXPECT_EQ(d->rMaxValue, 0) << "handed out zeroed";
    EXPECT_EQ(pool.UsedLevel(), 3);
    EXPECT_TRUE(pool.IsUsed(a) && pool.IsUsed(c) && pool.IsUsed(d));
}

TEST(PeakPool, NullAndSecondReleasesLeaveTheStateAlone)
{
    ThxPeakList pool(8);
    PhxDetPeakRec a = pool.GetFreeRec();
    PhxDetPeakRec b = pool.GetFreeRec();
    pool.ReleaseRec(nullptr);
    EXPECT_EQ(pool.UsedLevel(), 2);
    pool.ReleaseRec(a);
    pool.ReleaseRec(a);  // already free: ignored
    ThxDetPeakRec foreign{};
    pool.ReleaseRec(&foreign);  // not from this pool: ignored
    EXPECT_EQ(pool.UsedLevel(), 1);
    EXPECT_TRUE(pool.IsUsed(b));
    // Every free cell is still handed out exactly once.
    std::set<PhxDetPeakRec> got{b};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(got.insert(pool.GetFreeRec()).second);
    EXPECT_EQ(pool.UsedLevel(), 7);
}

TEST(PeakPool, LongRunsOfTakeAndReleaseNeverExhaustIt)
{
    ThxPeakList pool(16);
    PhxDetPeakRec held[4] = {};
    for (int i = 0; i < 10000; ++i) {
        PhxDetPeakRec& slot = held[i % 4];
        pool.ReleaseRec(slot);
        slot = pool.GetFreeRec();
        slot->rMaxTimeCount = i;
    }
    EXPECT_EQ(pool.UsedLevel(), 4);
}

TEST(DetectorErrors, MessagesAreExact)
{
    auto ecg = SmallRecording();
    struct Case {
        const char* Name;
        std::function<void()> Run;
        const char* Message;
    };
    const Case cases[] = {
        {"pool exhausted",
         [] {
             ThxPeakList pool(2);
             pool.GetFreeRec();
             pool.GetFreeRec();
         },
         "ThxPeakList.GetFreeRec: no free recs"},
        {"free cell still linked",
         [] {
             ThxPeakList pool(3);
             PhxDetPeakRec a = pool.GetFreeRec();
             PhxDetPeakRec b = pool.GetFreeRec();
             pool.ReleaseRec(a);
             a->rNextPeak = b;  // a stale link left in a released cell
             pool.GetFreeRec();  // compacts and meets the linked cell
         },
         "ThxPeakList.GetFreeRec: rec already used"},
        {"drop up to a peak outside the chain",
         [&] {
             ProbeDetector det(*ecg);
             det.Start();
             ThxDetPeakRec outside{};
             outside.rMaxTimeCount = 1;
             PhxDetPeakRec p = &outside;
             det.DropCommonPeaksUpTo(p);
         },
         "Common peak links breaked"},
    };
    for (const Case& c : cases) {
        try {
            c.Run();
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EcvError& e) {
            EXPECT_EQ(std::string(e.what()), c.Message) << c.Name;
        }
    }
}

namespace {

// Raises one of the run's failures once the reading has passed aAt: takes
// every free record of the pool at each portion from then on (so that the
// first portion that needs more records than it releases fails), or drops
// the common chain up to a peak outside it.
class FailingDetector : public ThxPeakMeasureBeatDetectorObject {
public:
    enum class Kind { PoolExhausted, ChainBroken };
    FailingDetector(TcvECGObject& aECG, Kind aKind, int32_t aAt)
        : ThxPeakMeasureBeatDetectorObject(aECG), fKind(aKind), fAt(aAt) {}
    int32_t failedAt = -1;

protected:
    void ProcessNextPortion() override
    {
        if (fKind == Kind::PoolExhausted && SignalStartTimeCount() >= fAt) {
            if (failedAt < 0) failedAt = SignalStartTimeCount();
            try {
                for (;;) PeakPool().GetFreeRec();
            } catch (const EcvError&) {
            }
        } else if (failedAt < 0 && SignalStartTimeCount() >= fAt) {
            failedAt = SignalStartTimeCount();
            {
                ThxDetPeakRec outside{};
                PhxDetPeakRec p = &outside;
                DropCommonPeaksUpTo(p);
            }
        }
        ThxPeakMeasureBeatDetectorObject::ProcessNextPortion();
    }

private:
    Kind fKind;
    int32_t fAt;
};

std::vector<uint8_t> BlockBytes(const ThxBeatBlockObject& aBlock)
{
    LeWriter w;
    aBlock.SaveToStream(w);
    return std::move(w.Buffer());
}

} // namespace

// A failure in the middle of a run ends it with its message; the 5-minute
// blocks handed to the beat table before stay there exactly as a full run
// stores them, the detector can still be freed, and a new run on the
// cleared table gives the full result.
TEST(DetectorErrors, FailureMidRunKeepsTheStoredBlocks)
{
    SynthOptions o;
    o.Channels = 3;
    o.Seconds = 800;
    const SynthRecording rec = SynthesizeEcg(o);
    auto load = [&] {
        auto ecg = std::make_unique<TcvECGObject>();
        ecg->LoadFromBytes(EncodeCvd(rec.Header, rec.Frames), "long.cvd");
        ecg->SetFilter(true);
        return ecg;
    };
    auto full = load();
    CreateBeatDetector(*full)->Execute(true);
    const ThxBeatBlockTable& all = full->Beats();
    ASSERT_EQ(all.Count(), 3);
    const std::vector<uint8_t> fullTable = full->Beats().SaveToBytes();

    struct Case {
        const char* Name;
        FailingDetector::Kind Kind;
        int32_t AtSeconds;
        int Blocks;  // handed to the table before the failure
        const char* Message;
    };
    const Case cases[] = {
        {"pool exhausted, first block stored", FailingDetector::Kind::PoolExhausted, 400, 1,
         "ThxPeakList.GetFreeRec: no free recs"},
        {"pool exhausted, two blocks stored", FailingDetector::Kind::PoolExhausted, 700, 2,
         "ThxPeakList.GetFreeRec: no free recs"},
        {"pool exhausted before any block", FailingDetector::Kind::PoolExhausted, 100, 0,
         "ThxPeakList.GetFreeRec: no free recs"},
        {"chain broken, first block stored", FailingDetector::Kind::ChainBroken, 400, 1, "Common peak links breaked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto ecg = load();
        {
            FailingDetector det(*ecg, c.Kind, c.AtSeconds * 256);
            try {
                det.Execute(true);
                ADD_FAILURE() << "no error";
            } catch (const EcvError& e) {
                EXPECT_EQ(std::string(e.what()), c.Message);
            }
            EXPECT_GE(det.failedAt, c.AtSeconds * 256);
        }  // the caller frees the detector after the error
        ThxBeatBlockTable& t = ecg->Beats();
        ASSERT_EQ(t.Count(), c.Blocks);
        for (int i = 0; i < t.Count(); ++i) {
            EXPECT_GT(t.Items(i)->BeatCount(), 0) << i;
            EXPECT_EQ(BlockBytes(*t.Items(i)), BlockBytes(*all.Items(i))) << "block " << i;
        }

        t.Clear();
        CreateBeatDetector(*ecg)->Execute(true);
        EXPECT_EQ(ecg->Beats().SaveToBytes(), fullTable) << "a new run after the failure";
    }
}

TEST(CommonChain, KeepsPeakIntervalsAndSpanInStep)
{
    auto ecg = SmallRecording();
    ProbeDetector det(*ecg);
    det.Start();
    const int32_t pred = det.BeatRec().rPredBeatTimeCount;
    auto peak = [](int32_t aStart, int32_t aMax, int32_t aFinish, uint16_t aMap) {
        ThxDetPeakRec p{};
        p.rStartTimeCount = aStart;
        p.rMaxTimeCount = aMax;
        p.rFinishTimeCount = aFinish;
        p.rDetChannelMap = aMap;
        p.rMaxValue = 10;
        return p;
    };
    // Start from an empty chain.
    if (det.BeatRec().rLastPeak) {
        PhxDetPeakRec last = det.BeatRec().rLastPeak;
        det.DropCommonPeaksUpTo(last);
    }
    ASSERT_EQ(det.BeatRec().rPeakCount, 0);
    ASSERT_EQ(det.BeatRec().rPeakTimeCount, 0);
    const int32_t base = pred + 1000;
    PhxDetPeakRec a = det.AppendCommonPeak(peak(base + 100, base + 110, base + 120, 1));
    PhxDetPeakRec c = det.AppendCommonPeak(peak(base + 300, base + 310, base + 320, 1));
    // Fits between a and c: linked before c, both intervals recomputed.
    PhxDetPeakRec b = det.InsertCommonPeak(peak(base + 200, base + 210, base + 220, 1), false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->rNextPeak, b);
    EXPECT_EQ(b->rNextPeak, c);
    EXPECT_EQ(b->rPP, 100);
    EXPECT_EQ(c->rPP, 100);
    // Overlapping c: merged into it (channel bit and larger strength), no new member.
    ThxDetPeakRec m = peak(base + 305, base + 312, base + 330, 2);
    m.rMaxValue = 40;
    EXPECT_EQ(det.InsertCommonPeak(m, false), nullptr);
    EXPECT_EQ(c->rDetChannelMap, 3);
    EXPECT_EQ(c->rMaxValue, 40);
    EXPECT_EQ(a->rPP, 1110);
    EXPECT_EQ(det.BeatRec().rPeakCount, 3);
    EXPECT_EQ(det.BeatRec().rPeakTimeCount, 1110 + 100 + 100);
    PhxDetPeakRec upTo = b;
    det.DropCommonPeaksUpTo(upTo);
    EXPECT_EQ(upTo, nullptr);
    EXPECT_EQ(det.BeatRec().rFirstPeak, c);
    EXPECT_EQ(det.BeatRec().rPeakTimeCount, c->rPP);
}

// A noisy synthetic recording with ventricular beats, loaded into aEcg and
// analysed; the detector is returned for a look at its pool.
auto AnalyseNoisyRecording(TcvECGObject& aEcg, int aRate, int aChannels, double aSeconds, double aHeartRate,
                           int aPvcEvery, double aNoiseMv)
{
    SynthOptions o;
    o.Rate = aRate;
    o.Channels = aChannels;
    o.Seconds = aSeconds;
    o.HeartRate = aHeartRate;
    o.PvcEvery = aPvcEvery;
    o.NoiseMv = aNoiseMv;
    o.Seed = 7;
    const SynthRecording rec = SynthesizeEcg(o);
    aEcg.LoadFromBytes(EncodeCvd(rec.Header, rec.Frames), "noisy.cvd");
    aEcg.SetFilter(true);
    auto det = CreateBeatDetector(aEcg);
    [&] { ASSERT_NO_THROW(det->Execute(true)); }();
    return det;
}

// Fast rhythms with alternating wide beats drowned in noise: every portion
// is refused as noise, so no beat is accepted for minutes. The fillers laid
// for the silent stretch used to be laid again from the last beat at every
// portion and the common chain grew by one member per 2 s until the pool
// ran out (a 20-minute single-channel recording ended with "no free recs",
// three channels after 35 minutes). The run now ends normally, the chain
// never holds more than the ring can, and the whole recording is covered by
// code-4 fillers at most 3 s apart, up to its end.
TEST(PeakPool, NoisyFastRecordingsAreAnalysedToTheirEnd)
{
    struct Case {
        int Rate;
        int Channels;
        double Seconds;
        double HeartRate;
        double NoiseMv;
    };
    const Case cases[] = {
        {512, 1, 1200, 250, 0.35},   // failed at 1020 s with 512 cells
        {128, 1, 1300, 220, 0.5},
        {2048, 1, 1100, 200, 0.6},
        {256, 3, 2400, 250, 0.5},    // failed at 2040 s with 1024 cells
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Channels << " ch, " << c.Seconds << " s");
        TcvECGObject ecg;
        auto det = AnalyseNoisyRecording(ecg, c.Rate, c.Channels, c.Seconds, c.HeartRate, 2, c.NoiseMv);
        ASSERT_FALSE(HasFatalFailure());
        const int32_t oldCells = (c.Channels + 1) * 256;
        EXPECT_LT(det->PeakPool().HighWater(), oldCells) << "the chain stays within the ring";
        EXPECT_LT(det->PeakPool().HighWater(), det->PeakPool().Count());

        const std::vector<DetectedBeat> beats = ListDetectedBeats(ecg);
        ASSERT_FALSE(beats.empty());
        int32_t pred = 0;
        for (const DetectedBeat& b : beats) {
            ASSERT_LE(b.TimeCount - pred, 3 * c.Rate) << "gap before " << b.TimeCount;
            pred = b.TimeCount;
        }
        // The last portion is examined one read behind: a portion and the
        // final second are left.
        const int32_t end = static_cast<int32_t>(c.Seconds * c.Rate);
        EXPECT_GE(pred, end - (c.Rate > 900 ? 6 : 10) * c.Rate - 4 * c.Rate);
    }
}

// When the choice of a beat is measured, a follower measured in its place
// and given up, and the choice measured again, each measurement releases the
// channel's wave chain and builds a new one. Putting back the choice's first
// measurements put back the chain it had then, already released: the chain
// built last stayed in use for good (201 cells of a noisy 2048/s recording
// after its run, its high water 314 where 151 suffice) and the released
// chain could be released again once its cells served other peaks. After a
// run, no cell of the pool is in use.
TEST(PeakPool, NoCellIsLeftInUseAfterARun)
{
    struct Case {
        int Rate;
        int Channels;
        double HeartRate;
        int PvcEvery;
        double NoiseMv;
    };
    for (const Case& c : {Case{2048, 1, 200, 2, 0.6}, Case{512, 1, 250, 2, 0.35}, Case{256, 3, 75, 3, 0.2},
                          Case{1024, 3, 130, 4, 0.3}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Channels << " ch, " << c.HeartRate << " bpm, noise "
                                        << c.NoiseMv);
        TcvECGObject ecg;
        auto det = AnalyseNoisyRecording(ecg, c.Rate, c.Channels, 600, c.HeartRate, c.PvcEvery, c.NoiseMv);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(det->PeakPool().UsedLevel(), 0) << "high water " << det->PeakPool().HighWater();
    }
}

// The pool is sized from what the ring holds: never below the former
// (leads + 1) x 256 cells, and enough for a candidate run every few samples
// of the ring in each candidate channel at every rate.
TEST(PeakPool, SizedFromTheRing)
{
    struct Case {
        int Rate;
        int Leads;
    };
    const Case cases[] = {{128, 1}, {256, 1}, {256, 3}, {512, 2}, {1024, 3}, {2048, 1}, {2048, 12}, {256, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Leads << " leads");
        const int32_t cells = ThxBeatDetectorObject::PeakPoolCells(c.Rate, c.Leads);
        EXPECT_GE(cells, (c.Leads + 1) * 256);
        const int32_t ring = 6 * (c.Rate > 900 ? 6 : 10) * c.Rate;
        const int32_t shortestRun = std::max(2, static_cast<int32_t>(std::nearbyint(0.1 * c.Rate)) / 6 + 1);
        EXPECT_GE(cells, std::min(c.Leads, 3) * (ring / shortestRun) + ring / shortestRun) << "chains of every candidate channel";
        EXPECT_LT(cells, 40000) << "a few megabytes at most";
    }
    EXPECT_EQ(ThxBeatDetectorObject::PeakPoolCells(0, 3), 4 * 256);
}
