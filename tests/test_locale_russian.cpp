// The shipped Russian language: every English constant translated with its
// format arguments intact, and the built binary file found by the scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "locale/yLocl.h"

using namespace corvena;

namespace {

// The printf arguments of a text in order ("%s", "%d"), which the callers fill.
std::vector<std::string> FormatArguments(const std::string& aText)
{
    std::vector<std::string> args;
    for (size_t i = aText.find('%'); i != std::string::npos && i + 1 < aText.size(); i = aText.find('%', i + 2))
        args.push_back(aText.substr(i, 2));
    return args;
}

} // namespace

TEST(LocaleRussian, TranslatesEveryEnglishConstantAndKeepsItsArguments)
{
    TConstList english;
    FillEnglishDefaults(english);
    TConstList russian;
    TLocl locl(std::string(CORVENA_SOURCE_DIR) + "/language");
    locl.SetConstList(&russian);
    russian.Clear();
    locl.SetLangInterface("Russian.xml");
    EXPECT_EQ(locl.LangRoot()->ParamByName("Code"), "Russian");
    EXPECT_EQ(locl.LangRoot()->ParamByName("Description"), "Русский");

    ASSERT_EQ(russian.Count(), kConstCount);
    int translated = 0;
    for (int i = 0; i < kConstCount; ++i) {
        const std::string& en = english.Items(i);
        const std::string& ru = russian.Items(i);
        EXPECT_EQ(en.empty(), ru.empty()) << "entry " << i << ": " << en << " / " << ru;
        EXPECT_EQ(FormatArguments(ru), FormatArguments(en)) << "entry " << i << ": " << ru;
        // Leading blanks are part of the texts that are appended to others.
        EXPECT_EQ(en.starts_with(' '), ru.starts_with(' ')) << "entry " << i << ": \"" << ru << "\"";
        if (!en.empty()) ++translated;
    }
    EXPECT_EQ(translated, 118);
    struct Case { int Index; const char* Text; };
    for (const Case& c : {Case{0, "Регистраторы"}, Case{4, " - новые"}, Case{144, "ΔST"}, Case{254, "уд/мин"},
                          Case{302, "Вы действительно хотите заново обработать запись?"}})
        EXPECT_EQ(russian.Items(c.Index), c.Text) << c.Index;
}

#ifdef CORVENA_LANGUAGE_DIR
TEST(LocaleRussian, BuiltFileIsOfferedAndChosenOnARussianOrUkrainianSystem)
{
    for (const auto& [name, id] : {std::pair<const char*, int>{"Russian", 0x19}, {"Ukrainian", 0x22}}) {
        TConstList list;
        FillEnglishDefaults(list);
        TLocl locl(CORVENA_LANGUAGE_DIR);
        locl.SetConstList(&list);
        ASSERT_EQ(locl.LanguageCount(), 1);
        EXPECT_EQ(locl.GetLangInfo(0).rFileName, "Russian.xmmf");
        EXPECT_EQ(locl.GetLangInfo(0).rDescription, "Русский");
        locl.SearchLang(name, id);
        EXPECT_EQ(locl.LangInterface(), "Russian.xmmf") << name;
        EXPECT_EQ(list.Items(97), "Заключение") << name;
    }
}
#endif
