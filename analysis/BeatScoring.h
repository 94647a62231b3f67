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

struct RecordAccuracy {
    std::string Record;
    int Rate = 0;
    BeatScore Score;
    int64_t Code4 = 0;      // detector fillers (not counted as detections)
    double Seconds = 0;     // detector run time
};

// Imports a PhysioNet record (".hea"/".dat" with ".atr") at aRate, runs the
// detector as the download does (smoothing on, Execute(True)) and scores it
// with a 150 ms window, the first 5 minutes not scored, code-4 beats not
// counted as detections.
RecordAccuracy MeasureRecordAccuracy(const std::filesystem::path& aRecordPath, int aRate);

} // namespace corvena
