// Synthetic recordings for tests and the demo clinic, and the WFDB import.
// Target: synthesis above 20 M samples/s (the demo makes ~40 recordings of up
// to 5 minutes at start-up).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "ecg/WfdbImport.h"
#include "ecg/WfdbRecord.h"

using namespace corvena;

// Channels and rate come from the two Args. samples sums r.Frames.size() over all iterations, and
// kIsRate divides it by the elapsed time.
static void BM_Synthesize(benchmark::State& state) {
    SynthOptions o;
    o.Channels = static_cast<int>(state.range(0));
    o.Rate = static_cast<int>(state.range(1));
    o.Seconds = 300;
    o.NoiseMv = 0.02;
    o.PvcEvery = 7;
    int64_t samples = 0;
    for (auto _ : state) {
        SynthRecording r = SynthesizeEcg(o);
        samples += static_cast<int64_t>(r.Frames.size());
        benchmark::DoNotOptimize(r.Frames.data());
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
// Args are {channels, rate}.
BENCHMARK(BM_Synthesize)->Args({9, 512})->Args({3, 256})->Args({1, 256})->Unit(benchmark::kMillisecond);

// Times synthesis together with EncodeCvd at nine channels and 512 Hz. It uses the default noise
// and PVC settings, unlike BM_Synthesize.
static void BM_SynthesizeAndEncode(benchmark::State& state) {
    SynthOptions o;
    o.Channels = 9;
    o.Rate = 512;
    o.Seconds = 300;
    int64_t samples = 0;
    for (auto _ : state) {
        SynthRecording r = SynthesizeEcg(o);
        auto bytes = EncodeCvd(r.Header, r.Frames);
        samples += static_cast<int64_t>(r.Frames.size());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SynthesizeAndEncode)->Unit(benchmark::kMillisecond);

static void BM_ImportMitdb101(benchmark::State& state) {
    // CORVENA_SHARED_DATA is a compile-time path. The benchmark is skipped with an error when
    // record 101's header file is absent.
    const std::filesystem::path record = std::filesystem::path(CORVENA_SHARED_DATA) / "mitdb" / "101";
    if (!std::filesystem::exists(record.string() + ".hea")) {
        state.SkipWithError("no PhysioNet records");
        // Returning before the loop is needed after SkipWithError, since the state must not be
        // iterated.
        return;
    }
    int64_t samples = 0;
    for (auto _ : state) {
        const WfdbRecord rec = ReadWfdbRecord(record);
        const WfdbImportResult r = ImportWfdbRecord(rec, {256, true});
        // Counts input samples as frames times signals of the record read in this iteration.
        samples += rec.FrameCount() * rec.Header.SignalCount;
        benchmark::DoNotOptimize(r.Frames.data());
    }
    state.counters["input samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportMitdb101)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
