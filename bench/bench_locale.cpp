// Speed of taking a language at start-up: the folder scan, the switch that
// loads the file and applies its constants, and the template binding.
// Target: scan + switch under 5 ms for a folder of four languages (the
// client starts in under one second).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "locale/yLocl.h"

using namespace corvena;

namespace {

// A language the size of the shipped ones: every constant, ten forms of 40 components.
void WriteLanguage(const std::filesystem::path& aFile, const std::string& aCode)
{
    TXmlObject doc;
    TxmlTEG* lang = doc.TEGs().AddTEG("Lang");
    lang->AddParam("Code", aCode);
    lang->AddParam("Description", aCode);
    TxmlTEG* strings = lang->SubTEGs().AddTEG("ResourceString");
    for (int i = 0; i < kConstCount; ++i)
        strings->SubTEGs().AddTEG("RS" + std::to_string(i))->AddParam("Value", "Текст номер " + std::to_string(i));
    for (int f = 0; f < 10; ++f) {
        TxmlTEG* form = lang->SubTEGs().AddTEG("Form" + std::to_string(f));
        form->AddParam("Caption", "Окно");
        for (int c = 0; c < 40; ++c) {
            TxmlTEG* comp = form->SubTEGs().AddTEG("Component" + std::to_string(c));
            comp->AddParam("Caption", "Надпись " + std::to_string(c));
            comp->AddParam("Hint", "Подсказка " + std::to_string(c));
        }
    }
    doc.SaveToXmmfFile(aFile);
}

struct Folder {
    std::filesystem::path Path;
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvena-bench-lang-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        Path = pattern;
        for (const char* code : {"Russian", "Ukrainian", "German", "Kazakh"}) WriteLanguage(Path / (std::string(code) + ".xmmf"), code);
    }
    ~Folder() { std::filesystem::remove_all(Path); }
};

void BM_StartUpLanguage(benchmark::State& aState)
{
    Folder folder;
    for (auto _ : aState) {
        TConstList list;
        FillEnglishDefaults(list);
        TLocl locl(folder.Path.string());
        locl.SetConstList(&list);
        locl.SearchLang("Russian", 0x19);
        benchmark::DoNotOptimize(list.Items(0).data());
    }
}
BENCHMARK(BM_StartUpLanguage)->Unit(benchmark::kMillisecond);

void BM_SwitchLanguage(benchmark::State& aState)
{
    Folder folder;
    TConstList list;
    FillEnglishDefaults(list);
    TLocl locl(folder.Path.string());
    locl.SetConstList(&list);
    bool russian = false;
    for (auto _ : aState) {
        russian = !russian;
        locl.SetLangInterface(russian ? "Russian.xmmf" : "German.xmmf");
    }
}
BENCHMARK(BM_SwitchLanguage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
