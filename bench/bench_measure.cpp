// Analysis with measuring (Execute(True)): every channel of every beat is
// measured. Throughput in analysed channel-samples per second
// (items_per_second); target: 20 M/s or more.
#include <benchmark/benchmark.h>

#include <memory>

#include "analysis/WaveMeasure.h"
#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "ecg/cvECGObject.h"

namespace {

using namespace corvena;

std::unique_ptr<TcvECGObject> Recording(int aChannels, double aSeconds) {
    SynthOptions o;
    o.Channels = aChannels;
    o.Seconds = aSeconds;
    o.NoiseMv = 0.02;
    const SynthRecording rec = SynthesizeEcg(o);
    auto ecg = std::make_unique<TcvECGObject>();
    ecg->LoadFromBytes(EncodeCvd(rec.Header, rec.Frames), "bench.cvd");
    return ecg;
}

void Analyse(benchmark::State& state, bool aMeasure) {
    const int channels = static_cast<int>(state.range(0));
    auto ecg = Recording(channels, 300);
    const int analysed = channels == 9 ? 12 : channels;
    for (auto _ : state) {
        ecg->Beats().Clear();
        ThxPeakMeasureBeatDetectorObject det(*ecg);
        det.Execute(aMeasure);
        benchmark::DoNotOptimize(ecg->Beats().Count());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(analysed) * ecg->RangeTimeCount());
    state.counters["channels"] = analysed;
}
void BM_AnalyseWithMeasuring(benchmark::State& state) { Analyse(state, true); }
// For comparison: beats located and classified by the lead channel only.
void BM_AnalyseWithoutMeasuring(benchmark::State& state) { Analyse(state, false); }
BENCHMARK(BM_AnalyseWithMeasuring)->Arg(1)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyseWithoutMeasuring)->Arg(1)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
