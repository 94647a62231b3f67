// A language file on arbitrary bytes through the way the client takes it:
// the folder scan, the switch to it (binary or text by the first byte) and
// its constants applied to the English list. A file either switches or is
// refused with the list and the language unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "locale/yLocl.h"

using namespace corvena;

namespace {

const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvena-fuzz-lang-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, std::size_t aSize)
{
    if (aSize == 0) return 0;
    const std::string name = (aData[0] & 1) ? "lang.xml" : "lang.xmmf";
    std::filesystem::remove(Folder() / "lang.xml");
    std::filesystem::remove(Folder() / "lang.xmmf");
    {
        std::ofstream f(Folder() / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(aData + 1), static_cast<std::streamsize>(aSize - 1));
    }

    TConstList list;
    FillEnglishDefaults(list);
    TLocl locl(Folder().string());
    if (locl.LanguageCount() > 1) __builtin_trap();
    locl.SetConstList(&list);
    try {
        locl.SetLangInterface(name);
    } catch (const EcvError&) {
        if (!locl.LangInterface().empty() || locl.IsModified()) __builtin_trap();
        if (list.Count() != kConstCount || list.Items(0) != "Recorders") __builtin_trap();
        return 0;
    }
    if (locl.LangInterface() != name) __builtin_trap();
    if (list.Count() < kConstCount || list.Count() > kMaxLanguageConstIndex + 1) __builtin_trap();
    // The document binds the list again as a template would.
    locl.SetConstList(&list);
    (void)locl.LangRoot()->ParamByName("Code");
    return 0;
}
