// Full-clinic replies ("gq_client" with LM of day 0) from the demo clinic,
// 16 clients in parallel over loopback, each on its own keep-alive
// connection. Target: 500 replies per second or more, no errors.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>

#include "devserver/DemoClinic.h"
#include "devserver/ServerApp.h"
#include "xml/XMMF.h"

using namespace corvena::devserver;

namespace {

// Holds one demo ServerApp on its own temporary folder. Port stays 0 until Start() returns the
// port the app bound, since the options ask for port 0.
struct DemoServer {
    std::filesystem::path Dir;
    std::unique_ptr<ServerApp> App;
    int Port = 0;

    DemoServer() {
        std::random_device rd;
        // A random suffix keeps separate runs from sharing a folder.
        Dir = std::filesystem::temp_directory_path() / ("corvena-bench-" + std::to_string(rd()));
        ServerOptions o;
        o.Db = Dir / "demo.sqlite";
        o.Recordings = Dir / "recordings";
        o.Demo = true;
        o.Port = 0;
        // The folder is made before the app is built, because Db and Recordings lie inside it.
        std::filesystem::create_directories(Dir);
        App = std::make_unique<ServerApp>(o);
        Port = App->Start();
    }
    ~DemoServer() {
        // The app is stopped and freed before remove_all, so the folder is deleted only after the
        // app is done. The error_code overload keeps a failed removal from throwing.
        App->Stop();
        App.reset();
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
};

// A function-local static: one server for every thread and both registrations. It is built on the
// first call and destroyed at program exit.
DemoServer& Server() {
    static DemoServer server;
    return server;
}

// Returns the PID parameter of Account/TestAuth in the reply. It returns an empty string when
// there is no reply or either element is absent.
std::string SignIn(httplib::Client& aCli) {
    auto res = aCli.Get("/cv?act=g_auth&Login=demo&pwd=omed");
    if (!res) return {};
    corvena::TXmlObject doc;
    doc.LoadFromText(res->body);
    auto* acc = doc.TEGs().SearchByName("Account");
    auto* test = acc ? acc->SubTEGs().SearchByName("TestAuth") : nullptr;
    return test ? test->ParamByName("PID") : std::string{};
}

void BM_FullClinicReply(benchmark::State& state) {
    DemoServer& server = Server();
    httplib::Client cli("127.0.0.1", server.Port);
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    // Each thread signs in once on its own connection. A failed sign-in counts as one error, and
    // the loop still runs.
    const std::string pid = SignIn(cli);
    const std::string target = "/cv?act=gq_client&PID=" + pid + "&LM=30.12.1899%2000:00:00";
    int64_t errors = pid.empty() ? 1 : 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        auto res = cli.Get(target.c_str());
        // A reply is good only with status 200 and a "<Client " element in its body. Bytes are
        // summed from good replies only.
        if (!res || res->status != 200 || res->body.find("<Client ") == std::string::npos) ++errors;
        else bytes += static_cast<int64_t>(res->body.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
    state.counters["replies_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["errors"] = benchmark::Counter(static_cast<double>(errors));
    // Any error marks the whole run as failed.
    if (errors) state.SkipWithError("failed replies");
}

BENCHMARK(BM_FullClinicReply)->Threads(16)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_FullClinicReply)->Threads(1)->UseRealTime()->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
