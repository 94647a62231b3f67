// How fast the desktop client shows a clinic: the window built and
// initialised on a stored database (the start a user waits for; target:
// well under one second for the demo clinic's size and for a large one),
// and the work area refilled when a view is chosen (target: under 100 ms
// for 20 000 records, so that a click on the left menu feels immediate).
// Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <filesystem>
#include <random>
#include <sstream>

#include "app/CVcMain.h"
#include "app/MainForm.h"
#include "client/ClientReply.h"
#include "config/cvcConfig.h"
#include "xml/XMMF.h"

using namespace corvena;
namespace fs = std::filesystem;

namespace {

// A clinic of aPatients patients, each with one investigation on one of 50
// recorders, and aRecords records spread over them.
std::string ClinicXml(int aPatients, int aRecords) {
    std::ostringstream x;
    x << "<Auth><Client ID=\"BEEF\" Title=\"Bench clinic\"><Regs>";
    for (int r = 0; r < 50; ++r)
        x << "<Reg ID=\"R" << r << "\" Model=\"CV-01-02\" RegNo=\"" << 100000000 + r << "\" Status=\"0\" CreateDate=\"01.01.2024\"/>";
    x << "</Regs><Staff><Doc ID=\"D1\" FirstName=\"Anna\" LastName=\"Smirnova\"/></Staff><Pats>";
    for (int p = 0; p < aPatients; ++p)
        x << "<Pat ID=\"P" << p << "\" FirstName=\"Name" << p % 97 << "\" LastName=\"Last" << (p * 7919) % aPatients
          << "\" MiddleName=\"M\" BirthDate=\"" << 1 + p % 28 << ".0" << 1 + p % 9 << "." << 1940 + p % 60 << "\"/>";
    x << "</Pats><Invs>";
    for (int p = 0; p < aPatients; ++p)
        x << "<Inv ID=\"" << 1000 + p << "\" pGUID=\"P" << p << "\" rGUID=\"R" << p % 50 << "\" State=\"" << (p % 50 == p ? 1 : 2)
          << "\" InvOpenDate=\"01.02.2024 08:00:00\"/>";
    x << "</Invs><Recs>";
    std::mt19937 rng(7);
    for (int r = 0; r < aRecords; ++r)
        x << "<Rec ID=\"X" << r << "\" InvID=\"" << 1000 + r % aPatients << "\" RecNo=\"" << r + 1 << "\" New=\"" << (r % 3 == 0)
          << "\" RecSize=\"" << 20480 + rng() % 100000 << "\" Duration=\"" << 30 + rng() % 600 << "\" Registration=\""
          << 1 + rng() % 28 << "." << 10 + rng() % 3 << ".2024 " << 10 + rng() % 12 << ":00:00\" RR=\"" << 600 + rng() % 600
          << "\" QR=\"90\" PQ=\"160\" QT=\"380\" LST=\"12\" DST=\"4\"/>";
    x << "</Recs></Client></Auth>";
    return x.str();
}

// A data root whose database holds the clinic and whose configuration names
// its login, as after a first sign-in.
fs::path StoredClinic(int aPatients, int aRecords) {
    fs::path root = fs::temp_directory_path() / ("corvena-bench-app-" + std::to_string(aPatients) + "-" + std::to_string(aRecords));
    if (fs::exists(root / "config" / "config.xml")) return root;
    TDataPaths paths(root);
    TcvcConfig config(paths);
    TClientObject client("BEEF");
    TXmlObject doc;
    doc.LoadFromText(ClinicXml(aPatients, aRecords));
    MergeClientReply(client, doc);
    config.SetLastLogin("bench");
    config.LoginVal("bench", "", "BEEF");
    config.SaveClient(client);
    config.SaveToFile();
    return root;
}

void BM_StartOnStoredClinic(benchmark::State& state) {
    fs::path root = StoredClinic(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        TCVClientMainForm window{TDataPaths(root)};
        window.resize(1600, 1000);
        window.show();
        benchmark::DoNotOptimize(window.Start(true));
        QApplication::processEvents();
    }
    state.SetLabel(std::to_string(state.range(1)) + " records");
}
// The demo clinic's size, then a large clinic.
BENCHMARK(BM_StartOnStoredClinic)->Args({8, 40})->Args({1000, 20000})->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChooseRecordsView(benchmark::State& state) {
    fs::path root = StoredClinic(1000, static_cast<int>(state.range(0)));
    TCVClientMainForm window{TDataPaths(root)};
    window.resize(1600, 1000);
    window.show();
    window.Start(true);
    auto& m = window.Manager();
    for (auto _ : state) {
        m.NavigateTo(bvPatients);
        m.NavigateTo(bvRecords);
        benchmark::DoNotOptimize(m.Model().rowCount());
    }
    state.SetLabel("patients then records, " + std::to_string(state.range(0)) + " records");
}
BENCHMARK(BM_ChooseRecordsView)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SortRecordsByColumn(benchmark::State& state) {
    fs::path root = StoredClinic(1000, 20000);
    TCVClientMainForm window{TDataPaths(root)};
    window.show();
    window.Start(true);
    auto& m = window.Manager();
    m.NavigateTo(bvRecords);
    int column = static_cast<int>(state.range(0));
    for (auto _ : state) m.ColumnClick(column);
    state.SetLabel(column == 1 ? "20000 records by patient (text)" : column == 2 ? "by registration (date)" : "by duration (number)");
}
BENCHMARK(BM_SortRecordsByColumn)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
