#include "analysis/BeatScoring.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "analysis/BeatDetection.h"
#include "ecg/CvdWriter.h"
#include "ecg/WfdbAnnotations.h"
#include "ecg/WfdbImport.h"
#include "ecg/WfdbRecord.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

BeatScore ScoreBeats(std::vector<int32_t> aReference, std::vector<int32_t> aDetected, int32_t aWindow, int32_t aScoreFrom)
{
    std::sort(aReference.begin(), aReference.end());
    std::sort(aDetected.begin(), aDetected.end());
    std::vector<char> used(aDetected.size(), 0);
    BeatScore s;
    std::size_t lo = 0;
    for (int32_t r : aReference) {
        while (lo < aDetected.size() && aDetected[lo] < r - aWindow) ++lo;
        std::size_t best = aDetected.size();
        int32_t bestDist = 0;
        for (std::size_t i = lo; i < aDetected.size() && aDetected[i] <= r + aWindow; ++i) {
            if (used[i]) continue;
            const int32_t dist = std::abs(aDetected[i] - r);
            if (best == aDetected.size() || dist < bestDist) {
                best = i;
                bestDist = dist;
            }
        }
        const bool scored = r >= aScoreFrom;
        if (best != aDetected.size()) {
            used[best] = 1;
            // A pair straddling the scoring start counts when either is in.
            if (scored || aDetected[best] >= aScoreFrom) ++s.TP;
        } else if (scored) {
            ++s.FN;
        }
    }
    for (std::size_t i = 0; i < aDetected.size(); ++i)
        if (!used[i] && aDetected[i] >= aScoreFrom) ++s.FP;
    return s;
}

std::unique_ptr<TcvECGObject> ImportAndAnalyseWfdb(const std::filesystem::path& aRecordPath, int aRate,
                                                   double* aSeconds, double* aSamplingFrequency,
                                                   const std::function<void(ThxBeatDetectorObject&)>& aPrepare)
{
    const WfdbRecord record = ReadWfdbRecord(aRecordPath);
    if (aSamplingFrequency) *aSamplingFrequency = record.Header.SamplingFrequency;
    WfdbImportOptions opt;
    opt.Rate = aRate;
    const WfdbImportResult imported = ImportWfdbRecord(record, opt);
    const std::vector<uint8_t> bytes = EncodeCvd(imported.Header, imported.Frames);

    auto ecg = std::make_unique<TcvECGObject>();
    ecg->SetCorrectIsoline(false);
    ecg->LoadFromBytes(bytes, aRecordPath.filename().string() + ".cvd");
    ecg->SetFilter(true);
    auto detector = CreateBeatDetector(*ecg);
    if (aPrepare) aPrepare(*detector);
    const auto t0 = std::chrono::steady_clock::now();
    detector->Execute(true);
    if (aSeconds) *aSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ecg;
}

RecordAccuracy MeasureRecordAccuracy(const std::filesystem::path& aRecordPath, int aRate)
{
    RecordAccuracy acc;
    acc.Record = aRecordPath.filename().string();
    acc.Rate = aRate;
    double fs = 0;
    const auto analysed = ImportAndAnalyseWfdb(aRecordPath, aRate, &acc.Seconds, &fs);
    const TcvECGObject& ecg = *analysed;

    std::vector<int32_t> detected;
    for (const DetectedBeat& b : ListDetectedBeats(ecg)) {
        if (b.Code == 4) ++acc.Code4;
        else detected.push_back(b.TimeCount);
    }
    const auto annotations = ReadWfdbAnnotations(aRecordPath.string() + ".atr");
    std::vector<int32_t> reference;
    for (const ImportedBeat& b : ConvertBeatAnnotations(annotations, fs, aRate))
        reference.push_back(b.TimeCount);
    acc.Score = ScoreBeats(std::move(reference), std::move(detected), DelphiRound(0.15 * aRate), 300 * aRate);
    return acc;
}

} // namespace corvena
