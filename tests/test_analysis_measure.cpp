#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ECGParams.h"
#include "analysis/WaveMeasure.h"
#include "bench/waves/WaveScore.h"
#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "ecg/cvECGObject.h"
#include "ecg/cvTypes.h"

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

SynthOptions Clean(int aChannels, double aSeconds = 60, int aRate = 256) {
    SynthOptions o;
    o.Channels = aChannels;
    o.Seconds = aSeconds;
    o.Rate = aRate;
    o.BaselineWander = false;
    o.NoiseMv = 0;
    o.HeartRate = 70;
    return o;
}

// The noisy recording several tests share: 0.05 mV noise, baseline wander,
// every fourth beat premature and ventricular.
SynthOptions NoisyWithPvcs(int aChannels, double aSeconds, int aRate = 256) {
    SynthOptions o = Clean(aChannels, aSeconds, aRate);
    o.NoiseMv = 0.05;
    o.BaselineWander = true;
    o.PvcEvery = 4;
    o.Seed = 11;
    return o;
}

// A clean recording at aRate with one channel for each list of corners,
// whose every beat is redrawn in each channel as straight pieces between
// that channel's corners (ms from the beat's time, mV), the rest flat; the
// beats' true QRS bounds become the drawn ones.
struct Corner { double Ms, Mv; };
SynthRecording CornerBeatsInChannels(int aRate, const std::vector<std::vector<Corner>>& aCorners, double aOnsetMs,
                                     double aJMs) {
    SynthOptions o = Clean(static_cast<int>(aCorners.size()), 60);
    o.Rate = aRate;
    SynthRecording rec = SynthesizeEcg(o);
    const int nc = rec.Header.ChannelCount;
    const double codes = CvdCodesPerMillivolt(rec.Header.CableEntry);
    const double perMs = aRate / 1000.0;
    std::fill(rec.Frames.begin(), rec.Frames.end(), int16_t{0});
    const int64_t frames = rec.FrameCount();
    for (SynthBeat& b : rec.Beats) {
        for (int ch = 0; ch < nc && ch < static_cast<int>(aCorners.size()); ++ch) {
            const std::vector<Corner>& corners = aCorners[static_cast<std::size_t>(ch)];
            for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
                const Corner &a = corners[k], &z = corners[k + 1];
                const double x0 = b.TimeCount + a.Ms * perMs, x1 = b.TimeCount + z.Ms * perMs;
                for (int64_t x = static_cast<int64_t>(std::ceil(x0)); x < x1; ++x) {
                    if (x < 0 || x >= frames) continue;
                    const double mv = a.Mv + (z.Mv - a.Mv) * (x - x0) / (x1 - x0);
                    rec.Frames[static_cast<std::size_t>(x * nc + ch)] = static_cast<int16_t>(std::lround(mv * codes));
                }
            }
        }
        b.Symbol = 'N';
        b.QrsOnset = static_cast<int32_t>(std::lround(b.TimeCount + aOnsetMs * perMs));
        b.QrsEnd = static_cast<int32_t>(std::lround(b.TimeCount + aJMs * perMs));
    }
    return rec;
}

// The same with one channel.
SynthRecording CornerBeats(int aRate, const std::vector<Corner>& aCorners, double aOnsetMs, double aJMs) {
    return CornerBeatsInChannels(aRate, {aCorners}, aOnsetMs, aJMs);
}

struct Errors {
    int matched = 0;
    std::vector<int> qrsOn, qrsEnd, tEnd, pOn; // samples, detected - true
};

// Calls aVisit(time count, block, index) for every stored beat.
template <class Visit>
void ForEachStoredBeat(const TcvBaseECGObject& aECG, Visit aVisit) {
    const ThxBeatBlockTable& t = aECG.Beats();
    for (int b = 0; b < t.Count(); ++b) {
        const ThxBeatBlockObject& blk = *t.Items(b);
        int32_t tc = blk.StartTimeCount();
        for (int i = 0; i < blk.BeatCount(); ++i) {
            tc += blk.Beat(i).rRR;
            aVisit(tc, blk, i);
        }
    }
}

// Marks of channel 1 against the truth (the truth is the same for every
// channel: the earliest onset and latest end of the dipole's waves).
// aChannel: the channel whose marks are compared (0: each beat's lead).
Errors Compare(const TcvBaseECGObject& aECG, const std::vector<SynthBeat>& aTruth, int aChannel = 1) {
    Errors e;
    struct Mark { int32_t r; ThxBeatChannelPropRec c; };
    std::vector<Mark> marks;
    ForEachStoredBeat(aECG, [&](int32_t tc, const ThxBeatBlockObject& blk, int i) {
        const int ch = aChannel > 0 ? aChannel : blk.Beat(i).rLeadChannel;
        if (ch >= 1 && (blk.Beat(i).rDetectChannelMap & (1u << (ch - 1)))) {
            const ThxBeatChannelPropRec c = blk.GetBeatChannelPropRec(ch, i);
            marks.push_back({tc + c.r_dR, c});
        }
    });
    for (const SynthBeat& truth : aTruth) {
        if (truth.Symbol != 'N') continue;
        const Mark* best = nullptr;
        for (const Mark& m : marks)
            if (std::abs(m.r - truth.TimeCount) <= 20 && (!best || std::abs(m.r - truth.TimeCount) < std::abs(best->r - truth.TimeCount)))
                best = &m;
        if (!best || best->c.r_Rj == 0) continue;
        ++e.matched;
        const ThxBeatChannelPropRec& c = best->c;
        const int onset = best->r - c.r_q1R;
        if (c.r_q1R) e.qrsOn.push_back(onset - truth.QrsOnset);
        e.qrsEnd.push_back(best->r + c.r_Rj - truth.QrsEnd);
        if (c.r_RT2) e.tEnd.push_back(best->r + c.r_RT2 - truth.TEnd);
        if (c.r_PQ > 0 && truth.POnset) e.pOn.push_back(onset - c.r_PQ - c.r_P1 - *truth.POnset);
    }
    return e;
}

double Mean(const std::vector<int>& v) {
    if (v.empty()) return 1e9;
    double s = 0;
    for (int x : v) s += x;
    return s / static_cast<double>(v.size());
}

double MeanAbs(const std::vector<int>& v) {
    if (v.empty()) return 1e9;
    double s = 0;
    for (int x : v) s += std::abs(x);
    return s / static_cast<double>(v.size());
}

// How many of the stored beats are typed wide, and how many there are.
std::pair<int, int> CountTypedWide(const TcvBaseECGObject& aECG) {
    int wide = 0, typed = 0;
    const ThxBeatBlockTable& t = aECG.Beats();
    for (int b = 0; b < t.Count(); ++b)
        for (int i = 0; i < t.Items(b)->BeatCount(); ++i, ++typed)
            if (t.Items(b)->Beat(i).rBaseCode == 3) ++wide;
    return {wide, typed};
}


// The QT Database records with cardiologist marks, in name order.
std::vector<std::filesystem::path> QtDatabaseRecords() {
    const std::filesystem::path folder = std::filesystem::path(CORVENA_SHARED_DATA) / "qtdb";
    std::vector<std::filesystem::path> records;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".q1c") records.push_back(entry.path().parent_path() / entry.path().stem());
    std::sort(records.begin(), records.end());
    return records;
}


// Marks against the truth where R may land away from the drawn beat's time
// (on a notch, or on the level before a complex with nothing positive):
// each true beat is paired with the detected beat nearest to it within
// 150 ms, the truth's bounds unchanged. aChannel as for Compare.
Errors CompareWithNearestDetected(const TcvBaseECGObject& aECG, const SynthRecording& aRec, double aPerMs, int aChannel = 1) {
    std::vector<int32_t> detected;
    ForEachStoredBeat(aECG, [&](int32_t aTc, const ThxBeatBlockObject& aBlock, int aIndex) {
        const int ch = aChannel > 0 ? aChannel : aBlock.Beat(aIndex).rLeadChannel;
        detected.push_back(aTc + aBlock.GetBeatChannelPropRec(ch, aIndex).r_dR);
    });
    std::vector<SynthBeat> truth = aRec.Beats;
    for (SynthBeat& b : truth) {
        int32_t nearest = b.TimeCount + static_cast<int32_t>(aRec.FrameCount());
        for (int32_t r : detected)
            if (std::abs(r - b.TimeCount) < std::abs(nearest - b.TimeCount)) nearest = r;
        if (std::abs(nearest - b.TimeCount) <= 150 * aPerMs) b.TimeCount = nearest;
    }
    return Compare(aECG, truth, aChannel);
}

// QRS onset errors in ms: the mean, the mean magnitude and how many are more than 20 ms late.
struct OnsetFigures { double Mean = 0, MeanAbs = 0; int Late = 0; };
OnsetFigures OnsetErrorsMs(const Errors& aErrors, double aPerMs) {
    OnsetFigures f;
    for (int x : aErrors.qrsOn) {
        f.Mean += x;
        f.Late += x > 20 * aPerMs;
    }
    f.Mean /= std::max<std::size_t>(1, aErrors.qrsOn.size()) * aPerMs;
    f.MeanAbs = MeanAbs(aErrors.qrsOn) / aPerMs;
    return f;
}

// Redraws channel aChannel (from 0) of every beat from 40 ms after its QRS
// end to aPastTEndMs after its T end: the straight line between the two
// ends plus aShape(x, start, end, beat) in mV.
template <class Shape>
void RedrawSTT(SynthRecording& aRec, int aChannel, double aPastTEndMs, Shape aShape) {
    const int n = aRec.Header.ChannelCount;
    const double perMs = aRec.Header.MeasFreq / 1000.0;
    const double codes = CvdCodesPerMillivolt(aRec.Header.CableEntry);
    auto at = [&](int64_t x) -> int16_t& { return aRec.Frames[static_cast<std::size_t>(x * n + aChannel)]; };
    for (const SynthBeat& b : aRec.Beats) {
        const int64_t a = b.QrsEnd + std::lround(40 * perMs), z = b.TEnd + std::lround(aPastTEndMs * perMs);
        if (z >= aRec.FrameCount()) continue;
        const double va = at(a), vz = at(z);
        for (int64_t x = a + 1; x < z; ++x)
            at(x) = static_cast<int16_t>(std::lround(va + (vz - va) * static_cast<double>(x - a) / static_cast<double>(z - a) +
                                                     codes * aShape(x, a, z, b)));
    }
}

// Analyses drawn beats and checks their QRS onsets against the drawn ones:
// at least aMinMatched beats, nearly all with an onset, the mean |error|
// within aMaxMeanAbsMs and none more than 20 ms late.
void ExpectOnsetsNearTheDrawnOnes(const SynthRecording& aRec, int aRate, const char* aWhat, int aMinMatched,
                                  double aMaxMeanAbsMs) {
    const double perMs = aRate / 1000.0;
    auto ecg = Load(aRec.Header, aRec.Frames);
    Analyse(*ecg);
    const Errors e = CompareWithNearestDetected(*ecg, aRec, perMs);
    const OnsetFigures f = OnsetErrorsMs(e, perMs);
    std::printf("%d/s %s: %d beats, %zu onsets, mean error %+.1f ms (mean |error| %.1f ms), %d more than 20 ms late\n",
                aRate, aWhat, e.matched, e.qrsOn.size(), f.Mean, f.MeanAbs, f.Late);
    ASSERT_GE(e.matched, aMinMatched);
    EXPECT_GE(e.qrsOn.size(), e.matched * 95u / 100);
    EXPECT_LE(f.MeanAbs, aMaxMeanAbsMs);
    EXPECT_EQ(f.Late, 0);
}

} // namespace

// Synthetic beats with known wave bounds: the marks land within a few
// samples of the truth (256 samples/s: 1 sample = 3.9 ms). Their QRS
// energy saturates (strength above 160), so the T count also shows that a
// strong complex does not hide its T wave.
TEST(Measure, SyntheticBeatsAreMarkedNearTheirTrueBounds) {
    for (int channels : {1, 3, 9}) {
        SCOPED_TRACE(channels);
        const SynthRecording rec = SynthesizeEcg(Clean(channels));
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        int normal = 0;
        for (const SynthBeat& b : rec.Beats) normal += b.Symbol == 'N';
        std::printf("%d channels: %d of %d beats; mean |error| in samples: QRS onset %.2f (%zu), QRS end %.2f, T end %.2f (%zu), "
                    "P onset %.2f (%zu)\n",
                    channels, e.matched, normal, MeanAbs(e.qrsOn), e.qrsOn.size(), MeanAbs(e.qrsEnd), MeanAbs(e.tEnd),
                    e.tEnd.size(), MeanAbs(e.pOn), e.pOn.size());
        EXPECT_GE(e.matched, normal - 5);
        EXPECT_GE(e.qrsOn.size(), e.matched * 3u / 4);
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
    const std::filesystem::path record = std::filesystem::path(CORVENA_SHARED_DATA) / "qtdb" / "sel16539";
    if (!std::filesystem::exists(record.string() + ".q1c")) GTEST_SKIP() << "no QT Database at " << CORVENA_SHARED_DATA;
    const WaveErrors e = ScoreQtdbRecord(record, 256);
    std::printf("sel16539: %d marks, %d found; QRS onset %.3f+-%.3f (%zu), QRS end %.3f+-%.3f (%zu), T end %.3f+-%.3f (%zu), "
                "P onset %.3f+-%.3f (%zu)\n",
                e.Refs, e.Matched, e.QrsOn.Mean(), e.QrsOn.SD(), e.QrsOn.Values.size(), e.QrsEnd.Mean(), e.QrsEnd.SD(),
                e.QrsEnd.Values.size(), e.TEnd.Mean(), e.TEnd.SD(), e.TEnd.Values.size(), e.POn.Mean(), e.POn.SD(),
                e.POn.Values.size());
    // Held within 3 ms (one sample is 3.9 ms): the beat selection upstream
    // may move a beat's window by a sample without the marks getting worse.
    struct Row { const char* name; const Series& s; double mean, sd; std::size_t n; };
    const Row rows[] = {
        // The onset sits where the voltage leaves the PQ level by a
        // twentieth of the complex's swing (-11.8 while the bound followed
        // R alone, the small r of this lead).
        {"QRS onset", e.QrsOn, -3.516, 4.628, 30},
        // +7.0 +- 7.2 (25) before the climb out of S ended where the voltage
        // itself slows rather than its smoothed slope.
        {"QRS end", e.QrsEnd, -1.693, 6.380, 30},
        // The T end is measured on the tail (+29.9 before, from the width);
        // +9.9 before it came from the channel with the tallest T; +3.9 +-
        // 12.6 before a slow T's end was walked to where its fall reaches.
        {"T end", e.TEnd, 4.427, 11.684, 30},
        // +13.5 +- 13.8 before the beat's P onset was the earliest of its channels.
        {"P onset", e.POn, 6.655, 14.447, 27},
    };
    EXPECT_EQ(e.Refs, 30);
    // Held as a floor: the detector may find more of the marked beats.
    EXPECT_GE(e.Matched, 25);
    for (const Row& r : rows) {
        EXPECT_GE(static_cast<double>(r.s.Values.size()), static_cast<double>(r.n) - 2.0) << r.name;
        EXPECT_NEAR(r.s.Mean(), r.mean, 3.0) << r.name;
        EXPECT_NEAR(r.s.SD(), r.sd, 3.0) << r.name;
    }
}

namespace {

// Re-measures real beats under changed conditions from inside the run, where
// the rings hold the beat's samples.
class ProbingDetector : public ThxPeakMeasureBeatDetectorObject {
public:
    using ThxPeakMeasureBeatDetectorObject::ThxPeakMeasureBeatDetectorObject;
    int measured = 0, wideMeasured = 0, shiftedMeasured = 0, shiftedTried = 0;
    int withP = 0, pDroppedOutsidePR = 0;
    int i2OfConstant = -1;
    int strongTTried = 0, strongTDropped = 0;

protected:
    void MeasureChannelBeat(int32_t aChannelNo, int32_t aLeadChannelNo) override {
        ThxDetBeatParamRec& bp = Channel(aChannelNo).rBeatParams;
        const ThxDetBeatParamRec start = bp;
        const ThxDetBeatRec beatRec = fBeatRec;
        ThxPeakMeasureBeatDetectorObject::MeasureChannelBeat(aChannelNo, aLeadChannelNo);
        if (!bp.rEnabled) return;
        ++measured;
        const ThxDetBeatParamRec done = bp;
        // Back to the state before measuring, keeping the live wave chain
        // (each measurement releases it and builds its own).
        auto reset = [&] {
            PhxDetPeakRec chain = bp.rRS_Peak;
            bp = start;
            bp.rRS_Peak = chain;
        };

        // Wider than 1.25 x the widest candidate: never measured.
        reset();
        bp.rBeatRightOffset = fBeatRec.rMaxPeakWidth * 5 / 4 - bp.rBeatLeftOffset + 1;
        ThxPeakMeasureBeatDetectorObject::MeasureChannelBeat(aChannelNo, aLeadChannelNo);
        wideMeasured += bp.rEnabled;

        // Against a lead whose R lies far beyond the allowed shift.
        if (aLeadChannelNo > 0) {
            ThxDetBeatParamRec& lead = Channel(aLeadChannelNo).rBeatParams;
            const ThxDetBeatParamRec leadKept = lead;
            lead.rR_TimeCount += 4 * fBeatRec.rdRMax + 10;
            reset();
            ThxPeakMeasureBeatDetectorObject::MeasureChannelBeat(aChannelNo, aLeadChannelNo);
            ++shiftedTried;
            shiftedMeasured += bp.rEnabled;
            lead = leadKept;
        }

        // An expected PR interval far from the found one drops the P wave.
        if (done.rP_TimeCount > 0) {
            ++withP;
            const int32_t pr = done.rR_TimeCount - done.rP_TimeCount;
            reset();
            fBeatRec.rPredPR = pr / 3; // PR now lies above 1.5 x the expected one
            ThxPeakMeasureBeatDetectorObject::MeasureChannelBeat(aChannelNo, aLeadChannelNo);
            pDroppedOutsidePR += bp.rP_TimeCount == 0;
        }

        // The T search's baseline is a running sum over 2 (f div 24) + 1 raw
        // samples divided by (5h) div 8: a constant 100 reads 2100 div 13 at
        // 256 samples/s.
        if (i2OfConstant < 0 && aLeadChannelNo == 0 && done.rJ_TimeCount - done.rR_TimeCount < 30) {
            ThxDetChannelData& ch = Channel(aChannelNo);
            std::vector<int16_t> kept;
            for (int32_t tc = done.rJ_TimeCount + 20; tc <= done.rR_TimeCount + 200; ++tc) {
                kept.push_back(ch.rVoltageBuf[EntryByTimeCount(tc)]);
                ch.rVoltageBuf[EntryByTimeCount(tc)] = 100;
            }
            reset();
            ThxPeakMeasureBeatDetectorObject::MeasureChannelBeat(aChannelNo, aLeadChannelNo);
            i2OfConstant = ch.rIsoline2[EntryByTimeCount(done.rR_TimeCount + 80)];
            std::size_t k = 0;
            for (int32_t tc = done.rJ_TimeCount + 20; tc <= done.rR_TimeCount + 200; ++tc)
                ch.rVoltageBuf[EntryByTimeCount(tc)] = kept[k++];
        }

        // A T wave with more energy than three quarters of the QRS's is no T.
        if (strongTTried < 5 && done.rT_TimeCount != done.rR_TimeCount) {
            ThxDetChannelData& ch = Channel(aChannelNo);
            std::vector<int16_t> kept;
            for (int32_t tc = done.rJ_TimeCount + 4; tc <= done.rR_TimeCount + 200; ++tc) {
                kept.push_back(ch.rProcessBuf[EntryByTimeCount(tc)]);
                ch.rProcessBuf[EntryByTimeCount(tc)] = 200;
            }
            reset();
            ThxPeakMeasureBeatDetectorObject::MeasureChannelBeat(aChannelNo, aLeadChannelNo);
            ++strongTTried;
            strongTDropped += bp.rT_TimeCount == bp.rR_TimeCount && bp.rT2_TimeCount == bp.rR_TimeCount &&
                              bp.rT_Amp == 0 && ch.rInfo_T.rMode == "---";
            std::size_t k = 0;
            for (int32_t tc = done.rJ_TimeCount + 4; tc <= done.rR_TimeCount + 200; ++tc)
                ch.rProcessBuf[EntryByTimeCount(tc)] = kept[k++];
        }

        // Leave the run exactly as the plain measurement left it.
        fBeatRec = beatRec;
        reset();
        ThxPeakMeasureBeatDetectorObject::MeasureChannelBeat(aChannelNo, aLeadChannelNo);
    }
};

} // namespace

TEST(Measure, WideComplexesDistantLeadsUnexpectedPRAndTBaseline) {
    const SynthRecording rec = SynthesizeEcg(Clean(3, 30));
    auto ecg = Load(rec.Header, rec.Frames);
    ProbingDetector det(*ecg);
    det.Execute(true);
    EXPECT_GT(det.measured, 60);
    EXPECT_EQ(det.wideMeasured, 0);
    EXPECT_GT(det.shiftedTried, 30);
    EXPECT_EQ(det.shiftedMeasured, 0);
    EXPECT_GT(det.withP, 20);
    EXPECT_EQ(det.pDroppedOutsidePR, det.withP);
    EXPECT_EQ(det.i2OfConstant, 2100 / 13);
    EXPECT_EQ(det.strongTTried, 5);
    EXPECT_EQ(det.strongTDropped, 5);

    // The probing left the results as a plain run gives them.
    auto plain = Load(rec.Header, rec.Frames);
    Analyse(*plain);
    EXPECT_EQ(ecg->Beats().SaveToBytes(), plain->Beats().SaveToBytes());
}

namespace {

// Counts the measurements of the channels of aMask whose beat lies inside
// [aFrom, aTo) and how many of them succeeded.
class StretchProbe : public ThxPeakMeasureBeatDetectorObject {
public:
    StretchProbe(TcvECGObject& aECG, int aMask, int32_t aFrom, int32_t aTo)
        : ThxPeakMeasureBeatDetectorObject(aECG), fMask(aMask), fFrom(aFrom), fTo(aTo) {}
    int tried = 0, enabled = 0, elsewhere = 0;

protected:
    void MeasureChannelBeat(int32_t aChannelNo, int32_t aLeadChannelNo) override {
        ThxPeakMeasureBeatDetectorObject::MeasureChannelBeat(aChannelNo, aLeadChannelNo);
        const ThxDetBeatParamRec& bp = Channel(aChannelNo).rBeatParams;
        if (!(fMask >> (aChannelNo - 1) & 1)) return;
        if (bp.rBeatTimeCount >= fFrom && bp.rBeatTimeCount < fTo) {
            ++tried;
            enabled += bp.rEnabled;
        } else {
            elsewhere += bp.rEnabled;
        }
    }

private:
    int fMask;
    int32_t fFrom, fTo;
};

} // namespace

// Stored missing samples (codes that read as the marker) for 12 s in some
// channels: those channels are measured on no beat inside the stretch and
// keep no marks there, while outside it they are measured as usual. A
// nine-electrode recording missing electrode R loses leads I, II and aVR.
// A beat cut by the start of the stretch is left out: the raw samples take
// the marker as it is, so the step onto it reads as that beat's R.
TEST(Measure, MissingStretchIsLeftUnmeasured) {
    const int32_t from = 20 * 256, to = 32 * 256;
    const int32_t interior = from + 64;
    struct Case {
        int Channels;
        int StoredMask;    // stored channels holding the marker
        int DetectorMask;  // detector channels that read it
    };
    for (const Case c : {Case{3, 1, 1}, Case{3, 7, 7}, Case{9, 1, 0b1011}}) {
        SCOPED_TRACE(testing::Message() << c.Channels << " channels, stored mask " << c.StoredMask);
        const SynthRecording rec = SynthesizeEcg(Clean(c.Channels, 50));
        CvdFileHeader h = rec.Header;
        std::vector<int16_t> frames = rec.Frames;
        // Finger-electrode codes are read without gain, so the marker can be
        // stored; the cable samples are doubled to keep their amplitude.
        for (int16_t& v : frames) v = static_cast<int16_t>(2 * v);
        h.CableEntry = false;
        const int n = h.ChannelCount;
        for (int32_t t = from; t < to; ++t)
            for (int ch = 0; ch < n; ++ch)
                if (c.StoredMask >> ch & 1) frames[static_cast<std::size_t>(t) * n + ch] = cvMissingSample;
        auto ecg = Load(h, frames);

        StretchProbe det(*ecg, c.DetectorMask, interior, to);
        ASSERT_NO_THROW(det.Execute(true));
        if (c.DetectorMask != 7) {
            EXPECT_GT(det.tried, 10) << "beats inside the stretch are measured in the other channels";
        }
        EXPECT_EQ(det.enabled, 0);
        EXPECT_GT(det.elsewhere, 40);

        const ThxBeatBlockTable& t = ecg->Beats();
        ASSERT_GT(t.Count(), 0);
        int inside = 0, measuredOutside = 0;
        for (int b = 0; b < t.Count(); ++b) {
            const ThxBeatBlockObject& blk = *t.Items(b);
            int32_t tc = blk.StartTimeCount();
            for (int i = 0; i < blk.BeatCount(); ++i) {
                tc += blk.Beat(i).rRR;
                for (int ch = 1; ch <= blk.ChannelCount(); ++ch) {
                    if (!(c.DetectorMask >> (ch - 1) & 1)) continue;
                    const ThxBeatChannelPropRec r = blk.GetBeatChannelPropRec(ch, i);
                    const bool marked = blk.Beat(i).rDetectChannelMap >> (ch - 1) & 1;
                    if (tc < from || tc >= to) measuredOutside += marked;
                    if (tc < interior || tc >= to) continue;
                    ++inside;
                    EXPECT_FALSE(marked) << "channel " << ch << " at " << tc;
                    EXPECT_EQ(r.r_Rj, 0) << "channel " << ch << " at " << tc;
                    EXPECT_EQ(r.r_RT2, 0) << "channel " << ch << " at " << tc;
                    EXPECT_EQ(r.r_PQ, 0) << "channel " << ch << " at " << tc;
                }
            }
        }
        EXPECT_GT(inside, 0);
        EXPECT_GT(measuredOutside, 40);
    }
}

namespace {

// Records every T search of a run, and, for searches made under a stable
// RT rhythm, repeats them with the rhythm count at 13 and at 12.
class RhythmTProbe : public ThxPeakMeasureBeatDetectorObject {
public:
    using ThxPeakMeasureBeatDetectorObject::ThxPeakMeasureBeatDetectorObject;
    struct Search {
        int32_t Channel, Count, RhytmRT, R, T, T2;
        bool ByRhythm;  // T found and not by the derivative rule
    };
    std::vector<Search> searches;
    int at13Same = 0, at13Tried = 0, at12ByRhythm = 0, at12Tried = 0;

protected:
    void MeasureChannelBeat(int32_t aChannelNo, int32_t aLeadChannelNo) override {
        ThxDetChannelData& ch = Channel(aChannelNo);
        ThxDetBeatParamRec& bp = ch.rBeatParams;
        const ThxDetBeatParamRec start = bp;
        ThxPeakMeasureBeatDetectorObject::MeasureChannelBeat(aChannelNo, aLeadChannelNo);
        if (!bp.rEnabled) return;
        const ThxDetBeatParamRec done = bp;
        const bool tFound = done.rT_TimeCount != done.rR_TimeCount;
        const bool byRhythm = tFound && ch.rInfo_T.rMode == "---";
        searches.push_back({aChannelNo, fBeatRec.rSumRhytmRTCount, fBeatRec.rRhytmRT, done.rR_TimeCount,
                            done.rT_TimeCount, done.rT2_TimeCount, byRhythm});
        if (fBeatRec.rSumRhytmRTCount < 13) return;
        const int32_t kept = fBeatRec.rSumRhytmRTCount;
        auto again = [&](int32_t aCount) {
            PhxDetPeakRec chain = bp.rRS_Peak;
            bp = start;
            bp.rRS_Peak = chain;
            fBeatRec.rSumRhytmRTCount = aCount;
            ThxPeakMeasureBeatDetectorObject::MeasureChannelBeat(aChannelNo, aLeadChannelNo);
        };
        again(13);
        ++at13Tried;
        at13Same += bp.rT_TimeCount == done.rT_TimeCount && bp.rT2_TimeCount == done.rT2_TimeCount &&
                    (bp.rT_TimeCount != bp.rR_TimeCount && ch.rInfo_T.rMode == "---") == byRhythm;
        again(12);
        ++at12Tried;
        at12ByRhythm += bp.rT_TimeCount != bp.rR_TimeCount && ch.rInfo_T.rMode == "---";
        again(kept);
    }
};

} // namespace

// Once 13 regular RT intervals have been counted, the T search looks first
// at the expected place R + rRhytmRT: the T found there lies within the
// rhythm window (at most rMaxTT2 from it) and its end stays near the true
// T end. Below 13 the rule is never used.
TEST(Measure, TWaveRhythmRuleAfterThirteenRegularIntervals) {
    const SynthRecording rec = SynthesizeEcg(Clean(3, 90));
    auto ecg = Load(rec.Header, rec.Frames);
    RhythmTProbe det(*ecg);
    det.Execute(true);
    const int32_t maxTT2 = DelphiRound(0.1 * 256);
    int before = 0, beforeByRhythm = 0, after = 0, afterFound = 0, afterByRhythm = 0;
    std::vector<int> tEnd;
    for (const RhythmTProbe::Search& s : det.searches) {
        const bool found = s.T != s.R;
        if (s.Count < 13) {
            ++before;
            beforeByRhythm += s.ByRhythm;
            continue;
        }
        ++after;
        afterFound += found;
        if (!s.ByRhythm) continue;
        ++afterByRhythm;
        EXPECT_LE(std::abs(s.T - s.R - s.RhytmRT), maxTT2) << "T at " << s.T << ", R at " << s.R;
        for (const SynthBeat& b : rec.Beats)
            if (b.Symbol == 'N' && std::abs(b.TimeCount - s.R) <= 5) tEnd.push_back(s.T2 - b.TEnd);
    }
    std::printf("T searches: %d before the rhythm count reached 13 (%d by rhythm), %d after (%d found, %d by rhythm); "
                "rhythm T ends: %zu, mean |error| %.2f samples; repeated at 13: %d of %d same, at 12: %d of %d by rhythm\n",
                before, beforeByRhythm, after, afterFound, afterByRhythm, tEnd.size(), MeanAbs(tEnd), det.at13Same,
                det.at13Tried, det.at12ByRhythm, det.at12Tried);
    EXPECT_GT(before, 30);
    EXPECT_EQ(beforeByRhythm, 0);
    EXPECT_GT(after, 100);
    // The expected place comes from the T lead's RT; where the baseline
    // there lies within 2 codes of the J level, or the window gives no T,
    // the derivative rule takes over (measured: 200 of 334 by rhythm).
    EXPECT_GE(afterByRhythm * 2, afterFound);
    EXPECT_GT(tEnd.size(), 40u);
    EXPECT_LE(MeanAbs(tEnd), 3.0);  // measured 0.6
    EXPECT_EQ(det.at13Tried, after);
    EXPECT_EQ(det.at13Same, det.at13Tried);
    EXPECT_EQ(det.at12Tried, after);
    EXPECT_EQ(det.at12ByRhythm, 0);

    // The probing left the results as a plain run gives them.
    auto plain = Load(rec.Header, rec.Frames);
    Analyse(*plain);
    EXPECT_EQ(ecg->Beats().SaveToBytes(), plain->Beats().SaveToBytes());
}

// Small complexes (a lead that sees the QRS at a quarter or a sixth of its
// usual size): the walk past the flat stretch before the QRS then never
// meets a steep slope and used to run up to R, leaving no onset at all;
// when it met one, it stopped well up the deflection. The onset is where
// the voltage leaves the level of the stretch, and an onset found on a
// steep slope goes back to where it is flat. Before, in samples: 3.88,
// 6.36, 8.15 with 34 onsets of 69, 12.35.
TEST(Measure, SmallComplexesKeepTheirOnsetAtTheFootOfTheDeflection) {
    struct Case { int rate; double scale; double maxMeanAbs; };
    for (const Case c : {Case{256, 1.0, 3.3}, Case{256, 0.25, 4.6}, Case{256, 1.0 / 6, 4.6}, Case{512, 0.25, 9.5}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " per s, amplitude x" << c.scale);
        SynthOptions o = Clean(1);
        o.Rate = c.rate;
        SynthRecording rec = SynthesizeEcg(o);
        for (int16_t& v : rec.Frames) v = static_cast<int16_t>(std::lround(v * c.scale));
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        const double mean = Mean(e.qrsOn);
        std::printf("rate %d x%.2f: %d beats, onsets %zu, mean error %.2f samples, mean |error| %.2f\n", c.rate, c.scale,
                    e.matched, e.qrsOn.size(), mean, MeanAbs(e.qrsOn));
        ASSERT_GE(e.matched, 60);
        EXPECT_GE(e.qrsOn.size(), e.matched * 95u / 100);
        EXPECT_LE(MeanAbs(e.qrsOn), c.maxMeanAbs);
    }
}

// A complex whose main deflection is downward (V1: a small r before a
// deep S): R barely leaves the level the flat stretch started at, and the
// bound for leaving it, taken from R's height alone, fell to nothing, so
// that the onset stayed wherever the stretch started, before the complex.
// The bound follows the complex's largest swing. Before, mean |error| in
// samples: 1.70 and 2.30 (with wander) at 256 per s, 2.83 and 3.52 at 512.
TEST(Measure, OnsetOfADownwardComplexLeavesTheLevelAtItsFoot) {
    struct Case { int rate; bool wander; double maxMeanAbs; };
    for (const Case c : {Case{256, false, 0.8}, Case{256, true, 1.0}, Case{512, false, 1.2}, Case{512, true, 1.5}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " per s, wander " << c.wander);
        SynthOptions o = Clean(3, 120);
        o.Rate = c.rate;
        o.BaselineWander = c.wander;
        const SynthRecording rec = SynthesizeEcg(o);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats, 2);
        int early = 0;
        for (int x : e.qrsOn) early += x < -c.rate / 50;
        std::printf("rate %d wander %d: %d beats, onsets %zu, mean |error| %.2f samples, %d more than 20 ms early\n", c.rate,
                    c.wander, e.matched, e.qrsOn.size(), MeanAbs(e.qrsOn), early);
        ASSERT_GE(e.matched, 60);
        EXPECT_GE(e.qrsOn.size(), e.matched * 95u / 100);
        EXPECT_LE(MeanAbs(e.qrsOn), c.maxMeanAbs);
    }
}

// The QRS starts where the first lead leaves the baseline: the septal q
// that opens the synthetic complex is seen in some leads and hardly in
// others, and a lead that sees it late put the beat's onset late. The
// beat's onset (its lead's stored one) is the earliest of its channels'
// within two small steps. Before, the lead's onset in the 12 leads of the
// 9-channel recording was +2.88 samples late on average at 256 per s and
// +6.71 at 512 (-0.99 and -1.07 now); with three channels the lead's own
// onset was already the earliest.
TEST(Measure, OnsetOfTheBeatIsTheEarliestOfItsChannels) {
    struct Case { int channels, rate; double maxMean; };
    for (const Case c : {Case{3, 256, 1.0}, Case{3, 512, 1.0}, Case{9, 256, 1.5}, Case{9, 512, 1.5}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, " << c.rate << " per s");
        SynthOptions o = Clean(c.channels, 120);
        o.Rate = c.rate;
        o.BaselineWander = true;
        const SynthRecording rec = SynthesizeEcg(o);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats, 0);
        const double mean = Mean(e.qrsOn);
        std::printf("%d ch %d per s: %d beats, onsets %zu, mean error %+.2f samples, mean |error| %.2f\n", c.channels, c.rate,
                    e.matched, e.qrsOn.size(), mean, MeanAbs(e.qrsOn));
        ASSERT_GE(e.matched, 130);
        EXPECT_GE(e.qrsOn.size(), e.matched * 95u / 100);
        EXPECT_LE(std::abs(mean), c.maxMean);
    }
}

// A wide QS complex notched on its downstroke (the shape of a left bundle
// branch block in a right-sided lead): where R is taken at the notch, the
// onset rules looked back from the notch's foot, found the short flat stretch
// there and put the onset at the bottom of the first fall, 40 to 60 ms after
// the true onset. The fall into the notch belongs to the complex: the onset
// goes back over it to where it leaves the level. Drawn as straight pieces
// with known corners on a clean recording's header and rhythm, the P wave
// and the T wave as in a sinus beat. Before: at 512/s with the deep notch
// R on the notch and the onset +60.5 ms late on 68 of 68 beats (-5.9 ms
// now). Where R is taken on the level before the complex (nothing of it
// is positive) the onset is 16 to 20 ms early, as before; that is R's
// placing, not the onset rules'.
TEST(Measure, OnsetOfANotchedQSIsBeforeTheFallIntoTheNotch) {
    // Notch: how far the voltage climbs back (mV) between the two falls.
    struct Case { int Rate; double NotchMv, MaxMeanAbsMs; };
    for (const Case c : {Case{256, 0.4, 21}, Case{512, 0.4, 10}, Case{256, 0.2, 21}, Case{512, 0.2, 18}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, notch " << c.NotchMv << " mV");
        // Corners (ms from the deepest point, mV): P, onset, first fall,
        // notch, deepest point, the rise back, J, T.
        const double on = -92, j = 92;
        const SynthRecording rec = CornerBeats(c.Rate, {{-250, 0}, {-220, 0.12}, {-190, 0}, {on, 0}, {-44, -0.85},
                                                        {-28, -0.85 + c.NotchMv}, {0, -1.5}, {48, -0.2}, {j, 0},
                                                        {j + 80, 0}, {j + 180, 0.35}, {j + 260, 0}},
                                               on, j);
        // R lands on the notch or on the level before the complex (nothing of it is positive).
        ExpectOnsetsNearTheDrawnOnes(rec, c.Rate, "notched QS", 60, c.MaxMeanAbsMs);
    }
}

// A wide QS complex (bundle branch block, ventricular beat seen from the
// other side) often starts with a slow descent before its steep fall: the
// first 30 ms lose less than 1/32 mV. The descent is part of the complex,
// so its onset is where the descent leaves the level and its width runs
// from there; taken where the fall has gone 1/32 mV below the level, the
// onset comes out 20-30 ms late and the complex is measured narrow
// (+19.7 ms at 256/s, +21.6 ms at 512/s, with R moved to where the fall
// has left the level by 1/32 mV). Measured: -7.8 and -3.9 ms.
TEST(Measure, SlowStartOfAWideQSIsPartOfTheComplex) {
    struct Case { int Rate; double MaxMeanAbsMs; };
    for (const Case c : {Case{256, 10}, Case{512, 8}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s");
        // Corners (ms from the deepest point, mV): P, onset, end of the slow
        // descent, deepest point, J, T.
        const double on = -100, j = 60;
        const SynthRecording rec = CornerBeats(c.Rate, {{-290, 0}, {-260, 0.12}, {-230, 0}, {on, 0}, {-70, -0.025},
                                                        {0, -1.6}, {j, 0}, {j + 80, 0}, {j + 180, 0.35}, {j + 260, 0}},
                                               on, j);
        // R is taken on the level before the fall.
        ExpectOnsetsNearTheDrawnOnes(rec, c.Rate, "slow-start QS", 50, c.MaxMeanAbsMs);
    }
}

// A channel that sees the complex small and downward, with a low hump on
// the level just before it (a small r smeared ahead of a deep S): its R is
// the hump's top and its onset the hump's foot, 28 ms before the complex.
// The beat's onset is the earliest of its channels', and the hump's foot
// lay within the two small steps a channel's onset may lead the lead's:
// every beat's onset was taken there. The hump is over before the channels
// that see the complex large have left their level: its foot is not the
// onset. Before: -25 to -31 ms on 68 of 69 beats at 256 and 512 per s;
// now -11.6/-9.7 ms, the large channels' own onsets.
// The control rows draw the small channel's r as the start of the complex
// (12 ms before the large channels leave their level, its top after they
// have): that onset is the beat's, as before.
TEST(Measure, HumpBeforeASmallComplexIsNotTheOnsetOfTheBeat) {
    struct Case { int Rate; double HumpMv; bool RStartsTheComplex; };
    for (const Case c : {Case{256, 0.05, false}, Case{512, 0.05, false}, Case{256, 0.08, false}, Case{512, 0.08, false},
                         Case{256, 0.08, true}, Case{512, 0.08, true}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, hump " << c.HumpMv << " mV, r starts the complex " << c.RStartsTheComplex);
        // Corners (ms from the tall R, mV): P, onset, R, S, J, T.
        const double tallOn = -40, j = 50;
        const std::vector<Corner> tall = {{-200, 0}, {-170, 0.12}, {-140, 0}, {tallOn, 0},  {0, 1.0},
                                          {25, -0.3}, {j, 0},      {j + 100, 0}, {j + 200, 0.35}, {j + 280, 0}};
        std::vector<Corner> tall2 = tall;
        for (Corner& k : tall2) k.Mv *= 0.8;
        // The small channel: the hump from 28 ms before the large channels'
        // onset, its top 10 ms before it, back on the level at it, then the
        // small QS; or its r from 12 ms before that onset, its top 5 ms after.
        const std::vector<Corner> small =
            c.RStartsTheComplex
                ? std::vector<Corner>{{-200, 0}, {-170, 0.04}, {-140, 0}, {tallOn - 12, 0}, {tallOn + 5, c.HumpMv},
                                      {-5, -0.25}, {j, 0}, {j + 100, 0}, {j + 200, -0.08}, {j + 280, 0}}
                : std::vector<Corner>{{-200, 0}, {-170, 0.04}, {-140, 0}, {tallOn - 28, 0}, {tallOn - 10, c.HumpMv},
                                      {tallOn, 0}, {-5, -0.25}, {j, 0}, {j + 100, 0}, {j + 200, -0.08}, {j + 280, 0}};
        const double on = c.RStartsTheComplex ? tallOn - 12 : tallOn;
        const SynthRecording rec = CornerBeatsInChannels(c.Rate, {small, tall, tall2}, on, j);
        const double perMs = c.Rate / 1000.0;
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = CompareWithNearestDetected(*ecg, rec, perMs, 0);
        const OnsetFigures f = OnsetErrorsMs(e, perMs);
        int early = 0;
        for (int x : e.qrsOn) early += x < -15 * perMs;
        std::printf("%d/s hump %.2f mV%s: %d beats, %zu onsets, mean error %+.1f ms (mean |error| %.1f ms), %d more than 15 ms early\n",
                    c.Rate, c.HumpMv, c.RStartsTheComplex ? " (r starts the complex)" : "", e.matched, e.qrsOn.size(), f.Mean,
                    f.MeanAbs, early);
        ASSERT_GE(e.matched, 60);
        EXPECT_GE(e.qrsOn.size(), e.matched * 95u / 100);
        EXPECT_LE(f.MeanAbs, 12.0);
        EXPECT_EQ(early, 0);
        EXPECT_EQ(f.Late, 0);
    }
}

// Fast rhythms: the latest T peak the search allows follows the T ends
// found so far, and once a search reaches past the T wave it takes the
// next beat's P wave for the T. A stored T wave ends before the next
// beat's P wave and near its true end; the beats themselves stay where
// the detector put them.
TEST(Measure, TWaveEndsBeforeTheNextBeatAtFastRates) {
    for (const double hr : {100.0, 120.0, 140.0}) {
        for (const int channels : {1, 3}) {
            SCOPED_TRACE(testing::Message() << hr << " bpm, " << channels << " channels");
            SynthOptions o = Clean(channels, 90);
            o.HeartRate = hr;
            const SynthRecording rec = SynthesizeEcg(o);
            auto ecg = Load(rec.Header, rec.Frames);
            Analyse(*ecg);
            const Errors e = Compare(*ecg, rec.Beats);
            // T ends of channel 1 past the next beat's QRS onset.
            int late = 0, withT = 0;
            const ThxBeatBlockTable& table = ecg->Beats();
            for (int bi = 0; bi < table.Count(); ++bi) {
                const ThxBeatBlockObject& blk = *table.Items(bi);
                int32_t tc = blk.StartTimeCount();
                for (int i = 0; i < blk.BeatCount(); ++i) {
                    tc += blk.Beat(i).rRR;
                    if (!(blk.Beat(i).rDetectChannelMap & 1)) continue;
                    const ThxBeatChannelPropRec c = blk.GetBeatChannelPropRec(1, i);
                    if (c.r_RT2 == 0) continue;
                    const int32_t r = tc + c.r_dR;
                    const SynthBeat* next = nullptr;
                    for (const SynthBeat& t : rec.Beats)
                        if (t.TimeCount > r + 10) { next = &t; break; }
                    if (!next) continue;
                    ++withT;
                    late += r + c.r_RT2 > next->QrsOnset;
                }
            }
            std::printf("%.0f bpm %d ch: %d beats, T ends %zu (mean |error| %.2f samples), %d of %d past the next QRS onset\n", hr,
                        channels, e.matched, e.tEnd.size(), MeanAbs(e.tEnd), late, withT);
            ASSERT_GT(withT, 50);
            EXPECT_EQ(late, 0);
            // Before: 3 T ends of 149 beats at 100 bpm with 3 channels.
            EXPECT_GE(e.tEnd.size(), e.matched * 2u / 3);
            EXPECT_LE(MeanAbs(e.tEnd), 8.0);
        }
    }
}

// Fast rhythms, where the detector itself finds no T wave: the P window
// opens at the T end the previous beat keeps. Once P waves are found there,
// the P-R interval learnt from them moved the limit of the kept T's peak
// onto the T peak itself (the room left for the longest peak-to-end), T
// waves were lost, the next windows opened at the previous R, T waves were
// taken for P waves and the limit moved further in: at 140 per minute with
// one channel 26 T ends of 208 beats. Where no T end is known the window
// opens as far from the previous R as the last T end kept. Before: no P
// onset at all at 130 per minute and at 140 with 3 channels, T waves for P
// waves at 140 with one channel (mean |error| 133 and 128 ms at 256 and
// 512 per s, 140 and 163 T ends of 208 beats); now 26-34 ms.
TEST(Measure, PWavesAndTWavesAtFastRatesKeepEachOther) {
    struct Case { double hr; int channels, rate; };
    for (const Case c : {Case{130, 1, 256}, Case{140, 1, 256}, Case{140, 3, 256}, Case{140, 1, 512}}) {
        SCOPED_TRACE(testing::Message() << c.hr << " bpm, " << c.channels << " channels, " << c.rate << "/s");
        SynthOptions o = Clean(c.channels, 90, c.rate);
        o.HeartRate = c.hr;
        const SynthRecording rec = SynthesizeEcg(o);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        const double ms = 1000.0 / c.rate;
        std::printf("%.0f bpm %d ch %d/s: %d beats, T ends %zu (mean |error| %.1f ms), P onsets %zu (mean |error| %.1f ms)\n",
                    c.hr, c.channels, c.rate, e.matched, e.tEnd.size(), MeanAbs(e.tEnd) * ms, e.pOn.size(),
                    MeanAbs(e.pOn) * ms);
        ASSERT_GT(e.matched, 150);
        EXPECT_GE(e.tEnd.size(), e.matched * 3u / 4);
        EXPECT_LE(MeanAbs(e.tEnd) * ms, 30.0);
        // P waves are found, and no T wave passes for one. At these rates
        // the synthetic T wave ends where the next P wave begins, so that
        // the onsets found come late (the walk ends where the window opens).
        EXPECT_GE(e.pOn.size(), e.matched / 6u);
        EXPECT_LE(MeanAbs(e.pOn) * ms, 40.0);
    }
}

// Every QT Database record with cardiologist marks at 256 per second, pooled
// (ms): the figures of the last review as ceilings, the counts as floors.
TEST(Measure, QtDatabasePooledWaveMarks) {
    const std::vector<std::filesystem::path> records = QtDatabaseRecords();
    if (records.size() < 40) GTEST_SKIP() << "no QT Database at " << CORVENA_SHARED_DATA;
    WaveErrors all;
    for (const auto& r : records) all.Add(ScoreQtdbRecord(r, 256));
    std::printf("%zu records, %d marks, %d measured; QRS onset %.2f+-%.2f (%zu), QRS end %.2f+-%.2f (%zu), "
                "T end %.2f+-%.2f (%zu), P onset %.2f+-%.2f (%zu)\n",
                records.size(), all.Refs, all.Measured, all.QrsOn.Mean(), all.QrsOn.SD(), all.QrsOn.Values.size(),
                all.QrsEnd.Mean(), all.QrsEnd.SD(), all.QrsEnd.Values.size(), all.TEnd.Mean(), all.TEnd.SD(),
                all.TEnd.Values.size(), all.POn.Mean(), all.POn.SD(), all.POn.Values.size());
    // Measured: +0.9 +- 15.0 (1558), -0.5 +- 23.9 (1576) (-2.1 +- 24.0 once
    // the width from the onset types the beats and picks their lead), -0.7 +- 47.0 (1471),
    // +8.7 +- 28.3 (1081); 1558 of 1576 beats with both QRS bounds. QRS end
    // -0.7 +- 20.6 (1576) once J follows a late deflection to its end.
    struct Row { const char* name; const Series& s; double maxAbsMean, maxSD; std::size_t minCount; };
    const Row rows[] = {
        // +2.9 +- 14.0 once the bound for leaving the level follows the
        // complex's swing (the early onsets of small-r complexes gone);
        // -1.6 +- 12.8 with the beat's onset the earliest of its channels;
        // -1.7 +- 12.6 once an onset goes back over a deflection into it
        // (at 512/s +2.2 +- 15.6 -> +1.1 +- 12.1: sel42's notched QS);
        // -1.3 +- 12.3 once a hump over before a larger complex leaves its
        // level is not the onset (512/s +0.8 +- 12.0 -> +1.1 +- 11.8);
        // -1.5 +- 11.5 once a QS complex's own down-slope places R (paced
        // sel104 +9.7 +- 28.3 -> +6.3 +- 21.5).
        {"QRS onset", all.QrsOn, 2.5, 12.0, 1540},
        // -0.8 +- 20.3 since J ends the rise out of S;
        // +1.2 +- 19.2 once the beat's end is the latest of its leads
        // (512/s -2.8 +- 20.4 -> -0.9 +- 18.7); +1.1 +- 18.9 (512/s -1.1 +-
        // 18.6) with both; +1.3 +- 18.4 once a trough the fall climbs back
        // from is taken as an S wave (sel31 -30.6 -> -22.1, sel14157 -5.9 ->
        // -3.1; 512/s -1.0 +- 18.5); +1.7 +- 18.2 once the climb out of a
        // deep S carries J past the beat's energy extent (sel31 -22.1 ->
        // -13.0, sel14157 -3.1 -> -0.4; 512/s -0.9 +- 18.4); +2.2 +- 17.9
        // once J follows the steep fall of a terminal wave after S (sele0114
        // -14.1 -> -1.4, sele0107 -11.3 +- 20.5 -> -3.2 +- 14.8; 512/s -0.6
        // +- 18.2): the mean rises as those early ends move later; +0.6 +-
        // 17.5 once a climb out of S ends where the voltage itself slows
        // (sel872 +19.5 -> +8.2, sel307 +15.8 -> +9.5, sele0136 +19.0 ->
        // +9.0; 512/s -1.3 +- 17.9).
        {"QRS end", all.QrsEnd, 2.5, 17.6, 1570},
        // -6.2 +- 45.5 (1473) once the end is measured on the tail;
        // -11.2 +- 37.8 (1548) with the beat's T end from the channel with
        // the tallest T: the late outliers (U waves, late humps taken for a
        // low T: sel36 +142 -> +43, sele0114 +85 -> +6) are gone, which
        // leaves the early bias of the other beats in the mean;
        // -8.3 +- 37.0 (1548) once a slow T's end is walked to as far as
        // its own fall reaches (sel15814 -32 -> -10, sel46 -89 -> -78);
        // -7.6 +- 36.0 (1548) once the first lobe of a biphasic T in another
        // channel no longer gives the beat its T end (sel46 -78 -> -64);
        // -6.9 +- 35.1 (1548) once the lead's own biphasic T ends with its
        // last lobe (sel223 -111 -> -82); -7.2 +- 35.1 once the upright
        // lobe is looked for only where the smoothed voltage was computed
        // (sel32 SD 33.6 -> 15.1; sel46 -64 -> -74: some of its channels
        // were passed over on an older stretch's values). -7.7 +- 36.4
        // (1557) once a trough the fall climbs back from is taken as an S
        // wave: with the later J, 11 more T ends are found on sel31 (10 -> 21),
        // whose T ends are misread by 100 ms and more (before: -78 +- 108);
        // without sel31 the figure goes from -6.7 +- 34.1 (1536) to -6.8 +-
        // 33.8 (1538).
        // -6.6 +- 34.9 (on its own) once a negative T rising into an upright
        // hump that does not come back gives way to another channel's T
        // (sel46 -74 -> -60); -7.2 +- 35.9 (1557) with both.
        // -6.8 +- 35.5 (1557) once the baseline under a stored T is the line
        // to the next beat's pre-QRS level (sel46 -60 -> -48); -6.6 +- 35.2
        // (1552) with J carried past the energy extent beside it.
        // -5.6 +- 34.4 (1552) once a walk that calms on a shoulder, the wave
        // still a third of its height up, goes on to the end of the wave's
        // slow last part, and a clearest T ending on a shoulder gives way to
        // a channel whose wave goes on to a later end (sele0136 -52 -> -27).
        // -6.3 +- 35.0 (1552, on its own) once a long wave's tail that has
        // not calmed within its reach walks on for its calm (sel46 -48 ->
        // -41); -6.2 +- 34.6 once a calm before the peak (a notched top) is
        // not taken for the tail (sel46 -41 -> -33); -5.1 +- 34.1 (1551) with the
        // shoulder and the J mends beside them.
        {"T end", all.TEnd, 10.0, 34.4, 1530},
        // 1048 P onsets since then: on sel52 the onset mend lets the T
        // search keep T waves ending 14 samples before the next QRS where
        // it found none, and the P window behind them is too short on 25
        // beats.
        // +8.8 +- 27.9 with the onset walk's calm of half a small step;
        // +6.2 +- 26.4 with calm measured against the wave's steepest step;
        // +5.9 +- 26.4 (1097) with the window opened at the kept T end;
        // +5.9 +- 26.9 (1100) since J ends the rise out of S: on sel223 two
        // beats now measured narrow in channel 2 keep it as their lead, whose
        // P wave is read at its lowest point (+27 and +16 ms against -27 and
        // -43 in channel 1), and the P-R learnt from the beats now typed
        // narrow admits a P wave 160 ms early on a third.
        // +5.9 +- 23.6 with a negative P wave's trough where its last steep
        // fall ends, not at the bottom of a sag of the PR stretch after it
        // (sel40 +102.6 -> +64.4); +5.4 +- 24.1 (1100) with both.
        // -0.1 +- 22.2 (1100) with the beat's P onset the earliest of its
        // channels that found the P wave (sele0210 +26.5 -> +2.0, sel14157
        // +26.4 -> +6.1, sel872 +21.7 -> +8.1); +0.1 +- 21.7 (1098) together
        // with the later J out of an S trough and the T mends beside it.
        // +0.9 +- 21.9 (1278) once a lead without a P wave takes the other
        // channels' (the 182 beats gained: +6.3 +- 21.5; sel34 1 -> 17).
        {"P onset", all.POn, 2.5, 22.0, 1260},
    };
    // 1565 of 1576 since a refused candidate keeps off the waiting beat's marks;
    // 1561 since J ends the rise out of S: on sel32 channel 2 now measures
    // narrow and keeps the lead, and its R lies before the complex's energy
    // extent, where no onset is measured (3 beats); 1559 once the climb out
    // of a deep S carries J past the energy extent: three sel31 beats then
    // measure wide and go to channel 2, whose R lies before the extent.
    EXPECT_GE(all.Measured * 1000, all.Refs * 989);
    for (const Row& r : rows) {
        EXPECT_LE(std::abs(r.s.Mean()), r.maxAbsMean) << r.name;
        EXPECT_LE(r.s.SD(), r.maxSD) << r.name;
        EXPECT_GE(r.s.Values.size(), r.minCount) << r.name;
    }
}

// The T ends at 512 per second, where the end walk's steps are read over
// two samples (the same time as one at 256 per second): -7.1 +- 35.3 (1539)
// while they were read from sample to sample (sel116 SD 27.2 -> 21.4,
// sele0104 51.1 -> 45.6; beats ended by the fixed width 184 -> 122, at 256
// per second 99); -8.5 +- 34.9 (1539) since; -7.8 +- 34.4 (1539) once a
// T end is not read on a shoulder (sele0136 -53 -> -35).
TEST(Measure, QtDatabaseTEndsAt512PerSecond) {
    const std::vector<std::filesystem::path> records = QtDatabaseRecords();
    if (records.size() < 40) GTEST_SKIP() << "no QT Database at " << CORVENA_SHARED_DATA;
    WaveErrors all;
    for (const auto& r : records) all.Add(ScoreQtdbRecord(r, 512));
    std::printf("%zu records at 512 per s: T end %.2f+-%.2f (%zu)\n", records.size(), all.TEnd.Mean(), all.TEnd.SD(),
                all.TEnd.Values.size());
    EXPECT_LE(std::abs(all.TEnd.Mean()), 10.0);
    // 34.9 before a long wave's uncalmed tail walked on for its calm: 34.4
    // (on its own); 33.9 once a calm before the peak (a notched top) is not
    // the tail; -6.4 +- 34.1 (1539) with the shoulder and the J mends beside them.
    EXPECT_LE(all.TEnd.SD(), 34.4);
    EXPECT_GE(all.TEnd.Values.size(), 1520u);
}

// The P onset walk stops where the step over a small step stays below the
// height bound. Tested at every sample, one step below it stopped the walk,
// twice as often at 512 per second as at 256, so that the same P waves got
// later onsets the higher the rate: on the QT Database +2.76 ms later on
// average at 512 per second (the same beat, the same rule at both rates).
// The step must now stay below the bound for half a small step: +1.12 ms.
TEST(Measure, POnsetsOfTheSameBeatsAgreeAtTwoRates) {
    const std::vector<std::filesystem::path> records = QtDatabaseRecords();
    if (records.size() < 40) GTEST_SKIP() << "no QT Database at " << CORVENA_SHARED_DATA;
    Series later;
    for (const auto& r : records) {
        const WaveErrors a = ScoreQtdbRecord(r, 256), b = ScoreQtdbRecord(r, 512);
        ASSERT_EQ(a.Beats.size(), b.Beats.size());
        for (std::size_t i = 0; i < a.Beats.size(); ++i) {
            const BeatTrace &x = a.Beats[i], &y = b.Beats[i];
            if (x.POn && y.POn && std::string(x.Rules.POnset) == y.Rules.POnset) later.Values.push_back(*y.POn - *x.POn);
        }
    }
    std::printf("%zu beats with a P onset at both rates: 512 per s later by %.2f +- %.2f ms\n", later.Values.size(),
                later.Mean(), later.SD());
    EXPECT_GE(later.Values.size(), 900u);
    // 1.49 on 961 beats before the P window opened at the kept T end; then
    // 1.62 on 993 (1.65 on 1003 once a beat without a kept T end opens the
    // next window where the last kept one lay): the 961 give 1.51, the 32
    // beats whose P wave is now found at both rates (sel52, sel44) 5.0, two
    // of them walked 50 ms further at 512 per s. 1.77 +- 9.93 (from
    // +- 11.16, mean |difference| 4.79 -> 3.94 ms) once the beat's onset is
    // the earliest of its channels: the two rates agree more closely beat by
    // beat, but the onsets that another channel gives the beat move earlier
    // by a little more at 256 per s (pooled 5.5 ms against 5.3).
    EXPECT_LE(std::abs(later.Mean()), 1.9);
}

// In noise above the P onset walk's height bound (1/100 mV) the step over
// a small step never stays below it, and a walk that waits for a calm
// stretch ran on up to the longest PR, into the previous beat: mean
// |error| 66.0, 101.2 and 196.1 ms in the cases below (the single-step
// walk before it: 41.2, 67.6, 80.4). It ends where the P search window
// begins, after the previous T wave. Since T ends are measured on the tail
// the window opens a little earlier: 34.8, 84.3, 53.4 (single-step walk
// 41.4, 78.3, 79.3).
TEST(Measure, NoisyPWavesKeepTheirOnsetInsideTheSearchWindow) {
    struct Case { int rate; double hr; double maxMeanAbsMs; };
    for (const Case c : {Case{256, 130, 38}, Case{512, 130, 88}, Case{512, 240, 60}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " per s, " << c.hr << " bpm");
        SynthOptions o = NoisyWithPvcs(1, 200, c.rate);
        o.HeartRate = c.hr;
        const SynthRecording rec = SynthesizeEcg(o);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        const double ms = 1000.0 / c.rate;
        std::printf("%d per s %.0f bpm: %zu P onsets, mean |error| %.1f ms\n", c.rate, c.hr, e.pOn.size(), MeanAbs(e.pOn) * ms);
        EXPECT_GE(e.pOn.size(), 100u);
        EXPECT_LE(MeanAbs(e.pOn) * ms, c.maxMeanAbsMs);
    }
}

// Beats without a P wave (the stretch from where the P wave would start to
// the QRS replaced by a straight line, with a little noise on it): the
// lowest point of the PR stretch is no P wave. A P wave taken at its lowest
// point must lie below the PQ level by the flat bound (1/32 mV).
TEST(Measure, NoPWaveIsTakenFromTheLowestPointOfAFlatPRStretch) {
    for (const int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        SynthOptions o = Clean(channels);
        o.NoiseMv = 0.015;
        SynthRecording rec = SynthesizeEcg(o);
        const int nc = rec.Header.ChannelCount;
        for (const SynthBeat& b : rec.Beats) {
            if (!b.POnset) continue;
            const int32_t from = *b.POnset - 4, to = b.QrsOnset - 2;
            if (from < 0 || static_cast<int64_t>(to) >= rec.FrameCount()) continue;
            for (int c = 0; c < nc; ++c) {
                const double a = rec.Frames[static_cast<std::size_t>(from) * nc + c];
                const double z = rec.Frames[static_cast<std::size_t>(to) * nc + c];
                for (int32_t x = from; x <= to; ++x)
                    rec.Frames[static_cast<std::size_t>(x) * nc + c] =
                        static_cast<int16_t>(std::lround(a + (z - a) * (x - from) / (to - from)));
            }
        }
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        std::printf("%d channels: %d beats, %zu with a P wave\n", channels, e.matched, e.pOn.size());
        ASSERT_GE(e.matched, 60);
        EXPECT_LE(e.pOn.size(), e.matched / 10u);
    }
}

// Low P waves (scaled to 0.3 of their height): their whole upstroke rises by less than the onset
// walk's height bound (1/100 mV) over a small step, so the walk took it for
// the calm level before the wave and stopped a unit or two below P. Calm is
// also measured against the wave's own steepest step. Mean |error| before:
// 29.9, 13.6 and 29.9 ms in the cases below; now 5.3, 4.8, 6.0 (the
// full-size P waves of the same recordings: 4.4, 0.6, 6.0).
TEST(Measure, POnsetOfALowPWaveLiesAtItsFoot) {
    struct Case { int rate, channels; double maxMeanAbsMs; };
    for (const Case c : {Case{256, 1, 9}, Case{256, 3, 8}, Case{512, 1, 10}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " per s, " << c.channels << " channels");
        SynthOptions o = Clean(c.channels);
        o.Rate = c.rate;
        SynthRecording rec = SynthesizeEcg(o);
        const int nc = rec.Header.ChannelCount;
        // The P wave's deflection over the straight line from its onset to
        // its end (a Gaussian, 2.5 sigma of 22 ms on each side) is scaled
        // down; its bounds stay where they are.
        const double sigma = 0.022 * c.rate, k = 0.3;
        for (const SynthBeat& b : rec.Beats) {
            if (!b.POnset) continue;
            const int32_t from = *b.POnset, to = *b.POnset + static_cast<int32_t>(std::lround(5 * sigma));
            if (from < 0 || static_cast<int64_t>(to) >= rec.FrameCount()) continue;
            for (int ch = 0; ch < nc; ++ch) {
                auto at = [&](int32_t x) -> int16_t& { return rec.Frames[static_cast<std::size_t>(x) * nc + ch]; };
                const double a = at(from), z = at(to);
                for (int32_t x = from; x <= to; ++x) {
                    const double line = a + (z - a) * (x - from) / (to - from);
                    at(x) = static_cast<int16_t>(std::lround(line + k * (at(x) - line)));
                }
            }
        }
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        const double ms = 1000.0 / c.rate;
        std::printf("%d per s, %d channels: %zu P onsets, mean |error| %.1f ms\n", c.rate, c.channels, e.pOn.size(),
                    MeanAbs(e.pOn) * ms);
        EXPECT_GE(e.pOn.size(), 60u);
        EXPECT_LE(MeanAbs(e.pOn) * ms, c.maxMeanAbsMs);
    }
}

// The P wave starts where the first lead leaves the baseline. A lead whose
// axis lies across the atrial vector at first sees the wave rise late; the
// beat's P onset (the one stored with the lead) is the earliest over the
// channels that found the P wave. Here every channel but one sees its P
// wave start 23 ms late (the same wave squeezed into the rest of its span).
// The synthetic lead (channel 2) finds its own onset 7-9 ms late even when
// whole; channels 1 and 3 find theirs within 2 ms. Mean error of the
// beat's onset before (256/512 per s): all whole +7.2/+9.3, channel 1 or
// 3 whole +28.2/+30.1, channel 2 whole +7.2/+9.3; now -1.1/+0.0,
// -0.8 to +1.4, +7.2/+9.3. At 512 per s the lead finds no P wave of its own
// on 19 of the 69 beats; they now take the P wave of the other channels,
// which all start late here: channel 2 whole +9.3 on 50 beats became +13.1
// on 69 (the 50 unchanged), hence its looser bound.
TEST(Measure, BeatPOnsetIsTheEarliestOverTheChannels) {
    struct Case { int whole; double maxAbsMeanMs; }; // whole 0: no channel late
    const Case cases[] = {{0, 4}, {1, 5}, {2, 14}, {3, 5}};
    for (const int rate : {256, 512}) {
        SynthOptions o = Clean(3);
        o.Rate = rate;
        const SynthRecording clean = SynthesizeEcg(o);
        const int nc = clean.Header.ChannelCount;
        const double sigma = 0.022 * rate;
        const int32_t span = static_cast<int32_t>(std::lround(5 * sigma));
        const int32_t late = static_cast<int32_t>(std::lround(0.023 * rate));
        for (const Case c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " per s, channel " << c.whole << " whole");
            SynthRecording rec = clean;
            for (const SynthBeat& b : rec.Beats) {
                if (!b.POnset || c.whole == 0) continue;
                const int32_t from = *b.POnset, to = from + span;
                if (from < 0 || static_cast<int64_t>(to) >= rec.FrameCount()) continue;
                for (int ch = 0; ch < nc; ++ch) {
                    if (ch + 1 == c.whole) continue;
                    auto src = [&](int32_t x) { return static_cast<double>(clean.Frames[static_cast<std::size_t>(x) * nc + ch]); };
                    const double a = src(from), z = src(to);
                    auto line = [&](double x) { return a + (z - a) * (x - from) / (to - from); };
                    for (int32_t x = from; x <= to; ++x) {
                        double v = line(x);
                        if (x > from + late) {
                            // The wave's own deflection, read where it lies in the whole span.
                            const double y = from + (x - from - late) * static_cast<double>(span) / (span - late);
                            const int32_t y0 = static_cast<int32_t>(std::floor(y));
                            const double w = src(y0) + (y - y0) * (src(std::min(to, y0 + 1)) - src(y0));
                            v += w - line(y);
                        }
                        rec.Frames[static_cast<std::size_t>(x) * nc + ch] = static_cast<int16_t>(std::lround(v));
                    }
                }
            }
            auto ecg = Load(rec.Header, rec.Frames);
            Analyse(*ecg);
            const Errors e = Compare(*ecg, rec.Beats, 0);
            const double error = Mean(e.pOn) * 1000.0 / rate;
            std::printf("%d per s, channel %d whole: %zu beats' P onsets, mean error %+.1f ms\n", rate, c.whole,
                        e.pOn.size(), error);
            EXPECT_GE(e.pOn.size(), 45u);
            EXPECT_LE(std::abs(error), c.maxAbsMeanMs);
        }
    }
}

// One channel's P onset far before the lead's is not the P wave's: here a
// slow dip of the baseline in channel 3 runs into its P wave, and its
// onset walk goes back over the dip (-80 ms). The beat's onset takes a
// channel's only within four small steps before the lead's: without that
// bound the beat's onset was -79.3/-77.3 ms (256/512 per s) off; now
// -0.5/+1.2 (the lead's own alone: +7.2/+9.3).
TEST(Measure, BeatPOnsetPassesOverAChannelsEarlyWander) {
    for (const int rate : {256, 512}) {
        SCOPED_TRACE(testing::Message() << rate << " per s");
        SynthOptions o = Clean(3);
        o.Rate = rate;
        SynthRecording rec = SynthesizeEcg(o);
        const int nc = rec.Header.ChannelCount, ch = 2;
        const int32_t span = static_cast<int32_t>(std::lround(0.110 * rate));
        const int32_t dip = static_cast<int32_t>(std::lround(0.100 * rate));
        auto at = [&](int32_t x) -> int16_t& { return rec.Frames[static_cast<std::size_t>(x) * nc + ch]; };
        for (const SynthBeat& b : rec.Beats) {
            if (!b.POnset) continue;
            const int32_t from = *b.POnset, to = from + span;
            if (from - 2 * dip < 0 || static_cast<int64_t>(to) >= rec.FrameCount()) continue;
            // Half the P wave's height over the line from its onset to its end.
            double height = 0;
            for (int32_t x = from; x <= to; ++x)
                height = std::max(height, std::abs(at(x) - (at(from) + (at(to) - at(from)) * double(x - from) / span)));
            for (int32_t x = from - 2 * dip; x < from; ++x) {
                const double k = 1.0 - std::abs(x - (from - dip)) / static_cast<double>(dip);
                at(x) = static_cast<int16_t>(std::lround(at(x) - 0.5 * height * k));
            }
        }
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const double ms = 1000.0 / rate;
        const Errors own = Compare(*ecg, rec.Beats, 3), beat = Compare(*ecg, rec.Beats, 0);
        std::printf("%d per s: channel 3's own P onsets %zu, mean error %+.1f ms; the beat's %zu, %+.1f ms\n", rate,
                    own.pOn.size(), Mean(own.pOn) * ms, beat.pOn.size(), Mean(beat.pOn) * ms);
        EXPECT_LE(Mean(own.pOn) * ms, -40.0); // the fixture: channel 3 walks back over the dip
        EXPECT_GE(beat.pOn.size(), 45u);
        EXPECT_LE(std::abs(Mean(beat.pOn) * ms), 10.0);
    }
}

// A lead across the atrial vector shows no P wave at all while the other
// channels show it clearly; the beat then has the other channels' P wave,
// not none. Here the P wave is drawn out of one channel (its span replaced
// by the straight line from its onset to its end), or out of all of them.
// The lead (channel 2) without its P wave left every beat without a P onset
// (0 of 69 at 256 and 512 per s); at 512 per s its own low P wave (0.016
// mV) is lost to the derivative on 19 beats, which also had none when
// channel 1 or 3 was drawn out (50 of 69). Now 68 or 69 of 69, mean |error|
// 0.8-1.4 ms. With no P wave in any channel, no beat has one.
TEST(Measure, LeadWithoutAPWaveTakesTheOtherChannels) {
    struct Case { std::vector<int> flat; std::size_t minOnsets, maxOnsets; };
    const Case cases[] = {{{1}, 55, 1000}, {{2}, 55, 1000}, {{3}, 55, 1000}, {{1, 2, 3}, 0, 3}};
    for (const int rate : {256, 512}) {
        SynthOptions o = Clean(3);
        o.Rate = rate;
        const SynthRecording clean = SynthesizeEcg(o);
        const int nc = clean.Header.ChannelCount;
        const int32_t span = static_cast<int32_t>(std::lround(0.110 * rate));
        for (const Case& c : cases) {
            std::string flat;
            for (int ch : c.flat) {
                flat += ' ';
                flat += std::to_string(ch);
            }
            SCOPED_TRACE(testing::Message() << rate << " per s, no P wave in channel(s)" << flat);
            SynthRecording rec = clean;
            for (const SynthBeat& b : rec.Beats) {
                if (!b.POnset) continue;
                const int32_t from = *b.POnset, to = from + span;
                if (from < 0 || static_cast<int64_t>(to) >= rec.FrameCount()) continue;
                for (int ch : c.flat) {
                    auto at = [&](int32_t x) -> int16_t& { return rec.Frames[static_cast<std::size_t>(x) * nc + ch - 1]; };
                    const double a = at(from), z = at(to);
                    for (int32_t x = from; x <= to; ++x)
                        at(x) = static_cast<int16_t>(std::lround(a + (z - a) * (x - from) / (to - from)));
                }
            }
            auto ecg = Load(rec.Header, rec.Frames);
            Analyse(*ecg);
            const Errors e = Compare(*ecg, rec.Beats, 0);
            const double ms = 1000.0 / rate;
            std::printf("%d per s, no P in channel(s)%s: %d beats, %zu P onsets, mean error %+.1f ms, mean |error| %.1f ms\n",
                        rate, flat.c_str(), e.matched, e.pOn.size(), e.pOn.empty() ? 0.0 : Mean(e.pOn) * ms,
                        e.pOn.empty() ? 0.0 : MeanAbs(e.pOn) * ms);
            EXPECT_GE(e.pOn.size(), c.minOnsets);
            EXPECT_LE(e.pOn.size(), c.maxOnsets);
            if (c.minOnsets > 0) {
                EXPECT_LE(MeanAbs(e.pOn) * ms, 12.0);
            }
        }
    }
}

// A negative P wave is its downstroke and the trough that ends it. When
// the PR stretch after it sags, lower still, before it rises into the QRS
// (the atrial T wave, a wandering level), the lowest point of the window is
// the sag's, 100 ms after the P wave; taken for the P wave's trough, the
// onset walked back from it only over the sag and landed on the PR stretch
// (+86 to +90 ms on every beat; now -8 to -10 ms, as without the sag).
// Drawn as straight pieces: the P wave falls steeply from the level to its
// trough and climbs back part of the way, the PR stretch runs level, sags
// more gently to below the trough and rises a little into the QRS. The P
// onset drawn is the truth.
TEST(Measure, NegativePWaveIsNotTakenFromTheSagOfThePRStretch) {
    // Sag: how far below the P wave's trough the PR stretch sags (mV; below
    // 0 it stays above the trough, which is then the lowest point).
    struct Case { int Rate; double SagMv; };
    for (const Case c : {Case{256, -0.05}, Case{512, -0.05}, Case{256, 0.02}, Case{512, 0.02}, Case{256, 0.05},
                         Case{512, 0.05}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, sag " << c.SagMv << " mV");
        // Corners (ms from R, mV): P onset, trough, end of the P wave, PR
        // stretch, sag, QRS onset, R, S, J, T.
        const double pOn = -225, on = -25, j = 45;
        SynthRecording rec = CornerBeats(c.Rate, {{-300, 0}, {pOn, 0}, {-195, -0.25}, {-155, -0.21}, {-140, -0.21},
                                                  {-100, -0.25 - c.SagMv}, {-75, -0.2}, {on, -0.2}, {0, 1.4},
                                                  {25, -0.3}, {j, 0}, {j + 80, 0}, {j + 180, 0.35}, {j + 260, 0}},
                                         on, j);
        const double perMs = c.Rate / 1000.0;
        for (SynthBeat& b : rec.Beats) b.POnset = static_cast<int32_t>(std::lround(b.TimeCount + pOn * perMs));
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        std::printf("%d/s sag %.2f mV: %zu P onsets of %d beats, mean %+.1f ms, mean |error| %.1f ms\n", c.Rate, c.SagMv,
                    e.pOn.size(), e.matched, Mean(e.pOn) / perMs, MeanAbs(e.pOn) / perMs);
        EXPECT_GE(e.pOn.size(), 60u);
        EXPECT_LE(MeanAbs(e.pOn) / perMs, 15.0);
    }
}

// The QRS of the stored beat runs from its onset to J (R - Q + J - R of the
// lead channel), and that width types the beat: synthetic sinus beats
// (about 95 ms) stay narrow, ventricular ones are wide (at least 120 ms).
// A Q left where the walk past the flat stretch ended (often R itself) made
// one-lead ventricular beats 110 ms wide and typed them narrow.
TEST(Measure, QrsWidthRunsFromTheOnsetAndTypesTheBeat) {
    struct Case { int Channels, Rate; };
    const Case cases[] = {{1, 256}, {3, 256}, {3, 512}, {9, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Channels << " channels at " << c.Rate);
        SynthOptions o = Clean(c.Channels, 120);
        o.Rate = c.Rate;
        o.PvcEvery = 5;
        const SynthRecording rec = SynthesizeEcg(o);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        struct Found { int32_t r; uint8_t code; int32_t width; };
        std::vector<Found> found;
        const ThxBeatBlockTable& t = ecg->Beats();
        for (int b = 0; b < t.Count(); ++b) {
            const ThxBeatBlockObject& blk = *t.Items(b);
            int32_t tc = blk.StartTimeCount();
            for (int i = 0; i < blk.BeatCount(); ++i) {
                tc += blk.Beat(i).rRR;
                const ThxBeatPropRec& beat = blk.Beat(i);
                const ThxBeatChannelPropRec p = blk.GetBeatChannelPropRec(std::max<int>(1, beat.rLeadChannel), i);
                found.push_back({tc + p.r_dR, beat.rBaseCode, p.r_Rj ? p.r_qR + p.r_Rj : -1});
            }
        }
        const double ms = 1000.0 / c.Rate;
        struct Tally { int beats = 0, typedRight = 0, measured = 0; double err = 0, width = 0, trueWidth = 0; };
        Tally normal, ventricular;
        for (const SynthBeat& truth : rec.Beats) {
            const Found* best = nullptr;
            for (const Found& f : found)
                if (std::abs(f.r - truth.TimeCount) * ms <= 60 &&
                    (!best || std::abs(f.r - truth.TimeCount) < std::abs(best->r - truth.TimeCount)))
                    best = &f;
            if (!best) continue;
            const bool wide = truth.Symbol == 'V';
            Tally& k = wide ? ventricular : normal;
            ++k.beats;
            k.typedRight += best->code == (wide ? 3 : 2);
            if (best->width < 0) continue;
            ++k.measured;
            const int32_t w = truth.QrsEnd - truth.QrsOnset;
            k.err += (best->width - w) * ms;
            k.width += best->width * ms;
            k.trueWidth += w * ms;
        }
        for (Tally* k : {&normal, &ventricular}) {
            const char* name = k == &normal ? "sinus" : "ventricular";
            ASSERT_GT(k->measured, 5) << name;
            std::printf("%d ch %d/s %s: %d beats, %d typed right, width %.1f ms (true %.1f), mean error %+.1f ms\n", c.Channels,
                        c.Rate, name, k->beats, k->typedRight, k->width / k->measured, k->trueWidth / k->measured,
                        k->err / k->measured);
            EXPECT_GE(k->typedRight * 10, k->beats * 9) << name;
        }
        // The synthetic bounds are where the waves' envelopes fade (4.4 %),
        // a little outside what a lead shows; ventricular complexes fade
        // long after the lead's J.
        EXPECT_LE(std::abs(normal.err / normal.measured), 25.0);
        EXPECT_GE(ventricular.width / ventricular.measured, 120.0);
    }
}

// A bundle-branch-block complex whose second R (rSR') or second S (the
// mirror, qRs') swings back to the baseline after the first J rule has
// stopped at its peak: the swing is as steep as the complex's own slopes,
// so J is where it ends, and the complex is typed wide; a narrow complex
// with a short second deflection stays narrow. The beats are drawn
// as straight pieces with known corners, on a clean synthetic recording's
// header and rhythm.
TEST(Measure, SecondDeflectionOfAWideComplexBelongsToTheComplex) {
    // The QRS lasts 70 ms + the swing: 140 and 130 ms are wide, 90 ms is not.
    struct Case { int Rate; double Sign, SecondMv, SwingMs; };
    const Case cases[] = {{256, 1, 1.1, 70}, {512, 1, 1.1, 70}, {256, -1, 1.1, 70}, {512, -1, 1.1, 70},
                          {256, 1, 0.6, 60}, {512, 1, 0.6, 60}, {256, -1, 0.6, 60}, {512, -1, 0.6, 60},
                          {256, 1, 0.4, 20}, {512, 1, 0.4, 20}, {256, -1, 0.4, 20}, {512, -1, 0.4, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, sign " << c.Sign << ", second deflection " << c.SecondMv
                                        << " mV over " << c.SwingMs << " ms");
        const double perMs = c.Rate / 1000.0;
        // Corners (ms from the first R, mV): P, onset, r, S, R', J, T.
        const double on = -15, j = 55 + c.SwingMs;
        const SynthRecording rec = CornerBeats(c.Rate, {{-175, 0}, {-145, 0.12}, {-115, 0}, {on, 0}, {0, 0.5 * c.Sign},
                                                        {25, -0.6 * c.Sign}, {55, c.SecondMv * c.Sign}, {j, 0},
                                                        {j + 80, 0}, {j + 180, 0.35}, {j + 260, 0}},
                                               on, j);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        const auto [wide, typed] = CountTypedWide(*ecg);
        const double mean = Mean(e.qrsEnd);
        std::printf("%d/s sign %+.0f %.1f mV %.0f ms: %d beats, QRS end %+.1f ms (mean |error| %.1f ms), onset mean |error| %.1f ms, "
                    "%d of %d typed wide\n", c.Rate, c.Sign, c.SecondMv, c.SwingMs, e.matched, mean / perMs, MeanAbs(e.qrsEnd) / perMs,
                    MeanAbs(e.qrsOn) / perMs, wide, typed);
        ASSERT_GE(e.matched, 60);
        if (c.SwingMs >= 60) {
            EXPECT_LE(MeanAbs(e.qrsEnd) / perMs, 12.0);
            EXPECT_GE(wide, typed * 9 / 10);
        } else {
            EXPECT_LE(wide, typed / 10);
        }
    }
}

namespace {

// Three channels drawn as straight pieces with known corners on a clean
// recording's header and rhythm: a tall lead whose complex ends at 70 ms,
// a second channel with a small r, an S and a late R' of aLateMv back to
// the level at aEndMs, and a third following the lead at 0.6 of its size.
SynthRecording LateEndingLeadBeats(int aRate, double aLateMv, double aEndMs) {
    // Corners (ms from the beat's time, mV): P, onset, R, S, J, T.
    const std::vector<Corner> lead = {{-175, 0}, {-145, 0.12}, {-115, 0}, {-20, 0}, {10, 1.6}, {40, -0.3},
                                      {70, 0},   {150, 0},     {250, 0.35}, {330, 0}};
    const double top = std::min(70.0, aEndMs - 20);
    const std::vector<Corner> late = {{-175, 0}, {-145, 0.08}, {-115, 0}, {-20, 0}, {0, 0.3}, {30, -0.5},
                                      {top, aLateMv}, {aEndMs, 0}, {170, 0}, {270, 0.25}, {350, 0}};
    std::vector<Corner> third = lead;
    for (Corner& c : third) c.Mv *= 0.6;
    return CornerBeatsInChannels(aRate, {lead, late, third}, -20, aEndMs);
}

} // namespace

// A wide complex whose late part lies at right angles to the lead channel
// (a right bundle branch block seen in a lead where it ends early): the tall
// lead channel draws a 90 ms complex, another channel swings on through an
// R' to 140 ms. The QRS lasts until the last lead has ended it, so the beat
// is wide. A second channel whose complex ends with the lead's, or whose
// late part is a low slur, leaves the beat narrow. Three channels drawn as
// straight pieces with known corners on a clean recording's header and
// rhythm; the third follows the lead at 0.6 of its size. Before: every beat
// of the wide cases typed narrow (the lead's own 90 ms).
TEST(Measure, BeatIsWideWhenAnotherLeadEndsItsComplexLate) {
    struct Case { int Rate; double LateMv, EndMs; bool Wide; };
    const Case cases[] = {{256, 0.9, 120, true},  {512, 0.9, 120, true},  {256, 0.5, 110, true}, {512, 0.5, 110, true},
                          {256, 0.9, 70, false},  {512, 0.9, 70, false},  {256, 0.06, 120, false}, {512, 0.06, 120, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, late part " << c.LateMv << " mV ending at " << c.EndMs << " ms");
        const SynthRecording rec = LateEndingLeadBeats(c.Rate, c.LateMv, c.EndMs);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        int wide = 0, typed = 0, leadIsFirst = 0;
        const ThxBeatBlockTable& t = ecg->Beats();
        for (int b = 0; b < t.Count(); ++b)
            for (int i = 0; i < t.Items(b)->BeatCount(); ++i) {
                const ThxBeatPropRec& beat = t.Items(b)->Beat(i);
                if (beat.rBaseCode == 4) continue;
                ++typed;
                wide += beat.rBaseCode == 3;
                leadIsFirst += beat.rLeadChannel != 2;
            }
        std::printf("%d/s late part %.2f mV to %.0f ms: %d of %d typed wide, lead not the late channel on %d\n", c.Rate, c.LateMv,
                    c.EndMs, wide, typed, leadIsFirst);
        ASSERT_GE(typed, 60);
        if (c.Wide) {
            // The case is what it says: the channel that ends early leads.
            EXPECT_GE(leadIsFirst, typed * 9 / 10);
            EXPECT_GE(wide, typed * 9 / 10);
        } else {
            EXPECT_LE(wide, typed / 10);
        }
    }
}

// The beat's QRS ends where the last lead ends it, as it begins where the
// first leaves the baseline: the lead channel ends its complex at 70 ms while
// another channel's R' runs on to its end, narrow (95 ms) or wide (110, 120
// ms). A late part that is only a low slur (0.06 mV) or ends with the lead's
// leaves the lead's own end. Before: the stored end was the lead's own J,
// -43.0 and -44.9 ms (R' to 120 ms, 256 and 512 per s), -31.2 and -35.2 (to
// 110 ms), -15.6 and -21.5 (to 95 ms). Taking the late channel's J itself
// gave +15.6, +7.8, +7.8, +9.8, +23.4, +15.6: its J lies past the corner,
// along the level ST; the end is where the channel has come back.
TEST(Measure, QrsEndOfTheBeatIsTheLatestOfItsLeads) {
    struct Case { int Rate; double LateMv, EndMs, ExpectedEndMs; };
    const Case cases[] = {{256, 0.9, 120, 120}, {512, 0.9, 120, 120}, {256, 0.5, 110, 110}, {512, 0.5, 110, 110},
                          {256, 0.9, 95, 95},   {512, 0.9, 95, 95},   {256, 0.06, 120, 70}, {512, 0.06, 120, 70},
                          {256, 0.9, 70, 70},   {512, 0.9, 70, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, late part " << c.LateMv << " mV ending at " << c.EndMs << " ms");
        SynthRecording rec = LateEndingLeadBeats(c.Rate, c.LateMv, c.EndMs);
        const double perMs = c.Rate / 1000.0;
        for (SynthBeat& b : rec.Beats) b.QrsEnd = static_cast<int32_t>(std::lround(b.TimeCount + c.ExpectedEndMs * perMs));
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats, 0);
        const double mean = Mean(e.qrsEnd) / perMs;
        std::printf("%d/s late part %.2f mV to %.0f ms: %zu ends, mean error %+.1f ms against %.0f\n", c.Rate, c.LateMv, c.EndMs,
                    e.qrsEnd.size(), mean, c.ExpectedEndMs);
        ASSERT_GE(e.qrsEnd.size(), 60u);
        EXPECT_LE(std::abs(mean), 10.0);
    }
}

// T waves whose fall lasts from 0.7 to 1 times the usual (true peak-to-end
// 68 to 97 ms at 70 bpm, 60 to 85 ms at 95 bpm): the end is measured on the
// tail of each wave. The walk down the tail compared its slope with half of
// the first step past the peak, a unit or two on a smooth T, so it never
// found an end here and the distance between the steepest rise and fall
// decided it: a short fall ended late (before, mean error at 70 bpm, 3
// channels, 256/s: +15.7, +5.2 and -4.7 ms for falls of 0.7, 0.85 and 1;
// fall 0.7 with one channel +24.2, at 95 bpm +27.6, at 512/s +21.8 ms; at
// most 75 of 141 ends measured on the tail, mostly none).
TEST(Measure, TWaveEndFollowsTheLengthOfItsFall) {
    struct Case { double Bpm, Fall; int Channels, Rate; };
    const Case cases[] = {{70, 0.7, 3, 256}, {70, 0.85, 3, 256}, {70, 1, 3, 256}, {70, 0.7, 1, 256},
                          {95, 0.7, 3, 256}, {95, 1, 3, 256}, {70, 0.7, 3, 512}, {70, 1, 3, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bpm << " bpm, fall x" << c.Fall << ", " << c.Channels << " channels at " << c.Rate);
        SynthOptions o = Clean(c.Channels, 90);
        o.HeartRate = c.Bpm;
        o.Rate = c.Rate;
        o.TFall = c.Fall;
        const SynthRecording rec = SynthesizeEcg(o);
        auto ecg = Load(rec.Header, rec.Frames);
        ThxPeakMeasureBeatDetectorObject det(*ecg);
        std::vector<WaveMarkTrace> trace;
        det.SetMarkTrace(&trace);
        det.Execute(true);
        const Errors e = Compare(*ecg, rec.Beats);
        int measured = 0, ends = 0;
        for (const WaveMarkTrace& t : trace) {
            if (t.Channel != 1 || std::string(t.TEnd).rfind("none", 0) == 0) continue;
            ++ends;
            measured += std::string(t.TEnd).find("calm") != std::string::npos;
        }
        double mean = 0;
        for (int x : e.tEnd) mean += x;
        mean /= static_cast<double>(std::max<std::size_t>(1, e.tEnd.size()));
        const double ms = 1000.0 / c.Rate;
        std::printf("%.0f bpm, fall x%.2f, %d ch at %d: %zu T ends, mean %+.1f ms, mean |error| %.1f ms; %d of %d measured on the tail\n",
                    c.Bpm, c.Fall, c.Channels, c.Rate, e.tEnd.size(), mean * ms, MeanAbs(e.tEnd) * ms, measured, ends);
        ASSERT_GE(e.tEnd.size(), e.matched * 3u / 4);
        EXPECT_GE(measured * 4, ends * 3);
        EXPECT_LE(std::abs(mean) * ms, 12.0);
        EXPECT_LE(MeanAbs(e.tEnd) * ms, 12.0);
    }
}

// A slow T wave falls for longer than the fixed longest peak-to-end (100 ms):
// its end was cut there (the tail's calm lies past the walk), so QT came out
// short by a third of the fall. The walk now reaches as far as the wave's own
// fall says (twice the distance from the peak to the steepest point of the
// fall). Synthetic beats at 60 bpm whose true end lies 168 and 210 ms past
// the T peak (2.5 sigma of the fall; the tail calms at about 2 sigma, where a
// tangent reads the end, so a few tens of ms early is the right answer).
// Mean error before: -67.0, -106.7, -66.5, -68.0 ms; then -31.1, -59.1,
// -29.3, -41.6; with the walk below -29.1, -41.4, -26.6, -29.7.
// A tail falling like an exponential still steps by more than half its
// steepest step as far as its fall says, and calms only later: the walk
// stopped without an end and the fixed width cut the wave short. Such a
// walk now goes on, as far as any fall may reach, for the tail's calm; the
// end stays within the wave's own reach. Fall x2 (true peak-to-end 210 ms),
// mean error before: -59.1, -74.5, -90.7, -78.7 ms (3 and 1 channels, 256
// and 512/s); now -41.4, -42.6, -43.3, -48.6.
TEST(Measure, SlowTWaveEndedPastTheFixedLongest) {
    struct Case { double Fall; int Channels, Rate; double MostEarlyMs; };
    const Case cases[] = {{1.6, 3, 256, 45}, {1.6, 1, 256, 45}, {1.6, 3, 512, 52}, {2.0, 3, 256, 50},
                          {2.0, 3, 512, 50}, {2.0, 1, 256, 50}, {2.0, 1, 512, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fall x" << c.Fall << ", " << c.Channels << " channels at " << c.Rate);
        SynthOptions o = Clean(c.Channels, 90);
        o.HeartRate = 60;
        o.Rate = c.Rate;
        o.TFall = c.Fall;
        // The true peak-to-end (2.5 sigma of the fall, 42 ms at RR 1 s) is
        // well beyond the fixed 100 ms.
        ASSERT_GT(2.5 * 42 * c.Fall, 150);
        const SynthRecording rec = SynthesizeEcg(o);
        auto ecg = Load(rec.Header, rec.Frames);
        ThxPeakMeasureBeatDetectorObject det(*ecg);
        det.Execute(true);
        const Errors e = Compare(*ecg, rec.Beats);
        double mean = 0;
        for (int x : e.tEnd) mean += x;
        mean /= static_cast<double>(std::max<std::size_t>(1, e.tEnd.size()));
        const double ms = 1000.0 / c.Rate;
        std::printf("fall x%.1f, %d ch at %d: %zu T ends, mean %+.1f ms, mean |error| %.1f ms\n", c.Fall, c.Channels,
                    c.Rate, e.tEnd.size(), mean * ms, MeanAbs(e.tEnd) * ms);
        ASSERT_GE(e.tEnd.size(), e.matched * 3u / 4);
        EXPECT_GE(mean * ms, -c.MostEarlyMs);
        EXPECT_LE(mean * ms, 0.0); // never past the true end
    }
}

// The lead channel is the one with the clearest QRS, not always the one with
// the clearest T: where the T is nearly at right angles to it, its T is low
// and a late hump (a U wave, a step) is taken for it. The beat's T end, the
// one its QT is read from, is that of the channel stored with the beat whose
// T is tallest. A clean 3-channel recording whose T wave is left in one
// channel other than the lead (channel 2, whose own T is the lowest of the
// three); in the others it is replaced by a 0.06 mV hump ending ~140 ms
// after the true T end. Before: the lead's T end +39.5 to +41.0 ms late on
// every beat (the hump); now -4.5 to -7.1 ms.
TEST(Measure, BeatTakesItsTEndFromTheChannelWithTheClearestT) {
    for (const int rate : {256, 512}) {
        for (const int clear : {1, 3}) {
            SCOPED_TRACE(testing::Message() << rate << " per s, T left in channel " << clear);
            SynthRecording rec = SynthesizeEcg(Clean(3, 90, rate));
            const double perMs = rate / 1000.0;
            const auto hump = [&](int64_t x, int64_t, int64_t, const SynthBeat& b) {
                const int64_t h0 = b.TEnd + std::lround(20 * perMs), h1 = b.TEnd + std::lround(140 * perMs);
                return x > h0 && x < h1 ? 0.06 * 0.5 * (1 - std::cos(2 * M_PI * (x - h0) / static_cast<double>(h1 - h0))) : 0.0;
            };
            for (int ch = 0; ch < rec.Header.ChannelCount; ++ch)
                if (ch != clear - 1) RedrawSTT(rec, ch, 160, hump);
            auto ecg = Load(rec.Header, rec.Frames);
            Analyse(*ecg);
            const Errors e = Compare(*ecg, rec.Beats, 0);
            int leadNotClear = 0, beats = 0;
            ForEachStoredBeat(*ecg, [&](int32_t, const ThxBeatBlockObject& aBlock, int aIndex) {
                ++beats;
                leadNotClear += aBlock.Beat(aIndex).rLeadChannel != clear;
            });
            double mean = 0;
            for (int x : e.tEnd) mean += x;
            mean /= static_cast<double>(std::max<std::size_t>(1, e.tEnd.size()));
            const double ms = 1000.0 / rate;
            std::printf("%d per s, T in ch %d: lead elsewhere on %d of %d beats; %zu T ends of %d, mean %+.1f ms, mean |error| %.1f ms\n",
                        rate, clear, leadNotClear, beats, e.tEnd.size(), e.matched, mean * ms, MeanAbs(e.tEnd) * ms);
            ASSERT_GE(e.matched, 90);
            EXPECT_GE(e.tEnd.size(), e.matched * 9u / 10);
            EXPECT_LE(MeanAbs(e.tEnd) * ms, 15.0);
        }
    }
}

// Prints how the T ends of a recording whose ST-T was redrawn compare with
// the truth; returns how many lie more than 50 ms early and the mean |error|.
struct TEndFigures { int early; double meanAbsMs; };
TEndFigures ReportTEnds(const Errors& e, int aRate, const std::string& aLabel) {
    const double ms = 1000.0 / aRate;
    TEndFigures f{0, MeanAbs(e.tEnd) * ms};
    for (int x : e.tEnd) f.early += x * ms < -50;
    std::printf("%s: %zu T ends of %d, %d more than 50 ms early, mean %+.1f ms, mean |error| %.1f ms\n", aLabel.c_str(),
                e.tEnd.size(), e.matched, f.early, Mean(e.tEnd) * ms, f.meanAbsMs);
    return f;
}

// Analyses a recording whose ST-T was redrawn and checks its T ends: at
// least 90 beats matched, nine in ten with a T end, at most one in
// aEarlyDivisor more than 50 ms early, mean |error| within aMaxMeanAbsMs.
void ExpectRedrawnTEnds(const SynthRecording& aRec, int aRate, const std::string& aLabel, int aEarlyDivisor,
                        double aMaxMeanAbsMs) {
    auto ecg = Load(aRec.Header, aRec.Frames);
    Analyse(*ecg);
    const Errors e = Compare(*ecg, aRec.Beats, 0);
    const TEndFigures f = ReportTEnds(e, aRate, aLabel);
    ASSERT_GE(e.matched, 90);
    EXPECT_GE(e.tEnd.size(), e.matched * 9u / 10);
    EXPECT_LE(f.early, e.matched / aEarlyDivisor);
    EXPECT_LE(f.meanAbsMs, aMaxMeanAbsMs);
}

// A T with a notched top: the smoothed voltage is highest on the first
// hump, where the end walk starts, the wave peaks on the second, and the
// walk calmed on the flat between them, before the peak; the end was then
// the shortest T past the peak, 100-180 ms early. A calm that begins before
// the peak is not the tail: the walk goes on. No synthetic recording drawn
// so far reaches it (the walk must calm on the notch of the smoothed voltage
// while the peak lies on a later hump of the filtered one); sel46's second
// channel does, on three of its 30 marked beats at each rate, ended 94-180
// ms early by the shortest T (now +12 to -117 ms). T end on sel46 before:
// -41.0 +- 53.9 (256/s), -53.6 +- 48.7 (512/s); now -33.1 +- 45.2, -46.5 +-
// 36.0. With the walk going on past a shoulder beside it: -29.4 +- 39.3 and
// -42.6 +- 42.1 (the shoulder rule alone: -34.4 +- 39.2, -55.1 +- 38.8).
TEST(Measure, NotchedTopOfATWaveIsNotItsEnd) {
    const std::filesystem::path record = std::filesystem::path(CORVENA_SHARED_DATA) / "qtdb" / "sel46";
    if (!std::filesystem::exists(record.string() + ".q1c")) GTEST_SKIP() << "no QT Database at " << CORVENA_SHARED_DATA;
    struct Case { int Rate; double MostEarlyMs, MaxSD; };
    for (const Case c : {Case{256, 37.0, 48.0}, Case{512, 50.0, 43.0}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << " per s");
        const WaveErrors e = ScoreQtdbRecord(record, c.Rate);
        std::printf("sel46 at %d per s: T end %+.1f +- %.1f (%zu)\n", c.Rate, e.TEnd.Mean(), e.TEnd.SD(), e.TEnd.Values.size());
        EXPECT_GE(e.TEnd.Values.size(), 30u);
        EXPECT_GE(e.TEnd.Mean(), -c.MostEarlyMs);
        EXPECT_LE(e.TEnd.SD(), c.MaxSD);
    }
}

// A low T wave's tail falls by a unit or two of the smoothed voltage per
// sample at 256 per second, and by a unit or none at 512: read from sample to
// sample, a step of one against a steepest of two never counted as calm, so
// at 512 per second the walk ran on to the fixed width and the same T waves
// ended early. The steps are now read over the same time at both rates.
// One-channel recordings whose ST-T is redrawn as a low wave, T end errors
// at 512 per second (256 per second unchanged):
//   0.08 mV half sine: 35 of 104 more than 50 ms early, mean |error| 47.3 ms
//     (256/s: none, 28.4 ms); now 9 and 31.5 ms;
//   0.12 mV, late peak: mean |error| 9.7 ms (256/s: 1.5 ms); now 1.8 ms.
TEST(Measure, LowTWaveEndsAlikeAtBothRates) {
    struct Case { const char* name; double mv; bool latePeak; };
    const Case cases[] = {{"0.08 mV half sine", 0.08, false}, {"0.12 mV late peak", 0.12, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double meanAbs[2] = {0, 0};
        for (const int rate : {256, 512}) {
            SynthRecording rec = SynthesizeEcg(Clean(1, 90, rate));
            RedrawSTT(rec, 0, 0, [&c](int64_t x, int64_t a, int64_t z, const SynthBeat&) {
                const double u = static_cast<double>(x - a) / static_cast<double>(z - a);
                if (!c.latePeak) return c.mv * std::sin(M_PI * u);
                const double h = std::sin(M_PI * std::pow(u, 1.5));
                return c.mv * h * h;
            });
            auto ecg = Load(rec.Header, rec.Frames);
            Analyse(*ecg);
            const Errors e = Compare(*ecg, rec.Beats);
            const TEndFigures f = ReportTEnds(e, rate, std::string(c.name) + ", " + std::to_string(rate) + " per s");
            ASSERT_GE(e.matched, 100);
            EXPECT_GE(e.tEnd.size(), e.matched * 9u / 10);
            EXPECT_LE(f.early, e.matched / 10);
            meanAbs[rate == 512] = f.meanAbsMs;
        }
        EXPECT_LE(std::abs(meanAbs[1] - meanAbs[0]), 5.0);
    }
}

// A biphasic T (a deep inverted lobe, then a low upright one ending where
// the wave ends) in a channel other than the lead: its measured T is the
// inverted lobe, the tallest T of the beat, which ends about where the
// upright lobe begins. Taken as the clearest T it made the beat's T end
// early by the whole upright lobe; such a channel is passed over. A clean
// 3-channel recording (lead: channel 2) whose channel 1 has its ST-T
// replaced by such a wave (1 mV down over the first 60 %, 0.15 mV up over
// the rest, ending at the true T end). Beats more than 50 ms early, before:
// 55 (256/s) and 54 (512/s) of 104, mean |error| 62.8 and 62.2 ms; now 10
// and 13, 24.9 and 27.2 ms (the others: the upright lobe read as the T, or
// no lobe found back at the level before the QRS).
TEST(Measure, FirstLobeOfABiphasicTIsNotTakenAsTheClearestT) {
    for (const int rate : {256, 512}) {
        SCOPED_TRACE(testing::Message() << rate << " per s");
        SynthRecording rec = SynthesizeEcg(Clean(3, 90, rate));
        RedrawSTT(rec, 0, 0, [](int64_t x, int64_t a, int64_t z, const SynthBeat&) {
            const int64_t m = a + (z - a) * 6 / 10;
            return x < m ? -1.0 * std::sin(M_PI * (x - a) / static_cast<double>(m - a))
                         : 0.15 * std::sin(M_PI * (x - m) / static_cast<double>(z - m));
        });
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats, 0);
        int leadThere = 0;
        ForEachStoredBeat(*ecg, [&](int32_t, const ThxBeatBlockObject& aBlock, int aIndex) {
            leadThere += aBlock.Beat(aIndex).rLeadChannel == 1;
        });
        const TEndFigures f = ReportTEnds(e, rate, std::to_string(rate) + " per s");
        ASSERT_GE(e.matched, 90);
        ASSERT_EQ(leadThere, 0);
        EXPECT_GE(e.tEnd.size(), e.matched * 9u / 10);
        EXPECT_LE(f.early, e.matched / 5);
        EXPECT_LE(f.meanAbsMs, 35.0);
    }
}

// A biphasic T whose upright lobe falls slowly: it does not come back to
// the level before the QRS within the longest peak-to-end (as where the
// baseline drifts), so its inverted lobe was not taken for a first lobe;
// that lobe, the tallest T, gave the beat its end where the voltage rises
// back through the level, early by the whole upright lobe. Such a T now
// gives way to another channel's single-lobed T as a first lobe does.
// Channel 1's ST-T is redrawn: down over the first 55 %, then a 0.1 mV
// lobe sinking slowly to 0.05 mV before it falls to the true T end.
// Before: 22 of 104 T ends more than 50 ms early at 256 and 512/s, mean
// |error| 28.8 and 26.1 ms; now none, 7.5 and 4.7 ms.
TEST(Measure, SlowlyFallingLastLobeLeavesTheClearestTToAnotherChannel) {
    for (const int rate : {256, 512}) {
        SCOPED_TRACE(testing::Message() << rate << " per s");
        SynthRecording rec = SynthesizeEcg(Clean(3, 90, rate));
        RedrawSTT(rec, 0, 0, [](int64_t x, int64_t a, int64_t z, const SynthBeat&) {
            const int64_t m = a + (z - a) * 55 / 100;
            if (x < m) return -1.0 * std::sin(M_PI * (x - a) / static_cast<double>(m - a));
            const double t = (x - m) / static_cast<double>(z - m);
            if (t < 0.2) return 0.1 * std::sin(M_PI / 2 * t / 0.2);
            if (t < 0.8) return 0.1 - 0.05 * (t - 0.2) / 0.6;
            return 0.05 * std::cos(M_PI / 2 * (t - 0.8) / 0.2);
        });
        ExpectRedrawnTEnds(rec, rate, std::to_string(rate) + " per s", 20, 15.0);
    }
}

// A T wave whose fall pauses on a shoulder, the wave still a third of its
// height or more above the baseline, before its slow last part comes down
// to the end: the walk from the peak called the shoulder calm and ended the
// T there. Channel 1's ST-T is redrawn: up to its top, down to a shoulder
// at 40 % of it over 40-55 % of the stretch, level to 70 %, then a straight
// fall to the baseline at the true end (tail). On three channels channel
// 1's T is the tallest; in the last row its shoulder sinks on slowly past
// the true end and drops back to the baseline only 160 ms later: no end is
// read past the shoulder, and the beat's T end is that of another channel
// whose wave goes on to its own end. Before, at 256 and 512 per s, every
// T end of every row was more than 50 ms early (mean |error| 95-102 ms);
// now at most one, mean |error| 9.2/10.0 (1 ch), 4.7/4.1 (3 ch) and
// 8.5/8.7 ms (no end past the shoulder, which the walk alone leaves at
// 101.8/101.5 ms).
TEST(Measure, TWaveFallingOntoAShoulderEndsWhereItsLastPartEnds) {
    struct Case { const char* name; int channels; double topMv; bool endsLate; };
    const Case cases[] = {{"1 ch, tail", 1, 0.4, false},
                          {"3 ch, tail", 3, 1.0, false},
                          {"3 ch, no end past the shoulder", 3, 1.0, true}};
    for (const Case& c : cases) {
        for (const int rate : {256, 512}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << rate << " per s");
            SynthRecording rec = SynthesizeEcg(Clean(c.channels, 90, rate));
            RedrawSTT(rec, 0, c.endsLate ? 160 : 0, [&](int64_t x, int64_t a, int64_t z, const SynthBeat& b) {
                // u: the fraction of the stretch up to the true T end.
                const double u = static_cast<double>(x - a) / static_cast<double>(b.TEnd - a);
                const double top = c.topMv, shoulder = 0.4 * c.topMv;
                if (u < 0.4) return top * std::sin(M_PI / 2 * u / 0.4);
                if (u < 0.55) return shoulder + (top - shoulder) * 0.5 * (1 + std::cos(M_PI * (u - 0.4) / 0.15));
                if (u < 0.7) return shoulder;
                if (!c.endsLate) return shoulder * (1 - (u - 0.7) / 0.3);
                return shoulder * (1 - 0.2 * static_cast<double>(x - b.TEnd + (b.TEnd - a) * 3 / 10) /
                                           static_cast<double>(z - b.TEnd + (b.TEnd - a) * 3 / 10));
            });
            ExpectRedrawnTEnds(rec, rate, std::string(c.name) + ", " + std::to_string(rate) + " per s", 20, 20.0);
        }
    }
}

// A biphasic T in every channel (an inverted lobe - or an ST sagging into a
// trough - then a low upright lobe ending where the wave ends): no channel
// offers a single-lobed T, so the beat keeps the lead's own. The lead's T
// ended where its inverted lobe came back, early by the whole upright lobe;
// the stored T of such a wave is now measured on its last lobe. A clean
// 3-channel recording at 256/s whose ST-T is redrawn in every channel: down
// over the first 55 %, up over the rest. Before: 104 and 15 of 104 T ends
// more than 50 ms early, mean |error| 107.9 and 36.8 ms; now 18 and 0,
// 27.7 and 23.7 ms.
TEST(Measure, BiphasicTEndsWithItsLastLobe) {
    struct Case { double DownMv, UpMv; };
    for (const Case c : {Case{0.3, 0.1}, Case{0.6, 0.15}}) {
        SCOPED_TRACE(testing::Message() << c.DownMv << " mV down, " << c.UpMv << " mV up");
        SynthRecording rec = SynthesizeEcg(Clean(3, 90, 256));
        for (int ch = 0; ch < 3; ++ch)
            RedrawSTT(rec, ch, 0, [&](int64_t x, int64_t a, int64_t z, const SynthBeat&) {
                const int64_t m = a + (z - a) * 55 / 100;
                return x < m ? -c.DownMv * std::sin(M_PI * (x - a) / static_cast<double>(m - a))
                             : c.UpMv * std::sin(M_PI * (x - m) / static_cast<double>(z - m));
            });
        ExpectRedrawnTEnds(rec, 256, std::to_string(c.DownMv) + "/" + std::to_string(c.UpMv) + " mV", 5, 30.0);
    }
}

// At a rhythm too fast for a T window the lead has no T; another channel's
// own T may have run into the next beat and is not taken. Without the
// check, 12 sinus beats of this recording got another channel's T end
// past the next beat (570 ms after R on the 9-channel demo at 256/s).
TEST(Measure, TEndTakenFromAnotherChannelEndsBeforeTheNextBeat) {
    // Every fourth beat premature and ventricular, with noise: the detector
    // keeps few of the beats, and T windows are set by the long intervals.
    SynthOptions o = NoisyWithPvcs(9, 200);
    o.HeartRate = 240;
    const SynthRecording rec = SynthesizeEcg(o);
    auto ecg = Load(rec.Header, rec.Frames);
    Analyse(*ecg);
    struct Stored { int32_t r; uint16_t rt2; uint8_t code; };
    std::vector<Stored> beats;
    ForEachStoredBeat(*ecg, [&](int32_t aTc, const ThxBeatBlockObject& aBlock, int aIndex) {
        const int ch = aBlock.Beat(aIndex).rLeadChannel;
        if (ch < 1 || !(aBlock.Beat(aIndex).rDetectChannelMap & (1u << (ch - 1)))) return;
        const ThxBeatChannelPropRec c = aBlock.GetBeatChannelPropRec(ch, aIndex);
        beats.push_back({aTc + c.r_dR, c.r_RT2, aBlock.Beat(aIndex).rBaseCode});
    });
    int past = 0, sinus = 0;
    for (std::size_t i = 0; i + 1 < beats.size(); ++i) {
        if (beats[i].code != 2) continue; // sinus
        ++sinus;
        past += beats[i].rt2 != 0 && beats[i].r + beats[i].rt2 >= beats[i + 1].r;
    }
    std::printf("%d sinus beats, %d with a T end past the next beat\n", sinus, past);
    ASSERT_GT(sinus, 50);
    // The one left is the lead's own T, as it was before any was taken from
    // another channel.
    EXPECT_LE(past, 1);
}

// An rS complex whose S rises back to an ST that runs just below the PQ
// level and climbs slowly toward it (an upsloping ST depression). J is where
// the rise out of S ends; the highest point of the stretch below the PQ
// level lies toward the far end of the ST, so J was placed there, the QRS
// measured too long and the beat typed wide. A slurred rise (the
// last third of the return at a fifth of the slope) still ends at the
// slur's end. One channel drawn from straight pieces, 256 and 512/s.
TEST(Measure, JEndsTheRiseOutOfSBeforeADepressedST) {
    struct Case { int Rate; double StMv; bool Slurred; };
    const Case cases[] = {{256, -0.06, false}, {512, -0.06, false}, {256, -0.12, false}, {512, -0.12, false},
                          {256, -0.06, true},  {512, -0.06, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, ST at " << c.StMv << " mV" << (c.Slurred ? ", slurred" : ""));
        const double perMs = c.Rate / 1000.0;
        // Corners (ms from R, mV): P, onset, R, S, (slur), J, ST rising
        // toward the PQ level, T.
        const double on = -30, j = c.Slurred ? 70 : 60;
        std::vector<Corner> k = {{-180, 0}, {-150, 0.12}, {-120, 0}, {on, 0}, {0, 0.5}, {25, -1.0}};
        if (c.Slurred) k.push_back({50, -0.2});
        k.insert(k.end(), {{j, c.StMv}, {j + 90, c.StMv / 3}, {j + 190, 0.3}, {j + 270, 0}});
        const SynthRecording rec = CornerBeats(c.Rate, k, on, j);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        const auto [wide, typed] = CountTypedWide(*ecg);
        const double mean = Mean(e.qrsEnd);
        std::printf("%d/s ST %+.2f mV%s: %d beats, QRS end %+.1f ms (mean |error| %.1f ms), %d of %d typed wide\n", c.Rate,
                    c.StMv, c.Slurred ? " slurred" : "", e.matched, mean / perMs, MeanAbs(e.qrsEnd) / perMs, wide, typed);
        ASSERT_GE(e.matched, 60);
        // Before: +19.5 / +23.4 ms at 256/s (the deeper ST typed every beat
        // wide), +15.6 at 512/s; now +15.6 and +11.7, the rest being the
        // smoothing's rounding of the corner. The slurred rise ends at 0.
        const double ceilingMs = c.Slurred ? 8.0 : c.Rate == 256 ? 16.0 : 13.0;
        EXPECT_LE(MeanAbs(e.qrsEnd) / perMs, ceilingMs);
        EXPECT_LE(wide, typed / 10);
    }
}

// A downward end of the complex whose steep fall slows into a trough and
// then climbs back to a depressed level: the trough is an S wave and the
// complex ends where the climb does. Straight pieces (ms from R, mV): R of
// 1.2 mV, a steep fall to -0.3 mV at 25 ms, a slower one to the trough, a
// climb back to a level ST at the true end, then a T. A fall that only lands
// on its level (flat, or back by 0.01 mV) ends at the trough. Before: the
// climbing cases ended at the foot of the steep fall, -35.2 and -37.1 ms
// (trough at 40 ms, 256 and 512 per s), -31.2 (trough at 42 ms, 256/s);
// now -11.7, -13.7 and -7.8, the rest being the beat's energy extent that
// limits J. The landing cases stay at -7.8 and -11.7.
TEST(Measure, ComplexEndsWhereTheClimbOutOfATroughEnds) {
    struct Case { int Rate; double KneeMs, TroughMv, TroughMs, BackMv, EndMs; };
    const Case cases[] = {{256, 25, -0.40, 40, -0.30, 65}, {512, 25, -0.40, 40, -0.30, 65},
                          {256, 25, -0.42, 42, -0.33, 62}, {512, 25, -0.42, 42, -0.33, 62},
                          {256, 25, -0.40, 40, -0.40, 40}, {512, 25, -0.40, 40, -0.40, 40},
                          {256, 25, -0.40, 40, -0.39, 40}, {512, 25, -0.40, 40, -0.39, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, trough " << c.TroughMv << " mV, back to " << c.BackMv);
        const double perMs = c.Rate / 1000.0;
        const double on = -30;
        std::vector<Corner> k = {{-180, 0}, {-150, 0.12}, {-120, 0}, {on, 0}, {0, 1.2}, {c.KneeMs, -0.3},
                                 {c.TroughMs, c.TroughMv}, {c.EndMs + 5, c.BackMv}, {c.EndMs + 80, c.BackMv},
                                 {c.EndMs + 180, 0.3}, {c.EndMs + 260, c.BackMv}, {c.EndMs + 300, 0}};
        const SynthRecording rec = CornerBeats(c.Rate, k, on, c.EndMs);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        std::printf("%d/s trough %.2f at %.0f ms, back to %.2f at %.0f ms: %d beats, QRS end %+.1f ms (mean |error| %.1f)\n",
                    c.Rate, c.TroughMv, c.TroughMs, c.BackMv, c.EndMs, e.matched, Mean(e.qrsEnd) / perMs,
                    MeanAbs(e.qrsEnd) / perMs);
        ASSERT_GE(e.matched, 60);
        EXPECT_LE(MeanAbs(e.qrsEnd) / perMs, 16.0);
    }
}

// A deep S whose climb back to the ST level is slower than the fall into
// it: the climb carries little energy, so the beat's energy extent ends
// while the trace is still rising steadily out of the trough. The complex
// ends where the climb reaches the level, not where the energy fades.
// Before: -11.7 and -13.7 ms (256 and 512 per s, climb of 25 ms), the J
// cut back to the end of the energy extent.
TEST(Measure, SlowClimbOutOfADeepSEndsTheComplex) {
    struct Case { int Rate; double TroughMv, BackMv, EndMs; };
    const Case cases[] = {{256, -0.40, -0.30, 65}, {512, -0.40, -0.30, 65}, {256, -0.45, -0.25, 70},
                          {512, -0.45, -0.25, 70}, {256, -0.50, -0.20, 75}, {512, -0.50, -0.20, 75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, S " << c.TroughMv << " mV, back to " << c.BackMv
                                        << " mV at " << c.EndMs << " ms");
        const double perMs = c.Rate / 1000.0;
        const double on = -30;
        std::vector<Corner> k = {{-180, 0}, {-150, 0.12}, {-120, 0}, {on, 0}, {0, 1.2}, {25, -0.3},
                                 {40, c.TroughMv}, {c.EndMs + 5, c.BackMv}, {c.EndMs + 80, c.BackMv},
                                 {c.EndMs + 180, 0.3}, {c.EndMs + 260, c.BackMv}, {c.EndMs + 300, 0}};
        const SynthRecording rec = CornerBeats(c.Rate, k, on, c.EndMs);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        std::printf("%d/s S %.2f mV, back to %.2f at %.0f ms: %d beats, QRS end %+.1f ms (mean |error| %.1f)\n",
                    c.Rate, c.TroughMv, c.BackMv, c.EndMs, e.matched, Mean(e.qrsEnd) / perMs, MeanAbs(e.qrsEnd) / perMs);
        ASSERT_GE(e.matched, 60);
        EXPECT_LE(MeanAbs(e.qrsEnd) / perMs, 8.0);
    }
}

// An rS complex whose climb out of S overshoots the level into a small late
// wave (a terminal r') that falls back steeply below the level before the
// ST: the fall is part of the complex, which ends where it flattens. Straight
// pieces (ms from R, mV): r of 0.15 mV, S of -0.9 mV at 30 ms, the climb to
// the r' top at 55 ms, its fall to the ST level at the true end (72 ms).
// In the last rows the top only settles 0.03 mV onto an elevated ST, or the
// ST slopes down slowly from it (over 150 ms): the complex ends at the top.
TEST(Measure, TerminalWaveAfterTheClimbOutOfSEndsTheComplex) {
    struct Case { int Rate; double TopMv, StMv, FallEndMs, EndMs; };
    const Case cases[] = {{256, 0.10, -0.10, 72, 72}, {512, 0.10, -0.10, 72, 72}, {256, 0.25, -0.15, 72, 72},
                          {512, 0.25, -0.15, 72, 72}, {256, 0.10, 0.07, 72, 55},  {512, 0.10, 0.07, 72, 55},
                          {256, 0.25, 0.00, 205, 55}, {512, 0.25, 0.00, 205, 55}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, r' " << c.TopMv << " mV, ST " << c.StMv << " mV from "
                                        << c.FallEndMs << " ms");
        const double perMs = c.Rate / 1000.0;
        const double on = -30, st = std::max(c.FallEndMs, 150.0);
        const std::vector<Corner> k = {{-180, 0},     {-150, 0.12},          {-120, 0},
                                       {on, 0},       {0, 0.15},             {30, -0.9},
                                       {55, c.TopMv}, {c.FallEndMs, c.StMv}, {st + 1, c.StMv},
                                       {st + 100, 0.3}, {st + 180, c.StMv},  {st + 220, 0}};
        const SynthRecording rec = CornerBeats(c.Rate, k, on, c.EndMs);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        std::printf("%d/s r' %.2f mV, ST %+.2f mV from %.0f ms, end %.0f ms: %d beats, QRS end %+.1f ms (mean |error| "
                    "%.1f)\n",
                    c.Rate, c.TopMv, c.StMv, c.FallEndMs, c.EndMs, e.matched, Mean(e.qrsEnd) / perMs,
                    MeanAbs(e.qrsEnd) / perMs);
        ASSERT_GE(e.matched, 60);
        // Before: -7.8 / -13.7 ms (r' of 0.1 mV, 256 and 512 per s) and
        // -11.7 / -17.6 (0.25 mV), J at the r' top; now +3.9 and 0.0. The
        // settling and sloping rows stay at +7.8 / +5.9 (the top's corner
        // as the smoothing rounds it).
        EXPECT_LE(MeanAbs(e.qrsEnd) / perMs, c.EndMs == c.FallEndMs ? 5.0 : 8.0);
    }
}

// A short climb out of S ends where the voltage itself slows; the smoothed
// voltage's slope dies away up to half its window later, the more so the
// shorter the climb, and more so at 256 than at 512/s. Straight pieces (ms
// from R, mV): R of 1.0 mV, S of -0.5 mV at 25 ms, the climb to an ST of
// +0.05 mV at the true end. Before: +19.5 / +13.7 ms (climb of 15 ms, 256
// and 512/s), +11.7 / +7.8 (25 ms); now 0.0. In the last rows the climb
// slows at -0.2 mV (10 ms after S) but goes on rising 0.25 mV to the true
// end: the slowing is not the end (-3.9 / -9.8 before and after; read at
// the slowing it would be 45 ms early).
TEST(Measure, ShortClimbOutOfSEndsWhereTheVoltageSlows) {
    struct Case { int Rate; double SlowMs, EndMs, LimitMs; };
    const Case cases[] = {{256, 0, 40, 4}, {512, 0, 40, 4},   {256, 0, 50, 4},
                          {512, 0, 50, 4}, {256, 35, 80, 12}, {512, 35, 80, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, climb to " << c.EndMs << " ms, slowing at " << c.SlowMs);
        const double perMs = c.Rate / 1000.0;
        std::vector<Corner> k = {{-180, 0}, {-150, 0.12}, {-120, 0}, {-30, 0}, {0, 1.0}, {25, -0.5}};
        if (c.SlowMs > 0) k.push_back({c.SlowMs, -0.2});
        for (const Corner& t : std::vector<Corner>{{c.EndMs, 0.05}, {150, 0.05}, {250, 0.35}, {330, 0.05}, {370, 0}})
            k.push_back(t);
        const SynthRecording rec = CornerBeats(c.Rate, k, -30, c.EndMs);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        std::printf("%d/s climb to %.0f ms (slowing at %.0f): %d beats, QRS end %+.1f ms (mean |error| %.1f)\n", c.Rate,
                    c.EndMs, c.SlowMs, e.matched, Mean(e.qrsEnd) / perMs, MeanAbs(e.qrsEnd) / perMs);
        ASSERT_GE(e.matched, 60);
        EXPECT_LE(MeanAbs(e.qrsEnd) / perMs, c.LimitMs);
    }
}

// A negative T that rises on into a low upright hump is passed over for the
// beat's clearest T; whether the hump rises above the baseline was judged
// against the level before the QRS, and a baseline sinking under the wave
// hid the hump: the inverted lobe, the tallest T, was taken and ended where
// it came back, early by the whole hump. The baseline under the T is now
// the line from the beat's pre-QRS level to the next beat's. A clean
// 3-channel recording whose first channel's ST-T is redrawn (down 0.8 mV
// over the first 60 %, then a 0.05 mV hump to the T end) on a baseline
// falling 0.3 mV a second in that channel only (a saw tooth of 6 s).
// Before: 93 and 102 of 104 T ends more than 50 ms early at 256 and 512/s,
// mean |error| 85.8 and 91.7 ms; now 12 and 13, 17.8 and 15.7 ms.
TEST(Measure, HumpOverASinkingBaselineLeavesTheClearestTToAnotherChannel) {
    for (const int rate : {256, 512}) {
        SCOPED_TRACE(testing::Message() << rate << " per s");
        SynthRecording rec = SynthesizeEcg(Clean(3, 90, rate));
        RedrawSTT(rec, 0, 0, [](int64_t x, int64_t a, int64_t z, const SynthBeat&) {
            const int64_t m = a + (z - a) * 60 / 100;
            if (x < m) return -0.8 * std::sin(M_PI * (x - a) / static_cast<double>(m - a));
            return 0.05 * std::sin(M_PI * (x - m) / static_cast<double>(z - m));
        });
        const int n = rec.Header.ChannelCount;
        const double codes = CvdCodesPerMillivolt(rec.Header.CableEntry);
        for (int64_t x = 0; x < rec.FrameCount(); ++x) {
            int16_t& v = rec.Frames[static_cast<std::size_t>(x * n)];
            // Falling for 6 s, then back up in a step (the codes hold a few mV).
            v = static_cast<int16_t>(v + std::lround(0.3 * codes * (3.0 - static_cast<double>(x % (6 * rate)) / rate)));
        }
        // The beat before each step of the saw tooth reads a line that rises
        // to the next level: its hump stays hidden (12 or 13 beats).
        ExpectRedrawnTEnds(rec, rate, std::to_string(rate) + " per s", 6, 25.0);
    }
}

// Noise on the ST right after the complex can look like a terminal wave's
// steep fall; a fall no steeper than six times the noise seen before the
// onset is not taken for one. Noisy 3-channel recordings (0.05 mV, baseline
// wander, every fourth beat ventricular), 256 and 512/s. Without the noise
// check 18 and 5 beats were typed wide beyond the 58 ventricular ones and
// 25 and 10 of 174 normal beats ended more than 20 ms late; with it 6 and
// 0 (as before the terminal wave was followed), 2 and 0.
TEST(Measure, NoiseAfterTheComplexIsNoTerminalWave) {
    for (const int rate : {256, 512}) {
        SCOPED_TRACE(rate);
        const SynthOptions o = NoisyWithPvcs(3, 200, rate);
        const SynthRecording rec = SynthesizeEcg(o);
        auto ecg = Load(rec.Header, rec.Frames);
        Analyse(*ecg);
        const Errors e = Compare(*ecg, rec.Beats);
        const auto [wide, typed] = CountTypedWide(*ecg);
        int ventricular = 0, late = 0;
        for (const SynthBeat& b : rec.Beats) ventricular += b.Symbol == 'V';
        for (int d : e.qrsEnd) late += d > 0.020 * rate;
        std::printf("%d/s: %d of %d typed wide (%d ventricular), %d of %d normal beats ending > 20 ms late\n", rate, wide,
                    typed, ventricular, late, e.matched);
        ASSERT_GE(e.matched, 150);
        EXPECT_LE(wide, ventricular + 8);
        EXPECT_LE(late, 6);
    }
}
