// Opening and reading long recordings.
// Targets: loading packing 0 >= 400 M codes/s, packing 1 >= 200 M codes/s;
// GetChannelBuf without filters >= 200 M samples/s, with isoline correction
// on request >= 50 M samples/s; peak memory while loading <= sample store + 16 MB.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ecg/cvECGObject.h"
#include "ecg/cvdFormat.h"

using namespace corvena;

namespace {

// One synthetic recording to write and load. Path is empty until WriteRecording fills it.
struct Recording {
    const char* Name;
    uint8_t ParamVD; // rate and entry
    int Channels;
    int32_t Freq;
    int64_t Seconds;
    uint8_t Packing;
    std::string Path;
};

// A function-local static, so main, ReportLoadMemory and both benchmarks see the same Path values.
// Benchmarks pick an entry by state.range(0).
std::vector<Recording>& Recordings() {
    static std::vector<Recording> r = {
        {"24h_3ch_256Hz_packing0", 0x12, 3, 256, 24 * 3600, 0, {}},
        {"24h_3ch_256Hz_packing1", 0x12, 3, 256, 24 * 3600, 1, {}},
        {"1h_9ch_512Hz_packing0", 0x13, 9, 512, 3600, 0, {}},
        {"1h_9ch_512Hz_packing1", 0x13, 9, 512, 3600, 1, {}},
    };
    return r;
}

// A minimal writer: header, then groups written as they are made, so that
// making the file does not raise the process's peak memory.
void WriteRecording(Recording& aRec, const std::filesystem::path& aDir) {
    aRec.Path = (aDir / (std::string(aRec.Name) + ".cvd")).string();
    TcvECGHeaderRec hd;
    hd.rSign = cvECGFileSign;
    hd.rVersion = 1;
    hd.rRecTime = {0x00, 0x08};
    hd.rRecDate = {0x01, 0x03, 0x24};
    hd.rDataOffset = cvECGHeaderSize;
    hd.rParamVD = aRec.ParamVD;
    hd.rParamRP = static_cast<uint8_t>(aRec.Channels);
    // Packing 1 is written with 10-bit codes and packing 0 with 12-bit codes. Zero is mid-scale
    // and amp is a quarter of it: 2048 and 512 at 12 bits, 512 and 128 at 10 bits. Every code
    // therefore stays well inside the ADC range.
    hd.rPrecADC = aRec.Packing == 1 ? 10 : 12;
    hd.rCompesion = aRec.Packing;
    const int zero = 1 << (hd.rPrecADC - 1);
    const int amp = zero / 4;
    std::FILE* f = std::fopen(aRec.Path.c_str(), "wb");
    const auto head = EncodeECGHeader(hd);
    std::fwrite(head.data(), 1, head.size(), f);
    // Codes are interleaved by channel: 86400·256·3 = 66,355,200 for the 24-hour files and
    // 3600·512·9 = 16,588,800 for the one-hour files. Both counts are multiples of four, so no
    // partial group is left when the loop ends.
    const int64_t codes = aRec.Seconds * aRec.Freq * aRec.Channels;
    // The number of bytes one four-code group takes in this packing. EncodeGroup fills up to eight
    // bytes, and only gs of them are appended.
    const int gs = GroupSizeOfPacking(aRec.Packing);
    std::vector<uint8_t> buf;
    buf.reserve(1 << 20);
    uint16_t g[4];
    int k = 0;
    for (int64_t i = 0; i < codes; ++i) {
        const int64_t t = i / aRec.Channels;
        const int ch = static_cast<int>(i % aRec.Channels);
        const double phase = static_cast<double>(t % aRec.Freq) / aRec.Freq;
        // A one-second sine, shifted by the channel index in radians, plus a 0–6 step from t % 7,
        // so the codes are not all equal.
        g[k++] = static_cast<uint16_t>(zero + static_cast<int>(amp * std::sin(6.2831853 * phase + ch)) + (t % 7));
        if (k == 4) {
            uint8_t bytes[8];
            EncodeGroup(aRec.Packing, g, bytes);
            buf.insert(buf.end(), bytes, bytes + gs);
            k = 0;
            // Each group adds at most 8 bytes. Flushing at 1 MiB − 8 therefore keeps the buffer
            // within its reserved megabyte and bounds the writer's own memory.
            if (buf.size() >= (1u << 20) - 8) {
                std::fwrite(buf.data(), 1, buf.size(), f);
                buf.clear();
            }
        }
    }
    // Writes whatever is left after the last full megabyte.
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fclose(f);
}

// Reads a kB field such as VmRSS from /proc/self/status. std::stol skips the padding and stops at
// " kB". Returns -1 when the field is absent.
long StatusKB(const char* aField) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(aField) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

// Peak memory of one load above what the process held before it.
void ReportLoadMemory(const Recording& aRec) {
    {
        // The stream lives in its own block so it is flushed and closed before the readings below.
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5"; // resets VmHWM to the current RSS
    }
    const long before = StatusKB("VmRSS");
    const long hwmBefore = StatusKB("VmHWM");
    long storeKB = 0, peak = 0;
    {
        // The object lives in an inner scope, so the peak is read while the store is held and the
        // memory is freed before printing.
        TcvECGObject ecg;
        ecg.LoadFromFile(aRec.Path);
        storeKB = static_cast<long>(ecg.SampleStore().size_bytes() / 1024);
        peak = StatusKB("VmHWM");
    }
    // Without the reset the high-water mark may already stand higher.
    const bool reset = hwmBefore <= before + 1024;
    // Both figures are in kB, so the limit is storeKB + 16·1024.
    std::printf("memory %-24s store %7.1f MB, peak while loading %7.1f MB above start (limit store + 16 MB: %s)%s\n",
                aRec.Name, storeKB / 1024.0, (peak - before) / 1024.0,
                peak - before <= storeKB + 16 * 1024 ? "met" : "MISSED", reset ? "" : " [VmHWM not reset]");
}

// Each iteration loads the whole file afresh. kIsIterationInvariantRate multiplies the codes of
// one load by the iterations and divides by time, giving codes per second.
void BM_Load(benchmark::State& state) {
    const Recording& rec = Recordings()[static_cast<std::size_t>(state.range(0))];
    int64_t codes = 0;
    for (auto _ : state) {
        TcvECGObject ecg;
        ecg.LoadFromFile(rec.Path);
        codes = static_cast<int64_t>(ecg.SampleStore().size());
        benchmark::DoNotOptimize(ecg.SampleStore().data());
    }
    state.SetLabel(rec.Name);
    state.counters["codes/s"] = benchmark::Counter(static_cast<double>(codes), benchmark::Counter::kIsIterationInvariantRate);
}

// Reads every channel of the whole recording in one-minute requests, as a
// view or the detector does.
void BM_GetChannelBuf(benchmark::State& state) {
    const Recording& rec = Recordings()[static_cast<std::size_t>(state.range(0))];
    // range(1) turns on isoline correction and range(2) reads the twelve leads instead of the
    // stored channels.
    const bool isoline = state.range(1) != 0;
    const bool leads = state.range(2) != 0;
    TcvECGObject ecg;
    ecg.LoadFromFile(rec.Path);
    if (isoline) ecg.SetCorrectIsoline(true);
    // One minute is 15,360 samples at 256 Hz or 30,720 at 512 Hz.
    const int32_t window = rec.Freq * 60;
    const int channels = leads ? 12 : ecg.REG_ChannelCount();
    int64_t samples = 0;
    for (auto _ : state) {
        // Reset each pass so that samples holds one pass, which the invariant rate then scales by
        // the iterations.
        samples = 0;
        for (int ch = 0; ch < channels; ++ch)
            for (int32_t s = 0; s < ecg.RangeTimeCount(); s += window) {
                auto buf = leads ? ecg.GetLeadBuf(ch, s, window) : ecg.GetChannelBuf(ch, s, window);
                benchmark::DoNotOptimize(buf.data());
                samples += window;
            }
    }
    state.SetLabel(std::string(rec.Name) + (isoline ? " isoline on request" : " plain") + (leads ? " 12 leads" : ""));
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_Load)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Args are {recording index, isoline, leads}. Indices 0 and 2 are the packing-0 files, and twelve
// leads are read only from the nine-channel one.
BENCHMARK(BM_GetChannelBuf)
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({2, 0, 0})
    ->Args({2, 1, 0})
    ->Args({2, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

int main(int argc, char** argv) {
    // The process id in the name keeps parallel runs apart.
    const auto dir = std::filesystem::temp_directory_path() / ("corvena_bench_ecg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // All files are written before the memory report and the benchmarks, which read their Path.
    for (auto& rec : Recordings()) WriteRecording(rec, dir);
    for (const auto& rec : Recordings()) ReportLoadMemory(rec);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removed only after every benchmark has finished reading the files.
    std::filesystem::remove_all(dir);
    return 0;
}
