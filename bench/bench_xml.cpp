// Speed of the text reader and writer on a 5 MB server reply.
// Target: text parse >= 30 MB/s. The XMMF stream is measured on the real
// local database in bench_clientdb.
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

// Writing the same reply back as text.
void BM_TextWrite(benchmark::State& state) {
    TXmlObject doc;
    doc.LoadFromText(MakeReply());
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
