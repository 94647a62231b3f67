// TLocl: the language folder, the current language document and switching.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "locale/yLocl.h"
#include "util/cvError.h"
#include "util/TextCodec.h"

namespace corvena {

namespace fs = std::filesystem;

namespace {

// A language is named by a plain file name inside the folder; anything that
// could lead out of it (the name comes from the configuration file) is
// treated as a file that is not there.
bool IsPlainFileName(const std::string& aName)
{
    if (aName.empty() || aName == "." || aName == "..") return false;
    return aName.find_first_of("/\\") == std::string::npos && aName.find('\0') == std::string::npos;
}

bool HasLanguageExtension(const fs::path& aFile)
{
    // The folder pattern "*.xmmf" matched regardless of letter case on the
    // recorder software's systems; files copied from them keep their case.
    return EqualsIgnoreCaseAscii(aFile.extension().string(), ".xmmf");
}

} // namespace

TLocl::TLocl(std::string aHomePath) : fHomePath(std::move(aHomePath))
{
    ScanFolder();
}

TLocl::~TLocl() = default;

void TLocl::ScanFolder()
{
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(fHomePath, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_regular_file(typeEc) && HasLanguageExtension(it->path())) files.push_back(it->path());
    }
    // Directory order differs between file systems; the settings dialog lists
    // the languages in this order, so make it the same everywhere.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

    for (const fs::path& file : files) {
        TXmlObject doc;
        try {
            if (!doc.LoadFromFile(file)) continue;
        } catch (const EcvError&) {
            continue;  // a damaged file is not offered; the others still are
        }
        const TxmlTEG* lang = doc.TEGs().SearchByName("Lang");
        if (!lang) continue;
        TLangInfo info;
        info.rFileName = file.filename().string();
        for (const auto& p : lang->Params()) {
            if (EqualsIgnoreCaseAscii(p->Name(), "Code")) info.rCode = p->Value();
            if (EqualsIgnoreCaseAscii(p->Name(), "Description")) info.rDescription = p->Value();
        }
        AddLang(std::move(info));
    }
}

TLangInfo TLocl::GetLangInfo(int aIndex) const
{
    if (aIndex < 0 || aIndex >= LanguageCount())
        throw EcvError("List index out of bounds (" + std::to_string(aIndex) + ")");
    return fList[static_cast<size_t>(aIndex)];
}

TXmlObject& TLocl::Document()
{
    if (!fXML) fXML = std::make_unique<TXmlObject>();
    return *fXML;
}

TxmlTEG* TLocl::LangRoot()
{
    TXmlObject& doc = Document();
    TxmlTEG* lang = doc.TEGs().SearchByName("Lang");
    if (!lang) {
        lang = doc.TEGs().AddTEG("Lang");
        lang->AddParam("Code", "English");
        lang->AddParam("Description", "English");
    }
    return lang;
}

void TLocl::SetLangInterface(const std::string& aFileName)
{
    if (aFileName == FLangInterface) return;

    // The whole file is read before anything changes, so that a damaged
    // file leaves the program in the language it had.
    auto doc = std::make_unique<TXmlObject>();
    if (IsPlainFileName(aFileName)) {
        const fs::path file = fs::path(fHomePath) / aFileName;
        try {
            doc->LoadFromFile(file);
        } catch (const EcvError& e) {
            throw EcvError("The language file \"" + aFileName + "\" cannot be read: " + e.what());
        }
    }

    fIsModified = true;
    FLangInterface = aFileName;
    fXML = std::move(doc);
    ApplyConstants();
    if (OnTranslate) OnTranslate();
}

std::string TLocl::TemplateFileName()
{
    std::string name = fs::path(FLangInterface).stem().string();
    if (name.empty()) name = LangRoot()->ParamByNameEx("Code", "English");
    if (!IsPlainFileName(name)) name = "English";
    return (fs::path(fHomePath) / (name + ".xml")).string();
}

void TLocl::SaveTemplate()
{
    const std::string file = TemplateFileName();
    std::error_code ec;
    fs::create_directories(fHomePath, ec);
    if (ec) throw EcvError("Cannot create the folder \"" + fHomePath + "\": " + ec.message());
    Document().SaveToFile(file);
}

} // namespace corvena
