// Rendering the ECG views.
// Targets: a single-view frame (12 leads, 512 per second, 1920 × 1000) in
// 8 ms or less for a 7 s and a 30 s line; the overview page (15 rows of
// 2 min, 3 channels at 256 per second, 1920 × 300) in 30 ms or less; a
// one-second step of the line costs the same in a 1-hour and a 24-hour
// recording.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/BeatDetection.h"
#include "display/HX2ECG.h"
#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "ecg/cvECGObject.h"

using namespace corvena;

namespace {

// A synthetic recording loaded from memory, optionally analysed.
std::unique_ptr<TcvECGObject> Synth(int aChannels, int aRate, double aSeconds, bool aAnalyse) {
    SynthOptions o;
    o.Channels = aChannels;
    o.Rate = aRate;
    o.Seconds = aSeconds;
    o.PvcEvery = 7;
    const SynthRecording r = SynthesizeEcg(o);
    const auto bytes = EncodeCvd(r.Header, r.Frames);
    auto ecg = std::make_unique<TcvECGObject>();
    ecg->LoadFromBytes(bytes, "bench.cvd");
    if (aAnalyse) CreateBeatDetector(*ecg)->Execute(true);
    return ecg;
}

// A long recording built cheaply: a repeating one-second complex.
std::unique_ptr<TcvECGObject> Repeating(int aChannels, int aRate, int aHours) {
    CvdFileHeader hd;
    hd.MeasFreq = aRate;
    hd.ChannelCount = aChannels;
    hd.Start = {2024, 3, 1, 9, 0, 0, 0};
    const int64_t frames = CvdWholeGroupFrames(static_cast<int64_t>(aHours) * 3600 * aRate, aChannels);
    std::vector<int16_t> data(static_cast<std::size_t>(frames * aChannels));
    for (int64_t t = 0; t < frames; ++t) {
        const double ph = static_cast<double>(t % aRate) / aRate;
        const int16_t v = static_cast<int16_t>(300 * std::exp(-std::pow((ph - 0.4) / 0.012, 2)) + 40 * std::sin(ph * 6.28));
        for (int c = 0; c < aChannels; ++c) data[static_cast<std::size_t>(t * aChannels + c)] = v;
    }
    auto ecg = std::make_unique<TcvECGObject>();
    ecg->LoadFromBytes(EncodeCvd(hd, data), "long.cvd");
    return ecg;
}

struct SingleView {
    QWidget host;
    ThxTimeControl* tc;
    ThxSingleECGControl* view;
    SingleView(TcvECGObject& aECG, int aLineMs) {
        tc = new ThxTimeControl(&host);
        view = new ThxSingleECGControl(&host);
        view->SetTimePanel(tc);
        tc->SetECG(&aECG);
        view->SetPaperSpeed(0);
        view->setGeometry(0, 0, 1 + 80 + 1920, 1000);
        tc->setGeometry(0, 1000, 1 + 80 + 1920, 21);
        host.resize(1 + 80 + 1920, 1021);
        host.show();
        QCoreApplication::processEvents();
        view->SetPaperSpeed(0);
        tc->SetECGShowTimeLengthInMs(aLineMs);
        view->ShowTimeLengthChanged(aLineMs);
    }
};

void BM_SingleViewFrame(benchmark::State& state) {
    static auto ecg = Synth(9, 512, 120, true);
    const int lineMs = static_cast<int>(state.range(0));
    SingleView v(*ecg, lineMs);
    ThxSingleECGGraphPanel& g = v.view->GraphPanel();
    int32_t t = 0;
    for (auto _ : state) {
        // Scrolling: a new line start each frame (markers rebuilt, traces drawn).
        t = (t + 512 / 60) % (ecg->RangeTimeCount() - 31 * 512);
        g.SetMarkerTimeCount(t);
        g.RenderNow();
    }
    state.counters["width"] = g.TraceCanvas().Width();
    state.counters["height"] = g.TraceCanvas().Height();
    state.counters["line_s"] = lineMs / 1000.0;
}
BENCHMARK(BM_SingleViewFrame)->Arg(7000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_OverviewPage(benchmark::State& state) {
    static auto ecg = Repeating(3, 256, 1);
    QWidget host;
    auto* tc = new ThxTimeControl(&host);
    auto* view = new ThxECGControl(&host);
    view->SetTimePanel(tc);
    tc->SetECG(ecg.get());
    view->SetViewMode(svm20m);
    view->setGeometry(0, 0, 1 + 60 + 1920, 300);
    tc->setGeometry(0, 300, 1 + 60 + 1920, 21);
    host.resize(1 + 60 + 1920, 321);
    host.show();
    QCoreApplication::processEvents();
    ThxECGSignalPanel& panel = view->SignalPanel();
    for (auto _ : state) {
        view->SetLineStartTime(-1);  // a full redraw, as after a scroll
        panel.PaintPanel();
    }
    state.counters["rows"] = view->TimeGrid().VisibleRowCount();
    state.counters["width"] = panel.width();
}
BENCHMARK(BM_OverviewPage)->Unit(benchmark::kMillisecond);

// One second forward through the time control, as the arrow's timer does:
// every view follows and the single line is drawn again.
void BM_StepOneSecond(benchmark::State& state) {
    const int hours = static_cast<int>(state.range(0));
    auto ecg = Repeating(3, 256, hours);
    SingleView v(*ecg, 7000);
    auto* overview = new ThxECGControl(&v.host);
    overview->SetTimePanel(v.tc);
    overview->setGeometry(0, 1021, 1 + 60 + 1920, 300);
    v.host.resize(1 + 80 + 1920, 1321);
    QCoreApplication::processEvents();
    ThxSingleECGGraphPanel& g = v.view->GraphPanel();
    // Start in the middle so the step count never reaches the end.
    v.tc->SetCurrentTimeCount(ecg->RangeTimeCount() / 2);
    for (auto _ : state) {
        v.tc->SetCurrentTimeCount(v.tc->CurrentTimeCount() + 256);
        g.RenderNow();
        v.tc->SetCurrentBoolean(true);
        overview->SignalPanel().PaintPanel();
    }
    state.counters["hours"] = hours;
}
BENCHMARK(BM_StepOneSecond)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);

} // namespace
