// The beat detector on recordings with known beats, on recordings without
// signal, and on two annotated PhysioNet records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "analysis/BeatDetection.h"
#include "analysis/BeatScoring.h"
#include "analysis/DetMath.h"
#include "analysis/HX2cDet.h"
#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

using namespace corvena;

namespace {

std::unique_ptr<TcvECGObject> Load(const CvdFileHeader& aHeader, const std::vector<int16_t>& aFrames)
{
    auto ecg = std::make_unique<TcvECGObject>();
    ecg->LoadFromBytes(EncodeCvd(aHeader, aFrames), "test.cvd");
    ecg->SetFilter(true);
    return ecg;
}

SynthOptions Options(int aChannels, int aRate, double aSeconds)
{
    SynthOptions o;
    o.Channels = aChannels;
    o.Rate = aRate;
    o.Seconds = aSeconds;
    o.HeartRate = 70;
    return o;
}

CvdFileHeader Header(int aChannels, int aRate)
{
    CvdFileHeader h;
    h.ChannelCount = aChannels;
    h.MeasFreq = aRate;
    return h;
}

std::vector<DetectedBeat> Detect(TcvECGObject& aECG, bool aMeasure = true)
{
    auto det = CreateBeatDetector(aECG);
    det->Execute(aMeasure);
    return ListDetectedBeats(aECG);
}

// Opens the protected parts a test needs.
class ProbeDetector : public ThxMarkaBeatDetectorObject {
public:
    using ThxMarkaBeatDetectorObject::ThxMarkaBeatDetectorObject;
    using ThxBeatDetectorObject::ClassifyQRS;
    void Start() { InitDetection(0); }
    ThxDetBeatParamRec& Params(int aChannel) { return Channel(aChannel).rBeatParams; }
};

int32_t Window(int aRate) { return static_cast<int32_t>(std::lround(0.15 * aRate)); }

} // namespace

// Synthetic recordings with premature ventricular beats: the true beats
// are found (outside the first second; candidates start half a second in),
// and the wide premature beats come out as code 3.
TEST(Detector, FindsTheBeatsOfSyntheticRecordings)
{
    struct Case {
        int Channels;
        int Rate;
    };
    for (const Case c : {Case{3, 256}, Case{9, 512}}) {
        SynthOptions o = Options(c.Channels, c.Rate, 120);
        o.PvcEvery = 6;
        const SynthRecording rec = SynthesizeEcg(o);
        auto ecg = Load(rec.Header, rec.Frames);
        const std::vector<DetectedBeat> beats = Detect(*ecg);
        std::vector<int32_t> truth, found;
        for (const SynthBeat& b : rec.Beats)
            if (b.TimeCount > c.Rate) truth.push_back(b.TimeCount);
        for (const DetectedBeat& b : beats)
            if (b.Code != 4) found.push_back(b.TimeCount);
        const BeatScore s = ScoreBeats(truth, found, Window(c.Rate), c.Rate);
        // Floors as measured; in a few irregular stretches a P and T pair is
        // taken in place of the R between them.
        EXPECT_GE(s.Se(), 0.88) << c.Channels << " channels at " << c.Rate;
        // Tall T waves seen in two channels pass the search procedure's
        // strength rules while the rhythm is irregular; the floor is what
        // this synthetic morphology measures.
        EXPECT_GE(s.PP(), 0.70) << c.Channels << " channels at " << c.Rate;

        int pvc = 0, pvcWide = 0;
        for (const SynthBeat& t : rec.Beats) {
            if (t.Symbol != 'V' || t.TimeCount < c.Rate) continue;
            ++pvc;
            for (const DetectedBeat& b : beats)
                if (std::abs(b.TimeCount - t.TimeCount) <= Window(c.Rate) && b.Code == 3) ++pvcWide;
        }
        EXPECT_GT(pvc, 0);
        EXPECT_GE(pvcWide * 10, pvc * 7) << "premature ventricular beats typed 3, " << c.Channels << " channels";
        // A nine-electrode recording is analysed as twelve leads.
        for (int i = 0; i < ecg->Beats().Count(); ++i)
            EXPECT_EQ(ecg->Beats().Items(i)->ChannelCount(), c.Channels == 9 ? 12 : c.Channels);
    }
}

// Blocks are contiguous and the beat event fires once per stored beat that
// is not a filler (the last accepted beat is stored too).
TEST(Detector, TableIsContiguousAndEveryAcceptedBeatIsStored)
{
    const SynthRecording rec = SynthesizeEcg(Options(3, 256, 400));
    auto ecg = Load(rec.Header, rec.Frames);
    auto det = CreateBeatDetector(*ecg);
    int events = 0;
    det->OnDetectBeatEvent = [&](ThxBeatDetectorObject&) { ++events; };
    det->Execute(true);
    const ThxBeatBlockTable& t = ecg->Beats();
    ASSERT_GE(t.Count(), 2) << "a 400 s recording spans more than one 5-minute block";
    for (int i = 1; i < t.Count(); ++i) EXPECT_EQ(t.Items(i)->StartTimeCount(), t.Items(i - 1)->FinishTimeCount());
    int stored = 0;
    for (const DetectedBeat& b : ListDetectedBeats(*ecg)) stored += b.Code != 4;
    EXPECT_EQ(events, stored);
}

// Stepping portion by portion gives the same table as Execute.
TEST(Detector, PreviewAndNextPortionMatchExecute)
{
    const SynthRecording rec = SynthesizeEcg(Options(3, 256, 90));
    auto a = Load(rec.Header, rec.Frames);
    auto b = Load(rec.Header, rec.Frames);
    const std::vector<DetectedBeat> whole = Detect(*a);
    auto det = CreateBeatDetector(*b);
    ASSERT_TRUE(det->Preview());
    int portions = 0;
    while (!det->IsFinish() && portions < 100) {
        det->NextPortion();
        ++portions;
    }
    det->DoFinalization();
    const std::vector<DetectedBeat> stepped = ListDetectedBeats(*b);
    ASSERT_EQ(whole.size(), stepped.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i].TimeCount, stepped[i].TimeCount);
        EXPECT_EQ(whole[i].Code, stepped[i].Code);
    }
}

// The progress handler can stop the run; what was found is still stored.
TEST(Detector, DoneFromTheProgressHandlerStopsTheRun)
{
    const SynthRecording rec = SynthesizeEcg(Options(3, 256, 300));
    auto full = Load(rec.Header, rec.Frames);
    auto stopped = Load(rec.Header, rec.Frames);
    const std::size_t all = Detect(*full).size();
    auto det = CreateBeatDetector(*stopped);
    std::vector<int> reports;
    det->OnExecutionEvent = [&](ThxBeatDetectorObject&, int32_t aPercent, bool& Done) {
        reports.push_back(aPercent);
        Done = true;
    };
    det->Execute(true);
    EXPECT_EQ(reports.size(), 1u);
    const std::size_t some = ListDetectedBeats(*stopped).size();
    EXPECT_GT(some, 0u);
    EXPECT_LT(some * 3, all);
}

// Width classes at 256 samples per second: narrowest 8, widest narrow 30,
// widest candidate 72 samples.
TEST(Detector, ClassifiesQrsWidths)
{
    const SynthRecording rec = SynthesizeEcg(Options(1, 256, 10));
    auto ecg = Load(rec.Header, rec.Frames);
    ProbeDetector det(*ecg);
    det.Start();
    EXPECT_EQ(det.BeatRec().rMinN_Width, 8);
    EXPECT_EQ(det.BeatRec().rMaxN_Width, 30);
    EXPECT_EQ(det.BeatRec().rMaxPeakWidth, 72);
    const struct {
        int Width;
        uint8_t Code;
    } cases[] = {{3, 4}, {5, 0}, {8, 2}, {20, 2}, {30, 2}, {31, 3}, {50, 3}, {72, 3}, {100, 0}, {144, 0}, {145, 4}};
    for (auto c : cases) {
        det.Params(1).rQ_TimeCount = 1000;
        det.Params(1).rJ_TimeCount = 1000 + c.Width;
        EXPECT_EQ(det.ClassifyQRS(1), c.Code) << "width " << c.Width;
    }
}

TEST(Detector, EnergySpanAndDerivativeFilterFollowTheRate)
{
    struct Case {
        int Rate, Channels, D, Divider;
    };
    for (const Case c : {Case{128, 1, 4, 3}, Case{256, 3, 8, 20}, Case{512, 1, 16, 30}, Case{1024, 1, 30, 40}, Case{2048, 1, 64, 50}}) {
        CvdFileHeader h = Header(c.Channels, c.Rate);
        auto ecg = Load(h, std::vector<int16_t>(static_cast<std::size_t>(c.Rate * c.Channels * 3), 0));
        ProbeDetector det(*ecg);
        det.Start();
        EXPECT_EQ(det.DetMarkaDelta(), c.D) << c.Rate;
        EXPECT_EQ(det.DetMarkaLength(), 2 * c.D + 1) << c.Rate;
        EXPECT_EQ(det.DifFilter()->rDivider, c.Divider) << c.Rate;
    }
}

TEST(Detector, EnableChannelCountRewardsAllChannels)
{
    const SynthRecording rec3 = SynthesizeEcg(Options(3, 256, 5));
    const SynthRecording rec1 = SynthesizeEcg(Options(1, 256, 5));
    auto e3 = Load(rec3.Header, rec3.Frames);
    auto e1 = Load(rec1.Header, rec1.Frames);
    ProbeDetector d3(*e3), d1(*e1);
    ThxDetPeakRec p{};
    const struct {
        ProbeDetector* Det;
        uint16_t Map;
        int32_t Count;
    } cases[] = {{&d3, 7, 4}, {&d3, 3, 2}, {&d3, 4, 1}, {&d3, 0, 0}, {&d1, 1, 2}};
    for (auto c : cases) {
        p.rDetChannelMap = c.Map;
        EXPECT_EQ(c.Det->EnableChannelCount(p), c.Count) << "map " << c.Map;
    }
}

// Recordings without usable signal: no error, no hang, a table of
// code-4 fillers where there is no signal.
TEST(Detector, SurvivesRecordingsWithoutSignal)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-1500, 1500);
    struct Case {
        const char* Name;
        int Channels, Rate;
        double Seconds;
        int Kind;  // 0 flat, 1 noise, 2 synthetic ECG
        bool FillersExpected;
    };
    const Case cases[] = {
        {"flat line", 3, 256, 60, 0, true},
        {"all missing", 3, 256, 0, 0, false},
        {"shorter than a second", 1, 256, 0.5, 2, false},
        {"shorter than a portion", 3, 256, 5, 2, false},
        {"pure noise", 3, 256, 60, 1, false},
        {"2048 Hz, 9 channels", 9, 2048, 15, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CvdFileHeader h = Header(c.Channels, c.Rate);
        std::vector<int16_t> frames;
        if (c.Kind == 2) {
            const SynthRecording rec = SynthesizeEcg(Options(c.Channels, c.Rate, c.Seconds));
            h = rec.Header;
            frames = rec.Frames;
        } else {
            frames.resize(static_cast<std::size_t>(c.Seconds * c.Rate) * static_cast<std::size_t>(c.Channels));
            if (c.Kind == 1)
                for (auto& v : frames) v = static_cast<int16_t>(noise(rng));
        }
        auto ecg = Load(h, frames);
        std::vector<DetectedBeat> beats;
        ASSERT_NO_THROW(beats = Detect(*ecg));
        int32_t last = 0;
        for (const DetectedBeat& b : beats) {
            EXPECT_TRUE(b.Code == 0 || b.Code == 2 || b.Code == 3 || b.Code == 4) << int(b.Code);
            EXPECT_GT(b.TimeCount, last);
            last = b.TimeCount;
        }
        if (c.FillersExpected) {
            ASSERT_FALSE(beats.empty());
            for (const DetectedBeat& b : beats) EXPECT_EQ(b.Code, 4);
            // One filler every 2 s, but for the first and last seconds the
            // scan does not reach.
            EXPECT_GE(static_cast<double>(beats.size()), c.Seconds / 2 - 8);
            for (std::size_t i = 1; i < beats.size(); ++i)
                EXPECT_LE(beats[i].TimeCount - beats[i - 1].TimeCount, 3 * c.Rate);
        }
    }
}

// A flat stretch inside a recording is bridged by code-4 fillers at most
// 3 s apart.
TEST(Detector, FillsAGapWithoutBeats)
{
    SynthOptions o = Options(3, 256, 120);
    SynthRecording rec = SynthesizeEcg(o);
    const int32_t from = 50 * 256, to = 62 * 256;
    for (int32_t t = from; t < to; ++t)
        for (int ch = 0; ch < 3; ++ch) rec.Frames[static_cast<std::size_t>(t) * 3 + ch] = 0;
    auto ecg = Load(rec.Header, rec.Frames);
    const std::vector<DetectedBeat> beats = Detect(*ecg);
    int fillers = 0;
    int32_t prev = 0;
    for (const DetectedBeat& b : beats) {
        if (b.TimeCount > from && b.TimeCount < to) {
            EXPECT_EQ(b.Code, 4);
            ++fillers;
        }
        if (prev > from && b.TimeCount < to) EXPECT_LE(b.TimeCount - prev, 3 * 256);
        prev = b.TimeCount;
    }
    EXPECT_GE(fillers, 4);
}

TEST(Detector, DebugFromEvaluatesABeatAtAGivenTime)
{
    const SynthRecording rec = SynthesizeEcg(Options(3, 256, 60));
    auto ecg = Load(rec.Header, rec.Frames);
    const SynthBeat& beat = rec.Beats[rec.Beats.size() / 2];
    auto det = CreateBeatDetector(*ecg);
    EXPECT_TRUE(det->DebugFrom(beat.TimeCount));
    EXPECT_GT(det->BeatRec().rLeadChannelID, 0);
    EXPECT_EQ(ecg->Beats().Count(), 0) << "debugging stores nothing";
}

// Regression on two annotated records (figures measured with this
// detector; they may only rise).
TEST(DetectorRegression, PhysioNetRecordsKeepTheirScores)
{
    const std::filesystem::path data = CORVENA_SHARED_DATA;
    if (!std::filesystem::exists(data / "mitdb" / "100.hea") && !std::filesystem::exists(data / "mitdb" / "205.hea"))
        GTEST_SKIP() << "no PhysioNet records at " << data;
    struct Case {
        const char* Record;
        double Se, PP;
    };
    for (const Case c : {Case{"205", 0.985, 0.995}, Case{"220", 0.985, 0.995}}) {
        const RecordAccuracy a = MeasureRecordAccuracy(data / "mitdb" / c.Record, 256);
        EXPECT_GE(a.Score.Se(), c.Se) << c.Record;
        EXPECT_GE(a.Score.PP(), c.PP) << c.Record;
    }
}

// The detector's inline rounding is the system's Round (halves to even).
TEST(DetectorMath, RoundHalfEvenMatchesDelphiRound)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    for (double x : {0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 1e6 + 0.5, 0.49999999999999994, 7.0, -7.0}) {
        EXPECT_EQ(detmath::RoundHalfEven(x), DelphiRound(x)) << x;
    }
    for (int i = 0; i < 100000; ++i) {
        const double x = any(rng);
        ASSERT_EQ(detmath::RoundHalfEven(x), DelphiRound(x)) << x;
    }
}

// The loop divider gives what the / operator gives (truncation toward
// zero), for the divisors the detector uses and for the edges of the range.
TEST(DetectorMath, TruncDividerMatchesIntegerDivision)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> any(-INT32_MAX, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-6000000, 6000000);
    const int32_t divisors[] = {1, 2, 3, 5, 6, 7, 13, 26, 53, 106, 255, 256, 257, 1000, 65535, 65536, 1 << 30, INT32_MAX};
    for (int32_t d : divisors) {
        const detmath::TruncDivider div(d);
        const int64_t D = d;
        for (int64_t n64 : {int64_t{0}, int64_t{1}, int64_t{-1}, D - 1, D, D + 1, 1 - D, -D, -D - 1, 2 * D - 1, 2 * D,
                            int64_t{INT32_MAX}, int64_t{-INT32_MAX}, int64_t{INT32_MAX - 1}}) {
            if (n64 > INT32_MAX || n64 < -INT32_MAX) continue;
            const auto n = static_cast<int32_t>(n64);
            EXPECT_EQ(div(n), n / d) << n << " / " << d;
        }
        for (int i = 0; i < 20000; ++i) {
            const int32_t a = any(rng), b = small(rng);
            ASSERT_EQ(div(a), a / d) << a << " / " << d;
            ASSERT_EQ(div(b), b / d) << b << " / " << d;
        }
    }
}
