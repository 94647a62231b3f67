// DrawECG, the one drawing routine of the preview, the printer and PDF.
// Target: a whole report's strips of a one-hour recording (515 strips of
// 7 s) drawn in under 2 s at the printer's 1200 per inch, i.e. one printed
// strip in under 4 ms for one channel and under 40 ms for twelve leads,
// with the canvas calls counted but not rasterised.
#include <benchmark/benchmark.h>

#include <memory>

#include "ecg/CvdWriter.h"
#include "ecg/EcgCanvas.h"
#include "ecg/EcgSynth.h"
#include "ecg/cvECGObject.h"

using namespace corvena;

namespace {

// Counts what would be drawn.
class CountingCanvas : public TcvEcgCanvas {
public:
    explicit CountingCanvas(double aPPI) : fPPI(aPPI) {}
    double PixelsPerInch() const override { return fPPI; }
    void SetPen(TcvColor, double) override {}
    void Line(double, double, double, double) override { ++Calls; }
    void Polyline(std::span<const TcvCanvasPoint> aPoints) override { Calls += static_cast<int64_t>(aPoints.size()); }
    void FillRect(double, double, double, double, TcvColor) override { ++Calls; }
    void SetFont(const std::string&, double, bool) override {}
    void SetTextColor(TcvColor) override {}
    double TextWidth(const std::string& aText) override { return 20.0 * static_cast<double>(aText.size()); }
    double TextHeight() override { return 150; }
    void Text(double, double, const std::string&) override { ++Calls; }
    int64_t Calls = 0;

private:
    double fPPI;
};

std::unique_ptr<TcvECGObject> Recording(int aChannels) {
    SynthOptions o;
    o.Channels = aChannels;
    o.Seconds = 70;
    const SynthRecording rec = SynthesizeEcg(o);
    auto ecg = std::make_unique<TcvECGObject>();
    ecg->SetFilter(true);
    ecg->LoadFromBytes(EncodeCvd(rec.Header, rec.Frames), "bench.cvd");
    return ecg;
}

// A printed strip: 18.8 cm wide, 4 cm (18.4 cm for twelve leads) high.
void BM_PrintedStrip(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    auto ecg = Recording(channels);
    CountingCanvas canvas(1200);
    const TcvDrawBounds b{236, 567, 236 + 8882, 567 + (channels == 9 ? 8693 : 1890)};
    int32_t strip = 0;
    for (auto _ : state) {
        ecg->DrawECG(b, canvas, 614, (strip % 9) * 1792, 1792, 1, 25);
        ++strip;
    }
    state.counters["calls/strip"] = benchmark::Counter(static_cast<double>(canvas.Calls) / strip);
}
BENCHMARK(BM_PrintedStrip)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond);

// A preview strip: 721 pixels wide at 96 per inch.
void BM_PreviewStrip(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    auto ecg = Recording(channels);
    CountingCanvas canvas(96);
    const TcvDrawBounds b{1, 1, 720, channels == 9 ? 708 : 154};
    int32_t strip = 0;
    for (auto _ : state) {
        ecg->DrawECG(b, canvas, 50, (strip % 9) * 1792, 1792, 1, 25);
        ++strip;
    }
}
BENCHMARK(BM_PreviewStrip)->Arg(1)->Arg(9)->Unit(benchmark::kMicrosecond);

// The 70-second overview of a one-channel report.
void BM_Overview(benchmark::State& state) {
    auto ecg = Recording(1);
    CountingCanvas canvas(1200);
    for (auto _ : state) ecg->DrawECG({0, 100, 9213, 667}, canvas, 472, 0, 256 * 70, 1, 25);
}
BENCHMARK(BM_Overview)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
