// The shipped languages: every English constant translated into Russian with
// its format arguments intact, an English file that takes every text back,
// and the built binary files found by the scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "locale/yLocl.h"

using namespace corvena;

namespace {

// The printf arguments of a text in order ("%s", "%d"), which the callers fill.
std::vector<std::string> FormatArguments(const std::string& aText)
{
    std::vector<std::string> args;
    // Each '%' takes itself and the next character, and the search goes on two places further, so
    // "%%" counts once as a single pair and a '%' in the last place is dropped; "%d of %s" gives
    // {"%d", "%s"}.
    for (size_t i = aText.find('%'); i != std::string::npos && i + 1 < aText.size(); i = aText.find('%', i + 2))
        args.push_back(aText.substr(i, 2));
    return args;
}

// Every form, component and attribute a language document names, as
// "Form/Component@Attribute" (constants left out).
void CollectFormTexts(const TxmlTEG& aElement, const std::string& aPath, std::set<std::string>& aOut)
{
    // Parameters are recorded under the current path before the recursion, so a Form element with
    // a Button child that has a Caption gives "Form/Button@Caption" as well as each "Form@..." of
    // its own.
    for (const auto& p : aElement.Params()) aOut.insert(aPath + "@" + p->Name());
    for (const auto& t : aElement.SubTEGs()) CollectFormTexts(*t, aPath + "/" + t->Name(), aOut);
}

std::set<std::string> FormTexts(TLocl& aLocl)
{
    std::set<std::string> out;
    for (const auto& t : aLocl.LangRoot()->SubTEGs())
        if (t->Name() != "ResourceString") CollectFormTexts(*t, t->Name(), out);
    return out;
}

// The XML sources under the source tree are used here; the tests under CORVENA_LANGUAGE_DIR read
// the built binary files instead.
const std::string kSourceLanguages = std::string(CORVENA_SOURCE_DIR) + "/language";

} // namespace

TEST(LocaleRussian, TranslatesEveryEnglishConstantAndKeepsItsArguments)
{
    TConstList english;
    FillEnglishDefaults(english);
    TConstList russian;
    TLocl locl(kSourceLanguages);
    locl.SetConstList(&russian);
    // Cleared after binding, so every entry counted below comes from Russian.xml alone.
    russian.Clear();
    locl.SetLangInterface("Russian.xml");
    EXPECT_EQ(locl.LangRoot()->ParamByName("Code"), "Russian");
    EXPECT_EQ(locl.LangRoot()->ParamByName("Description"), "Русский");

    ASSERT_EQ(russian.Count(), kConstCount);
    int translated = 0;
    for (int i = 0; i < kConstCount; ++i) {
        const std::string& en = english.Items(i);
        const std::string& ru = russian.Items(i);
        // An index that is empty in English must also be empty in Russian, and the reverse, so
        // unused slots line up.
        EXPECT_EQ(en.empty(), ru.empty()) << "entry " << i << ": " << en << " / " << ru;
        EXPECT_EQ(FormatArguments(ru), FormatArguments(en)) << "entry " << i << ": " << ru;
        // Leading blanks are part of the texts that are appended to others.
        EXPECT_EQ(en.starts_with(' '), ru.starts_with(' ')) << "entry " << i << ": \"" << ru << "\"";
        if (!en.empty()) ++translated;
    }
    // 118 is the number of non-empty English defaults, so a text added to the defaults must also
    // be added to the Russian file.
    EXPECT_EQ(translated, 118);
    struct Case { int Index; const char* Text; };
    for (const Case& c : {Case{0, "Регистраторы"}, Case{4, " - новые"}, Case{144, "ΔST"}, Case{254, "уд/мин"},
                          Case{302, "Вы действительно хотите заново обработать запись?"}})
        EXPECT_EQ(russian.Items(c.Index), c.Text) << c.Index;
}

TEST(LocaleEnglish, HoldsTheDefaultTextsAndEveryFormTextTheRussianFileNames)
{
    TConstList english;
    FillEnglishDefaults(english);
    TConstList fromFile;
    TLocl en(kSourceLanguages);
    en.SetConstList(&fromFile);
    fromFile.Clear();
    en.SetLangInterface("English.xml");
    EXPECT_EQ(en.LangRoot()->ParamByName("Code"), "English");
    ASSERT_EQ(fromFile.Count(), kConstCount);
    // English.xml must give back the built-in defaults entry by entry, so loading it has the same
    // effect as not translating at all.
    for (int i = 0; i < kConstCount; ++i) EXPECT_EQ(fromFile.Items(i), english.Items(i)) << i;

    // Switching back to English must reach every text the Russian file changed.
    TLocl ru(kSourceLanguages);
    ru.SetLangInterface("Russian.xml");
    const std::set<std::string> ruTexts = FormTexts(ru);
    EXPECT_GT(ruTexts.size(), 60u);
    // Equal sets mean that English.xml sets every form, component and attribute that Russian.xml
    // sets, so switching back overwrites each one; the size check stops two empty sets from
    // passing.
    EXPECT_EQ(FormTexts(en), ruTexts);
}

#ifdef CORVENA_LANGUAGE_DIR
TEST(LocaleLanguages, BuiltFilesAreOfferedAndChosenBySystemLanguage)
{
    struct Case { const char* Name; int Id; const char* Chosen; const char* Text97; };
    const Case cases[] = {
        {"Russian", 0x19, "Russian.xmmf", "Заключение"},
        {"Ukrainian", 0x22, "Russian.xmmf", "Заключение"},
        {"English", 0x09, "English.xmmf", "Diagnosis"},
        {"German", 0x07, "", "Diagnosis"},
    };
    for (const Case& c : cases) {
        TConstList list;
        FillEnglishDefaults(list);
        TLocl locl(CORVENA_LANGUAGE_DIR);
        locl.SetConstList(&list);
        // The built folder holds exactly these two files, listed by file name.
        ASSERT_EQ(locl.LanguageCount(), 2);
        EXPECT_EQ(locl.GetLangInfo(0).rFileName, "English.xmmf");
        EXPECT_EQ(locl.GetLangInfo(1).rFileName, "Russian.xmmf");
        EXPECT_EQ(locl.GetLangInfo(1).rDescription, "Русский");
        // Ukrainian (0x22) falls back to the Russian file; German has no file, so nothing is
        // chosen and entry 97 keeps the English text the list was filled with.
        locl.SearchLang(c.Name, c.Id);
        EXPECT_EQ(locl.LangInterface(), c.Chosen) << c.Name;
        EXPECT_EQ(list.Items(97), c.Text97) << c.Name;
    }
}

TEST(LocaleLanguages, RussianAndBackToEnglishRestoresEveryConstant)
{
    TConstList english;
    FillEnglishDefaults(english);
    TConstList list;
    FillEnglishDefaults(list);
    TLocl locl(CORVENA_LANGUAGE_DIR);
    locl.SetConstList(&list);
    locl.SetLangInterface("Russian.xmmf");
    EXPECT_EQ(list.Items(0), "Регистраторы");
    // A file overrides only the entries it names, so this restores every constant only if
    // English.xmmf names each non-empty one.
    locl.SetLangInterface("English.xmmf");
    ASSERT_EQ(list.Count(), kConstCount);
    for (int i = 0; i < kConstCount; ++i) EXPECT_EQ(list.Items(i), english.Items(i)) << i;
}
#endif
