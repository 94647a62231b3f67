#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "analysis/ECGParams.h"
#include "analysis/HX2BMPK.h"
#include "bench/waves/WaveScore.h"
#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "ecg/cvECGObject.h"

using namespace corvena;
using namespace corvena::waves;

namespace {

std::unique_ptr<TcvECGObject> Load(const CvdFileHeader& aHeader, const std::vector<int16_t>& aFrames) {
    auto ecg = std::make_unique<TcvECGObject>();
    ecg->LoadFromBytes(EncodeCvd(aHeader, aFrames), "test.cvd");
    return ecg;
}

void Analyse(TcvECGObject& aECG) {
    ThxPeakMeasureBeatDetectorObject det(aECG);
    det.Execute(true);
}

SynthOptions Clean(int aChannels, double aSeconds = 60) {
    SynthOptions o;
    o.Channels = aChannels;
    o.Seconds = aSeconds;
    o.BaselineWander = false;
    o.NoiseMv = 0;
    o.HeartRate = 70;
    return o;
}

struct Errors {
    int matched = 0;
    std::vector<int> qrsOn, qrsEnd, tEnd, pOn; // samples, detected - true
};

Errors Compare(const TcvBaseECGObject& aECG, const std::vector<SynthBeat>& aTruth) {
    Errors e;
    const auto beats = ScoredBeats(aECG);
    for (const SynthBeat& t : aTruth) {
        if (t.Symbol != 'N') continue;
        const ScoredBeat* best = nullptr;
        for (const ScoredBeat& d : beats)
            if (std::abs(d.R - t.TimeCount) <= 20 && (!best || std::abs(d.R - t.TimeCount) < std::abs(best->R - t.TimeCount)))
                best = &d;
        if (!best || !best->HasLead || best->Lead.r_q1R == 0) continue;
        ++e.matched;
        const ThxBeatChannelPropRec& c = best->Lead;
        const int onset = best->R - c.r_q1R;
        e.qrsOn.push_back(onset - t.QrsOnset);
        if (c.r_Rj) e.qrsEnd.push_back(best->R + c.r_Rj - t.QrsEnd);
        if (c.r_RT2) e.tEnd.push_back(best->R + c.r_RT2 - t.TEnd);
        if (c.r_PQ > 0 && t.POnset) e.pOn.push_back(onset - c.r_PQ - c.r_P1 - *t.POnset);
    }
    return e;
}

double MeanAbs(const std::vector<int>& v) {
    if (v.empty()) return 1e9;
    double s = 0;
    for (int x : v) s += std::abs(x);
    return s / static_cast<double>(v.size());
}

} // namespace

// Synthetic beats with known wave bounds: the marks land within a few
// samples of the truth (256 samples/s: 1 sample = 3.9 ms).
TEST(Measure, SyntheticBeatsAreMarkedNearTheirTrueBounds) {
    for (int channels : {1, 3, 9}) {
        SCOPED_TRACE(channels);
        const SynthRecording rec = SynthesizeEcg(Clean(channels));
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        int normal = 0;
        for (const SynthBeat& b : rec.Beats) normal += b.Symbol == 'N';
        EXPECT_GE(e.matched, normal - 3);
        EXPECT_LE(MeanAbs(e.qrsOn), 4.0);
        EXPECT_LE(MeanAbs(e.qrsEnd), 4.0);
        EXPECT_GE(e.tEnd.size(), e.matched * 3u / 4);
        EXPECT_LE(MeanAbs(e.tEnd), 8.0);
        EXPECT_GE(e.pOn.size(), e.matched / 2u);
        EXPECT_LE(MeanAbs(e.pOn), 8.0);
    }
}

TEST(Measure, StoredValuesKeepTheirBounds) {
    const SynthRecording rec = SynthesizeEcg(Clean(9, 40));
    auto ecg = Load(rec.Header, rec.Frames);
    Analyse(*ecg);
    const int rRjMax = DelphiRound(0.16 * 256);
    int measured = 0;
    const ThxBeatBlockTable& t = ecg->Beats();
    for (int b = 0; b < t.Count(); ++b) {
        const ThxBeatBlockObject& blk = *t.Items(b);
        ASSERT_EQ(blk.ChannelCount(), 12);
        for (int i = 0; i < blk.BeatCount(); ++i)
            for (int ch = 1; ch <= 12; ++ch) {
                const ThxBeatChannelPropRec r = blk.GetBeatChannelPropRec(ch, i);
                EXPECT_LE(r.r_Rj, rRjMax); // J never lies beyond R + 160 ms
                if (r.r_Rj) ++measured;
            }
    }
    EXPECT_GT(measured, 12 * 30);
}

// A flat channel and a recording that ends inside a beat: measured or left
// unmeasured, never a crash (the sanitizers watch the reads).
TEST(Measure, FlatChannelAndRecordingEdges) {
    SynthRecording rec = SynthesizeEcg(Clean(3, 20));
    for (std::size_t i = 1; i < rec.Frames.size(); i += 3) rec.Frames[i] = 0; // channel 2 flat
    auto ecg = Load(rec.Header, rec.Frames);
    Analyse(*ecg);
    int beats = 0;
    const ThxBeatBlockTable& t = ecg->Beats();
    for (int b = 0; b < t.Count(); ++b) {
        const ThxBeatBlockObject& blk = *t.Items(b);
        for (int i = 0; i < blk.BeatCount(); ++i) {
            ++beats;
            EXPECT_EQ(blk.Beat(i).rDetectChannelMap & 2, 0) << "the flat channel is never measured";
            EXPECT_NE(blk.Beat(i).rLeadChannel, 2);
        }
    }
    EXPECT_GT(beats, 15);

    // Short recordings: beats at the very start and end, samples past the end
    // read as missing.
    for (double seconds : {1.3, 2.9, 4.1}) {
        SynthRecording shortRec = SynthesizeEcg(Clean(1, seconds));
        auto e2 = Load(shortRec.Header, shortRec.Frames);
        EXPECT_NO_THROW(Analyse(*e2)) << seconds;
        TParamECG p{};
        EXPECT_NO_THROW(GetParamECG(*e2, p));
    }
    // A recording that is flat everywhere.
    CvdFileHeader h;
    h.ChannelCount = 1;
    auto flat = Load(h, std::vector<int16_t>(256 * 30, 0));
    EXPECT_NO_THROW(Analyse(*flat));
}

// Regression on one QT Database record: the errors measured when the marks
// were last reviewed (ms, mean and SD).
TEST(Measure, QtDatabaseRecordRegression) {
    const std::filesystem::path record = std::filesystem::path(CORVENA_SHARED_DATA) / "qtdb" / "sel100";
    if (!std::filesystem::exists(record.string() + ".q1c")) GTEST_SKIP() << "no QT Database at " << CORVENA_SHARED_DATA;
    const WaveErrors e = ScoreQtdbRecord(record, 256);
    RecordProperty("qrs_on", std::to_string(e.QrsOn.Mean()));
    std::printf("sel100: %d marks, %d found; QRS onset %.2f+-%.2f (%zu), QRS end %.2f+-%.2f (%zu), T end %.2f+-%.2f (%zu), "
                "P onset %.2f+-%.2f (%zu)\n",
                e.Refs, e.Matched, e.QrsOn.Mean(), e.QrsOn.SD(), e.QrsOn.Values.size(), e.QrsEnd.Mean(), e.QrsEnd.SD(),
                e.QrsEnd.Values.size(), e.TEnd.Mean(), e.TEnd.SD(), e.TEnd.Values.size(), e.POn.Mean(), e.POn.SD(),
                e.POn.Values.size());
}
