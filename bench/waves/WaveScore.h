#pragma once
// Scoring of the wave marks against the QT Database's cardiologist marks
// (".q1c": "(" onset, wave peak, ")" end for P, QRS and T). Shared by the
// wave harness and its regression test.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/BeatScoring.h"
#include "analysis/WaveMeasure.h"
#include "ecg/CvdWriter.h"
#include "ecg/WfdbAnnotations.h"
#include "ecg/WfdbImport.h"
#include "ecg/WfdbRecord.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena::waves {

// One marked beat in time counts of the recording.
struct WaveRef {
    int32_t Peak = 0;
    int32_t QrsOn = 0;
    int32_t QrsEnd = 0;
    std::optional<int32_t> POn;
    std::optional<int32_t> TEnd;
    std::optional<int32_t> TPeak;
    std::optional<int32_t> PPeak;
};

struct MarkedWave {
    char Kind = 0; // 'p', 'N' (any beat), 't'
    std::optional<int64_t> On, Off;
    int64_t Peak = 0;
};

inline int32_t ToTimeCount(int64_t aSample, double aFs, int aRate) {
    return DelphiRound(static_cast<double>(aSample) * aRate / aFs);
}

// Beats with both QRS bounds marked, with the P onset and T end of the same
// beat when they are marked.
inline std::vector<WaveRef> QtdbWaveRefs(const std::vector<WfdbAnnotation>& aAnn, double aFs, int aRate) {
    std::vector<MarkedWave> waves;
    std::optional<int64_t> pendingOn;
    for (const WfdbAnnotation& a : aAnn) {
        if (a.Symbol == "(") {
            pendingOn = a.Sample;
        } else if (a.Symbol == ")") {
            if (!waves.empty() && !waves.back().Off) waves.back().Off = a.Sample;
            pendingOn.reset();
        } else {
            char kind = a.Symbol == "p" ? 'p' : a.Symbol == "t" ? 't' : IsBeatCode(a.Code) ? 'N' : 0;
            if (kind) waves.push_back({kind, pendingOn, std::nullopt, a.Sample});
            pendingOn.reset();
        }
    }
    std::vector<WaveRef> refs;
    for (std::size_t i = 0; i < waves.size(); ++i) {
        const MarkedWave& w = waves[i];
        if (w.Kind != 'N' || !w.On || !w.Off) continue;
        WaveRef r;
        r.Peak = ToTimeCount(w.Peak, aFs, aRate);
        r.QrsOn = ToTimeCount(*w.On, aFs, aRate);
        r.QrsEnd = ToTimeCount(*w.Off, aFs, aRate);
        if (i > 0 && waves[i - 1].Kind == 'p' && waves[i - 1].On) r.POn = ToTimeCount(*waves[i - 1].On, aFs, aRate);
        if (i > 0 && waves[i - 1].Kind == 'p') r.PPeak = ToTimeCount(waves[i - 1].Peak, aFs, aRate);
        if (i + 1 < waves.size() && waves[i + 1].Kind == 't' && waves[i + 1].Off)
            r.TEnd = ToTimeCount(*waves[i + 1].Off, aFs, aRate);
        if (i + 1 < waves.size() && waves[i + 1].Kind == 't') r.TPeak = ToTimeCount(waves[i + 1].Peak, aFs, aRate);
        refs.push_back(r);
    }
    return refs;
}

struct Series {
    std::vector<double> Values;
    double Mean() const {
        if (Values.empty()) return 0;
        double s = 0;
        for (double v : Values) s += v;
        return s / static_cast<double>(Values.size());
    }
    double SD() const {
        if (Values.size() < 2) return 0;
        const double m = Mean();
        double s = 0;
        for (double v : Values) s += (v - m) * (v - m);
        return std::sqrt(s / static_cast<double>(Values.size() - 1));
    }
    void Add(const Series& o) { Values.insert(Values.end(), o.Values.begin(), o.Values.end()); }
};

// One marked beat as the trace prints it: its detected beat, the lead's
// R amplitude, each mark's error (ms) and the rule that placed the mark.
struct BeatTrace {
    int32_t RefPeak = 0;
    int32_t R = 0; // 0: no detected beat with a lead
    int Lead = 0;
    int Code = 0;
    int32_t Amplitude = 0;
    std::optional<double> QrsOn, QrsEnd, TEnd, POn;
    std::optional<double> TPeak; // T peak error, for tracing T ends
    std::optional<double> PPeak; // P peak error, for tracing P onsets
    std::optional<double> RefTPeakToEnd; // the cardiologist's T peak to T end (ms)
    std::optional<double> RefRR;         // from the previous marked beat (ms)
    WaveMarkTrace Rules;
};

// Errors in ms, detected minus marked (positive: the mark is late).
struct WaveErrors {
    int Refs = 0;
    int Matched = 0;
    int Measured = 0; // matched with both QRS bounds measured
    Series QrsOn, QrsEnd, TEnd, POn;
    std::vector<BeatTrace> Beats;
    void Add(const WaveErrors& o) {
        Refs += o.Refs;
        Matched += o.Matched;
        Measured += o.Measured;
        QrsOn.Add(o.QrsOn);
        QrsEnd.Add(o.QrsEnd);
        TEnd.Add(o.TEnd);
        POn.Add(o.POn);
    }
};

struct ScoredBeat {
    int32_t R = 0;
    int Code = 0;
    int LeadNo = 0;
    ThxBeatChannelPropRec Lead{};
    bool HasLead = false;
};

inline std::vector<ScoredBeat> ScoredBeats(const TcvBaseECGObject& aECG) {
    std::vector<ScoredBeat> out;
    const ThxBeatBlockTable& t = aECG.Beats();
    for (int b = 0; b < t.Count(); ++b) {
        const ThxBeatBlockObject& blk = *t.Items(b);
        int32_t tc = blk.StartTimeCount();
        for (int i = 0; i < blk.BeatCount(); ++i) {
            const ThxBeatPropRec& beat = blk.Beat(i);
            tc += beat.rRR;
            ScoredBeat d;
            d.R = tc;
            d.Code = beat.rBaseCode;
            d.LeadNo = beat.rLeadChannel;
            if (beat.rLeadChannel >= 1 && beat.rLeadChannel <= blk.ChannelCount()) {
                d.Lead = blk.GetBeatChannelPropRec(beat.rLeadChannel, i);
                d.HasLead = true;
            }
            out.push_back(d);
        }
    }
    return out;
}

// Each marked beat is paired with the nearest detected beat within 150 ms.
// aTrace: the detector's rule trace of the run (optional).
inline WaveErrors ScoreRecording(const TcvBaseECGObject& aECG, const std::vector<WaveRef>& aRefs,
                                 const std::vector<WaveMarkTrace>* aTrace = nullptr) {
    WaveErrors e;
    // The last measurement of each (channel, R) is the one stored.
    std::map<std::pair<int32_t, int32_t>, WaveMarkTrace> rules;
    if (aTrace)
        for (const WaveMarkTrace& t : *aTrace) rules[{t.Channel, t.R}] = t;
    const int rate = aECG.REG_MeasFreq();
    const std::vector<ScoredBeat> beats = ScoredBeats(aECG);
    const double msPerTc = 1000.0 / rate;
    const int32_t window = DelphiRound(0.150 * rate);
    int32_t previousPeak = 0;
    for (const WaveRef& r : aRefs) {
        ++e.Refs;
        const int32_t before = previousPeak;
        previousPeak = r.Peak;
        const ScoredBeat* best = nullptr;
        for (const ScoredBeat& d : beats)
            if (std::abs(d.R - r.Peak) <= window && (!best || std::abs(d.R - r.Peak) < std::abs(best->R - r.Peak)))
                best = &d;
        BeatTrace bt;
        bt.RefPeak = r.Peak;
        if (r.TEnd && r.TPeak) bt.RefTPeakToEnd = (*r.TEnd - *r.TPeak) * msPerTc;
        if (before != 0) bt.RefRR = (r.Peak - before) * msPerTc;
        if (!best || !best->HasLead) {
            e.Beats.push_back(bt);
            continue;
        }
        ++e.Matched;
        const ThxBeatChannelPropRec& c = best->Lead;
        bt.R = best->R;
        bt.Lead = best->LeadNo;
        bt.Code = best->Code;
        bt.Amplitude = c.r_Ra;
        if (auto it = rules.find({best->LeadNo, best->R}); it != rules.end()) bt.Rules = it->second;
        const int32_t onset = best->R - c.r_q1R;
        if (c.r_q1R != 0) bt.QrsOn = (onset - r.QrsOn) * msPerTc;
        if (c.r_Rj != 0) bt.QrsEnd = (best->R + c.r_Rj - r.QrsEnd) * msPerTc;
        if (c.r_RT2 != 0 && r.TEnd) bt.TEnd = (best->R + c.r_RT2 - *r.TEnd) * msPerTc;
        if (c.r_RT2 != 0 && r.TPeak) bt.TPeak = (best->R + c.r_RT - *r.TPeak) * msPerTc;
        if (c.r_PQ > 0 && r.POn) bt.POn = (onset - c.r_PQ - c.r_P1 - *r.POn) * msPerTc;
        if (c.r_PQ > 0 && r.PPeak) bt.PPeak = (onset - c.r_PQ - *r.PPeak) * msPerTc;
        if (bt.QrsOn && bt.QrsEnd) ++e.Measured;
        if (bt.QrsOn) e.QrsOn.Values.push_back(*bt.QrsOn);
        if (bt.QrsEnd) e.QrsEnd.Values.push_back(*bt.QrsEnd);
        if (bt.TEnd) e.TEnd.Values.push_back(*bt.TEnd);
        if (bt.POn) e.POn.Values.push_back(*bt.POn);
        e.Beats.push_back(bt);
    }
    return e;
}

// The record imported at aRate as a recorder would store it, analysed as
// the download and "analyze" do.
inline WaveErrors ScoreQtdbRecord(const std::filesystem::path& aRecord, int aRate) {
    double fs = 250;
    std::vector<WaveMarkTrace> trace;
    auto attach = [&trace](ThxBeatDetectorObject& aDetector) {
        if (auto* m = dynamic_cast<ThxPeakMeasureBeatDetectorObject*>(&aDetector)) m->SetMarkTrace(&trace);
    };
    auto ecg = ImportAndAnalyseWfdb(aRecord, aRate, nullptr, &fs, attach);
    const auto ann = ReadWfdbAnnotations(aRecord.string() + ".q1c");
    return ScoreRecording(*ecg, QtdbWaveRefs(ann, fs, aRate), &trace);
}

} // namespace corvena::waves
