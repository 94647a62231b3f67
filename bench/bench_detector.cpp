// Whole-recording analysis speed: Execute(True) on a 24-hour 3-channel
// 256 Hz and a 1-hour 9-channel 512 Hz synthetic recording.
// Target: at least 20 M channel-samples per second on one core, no
// per-sample or per-beat allocation, memory independent of the length
// (beyond the beat table). Prints channel-samples/s and peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "analysis/BeatDetection.h"
#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "ecg/cvECGObject.h"

using namespace corvena;

namespace {

long MaxRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// One recording per configuration, built once.
TcvECGObject& Recording(int aChannels, int aRate, double aSeconds)
{
    static std::map<std::pair<int, int>, std::unique_ptr<TcvECGObject>> cache;
    auto& slot = cache[{aChannels, aRate}];
    if (!slot) {
        SynthOptions o;
        o.Channels = aChannels;
        o.Rate = aRate;
        o.Seconds = aSeconds;
        o.PvcEvery = 9;
        o.NoiseMv = 0.01;
        std::vector<uint8_t> bytes;
        {
            SynthRecording rec = SynthesizeEcg(o);
            bytes = EncodeCvd(rec.Header, rec.Frames);
        }
        slot = std::make_unique<TcvECGObject>();
        slot->LoadFromBytes(bytes, "bench.cvd");
        slot->SetFilter(true);
    }
    return *slot;
}

void Analyse(benchmark::State& state, int aChannels, int aRate, double aSeconds)
{
    TcvECGObject& ecg = Recording(aChannels, aRate, aSeconds);
    const long rssBefore = MaxRssKb();
    int64_t beats = 0;
    for (auto _ : state) {
        ecg.Beats().Clear();
        auto det = CreateBeatDetector(ecg);
        det->Execute(true);
        beats = static_cast<int64_t>(ListDetectedBeats(ecg).size());
    }
    const double samples = double(ecg.RangeTimeCount()) * ecg.REG_ChannelCount();
    state.counters["ch_samples_per_s"] =
        benchmark::Counter(samples, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["beats"] = double(beats);
    state.counters["peak_rss_MB"] = double(MaxRssKb()) / 1024.0;
    state.counters["rss_growth_MB"] = double(MaxRssKb() - rssBefore) / 1024.0;
    state.counters["store_MB"] = double(ecg.SampleStore().size_bytes()) / (1024.0 * 1024.0);
}

void BM_Holter24h_3ch_256Hz(benchmark::State& state) { Analyse(state, 3, 256, 24 * 3600.0); }
void BM_Rest1h_9ch_512Hz(benchmark::State& state) { Analyse(state, 9, 512, 3600.0); }

} // namespace

BENCHMARK(BM_Holter24h_3ch_256Hz)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Rest1h_9ch_512Hz)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
