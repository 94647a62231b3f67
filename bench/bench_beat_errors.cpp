// Lists every missed and every false beat of the reference records, one
// line each, so that two builds or two rates can be compared beat by beat:
//   record rate kind time(s) prevRef(s) nextRef(s) symbol code lead
// kind is FN (a reference beat nothing matched) or FP (a detection nothing
// matched); for an FP, prevRef/nextRef are the distances to the nearest
// reference beats before and after, the symbol that of the one before; for
// an FN, the distances to the nearest detections, and code 4 when a beat
// was found there but left unmeasured (code 4 is not counted). Scoring as bench_accuracy
// (150 ms window, first 5 minutes and flutter episodes left out, code-4
// fillers not counted). Not a Google Benchmark: it has its own main.
//
// Usage: bench_beat_errors [DATA_DIR] [--rate R] [--db mitdb|nstdb] [--record NAME]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/BeatDetection.h"
#include "analysis/BeatScoring.h"
#include "bench/RecordSelection.h"
#include "ecg/WfdbAnnotations.h"
#include "ecg/WfdbImport.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace fs = std::filesystem;
using namespace corvena;

namespace {

// Distances in seconds from aTime to the nearest entry of the sorted aTimes
// before and after it (-1 when there is none).
void Neighbours(const std::vector<int32_t>& aTimes, int32_t aTime, int aRate, double& aBefore, double& aAfter,
                std::size_t& aBeforeIndex)
{
    auto it = std::lower_bound(aTimes.begin(), aTimes.end(), aTime);
    aAfter = it != aTimes.end() ? double(*it - aTime) / aRate : -1;
    if (it != aTimes.end() && *it == aTime) aAfter = std::next(it) != aTimes.end() ? double(*std::next(it) - aTime) / aRate : -1;
    aBefore = it != aTimes.begin() ? double(aTime - *std::prev(it)) / aRate : -1;
    aBeforeIndex = it != aTimes.begin() ? static_cast<std::size_t>(std::prev(it) - aTimes.begin()) : aTimes.size();
}

void ListRecord(const fs::path& aRecord, int aRate)
{
    double fs = 0;
    const auto ecg = ImportAndAnalyseWfdb(aRecord, aRate, nullptr, &fs);
    std::vector<DetectedBeat> beats;
    std::vector<int32_t> fillers;  // code 4: found but not measured, not counted
    for (const DetectedBeat& b : ListDetectedBeats(*ecg)) {
        if (b.Code != 4) beats.push_back(b);
        else fillers.push_back(b.TimeCount);
    }
    std::sort(fillers.begin(), fillers.end());
    std::sort(beats.begin(), beats.end(), [](const DetectedBeat& a, const DetectedBeat& b) { return a.TimeCount < b.TimeCount; });
    const auto annotations = ReadWfdbAnnotations(aRecord.string() + ".atr");
    std::vector<ImportedBeat> ref = ConvertBeatAnnotations(annotations, fs, aRate);
    const std::vector<TimeSpan> flutter = FlutterEpisodes(annotations, fs, aRate);
    std::erase_if(ref, [&](const ImportedBeat& b) { return InsideSpans(b.TimeCount, flutter); });
    std::erase_if(beats, [&](const DetectedBeat& b) { return InsideSpans(b.TimeCount, flutter); });
    std::sort(ref.begin(), ref.end(), [](const ImportedBeat& a, const ImportedBeat& b) { return a.TimeCount < b.TimeCount; });

    std::vector<int32_t> refTimes, detTimes;
    for (const auto& b : ref) refTimes.push_back(b.TimeCount);
    for (const auto& b : beats) detTimes.push_back(b.TimeCount);
    const int32_t window = DelphiRound(0.15 * aRate);
    const int32_t from = 300 * aRate;
    const std::vector<int> match = MatchBeats(refTimes, detTimes, window);
    std::vector<char> used(detTimes.size(), 0);
    const std::string name = aRecord.filename().string();
    for (std::size_t i = 0; i < refTimes.size(); ++i) {
        if (match[i] >= 0) {
            used[static_cast<std::size_t>(match[i])] = 1;
        } else if (refTimes[i] >= from) {
            double before, after;
            std::size_t bi;
            Neighbours(detTimes, refTimes[i], aRate, before, after, bi);
            double fb, fa;
            std::size_t fi;
            Neighbours(fillers, refTimes[i], aRate, fb, fa, fi);
            const double nearest = fb < 0 ? fa : fa < 0 ? fb : std::min(fb, fa);
            const bool filler = nearest >= 0 && nearest <= 0.15;
            std::printf("%s %d FN %9.3f %6.3f %6.3f %s %s -\n", name.c_str(), aRate, double(refTimes[i]) / aRate, before, after,
                        ref[i].Symbol.c_str(), filler ? "4" : "-");
        }
    }
    for (std::size_t i = 0; i < detTimes.size(); ++i) {
        if (used[i] || detTimes[i] < from) continue;
        double before, after;
        std::size_t bi;
        Neighbours(refTimes, detTimes[i], aRate, before, after, bi);
        std::printf("%s %d FP %9.3f %6.3f %6.3f %s %d %d\n", name.c_str(), aRate, double(detTimes[i]) / aRate, before, after,
                    bi < ref.size() ? ref[bi].Symbol.c_str() : "-", beats[i].Code, beats[i].LeadChannel);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bench::RecordSelection sel = bench::RecordSelection::FromArguments(argc, argv);
    int failures = 0;
    for (int rate : sel.Rates)
        for (const std::string& db : sel.Databases) {
            for (const fs::path& r : sel.Records(db)) {
                try {
                    ListRecord(r, rate);
                } catch (const std::exception& ex) {
                    ++failures;
                    std::printf("%s error: %s\n", r.filename().string().c_str(), ex.what());
                }
                std::fflush(stdout);
            }
        }
    return failures ? 1 : 0;
}
