#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ecg/CvdWriter.h"

namespace corvena {

// Options of a synthetic recording. Channels: 1 = finger-electrode lead I;
// 3 = cable leads II, V1, V5 (a Holter's three channels); 9 = cable
// electrode potentials R, L, F, C1 ... C6 against the central terminal, so
// that the recorder's derived 12 leads read like a real 12-lead ECG.
struct SynthOptions {
    int Rate = 256;              // MeasFreq
    double Seconds = 60;         // rounded to frames, then up to whole groups of four codes
    int Channels = 3;            // 1, 3 or 9
    double HeartRate = 70;       // mean beats per minute of the sinus rhythm
    int PvcEvery = 0;            // every N-th beat ventricular premature (0: none)
    double NoiseMv = 0;          // standard deviation of white noise per channel, mV
    bool BaselineWander = true;  // respiration and drift of the isoline
    double TFall = 1;            // the sinus T wave falls over this many times its usual time (0.5 ... 2)
    uint64_t Seed = 1;
    DateTimeParts Start{2024, 3, 1, 9, 0, 0, 0};
    uint16_t RegNum = 1;
};

// The true position of one beat and its waves, in time counts. Boundaries of
// a wave are where its envelope falls to 4.4 % of its peak (2.5 sigma of its
// Gaussian); QRS onset and end take the earliest and latest of the QRS waves.
struct SynthBeat {
    int32_t TimeCount = 0;           // R peak (largest QRS deflection of a V beat)
    char Symbol = 'N';               // 'N' sinus, 'V' ventricular premature
    std::optional<int32_t> POnset;   // none for V
    int32_t QrsOnset = 0;
    int32_t QrsEnd = 0;              // J point
    int32_t TEnd = 0;
};

struct SynthRecording {
    CvdFileHeader Header;
    std::vector<int16_t> Frames;     // frame-major signed samples, as EncodeCvd takes them
    // Every beat whose whole QRS lies inside the recording; the last one's
    // TEnd may lie beyond the last frame.
    std::vector<SynthBeat> Beats;

    int64_t FrameCount() const { return Header.ChannelCount ? static_cast<int64_t>(Frames.size()) / Header.ChannelCount : 0; }
};

// Deterministic for given options: the same seed gives the same samples.
// Throws EcvError on options out of range.
SynthRecording SynthesizeEcg(const SynthOptions& aOptions);

// Header line and one line per beat: "time_count,symbol,p_onset,qrs_onset,qrs_end,t_end"
// (p_onset empty for V beats).
std::string FormatSynthTruthCsv(const std::vector<SynthBeat>& aBeats);

} // namespace corvena
