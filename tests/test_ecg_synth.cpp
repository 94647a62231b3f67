/*
 * Exercises the synthetic ECG generator. SynthesizeEcg turns a SynthOptions into a recording made
 * of a header, interleaved integer frames and per-beat truth (R time, symbol, P onset, QRS onset
 * and end, T end). The tests check that truth against the requested heart rate, the premature-beat
 * pattern and plausible interval durations. ToLeads converts the frames back to millivolts and,
 * for 9 channels, derives the 12 standard leads, so the waveform tests can measure amplitudes
 * around each beat with Extremes. Quiet fixes the two-minute, 512 Hz, wander-free setup most tests
 * start from. Later tests cover determinism by seed, noise and wander, independence from the
 * sampling rate, option validation, the truth CSV, and the command-line tool writing the same
 * bytes as the library.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "tests/support/TestFiles.h"
#include "util/FileIO.h"
#include "util/cvError.h"

using namespace corvena;

namespace {

// Millivolts of the 12 standard leads (9 channels) or of the channels.
struct Leads {
    // One row per lead, each with one value per frame: 12 rows for a 9-channel recording,
    // otherwise one row per channel.
    std::vector<std::vector<double>> mv;
    // Frames per second, copied from the header's MeasFreq.
    double rate;
};

// Frames are interleaved by channel, so channel k of frame t sits at t × ChannelCount + k.
// Dividing by the codes per millivolt of the header's entry type gives millivolts. For 9 channels
// the first three are treated as the R, L and F potentials and the six limb leads are derived from
// them, while channels 3 to 8 are copied unchanged as V1 to V6.
Leads ToLeads(const SynthRecording& r) {
    const int c = r.Header.ChannelCount;
    const double perMv = CvdCodesPerMillivolt(r.Header.CableEntry);
    const auto frames = static_cast<std::size_t>(r.FrameCount());
    auto ch = [&](int k, std::size_t t) { return r.Frames[t * static_cast<std::size_t>(c) + static_cast<std::size_t>(k)] / perMv; };
    Leads out{{}, static_cast<double>(r.Header.MeasFreq)};
    // Only the 9-channel layout expands to 12 leads; 1 or 3 channels map one to one.
    const int n = c == 9 ? 12 : c;
    out.mv.assign(static_cast<std::size_t>(n), std::vector<double>(frames));
    for (std::size_t t = 0; t < frames; ++t) {
        if (c != 9) {
            for (int k = 0; k < c; ++k) out.mv[static_cast<std::size_t>(k)][t] = ch(k, t);
            continue;
        }
        const double R = ch(0, t), L = ch(1, t), F = ch(2, t);
        // I = L − R, II = F − R, III = F − L, and each augmented lead is its own electrode minus
        // the mean of the other two. For example R = 0, L = 0.3, F = 1.0 gives I = 0.3, II = 1.0
        // and aVR = 0 − 0.65 = −0.65.
        const double v[12] = {L - R, F - R, F - L, R - (L + F) / 2, L - (R + F) / 2, F - (R + L) / 2,
                              ch(3, t), ch(4, t), ch(5, t), ch(6, t), ch(7, t), ch(8, t)};
        for (int k = 0; k < 12; ++k) out.mv[static_cast<std::size_t>(k)][t] = v[k];
    }
    return out;
}

// Largest and smallest value of a lead over [from, to).
std::pair<double, double> Extremes(const std::vector<double>& aLead, int64_t aFrom, int64_t aTo) {
    // Clamps the window to the lead, so windows around beats near either end of the recording stay
    // inside the vector.
    aFrom = std::max<int64_t>(aFrom, 0);
    aTo = std::min<int64_t>(aTo, static_cast<int64_t>(aLead.size()));
    auto [lo, hi] = std::minmax_element(aLead.begin() + aFrom, aLead.begin() + aTo);
    // Returns the maximum first and the minimum second, the reverse of minmax_element's order;
    // callers read .first as the peak and .second as the trough.
    return {*hi, *lo};
}

// Two minutes at 512 Hz gives enough beats for statistics, and switching off baseline wander keeps
// the isoline at zero for the amplitude checks. With the default aPvcEvery of 0 the heart-rate
// test expects every beat to be normal.
SynthOptions Quiet(int aChannels, double aHr, int aPvcEvery = 0) {
    SynthOptions o;
    o.Channels = aChannels;
    o.HeartRate = aHr;
    o.PvcEvery = aPvcEvery;
    o.Seconds = 120;
    o.Rate = 512;
    o.BaselineWander = false;
    return o;
}

} // namespace

// Checks the mean RR interval, its bounds and its spread at a slow, a normal and a fast rate, with
// no premature beats requested.
TEST(EcgSynth, BeatTimesFollowTheHeartRateWithinTheVariability) {
    for (double hr : {45.0, 72.0, 150.0}) {
        const SynthRecording r = SynthesizeEcg(Quiet(3, hr));
        // The nominal RR interval in samples is 60 / hr × 512: 512 at 60 bpm and 204.8 at 150 bpm.
        // The mean must lie within 2 % of it, every interval within ±12 %, and the spread must be
        // at least 3 % so the rhythm is not perfectly regular.
        const double rr0 = 60.0 / hr * 512;
        ASSERT_GT(r.Beats.size(), 10u);
        std::vector<double> rr;
        for (std::size_t i = 1; i < r.Beats.size(); ++i) rr.push_back(r.Beats[i].TimeCount - r.Beats[i - 1].TimeCount);
        const double mean = std::accumulate(rr.begin(), rr.end(), 0.0) / static_cast<double>(rr.size());
        EXPECT_NEAR(mean, rr0, 0.02 * rr0) << hr;
        const auto [lo, hi] = std::minmax_element(rr.begin(), rr.end());
        EXPECT_GT(*lo, 0.88 * rr0) << hr;
        EXPECT_LT(*hi, 1.12 * rr0) << hr;
        EXPECT_GT(*hi - *lo, 0.03 * rr0) << "no heart-rate variability at " << hr;
        for (const SynthBeat& b : r.Beats) EXPECT_EQ(b.Symbol, 'N');
    }
}

// With PvcEvery 4 at 60 bpm the nominal interval is 512 samples. Every fourth beat must be
// ventricular: it has no P onset, a QRS of at least 0.12 × 512 = 61.44 samples, and it arrives
// early.
TEST(EcgSynth, PrematureVentricularBeatsWithCompensatoryPause) {
    const SynthRecording r = SynthesizeEcg(Quiet(9, 60, 4));
    const double rr0 = 512;
    int premature = 0;
    for (std::size_t i = 0; i < r.Beats.size(); ++i) {
        const SynthBeat& b = r.Beats[i];
        // The fourth beat of the rhythm and every fourth after it.
        EXPECT_EQ(b.Symbol, (i + 1) % 4 == 0 ? 'V' : 'N') << i;
        if (b.Symbol != 'V') continue;
        ++premature;
        EXPECT_FALSE(b.POnset.has_value());
        EXPECT_GE(b.QrsEnd - b.QrsOnset, 0.12 * 512) << "a ventricular QRS is wide";
        // The first and the last beat lack a neighbour on one side, so only their shape is
        // checked, not their timing.
        if (i == 0 || i + 1 >= r.Beats.size()) continue;
        const double coupling = b.TimeCount - r.Beats[i - 1].TimeCount;
        const double around = r.Beats[i + 1].TimeCount - r.Beats[i - 1].TimeCount;
        EXPECT_LT(coupling, 0.75 * rr0) << i;
        // A full compensatory pause puts the normal beats on either side two nominal intervals
        // apart, here 1024 samples within ±102.4.
        EXPECT_NEAR(around, 2 * rr0, 0.2 * rr0) << "full compensatory pause at " << i;
    }
    // 120 s at 60 bpm gives about 120 beats, so about 30 should be premature; 25 leaves room for
    // beats lost at the edges.
    EXPECT_GE(premature, 25);
}

// At three rates, checks that every beat's truth markers are in time order and inside the
// recording, with PR, QRS and QT durations in physiological ranges. The PR and narrow-QRS checks
// apply only to beats with a P onset, so premature beats are covered only by the ordering and QT
// checks.
TEST(EcgSynth, TruthIsOrderedAndOfPlausibleDurations) {
    for (double hr : {50.0, 80.0, 140.0}) {
        const SynthRecording r = SynthesizeEcg(Quiet(1, hr, 5));
        // Samples per millisecond at 512 Hz: 0.512, so 100 ms is 51.2 samples.
        const double ms = 512 / 1000.0;
        for (const SynthBeat& b : r.Beats) {
            if (b.POnset) {
                EXPECT_LT(*b.POnset, b.QrsOnset);
                EXPECT_GE(b.QrsOnset - *b.POnset, 100 * ms); // PR interval
                EXPECT_LE(b.QrsOnset - *b.POnset, 220 * ms);
                EXPECT_LE(b.QrsEnd - b.QrsOnset, 110 * ms);  // a narrow QRS
                EXPECT_GE(b.QrsEnd - b.QrsOnset, 60 * ms);
            }
            EXPECT_LT(b.QrsOnset, b.TimeCount);
            EXPECT_LT(b.TimeCount, b.QrsEnd);
            EXPECT_LT(b.QrsEnd, b.TEnd);
            // QT runs from QRS onset to T end and is converted back to milliseconds.
            const double qt = (b.TEnd - b.QrsOnset) / ms;
            EXPECT_GT(qt, 250) << hr;
            EXPECT_LT(qt, 520) << hr;
            EXPECT_GE(b.QrsOnset, 0);
            EXPECT_LT(b.QrsEnd, r.FrameCount());
        }
    }
}

// Inspects the derived 12 leads of a 9-channel normal rhythm beat by beat. The loop skips the
// first two and the last two beats, so every window lies inside the recording and the next beat's
// P onset exists.
TEST(EcgSynth, TwelveLeadsLookLikeANormalEcg) {
    const SynthRecording r = SynthesizeEcg(Quiet(9, 60));
    EXPECT_TRUE(r.Header.CableEntry);
    const Leads l = ToLeads(r);
    enum { I, II, III, aVR, aVL, aVF, V1, V2, V3, V4, V5, V6 };
    // 40 × 512 / 1000 is 20 in integer arithmetic, so each QRS window spans 20 samples on either
    // side of the R time.
    const int64_t w = 40 * 512 / 1000; // 40 ms around the R peak
    for (std::size_t k = 2; k + 2 < r.Beats.size(); ++k) {
        const SynthBeat& b = r.Beats[k];
        auto qrs = [&](int lead) { return Extremes(l.mv[static_cast<std::size_t>(lead)], b.TimeCount - w, b.TimeCount + w); };
        // Tall R in II and V5-V6, a negative complex in aVR and V1.
        EXPECT_GT(qrs(II).first, 0.8);
        EXPECT_LT(qrs(II).first, 2.5);
        EXPECT_GT(qrs(V6).first, 0.5);
        EXPECT_LT(qrs(aVR).second, -0.6);
        EXPECT_LT(qrs(V1).second, -0.4);
        EXPECT_LT(qrs(V1).first, 0.4);
        // The R peak is where lead II peaks.
        const auto& ii = l.mv[II];
        // Index of the largest lead II sample in the window, which must lie within 2 samples of
        // the beat's R time.
        const auto peak = std::max_element(ii.begin() + b.TimeCount - w, ii.begin() + b.TimeCount + w) - ii.begin();
        EXPECT_NEAR(static_cast<double>(peak), b.TimeCount, 2);
        // Upright T in II and V5, a P before the QRS in II.
        EXPECT_GT(Extremes(ii, b.QrsEnd, b.TEnd).first, 0.15);
        EXPECT_GT(Extremes(l.mv[V5], b.QrsEnd, b.TEnd).first, 0.15);
        // POnset is dereferenced without a check; this relies on PvcEvery 0 giving every beat a P
        // wave.
        EXPECT_GT(Extremes(ii, *b.POnset, b.QrsOnset).first, 0.08);
        // Between the end of T and the next P every lead is at the isoline.
        const SynthBeat& next = r.Beats[k + 1];
        for (const auto& lead : l.mv) {
            // A 10-sample margin after T end and before the next P onset keeps the wave tails out
            // of the window, and the largest absolute value must stay under 0.05 mV.
            auto [hi, lo] = Extremes(lead, b.TEnd + 10, *next.POnset - 10);
            EXPECT_LT(std::max(hi, -lo), 0.05);
        }
        // Outside its QRS boundaries a lead has left only a little of its R.
        const double r2 = qrs(II).first;
        // At the QRS onset, lead II must have fallen below 15 % of its R amplitude; at the QRS end
        // the same bound gets an extra 0.1 mV of slack.
        EXPECT_LT(std::abs(ii[static_cast<std::size_t>(b.QrsOnset)]), 0.15 * r2);
        EXPECT_LT(std::abs(ii[static_cast<std::size_t>(b.QrsEnd)]), 0.15 * r2 + 0.1);
    }
}

// A single channel is written without the cable entry and 3 or 9 channels with it. Ten seconds at
// 256 Hz must give 2560 frames of ChannelCount samples each.
TEST(EcgSynth, ChannelLayouts) {
    struct Case { int channels; bool cable; };
    for (Case c : {Case{1, false}, {3, true}, {9, true}}) {
        SynthOptions o = Quiet(c.channels, 70);
        o.Seconds = 10;
        o.Rate = 256;
        const SynthRecording r = SynthesizeEcg(o);
        EXPECT_EQ(r.Header.ChannelCount, c.channels);
        EXPECT_EQ(r.Header.CableEntry, c.cable);
        EXPECT_EQ(r.Header.MeasFreq, 256);
        EXPECT_EQ(r.FrameCount(), 2560);
        EXPECT_EQ(r.Frames.size(), 2560u * static_cast<unsigned>(c.channels));
        // Every channel carries a visible QRS (aVL, nearly at right angles to
        // the heart axis, the smallest).
        const Leads l = ToLeads(r);
        for (std::size_t k = 0; k < l.mv.size(); ++k) {
            // Uses the second beat so that its whole QRS lies inside the short recording.
            auto [hi, lo] = Extremes(l.mv[k], r.Beats[1].QrsOnset, r.Beats[1].QrsEnd);
            EXPECT_GT(hi - lo, 0.25) << c.channels << " channel " << k;
        }
    }
}

// Uses default options. Identical options must give identical frames, and a different seed must
// change both the frames and the time of the first beat.
TEST(EcgSynth, SeedNoiseAndWander) {
    SynthOptions o;
    o.Seconds = 30;
    o.Channels = 9;
    const SynthRecording a = SynthesizeEcg(o), b = SynthesizeEcg(o);
    EXPECT_EQ(a.Frames, b.Frames);
    o.Seed = 2;
    const SynthRecording c = SynthesizeEcg(o);
    EXPECT_NE(a.Frames, c.Frames);
    EXPECT_NE(a.Beats.front().TimeCount, c.Beats.front().TimeCount);

    // Noise of 0.05 mV adds just that on top of the same ECG.
    o.NoiseMv = 0.05;
    const SynthRecording noisy = SynthesizeEcg(o);
    ASSERT_EQ(noisy.Frames.size(), c.Frames.size());
    double sum = 0, sum2 = 0;
    for (std::size_t i = 0; i < c.Frames.size(); ++i) {
        // Divides by the cable codes per millivolt because a 9-channel recording uses the cable
        // entry, as TwelveLeadsLookLikeANormalEcg checks.
        const double d = (noisy.Frames[i] - c.Frames[i]) / CvdCodesPerMillivolt(true);
        sum += d;
        sum2 += d * d;
    }
    const double n = static_cast<double>(c.Frames.size());
    EXPECT_NEAR(sum / n, 0, 0.002);
    // A mean near zero and an RMS near 0.05 mV show that the added noise is zero-mean with the
    // requested size and leaves the underlying ECG unchanged.
    EXPECT_NEAR(std::sqrt(sum2 / n), 0.05, 0.003);

    // The isoline wanders by a few hundredths of a millivolt at most 0.3 mV.
    o.NoiseMv = 0;
    o.HeartRate = 60;
    // The two runs differ only in baseline wander, so the largest difference in any lead isolates
    // the wander. It must exceed 0.02 mV and stay below 0.35 mV.
    const Leads wandering = ToLeads(SynthesizeEcg(o));
    o.BaselineWander = false;
    const Leads flat = ToLeads(SynthesizeEcg(o));
    double worst = 0;
    for (std::size_t k = 0; k < 12; ++k)
        for (std::size_t t = 0; t < flat.mv[k].size(); ++t) worst = std::max(worst, std::abs(wandering.mv[k][t] - flat.mv[k][t]));
    EXPECT_GT(worst, 0.02);
    EXPECT_LT(worst, 0.35);
}

// Going from 128 Hz to 2048 Hz scales every time count by 16. Beats must match one to one in
// symbol, with the R time and T end within 8 fast samples (half a slow sample) of 16 times the
// slow values.
TEST(EcgSynth, TheRateOnlyChangesTheSampling) {
    SynthOptions o = Quiet(3, 75, 4);
    o.Seconds = 30;
    o.Rate = 128;
    const SynthRecording slow = SynthesizeEcg(o);
    o.Rate = 2048;
    const SynthRecording fast = SynthesizeEcg(o);
    EXPECT_EQ(slow.FrameCount(), 30 * 128);
    EXPECT_EQ(fast.FrameCount(), 30 * 2048);
    ASSERT_EQ(slow.Beats.size(), fast.Beats.size());
    for (std::size_t i = 0; i < slow.Beats.size(); ++i) {
        const SynthBeat& a = slow.Beats[i];
        const SynthBeat& b = fast.Beats[i];
        EXPECT_EQ(a.Symbol, b.Symbol);
        EXPECT_NEAR(a.TimeCount * 16.0, b.TimeCount, 8);
        EXPECT_NEAR(a.TEnd * 16.0, b.TEnd, 8);
        // The same voltage at the R peak.
        const auto at = [](const SynthRecording& r, int32_t t) { return r.Frames[static_cast<std::size_t>(t) * 3]; };
        EXPECT_NEAR(at(slow, a.TimeCount), at(fast, b.TimeCount), 0.1 * std::abs(at(fast, b.TimeCount)));
    }
}

// Each case changes one field of a one-second default run, and SynthesizeEcg must throw EcvError.
TEST(EcgSynth, RefusesOptionsOutOfRange) {
    // Generic lambda: the change is applied on top of the defaults, so only that one field is out
    // of range.
    auto run = [](auto change) {
        SynthOptions o;
        o.Seconds = 1;
        change(o);
        SynthesizeEcg(o);
    };
    EXPECT_THROW(run([](SynthOptions& o) { o.Rate = 250; }), EcvError);
    EXPECT_THROW(run([](SynthOptions& o) { o.Channels = 2; }), EcvError);
    EXPECT_THROW(run([](SynthOptions& o) { o.Seconds = 0; }), EcvError);
    EXPECT_THROW(run([](SynthOptions& o) { o.HeartRate = 10; }), EcvError);
    EXPECT_THROW(run([](SynthOptions& o) { o.PvcEvery = 1; }), EcvError);
    EXPECT_THROW(run([](SynthOptions& o) { o.NoiseMv = -1; }), EcvError);
    EXPECT_THROW(run([](SynthOptions& o) { o.TFall = 3; }), EcvError);
}

// Columns follow SynthBeat's field order, and a beat without a P onset leaves that field empty.
TEST(EcgSynth, TruthCsv) {
    std::vector<SynthBeat> beats(2);
    // Aggregate order: R time, symbol, P onset, QRS onset, QRS end, T end.
    beats[0] = {300, 'N', 250, 290, 310, 420};
    beats[1] = {700, 'V', std::nullopt, 680, 740, 900};
    EXPECT_EQ(FormatSynthTruthCsv(beats), "time_count,symbol,p_onset,qrs_onset,qrs_end,t_end\n"
                                          "300,N,250,290,310,420\n"
                                          "700,V,,680,740,900\n");
}

// Runs the tool's synth command and compares its outputs byte for byte with what the library
// produces from the same settings, so each command-line flag must reach the matching SynthOptions
// field.
TEST(EcgSynth, ToolWritesTheRecordingAndTheTruth) {
    test::TempDir dir;
    const auto r = test::RunCommand({CORVENA_TOOL_PATH, "synth", "--out", dir.File("s.cvd").string(), "--rate", "512",
                                     "--seconds", "20", "--channels", "9", "--hr", "80", "--pvc-every", "3", "--noise",
                                     "0.01", "--seed", "7", "--truth", dir.File("s.csv").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    SynthOptions o;
    o.Rate = 512;
    o.Seconds = 20;
    o.Channels = 9;
    o.HeartRate = 80;
    o.PvcEvery = 3;
    o.NoiseMv = 0.01;
    o.Seed = 7;
    const SynthRecording expected = SynthesizeEcg(o);
    EXPECT_EQ(ReadFileBytes(dir.File("s.cvd")), EncodeCvd(expected.Header, expected.Frames));
    EXPECT_EQ(test::ReadTextFile(dir.File("s.csv")), FormatSynthTruthCsv(expected.Beats));

    // An unsupported channel count must end with exit code 1 and one error line prefixed with the
    // tool name.
    const auto bad = test::RunCommand({CORVENA_TOOL_PATH, "synth", "--out", dir.File("x.cvd").string(), "--channels", "4"});
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_EQ(bad.Stderr, "corvena-tool: A synthetic recording has 1, 3 or 9 channels, not 4\n");
}
