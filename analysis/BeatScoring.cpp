/*
 * Scores the beat detector against annotated PhysioNet records. MeasureRecordAccuracy imports and
 * analyses a record, lists its beats, reads the reference annotations and removes both sides'
 * beats inside flutter episodes. ScoreBeats and ScoreTyping then pair beats through MatchBeats and
 * count detection and wide-typing results. Every time is a sample count at the import rate.
 */
#include "analysis/BeatScoring.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "analysis/BeatDetection.h"
#include "ecg/CvdWriter.h"
#include "ecg/WfdbAnnotations.h"
#include "ecg/WfdbImport.h"
#include "ecg/WfdbRecord.h"
#include "ecg/cvECGObject.h"
#include "util/DelphiMath.h"

namespace corvena {

std::vector<int> MatchBeats(const std::vector<int32_t>& aReference, const std::vector<int32_t>& aDetected, int32_t aWindow)
{
    // Both walked in time order through index tables, so that the caller's
    // order (and anything aligned with it) is kept.
    std::vector<int> ri(aReference.size()), di(aDetected.size());
    for (std::size_t i = 0; i < ri.size(); ++i) ri[i] = static_cast<int>(i);
    for (std::size_t i = 0; i < di.size(); ++i) di[i] = static_cast<int>(i);
    std::stable_sort(ri.begin(), ri.end(), [&](int a, int b) { return aReference[a] < aReference[b]; });
    std::stable_sort(di.begin(), di.end(), [&](int a, int b) { return aDetected[a] < aDetected[b]; });
    std::vector<char> used(aDetected.size(), 0);
    std::vector<int> match(aReference.size(), -1);
    // lo only moves forward: references come in time order, so a detection too early for one
    // reference is too early for every later one.
    std::size_t lo = 0;
    // Pairing is greedy in reference order: an earlier reference takes its nearest free detection
    // even if a later reference then finds none.
    for (int rIdx : ri) {
        const int32_t r = aReference[rIdx];
        while (lo < di.size() && aDetected[di[lo]] < r - aWindow) ++lo;
        std::size_t best = di.size();
        int32_t bestDist = 0;
        // used is indexed by sorted position; a detection already taken is skipped, so each
        // detection pairs at most once.
        for (std::size_t i = lo; i < di.size() && aDetected[di[i]] <= r + aWindow; ++i) {
            if (used[i]) continue;
            const int32_t dist = std::abs(aDetected[di[i]] - r);
            // Strict < keeps the earlier of two equally near detections: for r = 100 with free
            // detections at 90 and 110, 90 wins.
            if (best == di.size() || dist < bestDist) {
                best = i;
                bestDist = dist;
            }
        }
        if (best != di.size()) {
            used[best] = 1;
            match[rIdx] = di[best];
        }
    }
    return match;
}

BeatScore ScoreBeats(std::vector<int32_t> aReference, std::vector<int32_t> aDetected, int32_t aWindow, int32_t aScoreFrom)
{
    const std::vector<int> match = MatchBeats(aReference, aDetected, aWindow);
    // Detections paired with any reference, scored or not, are marked, so a paired detection is
    // never a false positive even when its pair is unscored.
    std::vector<char> used(aDetected.size(), 0);
    BeatScore s;
    for (std::size_t i = 0; i < aReference.size(); ++i) {
        // With aScoreFrom 1000, a reference at 998 paired with a detection at 1003 is a TP; left
        // unpaired, it counts nothing.
        const bool scored = aReference[i] >= aScoreFrom;
        if (match[i] >= 0) {
            used[static_cast<std::size_t>(match[i])] = 1;
            // A pair straddling the scoring start counts when either is in.
            if (scored || aDetected[static_cast<std::size_t>(match[i])] >= aScoreFrom) ++s.TP;
        } else if (scored) {
            ++s.FN;
        }
    }
    for (std::size_t i = 0; i < aDetected.size(); ++i)
        if (!used[i] && aDetected[i] >= aScoreFrom) ++s.FP;
    return s;
}

std::vector<TimeSpan> FlutterEpisodes(const std::vector<WfdbAnnotation>& aAnnotations, double aSamplingFrequency, int aRate)
{
    constexpr int kFlutterStart = 32, kFlutterEnd = 33;  // "[" and "]"
    // Converts a sample number to a time count at aRate, clamped before rounding: sample 720 at
    // 360 Hz with rate 250 gives 500.
    auto at = [&](int64_t aSample) {
        const double t = static_cast<double>(aSample) * aRate / aSamplingFrequency;
        return t < 0 ? 0 : t >= 2147483647.0 ? INT32_MAX : DelphiRound(t);
    };
    std::vector<TimeSpan> spans;
    bool open = false;
    for (const WfdbAnnotation& a : aAnnotations) {
        // An extra "[" while an episode is open and a "]" with none open are ignored; an open
        // episode keeps To at INT32_MAX.
        if (a.Code == kFlutterStart && !open) {
            spans.push_back({at(a.Sample), INT32_MAX});
            open = true;
        } else if (a.Code == kFlutterEnd && open) {
            spans.back().To = at(a.Sample);
            open = false;
        }
    }
    return spans;
}

bool InsideSpans(int32_t aTime, const std::vector<TimeSpan>& aSpans)
{
    for (const TimeSpan& s : aSpans)
        if (aTime >= s.From && aTime <= s.To) return true;
    return false;
}

void DropInsideSpans(std::vector<int32_t>& aTimes, const std::vector<TimeSpan>& aSpans)
{
    std::erase_if(aTimes, [&](int32_t t) { return InsideSpans(t, aSpans); });
}

TReferenceWidth ReferenceWidth(const std::string& aSymbol)
{
    static const char* const wide[] = {"L", "R", "a", "V", "E", "B"};
    static const char* const neither[] = {"F", "Q", "/", "f"};
    for (const char* w : wide)
        if (aSymbol == w) return TReferenceWidth::Wide;
    for (const char* n : neither)
        if (aSymbol == n) return TReferenceWidth::NotCounted;
    return TReferenceWidth::Narrow;
}

bool IsVentricular(const std::string& aSymbol) { return aSymbol == "V" || aSymbol == "E"; }

TypingScores ScoreTyping(const std::vector<ReferenceBeat>& aReference, const std::vector<TypedBeat>& aDetected,
                         int32_t aWindow, int32_t aScoreFrom)
{
    std::vector<int32_t> ref, det;
    for (const ReferenceBeat& b : aReference) ref.push_back(b.TimeCount);
    for (const TypedBeat& b : aDetected) det.push_back(b.TimeCount);
    const std::vector<int> match = MatchBeats(ref, det, aWindow);
    TypingScores t;
    for (std::size_t i = 0; i < aReference.size(); ++i) {
        // Unlike ScoreBeats, a pair counts here only by its reference time; unpaired references
        // are misses of the detection and are skipped.
        if (match[i] < 0 || ref[i] < aScoreFrom) continue;
        const TReferenceWidth w = ReferenceWidth(aReference[i].Symbol);
        if (w == TReferenceWidth::NotCounted) continue;
        const bool typedWide = aDetected[static_cast<std::size_t>(match[i])].Code == 3;
        // Code 3 alone is wide typing. In the class, wide is TP and anything else FN; outside it,
        // wide is FP. A V beat typed 3 is TP for both scores; an L beat typed 3 is TP for Wide and
        // FP for Ventricular.
        auto count = [typedWide](TypingScore& s, bool aInClass) {
            if (aInClass) ++(typedWide ? s.TP : s.FN);
            else if (typedWide) ++s.FP;
        };
        count(t.Wide, w == TReferenceWidth::Wide);
        count(t.Ventricular, IsVentricular(aReference[i].Symbol));
    }
    return t;
}

std::unique_ptr<TcvECGObject> ImportAndAnalyseWfdb(const std::filesystem::path& aRecordPath, int aRate,
                                                   double* aSeconds, double* aSamplingFrequency,
                                                   const std::function<void(ThxBeatDetectorObject&)>& aPrepare)
{
    // The record's own rate is reported so the caller can rescale annotation sample numbers.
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
    // Only Execute is timed; import, loading and aPrepare are not.
    const auto t0 = std::chrono::steady_clock::now();
    detector->Execute(true);
    if (aSeconds) *aSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The detector is destroyed here; the beats it found stay in the ECG object's beat table.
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
    std::vector<TypedBeat> typed;
    for (const DetectedBeat& b : ListDetectedBeats(ecg)) {
        // Code 4 beats are gap fillers; they are counted apart and kept out of both scorings.
        if (b.Code == 4) {
            ++acc.Code4;
        } else {
            detected.push_back(b.TimeCount);
            typed.push_back({b.TimeCount, b.Code});
        }
    }
    const auto annotations = ReadWfdbAnnotations(aRecordPath.string() + ".atr");
    std::vector<int32_t> reference;
    std::vector<ReferenceBeat> classes;
    for (const ImportedBeat& b : ConvertBeatAnnotations(annotations, fs, aRate)) {
        reference.push_back(b.TimeCount);
        classes.push_back({b.TimeCount, b.Symbol});
    }
    // The 150 ms window in time counts: at rate 250, DelphiRound(37.5) gives 38, rounding half to
    // even.
    const int32_t window = DelphiRound(0.15 * aRate);
    const std::vector<TimeSpan> flutter = FlutterEpisodes(annotations, fs, aRate);
    DropInsideSpans(reference, flutter);
    DropInsideSpans(detected, flutter);
    // The typing lists are filtered by the same spans, so they pair as the time lists do.
    std::erase_if(classes, [&](const ReferenceBeat& b) { return InsideSpans(b.TimeCount, flutter); });
    std::erase_if(typed, [&](const TypedBeat& b) { return InsideSpans(b.TimeCount, flutter); });
    // Scoring starts at 300 * aRate, five minutes in.
    acc.Score = ScoreBeats(std::move(reference), std::move(detected), window, 300 * aRate);
    acc.Typing = ScoreTyping(classes, typed, window, 300 * aRate);
    return acc;
}

} // namespace corvena
