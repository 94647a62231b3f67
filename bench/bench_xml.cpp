// Speed of the document model on a database-sized tree.
// Targets: XMMF load >= 100 MB/s, XMMF save >= 200 MB/s, text parse of a
// 5 MB reply >= 30 MB/s.
#include <benchmark/benchmark.h>

#include <memory>

#include "util/TextCodec.h"
#include "xml/XMMF.h"

using namespace corvena;

namespace {
std::string Hex(uint32_t v, int digits) {
    static const char* d = "0123456789ABCDEF";
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = d[v & 15];
    return s;
}

// A clinic as the local database holds it: recorders, staff, patients,
// investigations and records, with the attribute types the client writes.
void FillClinic(TXmlObject& doc, int aRecords) {
    TxmlTEG* db = doc.TEGs().AddTEG("ClientsDB");
    TxmlTEG* client = db->SubTEGs().AddTEG("Client");
    client->AddParam("ID", "5F3A9C2E7B1D4A608E2F1C3B5D7A9E11");
    client->AddParam("Name", "Городская клиническая больница №1");
    client->Params().Add("LastUpdate")->SetAsDateTime(46369.5);
    auto list = [&](const char* name) { return client->SubTEGs().AddTEG(name); };
    TxmlTEG* regs = list("Regs");
    TxmlTEG* staff = list("Staff");
    TxmlTEG* pats = list("Pats");
    TxmlTEG* invs = list("Invs");
    TxmlTEG* recs = list("Recs");
    for (int i = 0; i < 200; ++i) {
        TxmlTEG* r = regs->SubTEGs().AddTEG("Reg");
        r->AddParam("ID", Hex(static_cast<uint32_t>(i) * 2654435761u, 8) + "00000000000000000000000A");
        r->Params().Add("RegNo")->SetAsCardinal(100000000u + static_cast<uint32_t>(i));
        r->AddParam("Model", "CV-12");
        r->Params().Add("Status")->SetAsInteger(pxtByte, i % 3);
    }
    for (int i = 0; i < 50; ++i) {
        TxmlTEG* s = staff->SubTEGs().AddTEG("Doc");
        s->AddParam("ID", Hex(static_cast<uint32_t>(i), 32));
        s->AddParam("Name", "Врач " + std::to_string(i));
    }
    const int patients = aRecords / 4;
    for (int i = 0; i < patients; ++i) {
        TxmlTEG* p = pats->SubTEGs().AddTEG("Pat");
        p->AddParam("ID", Hex(static_cast<uint32_t>(i) * 40503u, 32));
        p->AddParam("Name", "Иванов Иван Иванович " + std::to_string(i));
        p->Params().Add("Birth")->SetAsDateTime(20000 + i % 9000);
        p->Params().Add("Sex")->SetAsInteger(pxtByte, i % 2);
        p->Params().Add("Weight")->SetAsInteger(pxtWord, 60 + i % 40);
        p->Params().Add("Height")->SetAsInteger(pxtWord, 150 + i % 40);
        TxmlTEG* v = invs->SubTEGs().AddTEG("Inv");
        v->Params().Add("InvID")->SetAsCardinal(static_cast<uint32_t>(i));
        v->AddParam("PatID", Hex(static_cast<uint32_t>(i) * 40503u, 32));
        v->Params().Add("Start")->SetAsDateTime(46000.25 + i);
        v->Params().Add("State")->SetAsInteger(pxtByte, 1);
    }
    for (int i = 0; i < aRecords; ++i) {
        TxmlTEG* r = recs->SubTEGs().AddTEG("Rec");
        r->Params().Add("RecNo")->SetAsCardinal(0x10000000u + static_cast<uint32_t>(i));
        r->Params().Add("RegNo")->SetAsCardinal(100000000u + static_cast<uint32_t>(i % 200));
        r->Params().Add("InvID")->SetAsCardinal(static_cast<uint32_t>(i / 4));
        r->Params().Add("Date")->SetAsDateTime(46000.5 + i * 0.01);
        r->Params().Add("Duration")->SetAsInteger(pxtWord, 300);
        r->Params().Add("RecSize")->SetAsCardinal(540000);
        r->Params().Add("New")->SetAsInteger(pxtByte, i % 2);
        r->Params().Add("Entry")->SetAsInteger(pxtByte, 0);
        for (const char* v : {"RR", "QR", "PQ", "QT", "LST", "DST"})
            r->Params().Add(v)->SetAsInteger(pxtWord, 100 + i % 700);
        r->AddParam("Diag", i % 5 ? "" : "Синусовый ритм, ЧСС 72 уд/мин");
    }
}

// A server reply in text: records with their values as text, about 5 MB.
std::string MakeReply() {
    TXmlObject doc;
    TxmlTEG* root = doc.TEGs().AddTEG("cv");
    root->AddParam("result", "ok");
    TxmlTEG* recs = root->SubTEGs().AddTEG("Recs");
    for (int i = 0; recs->SubTEGs().Count() < 22000; ++i) {
        TxmlTEG* r = recs->SubTEGs().AddTEG("Rec");
        r->AddParam("RecNo", Hex(0x10000000u + static_cast<uint32_t>(i), 8));
        r->AddParam("RegNo", std::to_string(100000000 + i % 200));
        r->AddParam("InvID", std::to_string(i / 4));
        r->AddParam("PatID", Hex(static_cast<uint32_t>(i / 4) * 40503u, 32));
        r->AddParam("Date", "13.12.2026 10:" + std::to_string(10 + i % 50) + ":00");
        r->AddParam("Duration", "300");
        r->AddParam("RecSize", "540000");
        r->AddParam("Name", "Иванов Иван Иванович & сын " + std::to_string(i));
        r->AddParam("Diag", i % 5 ? "" : "Синусовый ритм, ЧСС 72 уд/мин");
    }
    return doc.SaveToText();
}

void BM_XmmfSave(benchmark::State& state) {
    TXmlObject doc;
    FillClinic(doc, 20000);
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = doc.SaveToBytes();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_XmmfSave)->Unit(benchmark::kMillisecond);

void BM_XmmfLoad(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    {
        TXmlObject doc;
        FillClinic(doc, 20000);
        bytes = doc.SaveToBytes();
    }
    for (auto _ : state) {
        auto doc = std::make_unique<TXmlObject>();
        doc->LoadFromBytes(bytes);
        benchmark::DoNotOptimize(doc->RootTEG());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_XmmfLoad)->Unit(benchmark::kMillisecond);

void BM_TextParseReply(benchmark::State& state) {
    const std::string text = MakeReply();
    for (auto _ : state) {
        auto doc = std::make_unique<TXmlObject>();
        doc->LoadFromText(text);
        benchmark::DoNotOptimize(doc->RootTEG());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_TextParseReply)->Unit(benchmark::kMillisecond);

// The same reply as it arrives in Windows-1251, decoded first.
void BM_TextParseReplyCp1251(benchmark::State& state) {
    const std::string raw = Utf8ToCp1251(MakeReply());
    for (auto _ : state) {
        auto doc = std::make_unique<TXmlObject>();
        doc->LoadFromText(Cp1251ToUtf8(raw));
        benchmark::DoNotOptimize(doc->RootTEG());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_TextParseReplyCp1251)->Unit(benchmark::kMillisecond);

void BM_TextWrite(benchmark::State& state) {
    TXmlObject doc;
    FillClinic(doc, 20000);
    std::size_t size = 0;
    for (auto _ : state) {
        std::string text = doc.SaveToText();
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_TextWrite)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
