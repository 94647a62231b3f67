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
#include "analysis/WaveMeasure.h"
#include "analysis/QrsCandidates.h"
#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "ecg/HX2Objs.h"
#include "ecg/WfdbAnnotations.h"
#include "ecg/cvECGObject.h"
#include "ecg/cvTypes.h"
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
    using ThxBeatDetectorObject::NoteRR;
    using ThxBeatDetectorObject::RhythmIrregular;
    void Start() { InitDetection(0); }
    void SwitchHighRate(bool aOn) { SetHFMode(aOn); }
    int32_t Energy(int32_t aTimeCount) const { return EnergyAt(Channel(1), aTimeCount); }
    ThxDetBeatParamRec& Params(int aChannel) { return Channel(aChannel).rBeatParams; }
};

int32_t Window(int aRate) { return static_cast<int32_t>(std::lround(0.15 * aRate)); }

// The synthetic beats after the first aSkipSeconds against the detected
// beats (code 4 fillers not counted).
BeatScore ScoreSynthetic(const SynthRecording& aRec, TcvECGObject& aECG, int aRate, int aSkipSeconds)
{
    std::vector<int32_t> truth, found;
    for (const SynthBeat& b : aRec.Beats)
        if (b.TimeCount > aSkipSeconds * aRate) truth.push_back(b.TimeCount);
    for (const DetectedBeat& b : Detect(aECG))
        if (b.Code != 4) found.push_back(b.TimeCount);
    return ScoreBeats(truth, found, Window(aRate), aSkipSeconds * aRate);
}

// The energy peak of a train of equal triangular pulses (40 ms up, 40 ms
// down) of aHeight, in normal or high-rate mode.
int32_t PeakEnergyOfPulseTrain(int aRate, bool aHighRate, int aHeight)
{
    const int seconds = 30;
    std::vector<int16_t> frames(static_cast<std::size_t>(aRate * seconds), 0);
    const int half = aRate / 25;  // 40 ms
    // Every second, or every 0.25 s, which keeps the high-rate mode on.
    const int step = aHighRate ? aRate / 4 : aRate;
    for (int at = step; at + half < aRate * seconds; at += step)
        for (int i = -half; i <= half; ++i)
            frames[static_cast<std::size_t>(at + i)] = static_cast<int16_t>(aHeight * (half - std::abs(i)) / half);
    auto ecg = Load(Header(1, aRate), frames);
    ProbeDetector det(*ecg);
    det.Start();
    if (aHighRate) det.SwitchHighRate(true);
    // Energies run a portion behind the reading: after four portions
    // those of seconds 11 to 19 are in the ring.
    for (int portion = 0; portion < 4; ++portion) det.NextPortion();
    EXPECT_EQ(det.BeatRec().rHFMode, aHighRate);
    int32_t mx = 0;
    for (int32_t t = 11 * aRate; t < 19 * aRate; ++t) mx = std::max(mx, det.Energy(t));
    return mx;
}

// Adds a tall triangular P wave, 50 ms wide and aPercent of the beat's R
// height in each channel, aPrMs before every sinus beat.
void AddTallPWaves(SynthRecording& aRec, int aRate, int aPrMs, int aPercent)
{
    const int channels = aRec.Header.ChannelCount;
    const int half = aRate / 40;  // 25 ms
    const auto frame = [&](int32_t aTime, int aChannel) -> int16_t& {
        return aRec.Frames[static_cast<std::size_t>(aTime) * static_cast<std::size_t>(channels) +
                           static_cast<std::size_t>(aChannel)];
    };
    for (const SynthBeat& b : aRec.Beats) {
        if (b.Symbol != 'N') continue;
        const int32_t at = b.TimeCount - aRate * aPrMs / 1000;
        for (int ch = 0; ch < channels; ++ch) {
            const int height = std::abs(frame(b.TimeCount, ch)) * aPercent / 100;
            for (int i = -half; i <= half; ++i)
                if (at + i >= 0) frame(at + i, ch) = static_cast<int16_t>(frame(at + i, ch) + height * (half - std::abs(i)) / half);
        }
    }
}

// A 120-s synthetic recording (seed 5) amplified by aGain, clipped where a
// recorder's converter would clip, scored against its true beats.
BeatScore ScoreAmplified(int aChannels, int aRate, double aGain, double aNoiseMv)
{
    SynthOptions o = Options(aChannels, aRate, 120);
    o.NoiseMv = aNoiseMv;
    o.Seed = 5;
    SynthRecording rec = SynthesizeEcg(o);
    for (auto& v : rec.Frames) v = static_cast<int16_t>(std::clamp(v * aGain, -2000.0, 2000.0));
    auto ecg = Load(rec.Header, rec.Frames);
    return ScoreSynthetic(rec, *ecg, aRate, 5);
}

} // namespace

// The energy of a complex does not depend on the sampling rate. At 1024
// per second the whole-number slope divisor (D div 8 with D = 30) left it
// 1.25 times too large, and in the high-rate mode the odd span D = 15 made
// the slope values follow the signal's level as well (2.5 times too large),
// so that T waves of fast rhythms became candidates and a single channel's
// rhythm came out at half its interval. A train of equal triangular pulses
// (40 ms up, 40 ms down) made at 512, 1024 and 2048 per second gives the
// same energy peak (within 15 %; before: 1.17 to 1.2 and 2.5), in both modes.
TEST(Detector, EnergyOfAComplexIsTheSameAtEveryRate)
{
    const auto peakEnergy = PeakEnergyOfPulseTrain;
    for (bool highRate : {false, true}) {
        for (int height : {120, 240, 400}) {
            SCOPED_TRACE(testing::Message() << (highRate ? "high-rate mode" : "normal mode") << ", height " << height);
            const double e512 = peakEnergy(512, highRate, height);
            const double e1024 = peakEnergy(1024, highRate, height);
            const double e2048 = peakEnergy(2048, highRate, height);
            ASSERT_GT(e512, 5);
            ASSERT_LT(e512, 190) << "below the cap";
            EXPECT_NEAR(e1024 / e512, 1.0, 0.15) << e512 << " " << e1024 << " " << e2048;
            EXPECT_NEAR(e1024 / e2048, 1.0, 0.15) << e512 << " " << e1024 << " " << e2048;
        }
    }
}

// In the high-rate mode the span halves; at 256 per second its slope
// divisor (D div 8) is already 1 and cannot halve with it, so the mode's
// energy at 512 per second and above must keep the normal divisor too: the
// same pulses give about the same energy in the mode at 256 and 512 per
// second (before: 2.5 times higher at 512), while the normal mode stays as
// it was. The span of 4 samples at 256 per second takes its two sums over
// one sample each, 3 apart, and reads a ramp at 3/4 of the 512 span's
// value: hence up to 1.4.
TEST(Detector, HighRateEnergyIsTheSameAt256And512)
{
    for (int height : {120, 240, 400}) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        const double hf256 = PeakEnergyOfPulseTrain(256, true, height);
        const double hf512 = PeakEnergyOfPulseTrain(512, true, height);
        const double n256 = PeakEnergyOfPulseTrain(256, false, height);
        const double n512 = PeakEnergyOfPulseTrain(512, false, height);
        ASSERT_GT(hf256, 3);
        EXPECT_GE(hf512 / hf256, 0.95) << hf256 << " " << hf512;
        EXPECT_LE(hf512 / hf256, 1.4) << hf256 << " " << hf512;
        EXPECT_NEAR(n512 / n256, 1.0, 0.15) << n256 << " " << n512;
        // The mode weighs a slope at about a quarter of the normal energy.
        EXPECT_NEAR(hf512 / n512, 0.25, 0.08) << n512 << " " << hf512;
    }
}

// At 128 per second a clean rhythm above about 100 bpm lost every beat:
// the derivative taps of that band give a slope 16/3 times the value of the
// 256 band, and the mean |derivative| then passed the noise screening's 33,
// so every channel was noisy and only fillers were stored (Se 0.002 at
// 110 bpm, 0 at 130). The screening now measures the slope as the 256 band
// does; the beats are found at 70 to 190 bpm on 1, 3 and 9 channels.
TEST(Detector, FastRhythmsAtTheLowestRateAreNotNoise)
{
    struct Case {
        int Channels;
        double HeartRate;
        double MinSe;
    };
    for (const Case c : {Case{1, 70, 0.99}, Case{1, 110, 0.99}, Case{1, 130, 0.98}, Case{3, 110, 0.92}, Case{3, 130, 0.94},
                         Case{9, 130, 0.96}, Case{9, 190, 0.88}}) {
        SCOPED_TRACE(testing::Message() << c.Channels << " ch, " << c.HeartRate << " bpm");
        const int rate = 128;
        SynthOptions o = Options(c.Channels, rate, 300);
        o.HeartRate = c.HeartRate;
        o.PvcEvery = 6;
        o.Seed = 3;
        const SynthRecording rec = SynthesizeEcg(o);
        auto ecg = std::make_unique<TcvECGObject>();
        ecg->SetCorrectIsoline(false);
        ecg->LoadFromBytes(EncodeCvd(rec.Header, rec.Frames), "slow.cvd");
        ecg->SetFilter(true);
        std::vector<int32_t> truth, found;
        for (const SynthBeat& b : rec.Beats)
            if (b.TimeCount > 5 * rate && b.TimeCount < 290 * rate) truth.push_back(b.TimeCount);
        for (const DetectedBeat& b : Detect(*ecg))
            if (b.Code != 4 && b.TimeCount > 5 * rate && b.TimeCount < 290 * rate) found.push_back(b.TimeCount);
        const BeatScore s = ScoreBeats(truth, found, Window(rate), 5 * rate);
        EXPECT_GE(s.Se(), c.MinSe);
        EXPECT_GE(s.PP(), 0.97);
    }
}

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

// Early wide beats as weak as aberrated ones. The synthetic premature
// ventricular beats (0.58 to 0.64 of the RR after a sinus beat, 0.65 s at 55
// per minute) are shrunk towards their own baseline to 0.3 of their size, so
// that their strength falls to a quarter of the sinus beats', that of a beat
// conducted with aberration. The search and rhythm rules refuse early weak
// candidates (they look like T waves); these lie past the sinus beats' T
// waves and measure wide in two of the three channels (V5 sees them nearly
// edge-on), and are beats. Before: 59 of the 69 found (after: 67).
TEST(Detector, EarlyWeakWideBeatsPastTheTWaveAreFound)
{
    SynthOptions o = Options(3, 256, 300);
    o.PvcEvery = 4;
    o.HeartRate = 55;
    SynthRecording rec = SynthesizeEcg(o);
    const int channels = o.Channels;
    const int32_t margin = o.Rate / 50;
    std::vector<int32_t> early, all;
    for (const SynthBeat& b : rec.Beats) {
        if (b.TimeCount > 2 * o.Rate) all.push_back(b.TimeCount);
        if (b.Symbol != 'V') continue;
        const int32_t from = b.QrsOnset - margin;
        const int32_t to = std::min<int32_t>(b.TEnd + margin, static_cast<int32_t>(rec.FrameCount()) - 1);
        if (from < 0 || to <= from) continue;
        for (int c = 0; c < channels; ++c) {
            auto at = [&](int32_t t) -> int16_t& { return rec.Frames[static_cast<std::size_t>(t) * channels + c]; };
            const double a = at(from), z = at(to);
            for (int32_t t = from + 1; t < to; ++t) {
                const double base = a + (z - a) * (t - from) / static_cast<double>(to - from);
                at(t) = static_cast<int16_t>(std::lround(base + 0.3 * (at(t) - base)));
            }
        }
        if (b.TimeCount > 2 * o.Rate) early.push_back(b.TimeCount);
    }
    auto ecg = Load(rec.Header, rec.Frames);
    const std::vector<DetectedBeat> beats = Detect(*ecg);
    std::vector<int32_t> found, wide;
    for (const DetectedBeat& b : beats) {
        if (b.Code != 4) found.push_back(b.TimeCount);
        if (b.Code == 3) wide.push_back(b.TimeCount);
    }
    ASSERT_GT(early.size(), 60u);
    EXPECT_GE(ScoreBeats(early, found, Window(o.Rate), 2 * o.Rate).Se(), 0.95);
    EXPECT_GE(ScoreBeats(early, wide, Window(o.Rate), 2 * o.Rate).Se(), 0.95) << "typed wide";
    const BeatScore score = ScoreBeats(all, found, Window(o.Rate), 2 * o.Rate);
    EXPECT_GE(score.Se(), 0.98);
    EXPECT_GE(score.PP(), 0.99);
}

// Pairs of early weak wide beats. As above, the premature ventricular beats
// are shrunk to 0.3 of their size, so weak that only the early-wide-beat
// rule takes them; a second such beat follows each one after the interval
// in the row (the first beat's complex added again there). The second comes
// before the T end usual for the sinus rhythm, but past the T wave of the
// first: after so short an interval that T wave is over sooner. Before:
// 45, 42, 50 and 50 of the 68 second beats found (all beats Se 0.90-0.93);
// after: 61, 62, 63, 64 (Se 0.95-0.97), none false.
TEST(Detector, SecondOfTwoEarlyWeakWideBeatsIsFound)
{
    struct Case {
        int Rate;
        double Delay;  // s from the first early beat to the second
    };
    for (const Case c : {Case{256, 0.44}, Case{512, 0.44}, Case{256, 0.45}, Case{512, 0.45}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << "/s, " << c.Delay << " s");
        SynthOptions o = Options(3, c.Rate, 300);
        o.PvcEvery = 4;
        o.HeartRate = 55;
        SynthRecording rec = SynthesizeEcg(o);
        const int channels = o.Channels;
        const int32_t margin = o.Rate / 50, shift = static_cast<int32_t>(std::lround(c.Delay * o.Rate));
        const int64_t frames = rec.FrameCount();
        std::vector<int32_t> second, all;
        for (const SynthBeat& b : rec.Beats) {
            if (b.TimeCount > 2 * o.Rate) all.push_back(b.TimeCount);
            if (b.Symbol != 'V') continue;
            const int32_t from = b.QrsOnset - margin, to = b.TEnd + margin;
            if (from < 0 || to + shift >= frames) continue;
            for (int ch = 0; ch < channels; ++ch) {
                auto at = [&](int32_t t) -> int16_t& { return rec.Frames[static_cast<std::size_t>(t) * channels + ch]; };
                const double a = at(from), z = at(to);
                std::vector<double> shrunk(static_cast<std::size_t>(to - from + 1));
                for (int32_t t = from; t <= to; ++t) {
                    const double base = a + (z - a) * (t - from) / static_cast<double>(to - from);
                    shrunk[static_cast<std::size_t>(t - from)] = 0.3 * (at(t) - base);
                    at(t) = static_cast<int16_t>(std::lround(base + shrunk[static_cast<std::size_t>(t - from)]));
                }
                for (int32_t t = from; t <= to; ++t)
                    at(t + shift) = static_cast<int16_t>(std::lround(at(t + shift) + shrunk[static_cast<std::size_t>(t - from)]));
            }
            if (b.TimeCount > 2 * o.Rate) second.push_back(b.TimeCount + shift);
            if (b.TimeCount + shift > 2 * o.Rate) all.push_back(b.TimeCount + shift);
        }
        std::sort(all.begin(), all.end());
        auto ecg = Load(rec.Header, rec.Frames);
        std::vector<int32_t> found;
        for (const DetectedBeat& b : Detect(*ecg))
            if (b.Code != 4) found.push_back(b.TimeCount);
        ASSERT_GT(second.size(), 60u);
        const BeatScore pairs = ScoreBeats(second, found, Window(o.Rate), 2 * o.Rate);
        EXPECT_GE(pairs.Se(), 0.85) << "second beats of the pairs";
        const BeatScore score = ScoreBeats(all, found, Window(o.Rate), 2 * o.Rate);
        EXPECT_GE(score.Se(), 0.94);
        EXPECT_GE(score.PP(), 0.99);
    }
}

// Premature supraventricular beats: after a stretch of regular beats every
// 1.2 s, a narrow beat a little smaller than the others (0.85 of their
// size, as conducted early beats often are) comes half an interval early,
// and the next sinus beat 0.6 s after it. The early beat lies past the
// previous beat's T wave and shows in every channel; the stronger sinus beat
// after it lies past its own T wave and is the next beat, not a better
// choice for this one. Both are beats, at 256 and 512 per second.
TEST(Detector, PrematureBeatsAreNotDisplacedByTheBeatAfterThem)
{
    for (const int rate : {256, 512}) {
        SCOPED_TRACE(rate);
        SynthOptions o = Options(3, rate, 240);
        o.HeartRate = 50;
        SynthRecording rec = SynthesizeEcg(o);
        const int channels = o.Channels;
        const int64_t frames = rec.FrameCount();
        std::vector<int32_t> all, premature;
        for (std::size_t i = 0; i + 1 < rec.Beats.size(); ++i) {
            const SynthBeat& b = rec.Beats[i];
            if (b.TimeCount > 2 * rate) all.push_back(b.TimeCount);
            // Every fifth interval carries an early beat: the complex of
            // this beat (QRS onset to T end, over the line joining its ends)
            // added half-way to the next beat.
            if (i % 5 != 4 || b.TimeCount < 4 * rate) continue;
            const int32_t from = b.QrsOnset - rate / 50, to = b.TEnd + rate / 50;
            const int32_t shift = (rec.Beats[i + 1].TimeCount - b.TimeCount) / 2;
            if (to + shift >= frames) continue;
            for (int c = 0; c < channels; ++c) {
                auto at = [&](int32_t t) -> int16_t& { return rec.Frames[static_cast<std::size_t>(t) * channels + c]; };
                const double a = at(from), z = at(to);
                for (int32_t t = from; t <= to; ++t) {
                    const double base = a + (z - a) * (t - from) / static_cast<double>(to - from);
                    at(t + shift) = static_cast<int16_t>(std::lround(at(t + shift) + 0.85 * (at(t) - base)));
                }
            }
            premature.push_back(b.TimeCount + shift);
            all.push_back(b.TimeCount + shift);
        }
        std::sort(all.begin(), all.end());
        auto ecg = Load(rec.Header, rec.Frames);
        std::vector<int32_t> found;
        for (const DetectedBeat& b : Detect(*ecg))
            if (b.Code != 4) found.push_back(b.TimeCount);
        ASSERT_GT(premature.size(), 30u);
        EXPECT_GE(ScoreBeats(premature, found, Window(rate), 2 * rate).Se(), 0.95) << "premature beats";
        const BeatScore score = ScoreBeats(all, found, Window(rate), 2 * rate);
        EXPECT_GE(score.Se(), 0.98);
        EXPECT_GE(score.PP(), 0.99);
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

// In atrial fibrillation a lead widened by flutter or fibrillation waves
// typed the conducted beats wide; as they came early by the tracked rhythm,
// the narrow channels were not allowed to type them (MIT-BIH 203: about 280
// such false wide beats). The rhythm now counts as irregular when the
// median step between the recent intervals of beats in time is large;
// early beats and the pauses after them do not count, so steady rhythms
// with ectopic beats, bigeminy, a drift in rate or the breathing swing stay
// steady. Intervals in samples, "e" marks an early beat.
TEST(Detector, IrregularRhythmIsToldFromEctopyInASteadyOne)
{
    const SynthRecording rec = SynthesizeEcg(Options(3, 256, 10));
    auto ecg = Load(rec.Header, rec.Frames);
    struct Case {
        const char* Name;
        std::vector<int32_t> RR;
        const char* Early;  // one letter per interval: 'e' early, '.' in time
        bool Irregular;
    };
    const std::string inTime(40, '.');
    const Case cases[] = {
        {"steady", std::vector<int32_t>(20, 200), inTime.c_str(), false},
        {"steady with a beat or two off by 2 samples",
         {200, 202, 198, 200, 201, 199, 200, 202, 200, 198, 200, 201, 199, 200, 202, 200, 198}, inTime.c_str(), false},
        {"rate drifting 200 to 260",
         {200, 204, 208, 212, 216, 220, 224, 228, 232, 236, 240, 244, 248, 252, 256, 260}, inTime.c_str(), false},
        {"breathing swing of 10 %",
         {200, 210, 220, 210, 200, 190, 180, 190, 200, 210, 220, 210, 200, 190, 180, 190, 200}, inTime.c_str(), false},
        {"a premature beat and its pause every fourth beat",
         {200, 200, 120, 280, 200, 200, 120, 280, 200, 200, 120, 280, 200, 200, 120, 280, 200, 200, 120, 280, 200, 200,
          120, 280, 200, 200, 120, 280, 200, 200},
         "..e...e...e...e...e...e...e...", false},
        {"bigeminy", {130, 270, 130, 270, 130, 270, 130, 270, 130, 270, 130, 270, 130, 270, 130, 270, 130, 270, 130, 270},
         "e.e.e.e.e.e.e.e.e.e.", false},
        {"a missed beat among steady ones",
         {200, 200, 200, 200, 400, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, inTime.c_str(), false},
        {"fibrillation",
         {176, 210, 169, 232, 184, 216, 162, 248, 171, 204, 240, 178, 222, 165, 199, 236, 181, 214}, inTime.c_str(),
         true},
        {"fibrillation, too few intervals yet", {176, 210, 169, 232, 184, 216, 162, 248, 171, 204}, inTime.c_str(), false},
        {"fibrillation with early beats among them",
         {176, 130, 232, 184, 216, 120, 248, 171, 204, 240, 178, 222, 140, 230, 199, 236, 181, 214, 170, 230, 190, 250,
          175, 215},
         ".e...e......e...........", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ProbeDetector det(*ecg);
        det.Start();
        for (std::size_t i = 0; i < c.RR.size(); ++i) det.NoteRR(c.RR[i], c.Early[i] == 'e');
        EXPECT_EQ(det.RhythmIrregular(), c.Irregular);
    }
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
        det.Params(1).rQ_TimeCount = det.Params(1).rQn_TimeCount = 1000;
        det.Params(1).rJ_TimeCount = 1000 + c.Width;
        EXPECT_EQ(det.ClassifyQRS(1), c.Code) << "width " << c.Width;
    }
    // The width runs from the onset: a Q wave of its own (onset Qn before Q)
    // counts; an onset found after Q (Q already moved to it) does not
    // shorten it.
    const struct {
        int Onset, Q, J;
        uint8_t Code;
    } onsets[] = {{994, 1000, 1026, 3}, {994, 1000, 1024, 2}, {1006, 1000, 1031, 3}, {1000, 1000, 1031, 3}};
    for (auto c : onsets) {
        det.Params(1).rQn_TimeCount = c.Onset;
        det.Params(1).rQ_TimeCount = c.Q;
        det.Params(1).rJ_TimeCount = c.J;
        EXPECT_EQ(det.ClassifyQRS(1), c.Code) << "onset " << c.Onset << ", Q " << c.Q << ", J " << c.J;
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
        if (prev > from && b.TimeCount < to) {
            EXPECT_LE(b.TimeCount - prev, 3 * 256);
        }
        prev = b.TimeCount;
    }
    EXPECT_GE(fillers, 4);
}

// Full-amplitude recordings with some noise: the energy of a QRS reaches
// the cap of 200, and the noise keeps the energy between the waves above
// the levels where the extent of a complex ends (a quarter and a sixth of
// the strength, at most 25 and 16). The extent then ran into the P and T
// waves, looked wider than any QRS in every channel, no channel could
// lead, and the beat was stored as code 4 (not a beat): up to one beat in
// seven was lost (MIT-BIH 118: 13 of its 14 missed beats). A complex that
// stands clear of the background now ends where its energy falls back to
// the channel's mean energy.
TEST(Detector, StrongBeatsInABusyChannelKeepTheirExtent)
{
    struct Case {
        int Channels, Rate;
        double Gain, NoiseMv;
        double MinSe;  // before: 0.925, 0.933, 0.948, 0.925, 0.851
    };
    for (const Case c : {Case{3, 256, 2.0, 0.05, 0.97}, Case{3, 256, 2.5, 0.03, 0.97}, Case{3, 512, 2.0, 0.05, 0.97},
                         Case{3, 512, 2.5, 0.03, 0.95}, Case{1, 256, 2.5, 0.03, 0.94}}) {
        SCOPED_TRACE(testing::Message() << c.Channels << " ch at " << c.Rate << ", gain " << c.Gain << ", noise "
                                        << c.NoiseMv);
        const BeatScore s = ScoreAmplified(c.Channels, c.Rate, c.Gain, c.NoiseMv * c.Gain);
        EXPECT_GE(s.Se(), c.MinSe);
        EXPECT_GE(s.PP(), 0.93);
    }
}

// The same ECG with the same noise relative to its beats (0.125 to 0.25 mV
// at gain 1), recorded at gain 1, 2 and 2.5 (3 channels). The energy of an
// amplified QRS lay far above the cap of 200 while its noise grew with the
// gain: the QRS lost its contrast, the mean energy passed the busy and noisy
// limits and every beat was lost (before: Se 0 to 0.007 in every amplified
// row, 1.0 at gain 1). The energy of a channel whose QRS lies above the cap
// is now brought down in proportion.
TEST(Detector, AmplifiedRecordingsKeepTheirBeatsInModestNoise)
{
    struct Case {
        int Rate;
        double Gain, NoiseMv;  // noise in mV at gain 1
        double MinSe = 0.99;
    };
    for (const Case c : {Case{256, 1.0, 0.125}, Case{512, 1.0, 0.125}, Case{256, 2.5, 0.125}, Case{512, 2.5, 0.125},
                         Case{256, 2.0, 0.2}, Case{512, 2.0, 0.2}, Case{512, 2.5, 0.25, 0.98}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << " per second, gain " << c.Gain << ", noise " << c.NoiseMv << " mV");
        const BeatScore s = ScoreAmplified(3, c.Rate, c.Gain, c.NoiseMv);
        EXPECT_GE(s.Se(), c.MinSe);
        EXPECT_GE(s.PP(), 0.99);
    }
}

// A stretch of strong noise alone (white, no ECG) inside a recording, at
// gain 1 and 2.5, gives no beats, and the beats before and after it are
// found: judging noise against the channel's own QRS must not turn noise
// that the noise limits refuse into beats, and the limits judge the portion
// the candidates come from.
TEST(Detector, NoiseWithoutBeatsGivesNoBeats)
{
    struct Case {
        int Rate;
        double Gain, NoiseMv;
    };
    for (const Case c : {Case{256, 1.0, 0.5}, Case{256, 2.5, 0.5}, Case{512, 2.5, 0.5}, Case{256, 2.5, 1.0},
                         Case{512, 1.0, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << " per second, gain " << c.Gain << ", noise " << c.NoiseMv << " mV");
        SynthOptions o = Options(3, c.Rate, 120);
        o.Seed = 11;
        SynthRecording rec = SynthesizeEcg(o);
        for (auto& v : rec.Frames) v = static_cast<int16_t>(std::clamp(v * c.Gain, -2000.0, 2000.0));
        std::mt19937 rng(3);
        // Noise in mV as recorded: it is not amplified with the ECG.
        std::normal_distribution<double> noise(0.0, c.NoiseMv * CvdCodesPerMillivolt(rec.Header.CableEntry));
        const int64_t from = 40LL * c.Rate, to = 80LL * c.Rate;
        for (int64_t t = from; t < to; ++t)
            for (int ch = 0; ch < 3; ++ch)
                rec.Frames[static_cast<std::size_t>(t * 3 + ch)] =
                    static_cast<int16_t>(std::clamp(noise(rng), -2000.0, 2000.0));
        auto ecg = Load(rec.Header, rec.Frames);
        int inNoise = 0;
        std::vector<int32_t> truth, found;
        for (const DetectedBeat& b : Detect(*ecg)) {
            if (b.Code == 4) continue;
            if (b.TimeCount > from + c.Rate / 2 && b.TimeCount < to - c.Rate / 2) ++inNoise;
            else found.push_back(b.TimeCount);
        }
        for (const SynthBeat& b : rec.Beats)
            if (b.TimeCount < from - c.Rate || b.TimeCount > to + c.Rate) truth.push_back(b.TimeCount);
        EXPECT_EQ(inNoise, 0);
        const BeatScore s = ScoreBeats(truth, found, Window(c.Rate), 5 * c.Rate);
        // The beats of the last 12 s before the noise were stored as code 4
        // (Se 0.847, 14 of 92 lost): the noise limits read the mean energy
        // of the portion after the one whose candidates were merged.
        EXPECT_GE(s.Se(), 0.97);
        EXPECT_GE(s.PP(), 0.98);
    }
}

// Noise only around the beats (muscle noise smoothed over ~12 ms, within
// 150 ms of every R, none between) on an amplified recording whose QRS
// energy lies at the cap. The energy of the noise next to each complex
// stays above the channel's mean, so the extent of every complex ran on
// through the noise past any QRS in all three channels: no channel could
// lead and the beats were stored unmeasured (code 4), although each stands
// clear of the noise (before: Se 0.933, 0.746, 0.843 and 0.896 in the four
// rows). A beat no channel can lead takes its extent at the complex's half
// level where that is a QRS's.
TEST(Detector, NoiseAroundTheBeatsLeavesThemALead)
{
    struct Case {
        int Rate;
        double Gain, NoiseMv;
    };
    for (const Case c : {Case{256, 2.5, 0.25}, Case{512, 2.5, 0.25}, Case{256, 2.0, 0.25}, Case{512, 3.0, 0.2}}) {
        SCOPED_TRACE(testing::Message() << c.Rate << " per second, gain " << c.Gain << ", noise " << c.NoiseMv << " mV");
        SynthOptions o = Options(3, c.Rate, 120);
        o.Seed = 5;
        SynthRecording rec = SynthesizeEcg(o);
        const std::size_t frames = rec.Frames.size() / 3;
        std::vector<bool> nearBeat(frames, false);
        const int32_t reach = c.Rate * 150 / 1000;
        for (const SynthBeat& b : rec.Beats)
            for (int32_t t = std::max(0, b.TimeCount - reach); t <= b.TimeCount + reach && t < static_cast<int32_t>(frames); ++t)
                nearBeat[static_cast<std::size_t>(t)] = true;
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, c.NoiseMv * CvdCodesPerMillivolt(rec.Header.CableEntry));
        const int span = 3 * c.Rate / 256;  // ~12 ms
        for (int ch = 0; ch < 3; ++ch) {
            std::vector<double> white(frames + static_cast<std::size_t>(span));
            for (double& w : white) w = noise(rng);
            for (std::size_t t = 0; t < frames; ++t) {
                double smoothed = 0;
                for (int k = 0; k < span; ++k) smoothed += white[t + static_cast<std::size_t>(k)];
                int16_t& v = rec.Frames[t * 3 + static_cast<std::size_t>(ch)];
                const double added = nearBeat[t] ? smoothed / std::sqrt(static_cast<double>(span)) : 0.0;
                v = static_cast<int16_t>(std::clamp(v * c.Gain + added, -2000.0, 2000.0));
            }
        }
        auto ecg = Load(rec.Header, rec.Frames);
        const BeatScore s = ScoreSynthetic(rec, *ecg, c.Rate, 5);
        EXPECT_GE(s.Se(), 0.95);
        EXPECT_GE(s.PP(), 0.97);
    }
}

// A tall, narrow P wave (a third of the R wave, 0.22 s before it) in a
// rhythm made irregular by premature beats: while the rhythm was not
// tracked, the search took the P wave for the beat whenever it came on
// time, then the QRS 0.22 s later as another beat or not at all (before:
// +P 0.45 to 0.75, Se down to 0.67). A weak candidate closely followed by
// one at least twice as strong gives way to it.
TEST(Detector, TallPWavesBeforeTheQrsAreNoBeats)
{
    struct Case {
        int Channels, Rate, PvcEvery;
    };
    for (const Case c : {Case{1, 256, 3}, Case{1, 256, 4}, Case{3, 256, 3}, Case{3, 256, 4}, Case{1, 512, 3},
                         Case{3, 512, 4}}) {
        SCOPED_TRACE(testing::Message() << c.Channels << " ch at " << c.Rate << ", every " << c.PvcEvery
                                        << "th beat premature");
        SynthOptions o = Options(c.Channels, c.Rate, 120);
        o.PvcEvery = c.PvcEvery;
        o.Seed = 9;
        SynthRecording rec = SynthesizeEcg(o);
        AddTallPWaves(rec, c.Rate, 220, 30);
        auto ecg = Load(rec.Header, rec.Frames);
        const BeatScore s = ScoreSynthetic(rec, *ecg, c.Rate, 5);
        EXPECT_GE(s.Se(), 0.99);
        EXPECT_GE(s.PP(), 0.97);
    }
}

// Tall P waves before every beat of a regular rhythm (first-degree block:
// the P wave 0.18 to 0.26 s before R, 0.3 to 0.45 of its height). Once the
// rhythm is tracked the on-time rules took the P wave, or a small candidate
// that the measurer then placed on the P wave, and the QRS after it was too
// close to be a beat (before: +P 0.66 to 0.96, or Se and +P 0.55 with every
// other beat lost; the third case passed). A weak choice followed within the longest PR by a
// candidate twice as strong gives way to it wherever a beat is accepted.
TEST(Detector, TallPWavesInARegularRhythmAreNoBeats)
{
    struct Case {
        int Channels, Rate, HeartRate, PPercent, PrMs;
        double NoiseMv;
    };
    for (const Case c : {Case{1, 256, 60, 45, 220, 0}, Case{1, 512, 75, 45, 260, 0.05}, Case{1, 256, 75, 30, 180, 0.05},
                         Case{3, 256, 60, 45, 180, 0.05}, Case{3, 512, 60, 45, 180, 0}, Case{3, 256, 75, 45, 220, 0.05},
                         Case{3, 512, 75, 30, 260, 0}}) {
        SCOPED_TRACE(testing::Message() << c.Channels << " ch at " << c.Rate << ", " << c.HeartRate << " bpm, P "
                                        << c.PPercent << " % of R, " << c.PrMs << " ms before it, noise " << c.NoiseMv);
        SynthOptions o = Options(c.Channels, c.Rate, 120);
        o.HeartRate = c.HeartRate;
        o.NoiseMv = c.NoiseMv;
        o.Seed = 9;
        SynthRecording rec = SynthesizeEcg(o);
        AddTallPWaves(rec, c.Rate, c.PrMs, c.PPercent);
        auto ecg = Load(rec.Header, rec.Frames);
        const BeatScore s = ScoreSynthetic(rec, *ecg, c.Rate, 5);
        EXPECT_GE(s.Se(), 0.98);
        EXPECT_GE(s.PP(), 0.98);
    }
}

namespace {

// The QRS seen nearly edge-on in every channel but the first (its samples
// there a quarter of their size) and a tall triangular P wave, aHalfMs
// either side of its peak and aPercent of the first channel's R height,
// aPrMs before every aEvery-th sinus beat, in the first channel and, with
// aPInEvery, in every channel.
void MakeTallPWithQrsInOneChannel(SynthRecording& aRec, int aRate, int aEvery, int aPrMs, int aHalfMs, int aPercent,
                                  bool aPInEvery)
{
    const int channels = aRec.Header.ChannelCount;
    const auto frame = [&](int32_t aTime, int aChannel) -> int16_t& {
        return aRec.Frames[static_cast<std::size_t>(aTime) * static_cast<std::size_t>(channels) +
                           static_cast<std::size_t>(aChannel)];
    };
    const int32_t frames = static_cast<int32_t>(aRec.FrameCount());
    for (int32_t t = 0; t < frames; ++t)
        for (int ch = 1; ch < channels; ++ch) frame(t, ch) = static_cast<int16_t>(frame(t, ch) / 4);
    const int half = aRate * aHalfMs / 1000;
    int sinus = 0;
    for (const SynthBeat& b : aRec.Beats) {
        if (b.Symbol != 'N' || ++sinus % aEvery != 0) continue;
        const int32_t at = b.TimeCount - aRate * aPrMs / 1000;
        const int height = std::abs(frame(b.TimeCount, 0)) * aPercent / 100;
        for (int ch = 0; ch < (aPInEvery ? channels : 1); ++ch)
            for (int i = -half; i <= half; ++i)
                if (at + i >= 0) frame(at + i, ch) = static_cast<int16_t>(frame(at + i, ch) + height * (half - std::abs(i)) / half);
    }
}

} // namespace

// A tall, steep P wave before every third beat (every beat in one case)
// can be as strong a candidate as the QRS and seen in more channels than a
// QRS that only one lead sees well: strength and channel count then took it
// for a beat, the QRS after it kept or dropped as too close (before: +P
// 0.73 to 0.80 with Se down to 0.92 in the 3-channel cases, +P 0.98 and
// 0.94 in one channel; the case with the P in the first channel only
// passed). What the beat looks like tells them apart: the P wave's peak in
// the channel of the tallest usual complex is at most two thirds of the
// usual R, the QRS after it is like it.
TEST(Detector, TallPWaveUnlikeTheUsualComplexGivesWayToTheQrs)
{
    struct Case {
        int Channels, Rate, HeartRate, Every, PrMs, HalfMs, PPercent;
        bool PInEvery;
        double NoiseMv;
    };
    for (const Case c : {Case{3, 256, 60, 3, 200, 20, 40, true, 0.03}, Case{3, 256, 75, 3, 200, 20, 50, true, 0.03},
                         Case{3, 256, 60, 3, 200, 15, 65, true, 0.03}, Case{3, 512, 60, 3, 200, 20, 50, true, 0.03},
                         Case{3, 512, 75, 3, 200, 15, 50, true, 0.03}, Case{3, 512, 75, 3, 200, 20, 65, false, 0.03},
                         Case{1, 256, 60, 3, 200, 25, 65, true, 0.03}, Case{1, 512, 60, 1, 200, 15, 50, true, 0.03}}) {
        SCOPED_TRACE(testing::Message() << c.Channels << " ch at " << c.Rate << ", " << c.HeartRate << " bpm, P " << c.PPercent
                                        << " % of R, " << c.HalfMs << " ms half width, " << c.PrMs << " ms before it, "
                                        << (c.PInEvery ? "every channel" : "first channel") << ", noise " << c.NoiseMv);
        SynthOptions o = Options(c.Channels, c.Rate, 120);
        o.HeartRate = c.HeartRate;
        o.NoiseMv = c.NoiseMv;
        o.Seed = 11;
        SynthRecording rec = SynthesizeEcg(o);
        MakeTallPWithQrsInOneChannel(rec, c.Rate, c.Every, c.PrMs, c.HalfMs, c.PPercent, c.PInEvery);
        auto ecg = Load(rec.Header, rec.Frames);
        const BeatScore s = ScoreSynthetic(rec, *ecg, c.Rate, 5);
        std::printf("%d ch %d/s: Se %.3f +P %.3f\n", c.Channels, c.Rate, s.Se(), s.PP());
        EXPECT_GE(s.Se(), 0.98);
        EXPECT_GE(s.PP(), 0.98);
    }
}

namespace {

// The rate-dependent constants of the high-rate mode at 256 samples/s:
// shortest tracked RR a quarter second (64) or half of it, shortest RT and
// shortest rhythm interval 0.16 s / 0.4 s or 0.08 s / 0.2 s, energy span 8
// or half of it.
void ExpectRateConstants(const ThxMarkaBeatDetectorObject& aDet, const char* aWhen)
{
    const ThxDetBeatRec& b = aDet.BeatRec();
    const bool on = aDet.HFMode();
    EXPECT_EQ(b.rHFMode, on) << aWhen;
    EXPECT_EQ(b.rRRMin, 64) << aWhen;
    EXPECT_EQ(b.rProcRRMin, on ? 32 : 64) << aWhen;
    EXPECT_EQ(b.rMinRT, on ? 20 : 41) << aWhen;
    EXPECT_EQ(b.rRhytmRRMin, on ? 51 : 102) << aWhen;
    EXPECT_EQ(aDet.DetMarkaDelta(), on ? 4 : 8) << aWhen;
    EXPECT_EQ(aDet.DetMarkaLength(), 2 * aDet.DetMarkaDelta() + 1) << aWhen;
}

// Steps the detector portion by portion; the mode after each portion, with
// the reading position reached.
struct ModeStep {
    int32_t ReadTo;
    bool On;
};
std::vector<ModeStep> StepModes(ThxMarkaBeatDetectorObject& aDet)
{
    std::vector<ModeStep> steps;
    aDet.Preview();
    while (!aDet.IsFinish() && steps.size() < 100) {
        aDet.NextPortion();
        steps.push_back({aDet.SignalStartTimeCount(), aDet.HFMode()});
        ExpectRateConstants(aDet, "after a portion");
    }
    aDet.DoFinalization();
    return steps;
}

// Median distance between successive non-filler beats from aFrom to aTo.
double MedianRR(const std::vector<DetectedBeat>& aBeats, int32_t aFrom, int32_t aTo)
{
    std::vector<int32_t> rr;
    for (std::size_t i = 1; i < aBeats.size(); ++i)
        if (aBeats[i - 1].TimeCount >= aFrom && aBeats[i].TimeCount <= aTo && aBeats[i].Code != 4 && aBeats[i - 1].Code != 4)
            rr.push_back(aBeats[i].TimeCount - aBeats[i - 1].TimeCount);
    if (rr.empty()) return 0;
    std::nth_element(rr.begin(), rr.begin() + static_cast<std::ptrdiff_t>(rr.size() / 2), rr.end());
    return rr[rr.size() / 2];
}

BeatScore ScoreSpan(const std::vector<int32_t>& aTruth, const std::vector<DetectedBeat>& aBeats, int32_t aFrom, int32_t aTo)
{
    std::vector<int32_t> truth, found;
    for (int32_t t : aTruth)
        if (t >= aFrom && t < aTo) truth.push_back(t);
    for (const DetectedBeat& b : aBeats)
        if (b.Code != 4 && b.TimeCount >= aFrom && b.TimeCount < aTo) found.push_back(b.TimeCount);
    return ScoreBeats(truth, found, Window(256), aFrom);
}

} // namespace

// A tachycardia whose channels all show intervals below 3/7 s (110 samples
// at 256/s) switches the high-rate mode on in the first portions and keeps
// it; a rate of 110 bpm (intervals of 140 samples) never does. Either way
// the beats are found at their own spacing.
TEST(Detector, HighRateModeFollowsTheChannelIntervals)
{
    struct Case {
        double Bpm;
        int Channels;
        bool On;
        double Se;  // floors as measured
    };
    const Case cases[] = {
        {150, 1, true, 0.98}, {170, 1, true, 0.98}, {150, 3, true, 0.98},
        {170, 3, true, 0.98}, {110, 1, false, 0.98}, {110, 3, false, 0.98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bpm << " bpm, " << c.Channels << " channels");
        SynthOptions o = Options(c.Channels, 256, 60);
        o.HeartRate = c.Bpm;
        const SynthRecording rec = SynthesizeEcg(o);
        auto ecg = Load(rec.Header, rec.Frames);
        ThxPeakMeasureBeatDetectorObject det(*ecg);
        const std::vector<ModeStep> steps = StepModes(det);
        ASSERT_GE(steps.size(), 3u);
        for (const ModeStep& s : steps) EXPECT_EQ(s.On, c.On) << "read up to " << s.ReadTo;

        const std::vector<DetectedBeat> beats = ListDetectedBeats(*ecg);
        std::vector<int32_t> truth;
        for (const SynthBeat& b : rec.Beats) truth.push_back(b.TimeCount);
        const BeatScore sc = ScoreSpan(truth, beats, 256, static_cast<int32_t>(rec.FrameCount()));
        EXPECT_GE(sc.Se(), c.Se);
        EXPECT_GE(sc.PP(), 0.99);
        const double rr = 60.0 / c.Bpm * 256;
        EXPECT_NEAR(MedianRR(beats, 0, INT32_MAX), rr, 0.05 * rr);
    }
}

// A recording whose rate falls from 170 to 100 bpm: the mode is on while
// the tachycardia's candidates are analysed and switches off once a channel
// shows intervals above 6/11 s (140 samples); the beats of both halves are
// found at their own spacing.
TEST(Detector, HighRateModeSwitchesOffWhenTheRateFalls)
{
    for (int channels : {1, 3}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        SynthOptions fast = Options(channels, 256, 60);
        fast.HeartRate = 170;
        fast.BaselineWander = false;
        SynthOptions slow = fast;
        slow.HeartRate = 100;
        const SynthRecording a = SynthesizeEcg(fast), b = SynthesizeEcg(slow);
        std::vector<int16_t> frames = a.Frames;
        frames.insert(frames.end(), b.Frames.begin(), b.Frames.end());
        const int32_t join = static_cast<int32_t>(a.FrameCount());
        std::vector<int32_t> truth;
        for (const SynthBeat& x : a.Beats) truth.push_back(x.TimeCount);
        for (const SynthBeat& x : b.Beats) truth.push_back(x.TimeCount + join);

        auto ecg = Load(a.Header, frames);
        ThxPeakMeasureBeatDetectorObject det(*ecg);
        const std::vector<ModeStep> steps = StepModes(det);
        // Candidates run two portions behind the reading position: the mode
        // stays on until the reading has passed the change.
        std::size_t firstOff = steps.size();
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (!steps[i].On) {
                firstOff = i;
                break;
            }
        ASSERT_LT(firstOff, steps.size()) << "the mode is switched off";
        EXPECT_GT(steps[firstOff].ReadTo, join);
        for (std::size_t i = 0; i < firstOff; ++i) EXPECT_TRUE(steps[i].On) << "read up to " << steps[i].ReadTo;
        if (channels == 1) {
            // One channel: its intervals stay above 6/11 s, so the mode stays off.
            for (std::size_t i = firstOff; i < steps.size(); ++i) EXPECT_FALSE(steps[i].On) << "read up to " << steps[i].ReadTo;
        }

        const std::vector<DetectedBeat> beats = ListDetectedBeats(*ecg);
        const BeatScore before = ScoreSpan(truth, beats, 256, join - 128);
        const BeatScore after = ScoreSpan(truth, beats, join + 256, join + static_cast<int32_t>(b.FrameCount()));
        EXPECT_GE(before.Se(), 0.88);  // floors as measured
        EXPECT_GE(before.PP(), 0.9);
        EXPECT_GE(after.Se(), 0.8);
        EXPECT_GE(after.PP(), 0.9);
        EXPECT_NEAR(MedianRR(beats, 0, join - 128), 60.0 / 170 * 256, 5);
        EXPECT_NEAR(MedianRR(beats, join + 256, INT32_MAX), 60.0 / 100 * 256, 8);
        std::printf("%d channels: 170 bpm Se %.3f PP %.3f, 100 bpm Se %.3f PP %.3f\n", channels, before.Se(), before.PP(),
                    after.Se(), after.PP());
    }
}

// A tachycardia (170 bpm) that falls to 75 bpm with tall T waves (the
// sinus T raised by half or by its own height, so that it reaches a third
// to a half of the R). The tachycardia switches the high-rate mode on, and
// one channel whose candidates include the T waves can keep it on; in the
// mode no T wave may be taken for a beat, at 512 per second as at 256. The
// mode's slope divisor followed its halved span, so its energies came out
// 2.5 times higher at 512 than at 256 per second and the T waves passed as
// beats there (one channel: +P 0.67 and 0.64 at 512, 1.0 at 256).
TEST(Detector, HighRateModeTakesNoTallTWaveForABeat)
{
    struct Case {
        int Rate, Channels;
        double TRaise;
    };
    for (const Case c : {Case{256, 1, 0.5}, Case{256, 1, 1.0}, Case{256, 3, 1.0}, Case{512, 1, 0.5}, Case{512, 1, 1.0},
                         Case{512, 3, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.Channels << " channels at " << c.Rate << ", T raised by " << c.TRaise);
        SynthOptions fast = Options(c.Channels, c.Rate, 60);
        fast.HeartRate = 170;
        fast.BaselineWander = false;
        SynthOptions slow = fast;
        slow.Seconds = 90;
        slow.HeartRate = 75;
        slow.Seed = 5;
        const SynthRecording a = SynthesizeEcg(fast);
        SynthRecording b = SynthesizeEcg(slow);
        // A Gaussian (sigma 50 ms) at the T peak, R + 0.285 sqrt(RR) s.
        const int sigma = c.Rate / 20;
        const int32_t tPeak = static_cast<int32_t>(0.285 * std::sqrt(60.0 / slow.HeartRate) * c.Rate);
        for (const SynthBeat& x : b.Beats) {
            const int32_t peak = x.TimeCount + tPeak;
            if (peak + 3 * sigma >= b.FrameCount()) continue;
            for (int ch = 0; ch < c.Channels; ++ch) {
                const double height = c.TRaise * b.Frames[static_cast<std::size_t>(peak) * c.Channels + ch];
                for (int i = -3 * sigma; i <= 3 * sigma; ++i) {
                    int16_t& v = b.Frames[static_cast<std::size_t>(peak + i) * c.Channels + ch];
                    v = static_cast<int16_t>(v + std::lround(height * std::exp(-0.5 * i * i / (double(sigma) * sigma))));
                }
            }
        }
        std::vector<int16_t> frames = a.Frames;
        frames.insert(frames.end(), b.Frames.begin(), b.Frames.end());
        const int32_t join = static_cast<int32_t>(a.FrameCount());

        auto ecg = Load(a.Header, frames);
        ThxPeakMeasureBeatDetectorObject det(*ecg);
        bool onInTachycardia = false;
        det.Preview();
        while (!det.IsFinish()) {
            det.NextPortion();
            if (det.SignalStartTimeCount() < join) onInTachycardia |= det.HFMode();
        }
        det.DoFinalization();
        EXPECT_TRUE(onInTachycardia);

        // The normal rhythm from 20 s after the change.
        const int32_t from = join + 20 * c.Rate;
        std::vector<int32_t> truth, found;
        for (const SynthBeat& x : b.Beats)
            if (x.TimeCount + join >= from) truth.push_back(x.TimeCount + join);
        for (const DetectedBeat& x : ListDetectedBeats(*ecg))
            if (x.Code != 4 && x.TimeCount >= from) found.push_back(x.TimeCount);
        const BeatScore sc = ScoreBeats(truth, found, Window(c.Rate), from);
        EXPECT_GE(sc.Se(), 0.99);
        EXPECT_GE(sc.PP(), 0.99);
    }
}

// A tachycardia (170 bpm) falling to 75 bpm, three channels. The tracked
// interval stays at the tachycardia's 0.35 s (it follows the rhythm only
// while two intervals in a row agree), so the next QRS looked late and the
// T wave before it, a weak candidate in one channel inside the T lock, was
// taken for a beat on the strength of that follower: every T wave a beat,
// +P 0.5 for the rest of the recording.
TEST(Detector, NoTWaveIsTakenForABeatAfterATachycardia)
{
    for (const uint64_t seed : {1, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        SynthOptions fast = Options(3, 256, 60);
        fast.HeartRate = 170;
        fast.Seed = seed;
        SynthOptions slow = fast;
        slow.Seconds = 90;
        slow.HeartRate = 75;
        const SynthRecording a = SynthesizeEcg(fast), b = SynthesizeEcg(slow);
        std::vector<int16_t> frames = a.Frames;
        frames.insert(frames.end(), b.Frames.begin(), b.Frames.end());
        const int32_t join = static_cast<int32_t>(a.FrameCount());
        auto ecg = Load(a.Header, frames);
        const int32_t from = join + 10 * 256;
        std::vector<int32_t> truth, found;
        for (const SynthBeat& x : b.Beats)
            if (x.TimeCount + join >= from) truth.push_back(x.TimeCount + join);
        for (const DetectedBeat& x : Detect(*ecg))
            if (x.Code != 4 && x.TimeCount >= from) found.push_back(x.TimeCount);
        const BeatScore sc = ScoreBeats(truth, found, Window(256), from);
        EXPECT_GE(sc.Se(), 0.98);
        EXPECT_GE(sc.PP(), 0.99);
    }
}

namespace {

// A recording whose stored codes read as the missing-sample marker in the
// channels of aMask from aFrom to aTo. Finger-electrode codes are read
// without gain, so the marker can be stored; the synthetic cable samples
// are doubled to keep their amplitude.
std::unique_ptr<TcvECGObject> WithMissingStretch(const SynthRecording& aRec, int aMask, int32_t aFrom, int32_t aTo,
                                                 bool aFilter)
{
    CvdFileHeader h = aRec.Header;
    const int n = h.ChannelCount;
    std::vector<int16_t> frames = aRec.Frames;
    if (h.CableEntry)
        for (int16_t& v : frames) v = static_cast<int16_t>(2 * v);
    h.CableEntry = false;
    for (int32_t t = aFrom; t < aTo; ++t)
        for (int ch = 0; ch < n; ++ch)
            if (aMask >> ch & 1) frames[static_cast<std::size_t>(t) * n + ch] = cvMissingSample;
    auto ecg = std::make_unique<TcvECGObject>();
    ecg->LoadFromBytes(EncodeCvd(h, frames), "missing.cvd");
    ecg->SetFilter(aFilter);
    return ecg;
}

} // namespace

// Stored missing samples in every channel for the whole recording: code-4
// fillers every 2 s from the start, none measured.
TEST(Detector, RecordingOfMissingSamplesGetsFillersOnly)
{
    for (int channels : {1, 3})
        for (bool filter : {false, true}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, smoothing " << filter);
            SynthRecording rec = SynthesizeEcg(Options(channels, 256, 60));
            const int32_t frames = static_cast<int32_t>(rec.FrameCount());
            auto ecg = WithMissingStretch(rec, 7, 0, frames, filter);
            ASSERT_EQ(ecg->GetChannelBuf(0, 1000, 1)[0], cvMissingSample);
            std::vector<DetectedBeat> beats;
            ASSERT_NO_THROW(beats = Detect(*ecg));
            ASSERT_GE(beats.size(), 60u / 2 - 3);
            for (std::size_t i = 0; i < beats.size(); ++i) {
                EXPECT_EQ(beats[i].Code, 4) << i;
                EXPECT_EQ(beats[i].TimeCount, static_cast<int32_t>(i + 1) * 512) << i;
                EXPECT_EQ(beats[i].ChannelMap, 0) << i;
            }
        }
}

// Stored missing samples for 12 s in the middle. In every channel: the gap
// is bridged by code-4 fillers 2 s apart, the first 2 s after the last beat
// before it and as many as keep the beat that ends the gap within 3 s of
// the last filler; that beat is stored as code 4 too. In one channel only:
// the other two carry the beats through the stretch and the silent channel
// is measured on none of them. Beats on both sides are found either way.
TEST(Detector, MissingStretchIsBridgedAndBeatsResumeAfterIt)
{
    const int32_t from = 50 * 256, to = 62 * 256;
    SynthRecording rec = SynthesizeEcg(Options(3, 256, 120));
    std::vector<int32_t> truth;
    for (const SynthBeat& b : rec.Beats) truth.push_back(b.TimeCount);
    struct Case {
        int Mask;
        bool Filter;
    };
    for (const Case c : {Case{7, false}, Case{7, true}, Case{1, false}, Case{1, true}}) {
        SCOPED_TRACE(testing::Message() << "channels " << c.Mask << ", smoothing " << c.Filter);
        auto ecg = WithMissingStretch(rec, c.Mask, from, to, c.Filter);
        std::vector<DetectedBeat> beats;
        ASSERT_NO_THROW(beats = Detect(*ecg));

        const BeatScore before = ScoreSpan(truth, beats, 256, from - 256);
        const BeatScore after = ScoreSpan(truth, beats, to + 256, static_cast<int32_t>(rec.FrameCount()) - 256);
        EXPECT_GE(before.Se(), 0.97);
        EXPECT_GE(before.PP(), 0.97);
        EXPECT_GE(after.Se(), 0.97);
        EXPECT_GE(after.PP(), 0.97);
        for (const DetectedBeat& b : beats) {
            if (b.TimeCount >= from && b.TimeCount < to) {
                EXPECT_EQ(b.ChannelMap & c.Mask, 0) << "measured at " << b.TimeCount;
            }
        }

        if (c.Mask != 7) {
            // The other channels still see the beats of the stretch; the step
            // back from the marker to the signal can take the place of the
            // beat next to it (one of 14 with smoothing).
            const BeatScore inside = ScoreSpan(truth, beats, from, to);
            EXPECT_GE(inside.Se(), 0.9);
            EXPECT_GE(inside.PP(), 0.95);
            continue;
        }
        std::size_t first = 0;
        while (first < beats.size() && beats[first].TimeCount < from) ++first;
        ASSERT_GT(first, 0u);
        ASSERT_LT(first, beats.size());
        const int32_t last = beats[first - 1].TimeCount;
        EXPECT_NE(beats[first - 1].Code, 4);
        std::size_t i = first;
        int32_t expected = last + 512;
        while (i < beats.size() && beats[i].TimeCount == expected) {
            EXPECT_EQ(beats[i].Code, 4);
            EXPECT_EQ(beats[i].ChannelMap, 0);
            expected += 512;
            ++i;
        }
        ASSERT_LT(i, beats.size());
        const int32_t fillers = static_cast<int32_t>(i - first);
        const int32_t end = beats[i].TimeCount;  // the beat that ends the gap
        EXPECT_GE(end, to);
        EXPECT_EQ(fillers, (end - last - 768 + 511) / 512) << "last beat " << last << ", gap ends at " << end;
        EXPECT_EQ(beats[i].Code, 4);
        ASSERT_LT(i + 1, beats.size());
        EXPECT_NE(beats[i + 1].Code, 4);
    }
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

// Regression on annotated records at both rates (figures measured with
// this detector, a small margin below; they may only rise): beat Se and +P,
// and for records with many wide beats the wide-QRS typing of the beats
// found (124: right bundle branch block beats, a third still measured
// narrow). 207 holds a flutter episode that is not scored; 203 and 108 are
// the hardest records (multiform ventricular beats in noise; tall P waves).
// The width that types a beat runs from the QRS onset: 116's sinus beats
// measure about 100 ms in lead 2 and their J varies, so one in nine wide
// beats there is a sinus beat whose J lies late (one in five once a Q wave
// of its own counts). 118's strong right bundle branch block beats stand in
// a busy background (the extent of their energy is measured from it; in
// its noisiest stretches, where that extent still ran past any QRS in both
// channels, 3 beats at 256/s and 6 at 512/s were stored unmeasured until a
// beat no channel could lead took the extent at its complex's half level).
// A beat is wide when its QRS is wide over the leads; 208's wide +P fell
// from 0.949 to 0.920 with that (some sinus beats whose second channel
// swings on past the lead's J), while its wide Se stayed and 118's, 124's
// and 201's rose by 22 to 51 points. 124's complexes are tall and end in a
// slow late part: with the energy of its calm portions brought down to the
// cap, the J of the lead was placed before that part and 124's wide Se fell
// to 0.48 (256/s) and 0.19 (512/s); only busy portions are brought down.
TEST(DetectorRegression, PhysioNetRecordsKeepTheirScores)
{
    const std::filesystem::path data = CORVENA_SHARED_DATA;
    if (!std::filesystem::exists(data / "mitdb" / "205.hea"))
        GTEST_SKIP() << "no PhysioNet records at " << data;
    struct Case {
        const char* Record;
        int Rate;
        double Se, PP;
        double WideSe = 0, WidePP = 0;
        const char* Database = "mitdb";
    };
    const Case cases[] = {
        {"205", 256, 0.997, 0.998, 0.92, 0.98}, // 0.9950 -> 0.9973 once a T after a short interval ends sooner
        {"220", 256, 0.997, 0.998},
        {"207", 256, 0.995, 0.997, 0.85, 0.93},
        // Wide +P 0.248 -> 0.296 (0.236 -> 0.268 at 512/s), Se 0.951 -> 0.912
        // (0.928 -> 0.871) since the narrow channels type early beats in an
        // irregular rhythm: V1, widened by flutter waves, typed conducted
        // beats wide; some early ventricular beats measure narrow in lead 2.
        // With the terminal-wave J and the clear extents beside it the
        // fibrillation cascades to 0.891/0.290 (0.855/0.261 at 512/s), and
        // with the QS down-slope and the J where the voltage slows to
        // 0.882/0.29 (0.845/0.26; +P 0.9735 at 512/s).
        {"203", 256, 0.975, 0.985, 0.88, 0.285},
        {"208", 256, 0.992, 0.991, 0.95, 0.92}, // +P 0.9918 with the J where the voltage slows
        {"208", 512, 0.993, 0.992, 0.95, 0.92},
        // Wide Se 0.964 -> 0.957, +P 0.918 -> 0.964 since J ends the rise out
        // of S: two notched aberrated beats measure narrow in their lead.
        // Wide Se 0.957 -> 0.939 (0.968 -> 0.940 at 512/s), +P 0.964 -> 0.992
        // (0.965 -> 0.985) since the narrow channels type early beats in an
        // irregular rhythm.
        {"201", 256, 0.989, 0.998, 0.935, 0.98}, // Se 0.9882 -> 0.9895: T after a short interval
        {"201", 512, 0.990, 0.997, 0.935, 0.98}, // Se 0.9901 -> 0.9908; wide +P 0.935 -> 0.964 since J ends the rise out of S
        {"108", 256, 0.990, 0.976}, // +P 0.9767: a down-slope on the energy of the complex moves one acceptance
        {"108", 512, 0.985, 0.965}, // +P 0.9657: 4 more false beats in the noisy stretch from the J and R mends together
        {"203", 512, 0.977, 0.973, 0.84, 0.255}, // Se 0.9770: the down-slope on the complex's own energy loses 5 multiform beats
        {"209", 512, 0.996, 0.992},
        {"116", 512, 0.994, 0.996, 0.96, 0.91}, // wide +P 0.922 since J ends the rise out of S
        {"124", 256, 0.999, 0.999, 0.68, 0.97}, // wide Se 0.695 since J ends the rise out of S
        {"124", 512, 0.999, 0.999, 0.55, 0.97},
        {"118", 256, 0.999, 0.998, 0.92, 0.93},
        {"118", 512, 0.997, 0.995}, // +P 0.9958: the J after a late deflection moves the acceptance of a few beats
        // Electrode-motion noise as strong as the QRS: Se 0.48 until the
        // energy of a busy channel was judged against its own QRS.
        {"118e00", 256, 0.60, 0.90, 0, 0, "nstdb"},
        {"118e00", 512, 0.59, 0.91, 0, 0, "nstdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Record << " at " << c.Rate);
        const RecordAccuracy a = MeasureRecordAccuracy(data / c.Database / c.Record, c.Rate);
        EXPECT_GE(a.Score.Se(), c.Se);
        EXPECT_GE(a.Score.PP(), c.PP);
        EXPECT_GE(a.Typing.Wide.Se(), c.WideSe);
        EXPECT_GE(a.Typing.Wide.PP(), c.WidePP);
    }
}

// In a channel with tremor the search window of a beat also holds bursts of
// the noise whose falls can be as steep as the complex's own, and a QS
// complex that rises back faster than it fell did not count as a down-slope
// at all: R went to a burst 150 to 170 ms before the complex (V1 of record
// 208; the beat counted as missed and false). Each of these beats is now
// found within 100 ms of the cardiologist's mark.
TEST(DetectorRegression, QSComplexInTremorKeepsItsR)
{
    const std::filesystem::path data = CORVENA_SHARED_DATA;
    if (!std::filesystem::exists(data / "mitdb" / "208.hea"))
        GTEST_SKIP() << "no PhysioNet records at " << data;
    struct Case {
        int Rate;
        std::vector<double> Seconds;
    };
    for (const Case& c : {Case{256, {345.273, 624.090, 1310.785}}, Case{512, {353.336, 1374.521}}}) {
        double fs = 0;
        const auto ecg = ImportAndAnalyseWfdb(data / "mitdb" / "208", c.Rate, nullptr, &fs);
        const std::vector<DetectedBeat> beats = ListDetectedBeats(*ecg);
        for (const double at : c.Seconds) {
            SCOPED_TRACE(testing::Message() << "beat at " << at << " s, " << c.Rate << "/s");
            double nearest = 1e9;
            for (const DetectedBeat& b : beats)
                if (b.Code != 4) nearest = std::min(nearest, std::abs(b.TimeCount / double(c.Rate) - at));
            EXPECT_LT(nearest, 0.100);
        }
    }
}

// Typing of the beats found: paired as the beat score pairs them (nearest
// first, within the window), only pairs from the scoring start on; a missed
// beat or a false detection is no typing error; F, Q and paced beats count
// for neither class; bundle-branch-block beats are wide but not ventricular.
TEST(BeatScoring, TypingScoresCodeThreeAgainstTheWideAndVentricularClasses)
{
    struct Case {
        const char* Name;
        std::vector<ReferenceBeat> Reference;
        std::vector<TypedBeat> Detected;
        TypingScore Wide, Ventricular;
    };
    const Case cases[] = {
        {"V typed wide", {{1000, "V"}}, {{1003, 3}}, {1, 0, 0}, {1, 0, 0}},
        {"V typed narrow", {{1000, "V"}}, {{1003, 2}}, {0, 1, 0}, {0, 1, 0}},
        {"left bundle branch block typed wide", {{1000, "L"}}, {{1000, 3}}, {1, 0, 0}, {0, 0, 1}},
        {"every wide class", {{1000, "R"}, {2000, "a"}, {3000, "E"}, {4000, "B"}}, {{1000, 3}, {2000, 3}, {3000, 3}, {4000, 0}},
         {3, 1, 0}, {1, 0, 2}},
        {"normal typed wide", {{1000, "N"}}, {{1000, 3}}, {0, 0, 1}, {0, 0, 1}},
        {"fusion, unclassifiable and paced not counted", {{1000, "F"}, {2000, "Q"}, {3000, "/"}, {4000, "f"}},
         {{1000, 3}, {2000, 3}, {3000, 2}, {4000, 3}}, {0, 0, 0}, {0, 0, 0}},
        {"a missed V and a false wide detection", {{1000, "V"}}, {{5000, 3}}, {0, 0, 0}, {0, 0, 0}},
        {"before the scoring start", {{100, "V"}, {200, "N"}}, {{100, 2}, {200, 3}}, {0, 0, 0}, {0, 0, 0}},
        {"nearest detection is the pair", {{1000, "V"}, {1030, "N"}}, {{1028, 2}, {1005, 3}}, {1, 0, 0}, {1, 0, 0}},
        {"outside the window", {{1000, "V"}}, {{1040, 3}}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TypingScores t = ScoreTyping(c.Reference, c.Detected, 38, 500);
        EXPECT_EQ(t.Wide.TP, c.Wide.TP);
        EXPECT_EQ(t.Wide.FN, c.Wide.FN);
        EXPECT_EQ(t.Wide.FP, c.Wide.FP);
        EXPECT_EQ(t.Ventricular.TP, c.Ventricular.TP);
        EXPECT_EQ(t.Ventricular.FN, c.Ventricular.FN);
        EXPECT_EQ(t.Ventricular.FP, c.Ventricular.FP);
    }
    // The beat score over the same pairing, in any input order.
    const BeatScore s = ScoreBeats({1030, 1000, 400}, {1005, 1028, 1500, 450}, 38, 500);
    EXPECT_EQ(s.TP, 2);
    EXPECT_EQ(s.FN, 0);
    EXPECT_EQ(s.FP, 1);
}

// Flutter episodes run from each "[" to the next "]" at the import rate; an
// episode left open lasts to the end; detections and beats inside are not
// compared.
TEST(BeatScoring, FlutterEpisodesAreLeftOut)
{
    auto ann = [](int64_t aSample, int aCode) {
        WfdbAnnotation a;
        a.Sample = aSample;
        a.Code = aCode;
        return a;
    };
    // At 360 per second imported at 256: 3600 -> 2560, 7200 -> 5120.
    const std::vector<WfdbAnnotation> annotations = {ann(100, 1), ann(3600, 32), ann(4000, 31), ann(7200, 33),
                                                     ann(7300, 1), ann(9000, 33), ann(10800, 32)};
    const std::vector<TimeSpan> spans = FlutterEpisodes(annotations, 360, 256);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].From, 2560);
    EXPECT_EQ(spans[0].To, 5120);
    EXPECT_EQ(spans[1].From, 7680);
    EXPECT_EQ(spans[1].To, INT32_MAX) << "open to the end";
    std::vector<int32_t> times = {100, 2559, 2560, 4000, 5120, 5121, 7679, 7680, 900000};
    DropInsideSpans(times, spans);
    EXPECT_EQ(times, (std::vector<int32_t>{100, 2559, 5121, 7679}));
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

// The float rounding gives what the double one gives for the same float,
// halves and the floats next to them included, up to the 16-bit range and
// beyond (a mean of 16-bit samples lies within it).
TEST(DetectorMath, RoundHalfEvenFMatchesRoundHalfEven)
{
    std::vector<float> xs;
    for (float h : {0.5f, 1.5f, 2.5f, 3.5f, 32766.5f, 32767.5f, -32768.5f, 1048575.5f}) {
        for (float x : {h, std::nextafterf(h, 0.0f), std::nextafterf(h, 1e7f)}) {
            xs.push_back(x);
            xs.push_back(-x);
        }
    }
    for (float x : {0.0f, -0.0f, 4194303.0f, -4194303.0f, 4194303.5f}) xs.push_back(x);
    // Means of a window as the running isoline forms them.
    for (int32_t w : {1, 3, 7, 100, 255, 1023}) {
        const float scale = 1.0f / static_cast<float>(w);
        for (int32_t sum = -40000; sum <= 40000; sum += 7) xs.push_back(static_cast<float>(sum) * scale);
        for (int32_t sum : {32767 * w, -32768 * w}) xs.push_back(static_cast<float>(sum) * scale);
    }
    for (float x : xs) {
        ASSERT_EQ(detmath::RoundHalfEvenF(x), detmath::RoundHalfEven(static_cast<double>(x))) << x;
    }
}

// The long double rounding of the wave measurements gives what nearbyintl
// gives: exact halves go to even, and a value one step off a half goes to
// its side (a double rounding on the way would send both to the same side).
// The products and quotients are those the measurements round.
TEST(DetectorMath, RoundHalfEvenXMatchesNearbyintl)
{
    std::vector<long double> xs;
    for (long double h : {0.5L, 1.5L, 2.5L, 3.5L, 1e6L + 0.5L, 123456789.5L}) {
        for (long double x : {h, std::nextafterl(h, 0.0L), std::nextafterl(h, 1e12L)}) {
            xs.push_back(x);
            xs.push_back(-x);
        }
    }
    for (long double c : {0.6L, 0.2L, 0.4L, 0.3L, 0.15L, 0.75L}) {
        for (int32_t n = -5000; n <= 5000; ++n) xs.push_back(c * n);
    }
    for (int32_t n = -3000; n <= 3000; ++n) {
        xs.push_back(static_cast<long double>(n) / 3);
        xs.push_back(7 + static_cast<long double>(n) * 11 / 6);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> any(-1e9, 1e9);
    for (int i = 0; i < 100000; ++i) xs.push_back(static_cast<long double>(any(rng)) / 7);
    for (long double x : xs) {
        ASSERT_EQ(detmath::RoundHalfEvenX(x), static_cast<int32_t>(std::nearbyintl(x))) << static_cast<double>(x);
    }
}

// The float division of the derivative gives the truncating integer
// quotient for every filter sum of 16-bit samples and every divisor of
// the rate bands (and the rest up to 64).
TEST(DetectorMath, TruncDivSmallMatchesIntegerDivision)
{
    const int32_t limit = (1 << 20) - 1;
    for (int32_t d = 1; d <= 64; ++d) {
        for (int32_t n = -limit; n <= limit; n += (d == 3 || d == 20 || d == 30 || d == 40 || d == 50) ? 1 : 61) {
            ASSERT_EQ(detmath::TruncDivSmall(n, d), n / d) << n << " / " << d;
        }
        for (int32_t n : {limit, -limit, d, -d, d - 1, 1 - d, 0}) ASSERT_EQ(detmath::TruncDivSmall(n, d), n / d) << n;
    }
    // Running sums of the T search: up to 2^23, by divisors of every rate,
    // multiples of the divisor and their neighbours above all.
    std::mt19937 rng(11);
    const int32_t big = (1 << 23) - 1;
    std::uniform_int_distribution<int32_t> any(-big, big);
    for (int32_t d : {1, 3, 5, 6, 13, 26, 53, 106, 1000, 65535, (1 << 23) - 1}) {
        for (int32_t k = -(big / d); k <= big / d; k += std::max(1, big / d / 20000)) {
            for (int32_t r : {-1, 0, 1}) {
                const int64_t n = int64_t{k} * d + r;
                if (n < -big || n > big) continue;
                ASSERT_EQ(detmath::TruncDivSmall(static_cast<int32_t>(n), d), static_cast<int32_t>(n) / d) << n << " / " << d;
            }
        }
        for (int i = 0; i < 20000; ++i) {
            const int32_t n = any(rng);
            ASSERT_EQ(detmath::TruncDivSmall(n, d), n / d) << n << " / " << d;
        }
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

