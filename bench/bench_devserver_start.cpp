// Start of the reference service with --demo on a fresh database: the
// seeding alone (in-process), seeding up to a listening socket
// (in-process), and the corvena-server program from exec to its
// "listening on" line. Target: each under one second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "devserver/ServerApp.h"
#include "tests/support/ReferenceService.h"

using namespace corvena::devserver;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A fresh, empty folder for one start; removed afterwards, outside the timing.
struct FreshFolder {
    fs::path Dir;
    FreshFolder() {
        std::random_device rd;
        Dir = fs::temp_directory_path() / ("corvena-bench-start-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(Dir);
    }
    ~FreshFolder() {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    ServerOptions Options() const {
        ServerOptions o;
        o.Db = Dir / "demo.sqlite";
        o.Recordings = Dir / "recordings";
        o.Demo = true;
        o.Port = 0;
        return o;
    }
};

void Report(benchmark::State& aState, const std::vector<double>& aMs) {
    double worst = 0, sum = 0;
    for (double ms : aMs) {
        worst = std::max(worst, ms);
        sum += ms;
    }
    aState.counters["mean_ms"] = aMs.empty() ? 0 : sum / static_cast<double>(aMs.size());
    aState.counters["worst_ms"] = worst;
    aState.counters["under_1s"] = worst < 1000.0 ? 1 : 0;
}

// ServerApp's constructor: schema, demo rows and the demo password's hash.
void BM_DemoSeedInProcess(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        FreshFolder folder;
        auto t0 = Clock::now();
        auto app = std::make_unique<ServerApp>(folder.Options());
        auto t1 = Clock::now();
        double elapsed = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000.0);
        benchmark::DoNotOptimize(app.get());
    }
    Report(state, ms);
}

// Seeded and serving: what a test or a developer waits for in-process.
void BM_DemoSeedAndListen(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        FreshFolder folder;
        auto t0 = Clock::now();
        auto app = std::make_unique<ServerApp>(folder.Options());
        int port = app->Start();
        auto t1 = Clock::now();
        double elapsed = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000.0);
        if (port <= 0) state.SkipWithError("no port");
        app->Stop();
    }
    Report(state, ms);
}

#ifdef CORVENA_SERVER_PATH
// The program as run.sh and the end-to-end tests start it: exec to the
// "listening on" line on its standard output.
void BM_DemoProgramStart(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        FreshFolder folder;
        corvena::test::ReferenceService service(CORVENA_SERVER_PATH, folder.Dir, {"--demo"});
        const auto t0 = Clock::now();
        try {
            service.Start();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        service.Stop();
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000.0);
    }
    Report(state, ms);
}
BENCHMARK(BM_DemoProgramStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
#endif

BENCHMARK(BM_DemoSeedInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_DemoSeedAndListen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

BENCHMARK_MAIN();
