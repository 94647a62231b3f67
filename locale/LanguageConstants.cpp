// The constants of a language document: reading them into the constant list,
// writing the list into the document, and the choice of the system's language.
#include <algorithm>
#include <string>

#include "locale/yLocl.h"

namespace corvena {

namespace {

// Byte length of the first aCount UTF-8 characters of a name (fewer when it is shorter).
size_t LeadingCharsBytes(std::string_view aText, int aCount)
{
    size_t i = 0;
    for (int n = 0; n < aCount && i < aText.size(); ++n) {
        ++i;
        while (i < aText.size() && (static_cast<unsigned char>(aText[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

} // namespace

bool LanguageConstIndex(std::string_view aElementName, int& aIndex)
{
    // "RS12": the prefix is never checked, only skipped.
    std::string_view digits = aElementName.substr(LeadingCharsBytes(aElementName, 2));
    int32_t value = 0;
    if (!TryParseXmlInteger(digits, value)) return false;
    if (value < 0 || value > kMaxLanguageConstIndex) return false;
    aIndex = value;
    return true;
}

bool FallsBackToRussian(int aPrimaryLanguageId)
{
    // Ukrainian, Belarusian, Armenian, Georgian, Kazakh, Kyrgyz, Uzbek.
    constexpr int kIds[] = {0x22, 0x23, 0x2B, 0x37, 0x3F, 0x40, 0x43};
    return std::find(std::begin(kIds), std::end(kIds), aPrimaryLanguageId) != std::end(kIds);
}

void TLocl::ApplyConstants()
{
    if (!fXML || !fConstList) return;
    TxmlTEG* strings = LangRoot()->SubTEGs().SearchByName("ResourceString");
    if (!strings) return;
    // Entries the file does not name keep their text (English, or that of
    // the language before): the list is not reset first.
    for (const auto& item : strings->SubTEGs()) {
        int index = 0;
        if (!LanguageConstIndex(item->Name(), index)) continue;
        fConstList->SetItem(index, item->ParamByName("Value"));
    }
}

void TLocl::SetConstList(TConstList* aList)
{
    fConstList = aList;
    if (!aList) return;
    TxmlTEG* lang = LangRoot();
    TxmlTEG* strings = lang->SubTEGs().SearchByName("ResourceString");
    if (!strings) strings = lang->SubTEGs().AddTEG("ResourceString");
    strings->SubTEGs().Clear();
    for (int i = 0; i < aList->Count(); ++i) {
        const std::string& text = aList->Items(i);
        if (text.empty()) continue;
        strings->SubTEGs().AddTEG("RS" + std::to_string(i))->AddParam("Value", text);
    }
}

void TLocl::SearchLang(const std::string& aEnglishLanguageName, int aPrimaryLanguageId)
{
    const std::string name = aEnglishLanguageName.empty() ? std::string("English") : aEnglishLanguageName;
    auto choose = [this](const std::string& aCode) {
        for (const TLangInfo& info : fList) {
            if (info.rCode == aCode) {  // letter case counts
                SetLangInterface(info.rFileName);
                return true;
            }
        }
        return false;
    };
    if (choose(name)) return;
    if (FallsBackToRussian(aPrimaryLanguageId)) choose("Russian");
}

} // namespace corvena
