// Component texts of a language file on Qt widgets: names found, string
// properties set through the meta-object system, templates written back.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

#include "locale/widgets/WidgetLocalization.h"
#include "tests/support/TestFiles.h"

using namespace corvena;
using corvena::test::TempDir;

namespace {

// A small dialog as the forms are built: nested group, a tab page, a menu
// with an action, a spin box, and a second dialog parented to it.
struct TestForm {
    // The dialog owns the whole form. The other widgets and the action are Qt children of it,
    // directly or through a layout or group box, and are destroyed with it.
    std::unique_ptr<QDialog> Dialog = std::make_unique<QDialog>();
    QGroupBox* Group;
    QPushButton* OkBtn;
    QLabel* NameLabel;
    QLineEdit* NameEdit;
    QCheckBox* SaveBox;
    QTabWidget* Tabs;
    QWidget* PageOne;
    QMenu* FileMenu;
    QAction* ExitItem;
    QSpinBox* Count;
    QDialog* Other;
    QPushButton* OtherBtn;

    TestForm()
    {
        Dialog->setObjectName("DlgTest");
        Dialog->setWindowTitle("Test");
        auto* layout = new QVBoxLayout(Dialog.get());
        Group = new QGroupBox("Login", Dialog.get());
        Group->setObjectName("Group");
        layout->addWidget(Group);
        auto* inner = new QVBoxLayout(Group);
        OkBtn = new QPushButton("Ok", Group);
        OkBtn->setObjectName("OkBtn");
        NameLabel = new QLabel("Name", Group);
        NameLabel->setObjectName("NameLabel");
        NameEdit = new QLineEdit(Group);
        NameEdit->setObjectName("NameEdit");
        // A non-text property with a value, used to show that the file's inputMask attribute is
        // not applied.
        NameEdit->setInputMask("99-99");
        SaveBox = new QCheckBox("Save password", Group);
        SaveBox->setObjectName("SaveBox");
        for (QWidget* w : {static_cast<QWidget*>(OkBtn), static_cast<QWidget*>(NameLabel),
                           static_cast<QWidget*>(NameEdit), static_cast<QWidget*>(SaveBox)})
            inner->addWidget(w);
        Tabs = new QTabWidget(Dialog.get());
        Tabs->setObjectName("Tabs");
        // Created without a parent; addTab reparents it into the tab widget, and its caption is
        // the tab's text.
        PageOne = new QWidget;
        PageOne->setObjectName("PageOne");
        Tabs->addTab(PageOne, "Connection");
        layout->addWidget(Tabs);
        FileMenu = new QMenu("&File", Dialog.get());
        FileMenu->setObjectName("FileMenu");
        // The action's parent is the dialog, not the menu, so it is found among the dialog's
        // children by name.
        ExitItem = new QAction("&Exit", Dialog.get());
        ExitItem->setObjectName("ExitItem");
        FileMenu->addAction(ExitItem);
        Count = new QSpinBox(Dialog.get());
        Count->setObjectName("Count");
        // A number and a suffix side by side: the numeric value must stay 5, while the suffix, a
        // string, is translated.
        Count->setValue(5);
        Count->setSuffix(" s");
        // A separate dialog parented to the main one. Its button is named inside the main form's
        // element, yet it must stay untouched.
        Other = new QDialog(Dialog.get());
        Other->setObjectName("Other");
        OtherBtn = new QPushButton("Other", Other);
        OtherBtn->setObjectName("OtherBtn");
    }
};

// A locl whose current document is the given text file.
std::unique_ptr<TLocl> LoclWith(const TempDir& aDir, const std::string& aXml)
{
    // The byte-order mark marks the file as UTF-8, so the Cyrillic texts are read as such.
    corvena::test::WriteTextFile(aDir.File("test.xml"), "\xEF\xBB\xBF" + aXml);  // UTF-8 by its mark
    auto locl = std::make_unique<TLocl>(aDir.Path().string());
    // Loads test.xml from the directory as the current language document.
    locl->SetLangInterface("test.xml");
    return locl;
}

// Each form has one element named after its objectName, and children are matched by name
// regardless of nesting: NameLabel sits in Group on the form but not in the file. Caption and Hint
// stand for the main text and the tool tip, and other attributes are Qt property names. NameLabel
// carries toolTip twice, and non-text attributes, a name with no widget, and another window's
// widget must all be ignored.
const char* kRussianForm = R"(<Lang Code="Russian" Description="Русский">
  <DlgTest Caption="Проверка">
    <Group Caption="Учётная запись">
      <OkBtn Caption="ОК" Hint="Войти"/>
    </Group>
    <NameLabel text="Ф.И.О." toolTip="first" toolTip="второй"/>
    <NameEdit placeholderText="Фамилия" inputMask="" objectName="Renamed"/>
    <SaveBox Caption="Сохранить пароль" checked="false"/>
    <PageOne Caption="Подключение"/>
    <FileMenu Caption="&amp;Файл"/>
    <ExitItem Caption="В&amp;ыход" Hint="Закрыть программу" statusTip="Выход"/>
    <Count value="99" suffix=" с" specialValueText="нет"/>
    <Nobody Caption="никто"/>
    <OtherBtn Caption="чужая"/>
  </DlgTest>
</Lang>)";

} // namespace

TEST(WidgetsLocalization, NamedObjectsGetTheirTextsAndNothingElseChanges)
{
    TempDir dir;
    auto locl = LoclWith(dir, kRussianForm);
    TestForm form;
    form.SaveBox->setChecked(true);
    // Loading leaves the document marked modified, and applying it to a form is expected to clear
    // the flag.
    ASSERT_TRUE(locl->IsModified());
    // Sets texts on the dialog and its named descendants from the element whose name matches the
    // dialog's objectName.
    Localization(*locl, *form.Dialog);
    EXPECT_FALSE(locl->IsModified());

    struct Case { const char* What; QString Got; QString Want; };
    // Each row pairs a value read after localization with the file's text, or with the original
    // text where nothing may be applied.
    const Case cases[] = {
        {"dialog caption", form.Dialog->windowTitle(), "Проверка"},
        {"group caption", form.Group->title(), "Учётная запись"},
        {"button caption", form.OkBtn->text(), "ОК"},
        {"hint is the tool tip", form.OkBtn->toolTip(), "Войти"},
        {"Qt property name", form.NameLabel->text(), "Ф.И.О."},
        {"later attribute wins", form.NameLabel->toolTip(), "второй"},
        {"placeholder", form.NameEdit->placeholderText(), "Фамилия"},
        {"input mask is no text", form.NameEdit->inputMask(), "99-99"},
        {"name is not set", form.NameEdit->objectName(), "NameEdit"},
        {"check box caption", form.SaveBox->text(), "Сохранить пароль"},
        {"tab page caption", form.Tabs->tabText(0), "Подключение"},
        {"menu caption", form.FileMenu->title(), "&Файл"},
        {"action caption", form.ExitItem->text(), "В&ыход"},
        {"action hint", form.ExitItem->toolTip(), "Закрыть программу"},
        {"action status tip", form.ExitItem->statusTip(), "Выход"},
        {"spin box suffix", form.Count->suffix(), " с"},
        {"special value text", form.Count->specialValueText(), "нет"},
        {"another window's button", form.OtherBtn->text(), "Other"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.Got.toStdString(), c.Want.toStdString()) << c.What;
    // checked="false" and value="99" are ignored: the box keeps the checked state set before
    // localization, and the spin box keeps 5.
    EXPECT_EQ(form.Count->value(), 5);       // not a string property
    EXPECT_TRUE(form.SaveBox->isChecked());  // not a string property
}

TEST(WidgetsLocalization, FormWithoutAnElementOrWithoutANameIsLeftAlone)
{
    TempDir dir;
    auto locl = LoclWith(dir, kRussianForm);
    TestForm form;
    // Renamed so that no element matches; the dialog and its button keep their original texts.
    form.Dialog->setObjectName("Unknown");
    Localization(*locl, *form.Dialog);
    EXPECT_EQ(form.Dialog->windowTitle(), "Test");
    EXPECT_EQ(form.OkBtn->text(), "Ok");
    // A form element naming a component of another form changes nothing.
    Localization(*locl, *form.Other);
    EXPECT_EQ(form.OtherBtn->text(), "Other");
}

// Round trip: one form's texts go into a template that is saved to disk. A second form, with its
// texts overwritten, is then localized from the saved file.
TEST(WidgetsLocalization, TemplateRoundTripReproducesTheTexts)
{
    TempDir dir;
    TestForm source;
    source.OkBtn->setToolTip("Sign in");
    source.NameEdit->setPlaceholderText("Last name");
    source.ExitItem->setStatusTip("Leave the program");
    {
        TLocl locl(dir.Path().string());
        // Records the form's current texts in the template held by locl, under an element named
        // DlgTest.
        AddToTemplate(locl, *source.Dialog);
        QDialog empty;
        empty.setObjectName("EmptyForm");
        auto* unnamedText = new QLabel(&empty);  // no texts anywhere: no element
        unnamedText->setObjectName("Blank");
        AddToTemplate(locl, empty);
        // A form whose only widget has no texts gets no element at all.
        EXPECT_EQ(locl.LangRoot()->SubTEGs().SearchByName("EmptyForm"), nullptr);
        // An action's tool tip made from its text is not pinned.
        const TxmlTEG* exit = locl.LangRoot()->SubTEGs().SearchByName("DlgTest")->SubTEGs().SearchByName("ExitItem");
        ASSERT_NE(exit, nullptr);
        // objectName is not written as a text, while texts that were set explicitly, such as the
        // status tip, are kept.
        EXPECT_EQ(exit->Params().SearchByName("toolTip"), nullptr);
        EXPECT_EQ(exit->Params().SearchByName("objectName"), nullptr);
        // Writes the template to the directory, where the reader below loads it as English.xml.
        locl.SaveTemplate();
    }

    TestForm target;
    // Every text the template should restore is first overwritten with x, so equality afterwards
    // shows that the template set it.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(target.OkBtn), static_cast<QAbstractButton*>(target.SaveBox)})
        b->setText("x");
    target.Dialog->setWindowTitle("x");
    target.Group->setTitle("x");
    target.Tabs->setTabText(0, "x");
    target.FileMenu->setTitle("x");
    target.ExitItem->setText("x");
    target.Count->setSuffix("x");
    // A fresh TLocl reads the saved template from disk.
    TLocl reader(dir.Path().string());
    reader.SetLangInterface("English.xml");
    Localization(reader, *target.Dialog);

    struct Case { const char* What; QString Got; QString Want; };
    const Case cases[] = {
        {"dialog", target.Dialog->windowTitle(), source.Dialog->windowTitle()},
        {"group", target.Group->title(), source.Group->title()},
        {"button", target.OkBtn->text(), source.OkBtn->text()},
        {"tool tip", target.OkBtn->toolTip(), "Sign in"},
        {"placeholder", target.NameEdit->placeholderText(), "Last name"},
        {"check box", target.SaveBox->text(), source.SaveBox->text()},
        {"tab", target.Tabs->tabText(0), "Connection"},
        {"menu", target.FileMenu->title(), "&File"},
        {"action", target.ExitItem->text(), "&Exit"},
        {"status tip", target.ExitItem->statusTip(), "Leave the program"},
        {"suffix (leading blank)", target.Count->suffix(), " s"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.Got.toStdString(), c.Want.toStdString()) << c.What;
}

TEST(WidgetsLocalization, SystemLanguagesMapToTheNamesAndIdsOfTheLanguageFiles)
{
    // SystemLanguageOf maps a Qt language to the English name and id of a language file. The C
    // locale falls back to English, and a language without a file keeps its name with id 0.
    struct Case { QLocale::Language Language; const char* Name; int Id; };
    const Case cases[] = {
        {QLocale::English, "English", 0x09},   {QLocale::Russian, "Russian", 0x19},
        {QLocale::Ukrainian, "Ukrainian", 0x22}, {QLocale::Belarusian, "Belarusian", 0x23},
        {QLocale::Armenian, "Armenian", 0x2B}, {QLocale::Georgian, "Georgian", 0x37},
        {QLocale::Kazakh, "Kazakh", 0x3F},     {QLocale::Kyrgyz, "Kyrgyz", 0x40},
        {QLocale::Uzbek, "Uzbek", 0x43},       {QLocale::German, "German", 0x07},
        {QLocale::NorwegianBokmal, "Norwegian", 0x14},
        {QLocale::C, "English", 0x09},         {QLocale::Swahili, "Swahili", 0},
    };
    for (const Case& c : cases) {
        TSystemLanguage lang = SystemLanguageOf(c.Language);
        EXPECT_EQ(lang.EnglishName, c.Name) << c.Name;
        EXPECT_EQ(lang.PrimaryLanguageId, c.Id) << c.Name;
    }
    // Whatever the machine's language, the search takes it without failing.
    TempDir dir;
    TLocl locl(dir.Path().string());
    // The directory is empty, so there is no file to choose and LangInterface stays empty.
    SearchSystemLang(locl);
    EXPECT_EQ(locl.LangInterface(), "");
}

#ifdef CORVENA_LANGUAGE_DIR
// Built only when CORVENA_LANGUAGE_DIR names the directory of shipped language files.
TEST(WidgetsLocalization, ShippedRussianFileTranslatesConstantsAndForms)
{
    TConstList list;
    FillEnglishDefaults(list);
    TLocl locl(CORVENA_LANGUAGE_DIR);
    // The constant list is attached before the language is set. Loading Russian.xmmf then replaces
    // the English defaults at indices 0 and 224.
    locl.SetConstList(&list);
    locl.SetLangInterface("Russian.xmmf");
    EXPECT_EQ(list.Items(0), "Регистраторы");
    EXPECT_EQ(list.Items(224), "Печать...");

    QDialog print;
    print.setObjectName("DLGPrint");
    auto* printBt = new QPushButton("Print...", &print);
    printBt->setObjectName("PrintBt");
    // An unnamed menu sits between the dialog and the action; the search descends through it and
    // still finds ItemDel by name.
    auto* menu = new QMenu(&print);
    auto* itemDel = new QAction("Delete", menu);
    itemDel->setObjectName("ItemDel");
    Localization(locl, print);
    EXPECT_EQ(print.windowTitle(), "Предварительный просмотр");
    EXPECT_EQ(printBt->text(), "Печать...");
    EXPECT_EQ(itemDel->text(), "Удалить");  // found inside an unnamed menu
}
#endif
