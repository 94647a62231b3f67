// The local database and the merge of a synchronisation reply, on a clinic
// of 20,000 records with their patients, investigations and recorders.
// Targets: merging a 20,000-record reply into an empty clinic under 200 ms;
// XMMF load at 100 MB/s or more and save at 200 MB/s or more.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "client/cvcClient.h"
#include "util/DateTime.h"
#include "xml/XMMF.h"

using namespace corvena;

namespace {

// Each patient gets one investigation, and record i goes to investigation 1000 + i % kPatients, so
// every investigation holds 4 of the 20,000 records.
constexpr int kRecords = 20000;
constexpr int kPatients = 5000;
constexpr int kRegs = 500;
constexpr int kStaff = 10;

// The kind letter followed by the index as 31 zero-padded hex digits, 32 characters in all; for
// example ('B', 255) gives "B", 29 zeros, then "FF". The 40-byte buffer leaves room for the
// terminating null.
std::string Guid(char aKind, int aIndex) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%c%031X", aKind, aIndex);
    return buf;
}

// A "gq_client" reply as the text reader leaves it: every value is text.
std::unique_ptr<TXmlObject> MakeReply() {
    // The tree is built element by element instead of being parsed from text, so parsing time
    // stays out of every benchmark.
    auto doc = std::make_unique<TXmlObject>();
    TxmlTEG* c = doc->TEGs().AddTEG("Auth")->SubTEGs().AddTEG("Client");
    c->AddParam("ID", "C0FFEE01");
    c->AddParam("Title", "Bench clinic");
    c->AddParam("LastUpdate", "05.02.2024 10:30:00");
    TxmlTEG* regs = c->SubTEGs().AddTEG("Regs");
    for (int i = 0; i < kRegs; ++i) {
        TxmlTEG* e = regs->SubTEGs().AddTEG("Reg");
        e->AddParam("ID", Guid('A', i));
        e->AddParam("Model", "CV-01-02");
        e->AddParam("RegNo", std::to_string(100000 + i));
        e->AddParam("Status", "0");
        e->AddParam("State", "1");
        e->AddParam("CreateDate", "01.01.2024 12:00:00");
    }
    TxmlTEG* staff = c->SubTEGs().AddTEG("Staff");
    for (int i = 0; i < kStaff; ++i) {
        TxmlTEG* e = staff->SubTEGs().AddTEG("Doc");
        e->AddParam("ID", Guid('D', i));
        e->AddParam("FirstName", "Anna");
        e->AddParam("LastName", "Smirnova");
        e->AddParam("Sex", "1");
    }
    TxmlTEG* pats = c->SubTEGs().AddTEG("Pats");
    for (int i = 0; i < kPatients; ++i) {
        TxmlTEG* e = pats->SubTEGs().AddTEG("Pat");
        e->AddParam("ID", Guid('B', i));
        e->AddParam("FirstName", "Ivan");
        e->AddParam("LastName", "Petrov-" + std::to_string(i));
        e->AddParam("MiddleName", "Ilyich");
        e->AddParam("Weight", "80");
        e->AddParam("Height", "181");
        e->AddParam("Email", "ivan@example.org");
        e->AddParam("Telephone", "+7 900 000 00 00");
        e->AddParam("Comment", "");
        e->AddParam("Status", "0");
        e->AddParam("Sex", "0");
        e->AddParam("BirthDate", "02.03.1970");
        e->AddParam("CreateDate", "01.01.2024 12:00:00");
    }
    TxmlTEG* invs = c->SubTEGs().AddTEG("Invs");
    // Investigation i links patient i, doctor i % kStaff and recorder i % kRegs; every tenth one
    // gets State "1", the rest "2".
    for (int i = 0; i < kPatients; ++i) {
        TxmlTEG* e = invs->SubTEGs().AddTEG("Inv");
        e->AddParam("ID", std::to_string(1000 + i));
        e->AddParam("pGUID", Guid('B', i));
        e->AddParam("dGUID", Guid('D', i % kStaff));
        e->AddParam("rGUID", Guid('A', i % kRegs));
        e->AddParam("State", i % 10 == 0 ? "1" : "2");
        e->AddParam("InvOpenDate", "01.02.2024 08:00:00");
        e->AddParam("InvCloseDate", "02.02.2024 08:00:00");
    }
    TxmlTEG* recs = c->SubTEGs().AddTEG("Recs");
    for (int i = 0; i < kRecords; ++i) {
        TxmlTEG* e = recs->SubTEGs().AddTEG("Rec");
        e->AddParam("ID", std::to_string(500000 + i));
        e->AddParam("InvID", std::to_string(1000 + i % kPatients));
        // Record numbers start at 0x10000 (65536) and are written in decimal.
        e->AddParam("RecNo", std::to_string(0x10000 + i));
        e->AddParam("Diagnosis", "");
        e->AddParam("Status", "0");
        e->AddParam("New", "1");
        e->AddParam("RecSize", "153600");
        e->AddParam("Reception", "01.02.2024 09:05:00");
        e->AddParam("RecDate", "01.02.2024 09:00:00");
        e->AddParam("Registration", "01.02.2024 09:01:00");
        e->AddParam("Duration", "300");
        e->AddParam("Entry", "0");
    }
    return doc;
}

// Relies on the Client element being the first child of RootTEG.
const TxmlTEG& ReplyClient(const TXmlObject& aDoc) { return *aDoc.RootTEG()->SubTEGs()[0]; }

// Each call starts from a new, empty clinic with the reply's ID, so every merge begins from the
// same state.
std::unique_ptr<TClientObject> MergedClinic(const TXmlObject& aReply) {
    auto cl = std::make_unique<TClientObject>("C0FFEE01");
    cl->LoadFromXML(ReplyClient(aReply));
    return cl;
}

// The clinic is saved under Clients/Client, so the bytes saved from this tree have the layout the
// load benchmark reads back.
std::unique_ptr<TXmlObject> DatabaseOf(TClientObject& aClinic) {
    auto db = std::make_unique<TXmlObject>();
    TxmlTEG* e = db->TEGs().AddTEG("Clients")->SubTEGs().AddTEG("Client");
    aClinic.SaveToXML(*e);
    return db;
}

void BM_MergeReplyIntoEmptyClinic(benchmark::State& state) {
    auto reply = MakeReply();
    for (auto _ : state) {
        auto cl = MergedClinic(*reply);
        benchmark::DoNotOptimize(cl->Recs().Count());
        // Destroying the 20,000-record clinic is excluded from the timing, so only the merge is
        // measured.
        state.PauseTiming();
        cl.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
}
BENCHMARK(BM_MergeReplyIntoEmptyClinic)->Unit(benchmark::kMillisecond);

void BM_XmmfSave(benchmark::State& state) {
    auto reply = MakeReply();
    auto cl = MergedClinic(*reply);
    auto db = DatabaseOf(*cl);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> b = db->SaveToBytes();
        // bytes keeps the size of the last save; it is used below for the throughput figure.
        bytes = b.size();
        benchmark::DoNotOptimize(b.data());
    }
    // Google Benchmark turns this into bytes per second; for example, a 50 MB file saved 10 times
    // counts 500 MB over the total timed duration.
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    // Megabytes here are decimal, 1e6 bytes.
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_XmmfSave)->Unit(benchmark::kMillisecond);

void BM_XmmfLoad(benchmark::State& state) {
    auto reply = MakeReply();
    auto cl = MergedClinic(*reply);
    // The bytes are produced once, outside the loop, so only LoadFromBytes is timed.
    std::vector<uint8_t> bytes = DatabaseOf(*cl)->SaveToBytes();
    for (auto _ : state) {
        auto doc = std::make_unique<TXmlObject>();
        doc->LoadFromBytes(bytes);
        benchmark::DoNotOptimize(doc->RootTEG());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
}
BENCHMARK(BM_XmmfLoad)->Unit(benchmark::kMillisecond);

// The whole save of the clinic: object tree to elements to bytes.
void BM_SaveClinicToDatabase(benchmark::State& state) {
    auto reply = MakeReply();
    auto cl = MergedClinic(*reply);
    for (auto _ : state) {
        // DatabaseOf runs inside the loop, unlike in BM_XmmfSave, so converting the object tree
        // into elements is timed as well.
        auto db = DatabaseOf(*cl);
        std::vector<uint8_t> b = db->SaveToBytes();
        benchmark::DoNotOptimize(b.data());
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveClinicToDatabase)->Unit(benchmark::kMillisecond);

// The whole load at start-up: bytes to elements to the object tree.
void BM_LoadClinicFromDatabase(benchmark::State& state) {
    auto reply = MakeReply();
    auto cl = MergedClinic(*reply);
    std::vector<uint8_t> bytes = DatabaseOf(*cl)->SaveToBytes();
    for (auto _ : state) {
        auto doc = std::make_unique<TXmlObject>();
        doc->LoadFromBytes(bytes);
        auto back = std::make_unique<TClientObject>("C0FFEE01");
        // The same first-child lookup as ReplyClient, applied to the loaded root element.
        back->LoadFromXML(*doc->RootTEG()->SubTEGs()[0]);
        benchmark::DoNotOptimize(back->Recs().Count());
        state.PauseTiming();
        back.reset();
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadClinicFromDatabase)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
