#pragma once
// Beat-by-beat comparison of detected beats with reference annotations in
// the manner of ANSI/AAMI EC57 (PhysioNet's bxb): a detection matches a
// reference beat within the window, each at most once, nearest first; only
// beats from the scoring start on are counted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvena {

class TcvECGObject;
class ThxBeatDetectorObject;

// Imports a PhysioNet record (".hea"/".dat") at aRate and analyses it as the
// download does: isoline correction off, smoothing on, Execute(True).
// aSeconds receives the detector's run time, aSamplingFrequency the
// record's own rate (both optional). aPrepare, when given, sees the
// detector before it runs (a harness attaches its traces there).
std::unique_ptr<TcvECGObject> ImportAndAnalyseWfdb(const std::filesystem::path& aRecordPath, int aRate,
                                                   double* aSeconds = nullptr,
                                                   double* aSamplingFrequency = nullptr,
                                                   const std::function<void(ThxBeatDetectorObject&)>& aPrepare = {});

struct BeatScore {
    int64_t TP = 0;
    int64_t FN = 0;
    int64_t FP = 0;
    double Se() const { return TP + FN > 0 ? double(TP) / double(TP + FN) : 1.0; }
    double PP() const { return TP + FP > 0 ? double(TP) / double(TP + FP) : 1.0; }
    BeatScore& operator+=(const BeatScore& o) {
        TP += o.TP;
        FN += o.FN;
        FP += o.FP;
        return *this;
    }
};

// aReference and aDetected are time counts (any order). Beats before
// aScoreFrom are neither counted nor missed.
BeatScore ScoreBeats(std::vector<int32_t> aReference, std::vector<int32_t> aDetected, int32_t aWindow,
                     int32_t aScoreFrom);

// For each reference beat the index of the detected beat it is paired with,
// or -1; the pairing ScoreBeats counts (nearest first, each detection once).
std::vector<int> MatchBeats(const std::vector<int32_t>& aReference, const std::vector<int32_t>& aDetected, int32_t aWindow);

struct WfdbAnnotation;

// Stretches of ventricular flutter or fibrillation, from each "[" to the
// next "]" (time counts at aRate). Beats are not compared there (EC57 and
// bxb leave these episodes out): flutter waves are no beats, and a detector
// that marks them is not at fault for it. An episode left open ends with the
// record.
struct TimeSpan {
    int32_t From = 0;
    int32_t To = 0;
};
std::vector<TimeSpan> FlutterEpisodes(const std::vector<WfdbAnnotation>& aAnnotations, double aSamplingFrequency, int aRate);
// Whether aTime lies inside any of aSpans (ends included).
bool InsideSpans(int32_t aTime, const std::vector<TimeSpan>& aSpans);
// Removes the time counts inside any of aSpans.
void DropInsideSpans(std::vector<int32_t>& aTimes, const std::vector<TimeSpan>& aSpans);

// Reference beat classes as the wide-QRS typing sees them.
enum class TReferenceWidth { Narrow, Wide, NotCounted };
// L, R, a, V, E, B are wide; F (fusion), Q (unclassifiable) and paced beats
// (/, f) are neither; every other beat is narrow.
TReferenceWidth ReferenceWidth(const std::string& aSymbol);
// V and E: the ventricular class.
bool IsVentricular(const std::string& aSymbol);

// Typing of the beats found, over paired beats only (a missed beat is the
// detection's fault, not the typing's): TP a beat of the class typed wide
// (code 3), FN one typed otherwise, FP a beat outside the class typed wide.
// F, Q and paced beats count for neither.
struct TypingScore {
    int64_t TP = 0;
    int64_t FN = 0;
    int64_t FP = 0;
    double Se() const { return TP + FN > 0 ? double(TP) / double(TP + FN) : 1.0; }
    double PP() const { return TP + FP > 0 ? double(TP) / double(TP + FP) : 1.0; }
    TypingScore& operator+=(const TypingScore& o) {
        TP += o.TP;
        FN += o.FN;
        FP += o.FP;
        return *this;
    }
};

struct ReferenceBeat {
    int32_t TimeCount = 0;
    std::string Symbol;
};
struct TypedBeat {
    int32_t TimeCount = 0;
    uint8_t Code = 0;
};
struct TypingScores {
    TypingScore Wide;         // code 3 against L, R, a, V, E, B
    TypingScore Ventricular;  // code 3 against V, E
};
// Pairs as ScoreBeats does and scores the typing of the pairs whose
// reference beat lies at or after aScoreFrom.
TypingScores ScoreTyping(const std::vector<ReferenceBeat>& aReference, const std::vector<TypedBeat>& aDetected,
                         int32_t aWindow, int32_t aScoreFrom);

struct RecordAccuracy {
    std::string Record;
    int Rate = 0;
    BeatScore Score;
    TypingScores Typing;
    int64_t Code4 = 0;      // detector fillers (not counted as detections)
    double Seconds = 0;     // detector run time
};

// Imports a PhysioNet record (".hea"/".dat" with ".atr") at aRate, runs the
// detector as the download does (smoothing on, Execute(True)) and scores it
// with a 150 ms window, the first 5 minutes and flutter episodes not scored,
// code-4 beats not counted as detections.
RecordAccuracy MeasureRecordAccuracy(const std::filesystem::path& aRecordPath, int aRate);

} // namespace corvena
