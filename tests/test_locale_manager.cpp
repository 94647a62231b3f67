// TLocl without a toolkit: the language folder, switching, the constants of
// a language document, templates and the choice of the system's language.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "locale/yLocl.h"
#include "tests/support/TestFiles.h"
#include "util/cvError.h"

using namespace corvena;
using corvena::test::TempDir;

namespace {

// A language file in the binary form the folder scan reads, from XML text.
void WriteLanguage(const std::filesystem::path& aFile, const std::string& aXml)
{
    TXmlObject doc;
    doc.LoadFromText(aXml);
    // Saved in the binary form, because the folder scan reads only files with the .xmmf extension,
    // in any letter case.
    doc.SaveToXmmfFile(aFile);
}

std::string Lang(const std::string& aCode, const std::string& aBody = "")
{
    // Code and Description both come from aCode, so a language "A" has the description "A texts".
    return "<Lang Code=\"" + aCode + "\" Description=\"" + aCode + " texts\">" + aBody + "</Lang>";
}

// A constant list with three entries and the locl bound to it.
struct Fixture {
    TempDir Dir;
    TConstList List;
    Fixture()
    {
        // Writing index 300 grows the list to 301 entries; the tests use this count to see whether
        // a file made the list longer.
        List.SetItem(0, "Recorders");
        List.SetItem(7, "Edit patient's card");
        List.SetItem(300, "Processed");
    }
};

} // namespace

TEST(LocaleScan, ListsLanguageFilesByNameAndSkipsWhatIsNoLanguage)
{
    TempDir dir;
    WriteLanguage(dir.File("b.xmmf"), "<Lang Code=\"German\" Description=\"Deutsch\"/>");
    // The attribute names are matched regardless of letter case.
    WriteLanguage(dir.File("a.xmmf"), "<Lang CODE=\"Russian\" description=\"Русский\"/>");
    WriteLanguage(dir.File("c.XMMF"), "<Lang Code=\"French\"/>");
    WriteLanguage(dir.File("nolang.xmmf"), "<Other Code=\"Polish\"/>");
    WriteLanguage(dir.File("text.xml"), "<Lang Code=\"Czech\"/>");  // only the binary form is scanned
    // These bytes do not read as a language file; the scan skips the file and does not fail the
    // constructor.
    corvena::test::WriteBinaryFile(dir.File("broken.xmmf"), {0x01, 0x02, 0xFF, 0xFF, 0x7F});
    // A directory with the language extension is not a file, so the scan skips it too.
    std::filesystem::create_directory(dir.File("folder.xmmf"));

    TLocl locl(dir.Path().string());
    // Of the seven entries only a, b and c count: nolang's root is not Lang, text.xml is in text
    // form, broken.xmmf cannot be read, and folder.xmmf is a directory.
    ASSERT_EQ(locl.LanguageCount(), 3);
    struct Case { const char* File; const char* Code; const char* Description; };
    const Case cases[] = {
        {"a.xmmf", "Russian", "Русский"}, {"b.xmmf", "German", "Deutsch"}, {"c.XMMF", "French", ""}};
    // Entries come in file name order, not the order they were written (b was first), and a
    // missing Description reads as an empty string.
    for (int i = 0; i < 3; ++i) {
        TLangInfo info = locl.GetLangInfo(i);
        EXPECT_EQ(info.rFileName, cases[i].File) << i;
        EXPECT_EQ(info.rCode, cases[i].Code) << i;
        EXPECT_EQ(info.rDescription, cases[i].Description) << i;
    }
    // Both ends of the range throw the same out-of-bounds message, which carries the index.
    for (int bad : {-1, 3}) {
        try {
            (void)locl.GetLangInfo(bad);
            ADD_FAILURE() << bad;
        } catch (const EcvError& e) {
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    EXPECT_EQ(locl.LangInterface(), "");  // nothing chosen by the scan
}

TEST(LocaleScan, EmptyOrMissingFolderLeavesEverythingEnglish)
{
    TempDir dir;
    // An empty folder and one that does not exist behave the same: no languages, no choice, the
    // list keeps its English text and the modified flag stays clear.
    for (const auto& folder : {dir.Path(), dir.File("missing")}) {
        TConstList list;
        FillEnglishDefaults(list);
        TLocl locl(folder.string());
        locl.SetConstList(&list);
        EXPECT_EQ(locl.LanguageCount(), 0);
        locl.SearchLang("Ukrainian", 0x22);
        EXPECT_EQ(locl.LangInterface(), "");
        EXPECT_EQ(list.Items(0), "Recorders");
        EXPECT_FALSE(locl.IsModified());
    }
}

TEST(LocaleSwitch, ConstantsOfTheFileOverrideOnlyTheEntriesItNames)
{
    Fixture f;
    WriteLanguage(f.Dir.File("only300.xmmf"),
                  Lang("A", "<ResourceString><RS300 Value=\"Обработано\"/></ResourceString>"));
    WriteLanguage(f.Dir.File("none.xmmf"), Lang("B"));
    WriteLanguage(f.Dir.File("seven.xmmf"),
                  Lang("C", "<ResourceString><RS7/><RS400 Value=\"far\"/></ResourceString>"));
    TLocl locl(f.Dir.Path().string());
    locl.SetConstList(&f.List);
    int translated = 0;
    // OnTranslate runs once for each switch that actually happens, and the counter lets each step
    // check this.
    locl.OnTranslate = [&] { ++translated; };

    struct Step { const char* File; const char* Text0; const char* Text7; const char* Text300; int Count; };
    const Step steps[] = {
        {"only300.xmmf", "Recorders", "Edit patient's card", "Обработано", 301},
        {"none.xmmf", "Recorders", "Edit patient's card", "Обработано", 301},  // not reset first
        {"seven.xmmf", "Recorders", "", "Обработано", 401},  // no Value empties; 400 grows the list
    };
    int n = 0;
    for (const Step& s : steps) {
        // Cleared before each switch, so the check below sees only the flag set by this switch.
        locl.SetIsModified(false);
        locl.SetLangInterface(s.File);
        ++n;
        EXPECT_EQ(locl.LangInterface(), s.File);
        EXPECT_TRUE(locl.IsModified()) << s.File;
        EXPECT_EQ(translated, n) << s.File;
        EXPECT_EQ(f.List.Items(0), s.Text0) << s.File;
        EXPECT_EQ(f.List.Items(7), s.Text7) << s.File;
        EXPECT_EQ(f.List.Items(300), s.Text300) << s.File;
        // The count shows growth: 301 comes from the fixture's entry 300, and 401 appears once
        // RS400 writes index 400.
        EXPECT_EQ(f.List.Count(), s.Count) << s.File;
    }
    EXPECT_EQ(locl.LangRoot()->ParamByName("Code"), "C");

    // The same name again: no reload, no flag, no call.
    f.List.SetItem(7, "edited");
    locl.SetIsModified(false);
    locl.SetLangInterface("seven.xmmf");
    EXPECT_FALSE(locl.IsModified());
    EXPECT_EQ(translated, 3);
    EXPECT_EQ(f.List.Items(7), "edited");
}

TEST(LocaleSwitch, MissingFileGivesAnEmptyEnglishDocumentAndStillTranslates)
{
    Fixture f;
    const std::filesystem::path folder = f.Dir.File("language");
    std::filesystem::create_directory(folder);
    WriteLanguage(folder / "ru.xmmf", Lang("Russian", "<ResourceString><RS0 Value=\"Регистраторы\"/></ResourceString>"));
    TLocl locl(folder.string());
    locl.SetConstList(&f.List);
    // Loading Russian first gives the missing names below a known state to compare with.
    locl.SetLangInterface("ru.xmmf");
    int translated = 0;
    // The counter is attached after the first load, so only the three switches below are counted.
    locl.OnTranslate = [&] { ++translated; };
    locl.SetIsModified(false);

    // A name with a folder part counts as missing even when the file exists there.
    WriteLanguage(f.Dir.File("outside.xmmf"), Lang("X", "<ResourceString><RS0 Value=\"out\"/></ResourceString>"));
    // Each name is stored and flags a change, but the root becomes the built-in English document
    // and entry 0 keeps its Russian text, so a missing file neither loads constants nor resets
    // them.
    for (const char* name : {"gone.xmmf", "../outside.xmmf", "/etc/passwd"}) {
        locl.SetLangInterface(name);
        EXPECT_EQ(locl.LangInterface(), name);
        EXPECT_TRUE(locl.IsModified()) << name;
        EXPECT_EQ(f.List.Items(0), "Регистраторы") << name;
        EXPECT_EQ(locl.LangRoot()->ParamByName("Code"), "English") << name;
        EXPECT_EQ(locl.LangRoot()->ParamByName("Description"), "English") << name;
    }
    EXPECT_EQ(translated, 3);
}

TEST(LocaleSwitch, UnreadableFileChangesNothingAndSaysWhichFile)
{
    Fixture f;
    WriteLanguage(f.Dir.File("ru.xmmf"), Lang("Russian", "<ResourceString><RS0 Value=\"Регистраторы\"/></ResourceString>"));
    // These bytes cannot be read as a language file, so switching to it throws.
    corvena::test::WriteBinaryFile(f.Dir.File("bad.xmmf"), {0x05, 0x00, 0x41, 0x42});
    TLocl locl(f.Dir.Path().string());
    locl.SetConstList(&f.List);
    locl.SetLangInterface("ru.xmmf");
    int translated = 0;
    locl.OnTranslate = [&] { ++translated; };
    locl.SetIsModified(false);

    try {
        locl.SetLangInterface("bad.xmmf");
        ADD_FAILURE() << "no error";
    } catch (const EcvError& e) {
        // rfind at position 0 tests for a prefix: the message starts with the quoted file name,
        // and the reader's own reason follows it.
        EXPECT_EQ(std::string(e.what()).rfind("The language file \"bad.xmmf\" cannot be read: ", 0), 0u) << e.what();
    }
    // After the failed load the name, flag, callback count, constants and root are all as they
    // were after ru.xmmf.
    EXPECT_EQ(locl.LangInterface(), "ru.xmmf");
    EXPECT_FALSE(locl.IsModified());
    EXPECT_EQ(translated, 0);
    EXPECT_EQ(f.List.Items(0), "Регистраторы");
    EXPECT_EQ(locl.LangRoot()->ParamByName("Code"), "Russian");
}

TEST(LocaleConstants, IndexIsTheNameFromItsThirdCharacterOn)
{
    struct Case { const char* Name; bool Ok; int Index; };
    // The number starts at the third character, counted in characters and not bytes; it may be
    // decimal or hexadecimal after '$', and it must lie from 0 to kMaxLanguageConstIndex.
    const Case cases[] = {
        {"RS0", true, 0},        {"RS302", true, 302},   {"XY12", true, 12},  // the prefix is not checked
        {"\xD0\x96\xD0\x96" "5", true, 5},                                     // two Cyrillic letters skipped whole
        {"RS$1F", true, 31},     {"RS65535", true, kMaxLanguageConstIndex},
        {"RS65536", false, 0},   {"RS2000000000", false, 0}, {"RS-1", false, 0},
        {"RS", false, 0},        {"R", false, 0},        {"RSx", false, 0},   {"RS1a", false, 0},
    };
    for (const Case& c : cases) {
        // The index is compared only on success; what a failed parse leaves in it is not checked.
        int index = -7;
        EXPECT_EQ(LanguageConstIndex(c.Name, index), c.Ok) << c.Name;
        if (c.Ok) {
            EXPECT_EQ(index, c.Index) << c.Name;
        }
    }
}

TEST(LocaleConstants, ElementsWithoutANumberAreSkippedAndTheRestStillApplies)
{
    Fixture f;
    WriteLanguage(f.Dir.File("x.xmmf"),
                  Lang("X", "<ResourceString><RS0 Value=\"a\"/><RSabc Value=\"b\"/><RS99999999 Value=\"c\"/>"
                            "<RS7 Value=\"d\"/></ResourceString>"));
    TLocl locl(f.Dir.Path().string());
    locl.SetConstList(&f.List);
    locl.SetLangInterface("x.xmmf");
    // RSabc has no number and RS99999999 is above the maximum, so both are skipped while RS0 and
    // RS7 still apply; the count stays 301 because nothing grows the list.
    EXPECT_EQ(f.List.Items(0), "a");
    EXPECT_EQ(f.List.Items(7), "d");
    EXPECT_EQ(f.List.Count(), 301);
}

TEST(LocaleConstants, BindingWritesTheNonEmptyEntriesInIndexOrder)
{
    Fixture f;
    TLocl locl(f.Dir.Path().string());
    TConstList first;
    first.SetItem(9, "nine");
    locl.SetConstList(&first);
    // Binding the second list rebuilds the root from it, so entry 9 of the first list does not
    // show up below.
    locl.SetConstList(&f.List);  // the earlier entries go
    EXPECT_EQ(locl.ConstList(), &f.List);

    TxmlTEG* lang = locl.LangRoot();
    EXPECT_EQ(lang->ParamByName("Code"), "English");
    EXPECT_EQ(lang->ParamByName("Description"), "English");
    // The root built from the list has a ResourceString child with one RSn element for each
    // non-empty entry, in index order, and the empty gaps get no element.
    const TxmlTEG* strings = lang->SubTEGs().SearchByName("ResourceString");
    ASSERT_NE(strings, nullptr);
    std::vector<std::string> got;
    for (const auto& t : strings->SubTEGs()) got.push_back(t->Name() + "=" + t->ParamByName("Value"));
    EXPECT_EQ(got, (std::vector<std::string>{"RS0=Recorders", "RS7=Edit patient's card", "RS300=Processed"}));
}

TEST(LocaleTemplate, SavedAsTextInTheFolderAndReadBackAsALanguage)
{
    TempDir dir;
    // Neither level exists yet, so SaveTemplate has to create both.
    const std::filesystem::path folder = dir.File("sub") / "language";
    TConstList english;
    FillEnglishDefaults(english);
    {
        TLocl locl(folder.string());
        locl.SetConstList(&english);
        // With no language chosen, the template is named English.xml inside the folder.
        EXPECT_EQ(locl.TemplateFileName(), (folder / "English.xml").string());  // no language chosen yet
        locl.SaveTemplate();  // creates the folder
    }
    ASSERT_TRUE(std::filesystem::exists(folder / "English.xml"));

    // The template is a language file: every constant comes back, the
    // characters Windows-1251 lacks (Δ) included.
    TConstList back;
    TLocl reader(folder.string());
    reader.SetConstList(&back);
    // Cleared after binding, so the check below passes only if the saved template names every
    // constant.
    back.Clear();
    reader.SetLangInterface("English.xml");
    ASSERT_EQ(back.Count(), kConstCount);
    for (int i = 0; i < kConstCount; ++i) EXPECT_EQ(back.Items(i), english.Items(i)) << i;

    // A chosen language names the template after itself.
    WriteLanguage(folder / "Russian.xmmf", Lang("Russian"));
    reader.SetLangInterface("Russian.xmmf");
    // The template takes the chosen file's name with the extension changed to .xml.
    EXPECT_EQ(reader.TemplateFileName(), (folder / "Russian.xml").string());
}

TEST(LocaleSearch, ChoosesTheFileOfTheSystemLanguageOrRussianForItsNeighbours)
{
    TempDir dir;
    WriteLanguage(dir.File("Deutsch.xmmf"), Lang("German"));
    WriteLanguage(dir.File("Russian.xmmf"), Lang("Russian"));
    WriteLanguage(dir.File("lower.xmmf"), Lang("polish"));  // differs from "Polish" in case only
    struct Case { const char* Name; int Id; const char* Chosen; };
    // The match is on Code exactly as written, not on the file name, which is why Deutsch.xmmf
    // serves German; the listed neighbours fall back to Russian.xmmf, and "russian" in lower case
    // chooses nothing even with 0x19, so the id alone does not select Russian.
    const Case cases[] = {
        {"Russian", 0x19, "Russian.xmmf"}, {"German", 0x07, "Deutsch.xmmf"},
        {"Ukrainian", 0x22, "Russian.xmmf"}, {"Belarusian", 0x23, "Russian.xmmf"},
        {"Armenian", 0x2B, "Russian.xmmf"}, {"Georgian", 0x37, "Russian.xmmf"},
        {"Kazakh", 0x3F, "Russian.xmmf"}, {"Kyrgyz", 0x40, "Russian.xmmf"}, {"Uzbek", 0x43, "Russian.xmmf"},
        {"French", 0x0C, ""}, {"Polish", 0x15, ""}, {"russian", 0x19, ""},
        {"Tatar", 0x44, ""},  // a neighbour not in the list
    };
    for (const Case& c : cases) {
        TLocl locl(dir.Path().string());
        locl.SearchLang(c.Name, c.Id);
        EXPECT_EQ(locl.LangInterface(), c.Chosen) << c.Name;
    }

    // A file of the language itself wins over the Russian fallback.
    WriteLanguage(dir.File("Ukr.xmmf"), Lang("Ukrainian"));
    TLocl locl(dir.Path().string());
    locl.SearchLang("Ukrainian", 0x22);
    EXPECT_EQ(locl.LangInterface(), "Ukr.xmmf");
}
