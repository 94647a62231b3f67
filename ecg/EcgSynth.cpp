// Synthetic ECG as a sum of Gaussian waves (after McSharry et al., IEEE TBME
// 2003, in its wave-sum form): each beat is P, Q, R, S and T bumps, each with
// its own direction of the heart's electric dipole, so that the dipole loop
// turns through the beat as a real one does and every lead sees the projection
// of the same loop. Beat times follow a sinus clock with respiratory sinus
// arrhythmia and a 0.1 Hz (LF) oscillation; premature ventricular beats come
// early, replace one sinus beat and leave a full compensatory pause.
#include "ecg/EcgSynth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "util/DelphiMath.h"
#include "util/cvError.h"

namespace corvena {

namespace {

struct Vec3 {
    double x = 0, y = 0, z = 0; // x: patient's left, y: feet, z: front
};

Vec3 Normalized(Vec3 v) {
    double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}

// xoshiro256** seeded through splitmix64: small, fast and the same on every
// platform (the standard distributions are not).
class Random {
public:
    explicit Random(uint64_t aSeed) {
        for (auto& s : fState) {
            aSeed += 0x9E3779B97F4A7C15ull;
            uint64_t z = aSeed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            s = z ^ (z >> 31);
        }
    }
    uint64_t Next() {
        const uint64_t result = Rotl(fState[1] * 5, 7) * 9;
        const uint64_t t = fState[1] << 17;
        fState[2] ^= fState[0];
        fState[3] ^= fState[1];
        fState[1] ^= fState[2];
        fState[0] ^= fState[3];
        fState[2] ^= t;
        fState[3] = Rotl(fState[3], 45);
        return result;
    }
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    double Uniform(double a, double b) { return a + (b - a) * Uniform(); }
    double Normal() {
        double u1 = 1.0 - Uniform();
        double u2 = Uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }
    // Near-normal with unit variance from one draw (sum of four uniforms);
    // plenty for sample noise and much cheaper.
    double QuickNormal() {
        uint64_t r = Next();
        double s = static_cast<double>((r & 0xFFFF) + ((r >> 16) & 0xFFFF) + ((r >> 32) & 0xFFFF) + (r >> 48));
        return (s / 65536.0 - 2.0) * 1.7320508075688772;
    }

private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<uint64_t, 4> fState{};
};

// One Gaussian bump of the dipole: centre relative to the beat's R time,
// widths before and after the centre (seconds), amplitude (mV on a unit lead).
struct WaveShape {
    double Offset, SigmaBefore, SigmaAfter, Amplitude;
    Vec3 Direction;
};

// A wave is measured from 2.5 sigma before to 2.5 sigma after its centre.
constexpr double kBoundarySigmas = 2.5;
// Beyond 4.5 sigma a bump is below a quarter of a converter step.
constexpr double kSupportSigmas = 4.5;

enum WaveIndex { kP, kQ, kR, kS, kT, kWaveCount };

// Directions of a normal heart (left, inferior, anterior): the septum
// depolarises first towards the right front (q in I and V6, r in V1), the main
// force points left, down and back, the terminal force up and back; the T
// vector roughly follows the main QRS force.
std::array<WaveShape, kWaveCount> NormalBeat(double aRR) {
    const double s = std::sqrt(std::clamp(aRR, 0.3, 2.0)); // QT follows sqrt(RR) (Bazett)
    return {{
        {-0.165, 0.022, 0.022, 0.15, Normalized({0.62, 0.75, 0.15})},
        {-0.027, 0.0075, 0.0075, 0.12, Normalized({-0.5, 0.2, 0.85})},
        {0.0, 0.0105, 0.0105, 1.35, Normalized({0.6, 0.75, -0.2})},
        {0.027, 0.009, 0.009, 0.45, Normalized({-0.3, -0.45, -0.85})},
        {0.285 * s, 0.065 * s, 0.042 * s, 0.33, Normalized({0.65, 0.6, 0.28})},
    }};
}

// A premature ventricular beat: no P, a wide two-phase QRS from an ectopic
// focus, and a T opposite to the QRS (discordant).
std::array<WaveShape, kWaveCount> VentricularBeat() {
    const Vec3 main = Normalized({-0.45, 0.75, 0.5});
    return {{
        {0.0, 0.0, 0.0, 0.0, main}, // no P wave
        {-0.03, 0.02, 0.02, 0.25, Normalized({0.6, -0.2, 0.3})},
        {0.0, 0.026, 0.026, 1.7, main},
        {0.055, 0.022, 0.022, 0.55, Normalized({0.5, -0.5, -0.6})},
        {0.29, 0.07, 0.045, 0.5, {-main.x, -main.y, -main.z}},
    }};
}

struct PlacedBeat {
    double RTime = 0; // seconds
    char Symbol = 'N';
    std::array<WaveShape, kWaveCount> Waves;
    int64_t FirstFrame = 0, EndFrame = 0; // frames the beat's waves touch
};

struct Lead {
    Vec3 Vector;               // lead vector, mV per unit dipole
    std::array<double, 4> Wander; // cos/sin of respiration, cos/sin of drift, mV
};

// Electrode lead vectors against the central terminal: the limb electrodes on
// Einthoven's triangle (summing to zero, lead I of unit length), the chest
// electrodes around the horizontal plane from the right front (C1) to the left
// side (C6), stronger in the middle where they lie closest to the heart.
Vec3 LimbElectrode(double aDegrees) {
    double a = aDegrees * std::numbers::pi / 180.0;
    return {std::cos(a) / std::sqrt(3.0), std::sin(a) / std::sqrt(3.0), 0.0};
}
Vec3 ChestElectrode(double aDegrees, double aGain) {
    double a = aDegrees * std::numbers::pi / 180.0;
    return {aGain * std::cos(a), aGain * 0.08, aGain * std::sin(a)};
}
const Vec3 kElectrodeR = LimbElectrode(-150), kElectrodeL = LimbElectrode(-30), kElectrodeF = LimbElectrode(90);
const std::array<Vec3, 6> kChest = {ChestElectrode(118, 1.3), ChestElectrode(96, 1.8), ChestElectrode(76, 1.9),
                                    ChestElectrode(56, 1.8),  ChestElectrode(32, 1.5), ChestElectrode(8, 1.15)};

Vec3 Minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

std::vector<Lead> MakeLeads(int aChannels, Random& aRandom, bool aWander) {
    std::vector<Vec3> vectors;
    if (aChannels == 1) {
        vectors = {Minus(kElectrodeL, kElectrodeR)};
    } else if (aChannels == 3) {
        vectors = {Minus(kElectrodeF, kElectrodeR), kChest[0], kChest[4]};
    } else {
        vectors = {kElectrodeR, kElectrodeL, kElectrodeF};
        vectors.insert(vectors.end(), kChest.begin(), kChest.end());
    }
    std::vector<Lead> leads;
    for (const Vec3& v : vectors) {
        Lead l{v, {}};
        double resp = aRandom.Uniform(0.02, 0.06), drift = aRandom.Uniform(0.04, 0.12);
        double pr = aRandom.Uniform(0, 2 * std::numbers::pi), pd = aRandom.Uniform(0, 2 * std::numbers::pi);
        if (aWander) l.Wander = {resp * std::cos(pr), resp * std::sin(pr), drift * std::cos(pd), drift * std::sin(pd)};
        leads.push_back(l);
    }
    return leads;
}

void CheckOptions(const SynthOptions& o) {
    CvdRateCode(o.Rate);
    if (o.Channels != 1 && o.Channels != 3 && o.Channels != 9)
        throw EcvError("A synthetic recording has 1, 3 or 9 channels, not " + std::to_string(o.Channels));
    if (!(o.Seconds > 0) || o.Seconds * o.Rate > 2.0e9 / o.Channels)
        throw EcvError("The recording length must be positive and below 2^31 samples");
    if (!(o.HeartRate >= 20 && o.HeartRate <= 250)) throw EcvError("The heart rate must lie between 20 and 250 bpm");
    if (o.PvcEvery < 0 || o.PvcEvery == 1) throw EcvError("Premature beats can come every 2nd beat or less often");
    if (!(o.NoiseMv >= 0 && o.NoiseMv <= 5)) throw EcvError("The noise must lie between 0 and 5 mV");
    if (!(o.TFall >= 0.5 && o.TFall <= 2)) throw EcvError("The T wave's fall must be scaled by 0.5 to 2");
}

// The slow rhythms: respiration and the 0.1 Hz (LF) oscillation drive the
// heart rate, respiration and a slower drift move the isoline.
struct Rhythms {
    double RespFreq, RespPhase, LfFreq, LfPhase, DriftFreq;

    explicit Rhythms(Random& aRandom)
        : RespFreq(aRandom.Uniform(0.2, 0.3)), RespPhase(aRandom.Uniform(0, 2 * std::numbers::pi)),
          LfFreq(aRandom.Uniform(0.08, 0.12)), LfPhase(aRandom.Uniform(0, 2 * std::numbers::pi)),
          DriftFreq(aRandom.Uniform(0.03, 0.06)) {}
    double Respiration(double t) const { return std::sin(2 * std::numbers::pi * RespFreq * t + RespPhase); }
    double Lf(double t) const { return std::sin(2 * std::numbers::pi * LfFreq * t + LfPhase); }
};

// Sinus clock; every PvcEvery-th beat comes early from the ventricles and
// the sinus beat it falls before is concealed (full compensatory pause).
std::vector<PlacedBeat> PlaceBeats(const SynthOptions& o, const Rhythms& aRhythms, Random& aRandom, int64_t aFrames) {
    const double rate = o.Rate;
    const double duration = static_cast<double>(aFrames) / rate;
    const double meanRR = 60.0 / o.HeartRate;
    std::vector<PlacedBeat> beats;
    double previousSinus = 0;
    double sinus = 0.3 + aRandom.Uniform(0, 0.2); // the first P wave lies inside the recording
    double previousRR = meanRR;
    for (int index = 0; sinus < duration + 0.5; ++index) {
        const double rr = meanRR * (1.0 + 0.035 * aRhythms.Respiration(sinus) + 0.03 * aRhythms.Lf(sinus) +
                                    std::clamp(0.006 * aRandom.Normal(), -0.015, 0.015));
        PlacedBeat b;
        if (o.PvcEvery > 0 && index > 0 && (index + 1) % o.PvcEvery == 0) {
            b.RTime = previousSinus + (0.58 + aRandom.Uniform(0, 0.06)) * (sinus - previousSinus);
            b.Symbol = 'V';
            b.Waves = VentricularBeat();
        } else {
            b.RTime = sinus;
            b.Waves = NormalBeat(previousRR);
            b.Waves[kT].SigmaAfter *= o.TFall;
        }
        // The heart turns a little with each breath and the chest impedance changes.
        const double r = aRhythms.Respiration(b.RTime);
        const double angle = 0.07 * r, gain = (1.0 + 0.04 * r) * aRandom.Uniform(0.97, 1.03);
        const double c = std::cos(angle), s = std::sin(angle);
        double first = b.RTime, last = b.RTime;
        for (auto& w : b.Waves) {
            const Vec3 d = w.Direction;
            w.Direction = {c * d.x - s * d.y, s * d.x + c * d.y, d.z};
            w.Amplitude *= gain;
            if (w.Amplitude == 0) continue;
            first = std::min(first, b.RTime + w.Offset - kSupportSigmas * w.SigmaBefore);
            last = std::max(last, b.RTime + w.Offset + kSupportSigmas * w.SigmaAfter);
        }
        b.FirstFrame = std::max<int64_t>(0, static_cast<int64_t>(std::floor(first * rate)));
        b.EndFrame = std::min<int64_t>(aFrames, static_cast<int64_t>(std::ceil(last * rate)) + 1);
        beats.push_back(b);
        previousRR = index > 0 ? sinus - previousSinus : meanRR;
        previousSinus = sinus;
        sinus += rr;
    }
    return beats;
}

// Adds one bump to the dipole of the block of frames [b0, b0 + size). Each
// side of the bump by the exact recurrence g(n+1) = g(n) q(n),
// q(n+1) = q(n) exp(-1/sigma^2): two multiplications a sample, no exp.
void AddWave(const WaveShape& w, double aRTime, double aRate, int64_t b0, int64_t b1, double* dx, double* dy,
             double* dz) {
    const double centre = (aRTime + w.Offset) * aRate; // in frames
    for (int side = 0; side < 2; ++side) {
        const double sigma = (side == 0 ? w.SigmaBefore : w.SigmaAfter) * aRate;
        int64_t lo = side == 0 ? static_cast<int64_t>(std::floor(centre - kSupportSigmas * sigma))
                               : static_cast<int64_t>(std::floor(centre)) + 1;
        int64_t hi = side == 0 ? static_cast<int64_t>(std::floor(centre)) + 1
                               : static_cast<int64_t>(std::ceil(centre + kSupportSigmas * sigma));
        lo = std::max(lo, b0);
        hi = std::min(hi, b1);
        if (lo >= hi) continue;
        const double inv = 1.0 / (2.0 * sigma * sigma);
        const double x0 = static_cast<double>(lo) - centre;
        double g = w.Amplitude * std::exp(-x0 * x0 * inv);
        double q = std::exp(-(2.0 * x0 + 1.0) * inv);
        const double qq = std::exp(-2.0 * inv);
        const double vx = w.Direction.x, vy = w.Direction.y, vz = w.Direction.z;
        for (int64_t n = lo; n < hi; ++n) {
            const auto i = static_cast<std::size_t>(n - b0);
            dx[i] += g * vx;
            dy[i] += g * vy;
            dz[i] += g * vz;
            g *= q;
            q *= qq;
        }
    }
}

SynthBeat TruthOf(const PlacedBeat& b, double aRate) {
    auto at = [&](double seconds) { return static_cast<int32_t>(DelphiRound(seconds * aRate)); };
    SynthBeat t;
    t.Symbol = b.Symbol;
    t.TimeCount = at(b.RTime);
    double qrsOn = b.RTime, qrsEnd = b.RTime;
    for (int k : {kQ, kR, kS}) {
        const WaveShape& w = b.Waves[static_cast<std::size_t>(k)];
        if (w.Amplitude == 0) continue;
        qrsOn = std::min(qrsOn, b.RTime + w.Offset - kBoundarySigmas * w.SigmaBefore);
        qrsEnd = std::max(qrsEnd, b.RTime + w.Offset + kBoundarySigmas * w.SigmaAfter);
    }
    t.QrsOnset = at(qrsOn);
    t.QrsEnd = at(qrsEnd);
    const WaveShape& tw = b.Waves[kT];
    t.TEnd = at(b.RTime + tw.Offset + kBoundarySigmas * tw.SigmaAfter);
    const WaveShape& pw = b.Waves[kP];
    if (pw.Amplitude != 0) t.POnset = at(b.RTime + pw.Offset - kBoundarySigmas * pw.SigmaBefore);
    return t;
}

} // namespace

SynthRecording SynthesizeEcg(const SynthOptions& aOptions) {
    CheckOptions(aOptions);
    const SynthOptions& o = aOptions;
    Random random(o.Seed);
    const double rate = o.Rate;
    // Whole groups of four codes, so that a reader sees exactly these frames.
    int64_t frames = std::max<int64_t>(1, static_cast<int64_t>(std::llround(o.Seconds * rate)));
    while (CvdWholeGroupFrames(frames, o.Channels) != frames) ++frames;

    const Rhythms rhythms(random);
    const std::vector<PlacedBeat> beats = PlaceBeats(o, rhythms, random, frames);

    SynthRecording out;
    out.Header.MeasFreq = o.Rate;
    out.Header.CableEntry = o.Channels != 1;
    out.Header.ChannelCount = o.Channels;
    out.Header.Start = o.Start;
    out.Header.RegNum = o.RegNum;
    const double codesPerMv = CvdCodesPerMillivolt(out.Header.CableEntry);
    const double noiseCodes = o.NoiseMv * codesPerMv;
    constexpr double kLow = -2048, kHigh = 2047; // the 12-bit converter

    std::vector<Lead> leads = MakeLeads(o.Channels, random, o.BaselineWander);
    for (auto& l : leads) {
        l.Vector = {l.Vector.x * codesPerMv, l.Vector.y * codesPerMv, l.Vector.z * codesPerMv};
        for (double& w : l.Wander) w *= codesPerMv;
    }

    // The dipole is rendered block by block so that long recordings need no
    // more than their output.
    constexpr int64_t kBlock = 4096;
    std::vector<double> dx(kBlock), dy(kBlock), dz(kBlock);
    out.Frames.resize(static_cast<std::size_t>(frames * o.Channels));
    std::size_t firstBeat = 0;
    const double respStep = 2 * std::numbers::pi * rhythms.RespFreq / rate;
    const double driftStep = 2 * std::numbers::pi * rhythms.DriftFreq / rate;
    const double rsc = std::cos(respStep), rss = std::sin(respStep);
    const double dsc = std::cos(driftStep), dss = std::sin(driftStep);
    for (int64_t b0 = 0; b0 < frames; b0 += kBlock) {
        const int64_t b1 = std::min(frames, b0 + kBlock);
        std::fill(dx.begin(), dx.end(), 0.0);
        std::fill(dy.begin(), dy.end(), 0.0);
        std::fill(dz.begin(), dz.end(), 0.0);
        while (firstBeat < beats.size() && beats[firstBeat].EndFrame <= b0) ++firstBeat;
        for (std::size_t k = firstBeat; k < beats.size() && beats[k].FirstFrame < b1; ++k) {
            if (beats[k].EndFrame <= b0) continue;
            for (const WaveShape& w : beats[k].Waves)
                if (w.Amplitude != 0) AddWave(w, beats[k].RTime, rate, b0, b1, dx.data(), dy.data(), dz.data());
        }
        // Isoline phasors, recomputed at each block so that rounding cannot drift.
        const double rp = respStep * static_cast<double>(b0) + rhythms.RespPhase;
        const double dp = driftStep * static_cast<double>(b0);
        double rc = std::cos(rp), rs = std::sin(rp), dc = std::cos(dp), ds = std::sin(dp);
        int16_t* dst = out.Frames.data() + static_cast<std::size_t>(b0 * o.Channels);
        for (int64_t n = b0; n < b1; ++n) {
            const auto i = static_cast<std::size_t>(n - b0);
            for (const Lead& l : leads) {
                double v = l.Vector.x * dx[i] + l.Vector.y * dy[i] + l.Vector.z * dz[i] + l.Wander[0] * rc +
                           l.Wander[1] * rs + l.Wander[2] * dc + l.Wander[3] * ds;
                if (noiseCodes > 0) v += noiseCodes * random.QuickNormal();
                *dst++ = static_cast<int16_t>(std::nearbyint(std::clamp(v, kLow, kHigh)));
            }
            double t = rc * rsc - rs * rss;
            rs = rs * rsc + rc * rss;
            rc = t;
            t = dc * dsc - ds * dss;
            ds = ds * dsc + dc * dss;
            dc = t;
        }
    }

    for (const PlacedBeat& b : beats) {
        SynthBeat t = TruthOf(b, rate);
        if (t.QrsOnset >= 0 && t.QrsEnd < frames) out.Beats.push_back(t);
    }
    return out;
}

std::string FormatSynthTruthCsv(const std::vector<SynthBeat>& aBeats) {
    std::string s = "time_count,symbol,p_onset,qrs_onset,qrs_end,t_end\n";
    for (const SynthBeat& b : aBeats) {
        s += std::to_string(b.TimeCount);
        s += ',';
        s += b.Symbol;
        s += ',';
        if (b.POnset) s += std::to_string(*b.POnset);
        s += ',' + std::to_string(b.QrsOnset) + ',' + std::to_string(b.QrsEnd) + ',' + std::to_string(b.TEnd) + '\n';
    }
    return s;
}

} // namespace corvena
