// Component texts through Qt's meta-object system.
#include "locale/widgets/WidgetLocalization.h"

#include <QAction>
#include <QMenu>
#include <QMetaProperty>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <iterator>

namespace corvena {

namespace {

// QString properties that are not texts for a reader: names, formats, masks,
// style and derived forms of other properties. A language file never sets
// them and a template never lists them.
bool IsExcludedProperty(std::string_view aName)
{
    constexpr std::string_view kExcluded[] = {
        "objectName", "Name", "styleSheet", "inputMask", "displayFormat", "windowFilePath",
        "windowIconText", "html", "markdown", "currentText",
    };
    return std::find(std::begin(kExcluded), std::end(kExcluded), aName) != std::end(kExcluded);
}

QMetaProperty WritableStringProperty(const QObject& aObject, const char* aName)
{
    const QMetaObject* meta = aObject.metaObject();
    int index = meta->indexOfProperty(aName);
    if (index < 0) return {};
    QMetaProperty prop = meta->property(index);
    if (!prop.isWritable() || !prop.isReadable() || prop.metaType().id() != QMetaType::QString) return {};
    return prop;
}

// The tab widget showing aObject as one of its pages, and the page's index.
QTabWidget* OwningTabWidget(const QObject& aObject, int& aIndex)
{
    auto* page = qobject_cast<const QWidget*>(&aObject);
    if (!page || !qobject_cast<QStackedWidget*>(page->parent())) return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(page->parent()->parent());
    if (!tabs) return nullptr;
    aIndex = tabs->indexOf(const_cast<QWidget*>(page));
    return aIndex >= 0 ? tabs : nullptr;
}

void SetCaption(QObject& aObject, const QString& aText)
{
    int tab = -1;
    if (QTabWidget* tabs = OwningTabWidget(aObject, tab)) {
        tabs->setTabText(tab, aText);
        return;
    }
    for (const char* name : {"title", "text", "windowTitle"}) {
        QMetaProperty prop = WritableStringProperty(aObject, name);
        if (prop.isValid()) {
            prop.write(&aObject, aText);
            return;
        }
    }
}

void ApplyAttribute(QObject& aObject, const TXmlParam& aParam)
{
    const std::string& name = aParam.Name();
    const QString text = QString::fromStdString(aParam.Value());
    if (name == "Caption") {
        SetCaption(aObject, text);
        return;
    }
    const std::string propName = name == "Hint" ? std::string("toolTip") : name;
    if (IsExcludedProperty(propName)) return;
    QMetaProperty prop = WritableStringProperty(aObject, propName.c_str());
    if (prop.isValid()) prop.write(&aObject, text);  // any other kind stays as it is
}

// Dialogs and main windows are forms of their own even when a QObject
// parent holds them; menus and other popups belong to their owner.
bool IsSeparateWindow(const QObject& aObject)
{
    auto* w = qobject_cast<const QWidget*>(&aObject);
    if (!w || !w->isWindow()) return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Drawer;
}

// Qt's own inner objects ("qt_scrollarea_viewport", "qt_tabwidget_stackedwidget" ...)
// and unnamed ones cannot be named in a file; their children are looked
// for through them.
bool IsAddressable(const QObject& aObject)
{
    const QString name = aObject.objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// The owned object of that name: direct children first, then their
// descendants in order, so both nested and flat files find it.
QObject* FindOwned(const QObject& aOwner, const QString& aName)
{
    for (QObject* child : aOwner.children())
        if (!IsSeparateWindow(*child) && child->objectName() == aName) return child;
    for (QObject* child : aOwner.children()) {
        if (IsSeparateWindow(*child)) continue;
        if (QObject* found = FindOwned(*child, aName)) return found;
    }
    return nullptr;
}

void ApplyElement(QObject& aObject, const TxmlTEG& aElement)
{
    for (const auto& param : aElement.Params()) ApplyAttribute(aObject, *param);
    for (const auto& sub : aElement.SubTEGs()) {
        if (QObject* owned = FindOwned(aObject, QString::fromStdString(sub->Name()))) ApplyElement(*owned, *sub);
    }
}

// Qt's derivation of an action's tool tip and icon text from its text.
QString StrippedActionText(QString aText)
{
    aText.remove(QLatin1String("..."));
    for (int i = 0; i < aText.size(); ++i)
        if (aText.at(i) == QLatin1Char('&')) aText.remove(i, 1);
    return aText.trimmed();
}

void WriteTexts(TxmlTEG& aElement, const QObject& aObject)
{
    const QMetaObject* meta = aObject.metaObject();
    const auto* action = qobject_cast<const QAction*>(&aObject);
    for (int i = 0; i < meta->propertyCount(); ++i) {
        QMetaProperty prop = meta->property(i);
        if (!prop.isWritable() || !prop.isReadable() || prop.metaType().id() != QMetaType::QString) continue;
        if (IsExcludedProperty(prop.name())) continue;
        const QString text = prop.read(&aObject).toString();
        if (text.isEmpty()) continue;
        // An action reports a tool tip and icon text made from its text when
        // none was set; writing them would pin that derived copy.
        if (action && (qstrcmp(prop.name(), "toolTip") == 0 || qstrcmp(prop.name(), "iconText") == 0) &&
            text == StrippedActionText(action->text()))
            continue;
        aElement.AddParam(prop.name(), text.toStdString());
    }
    int tab = -1;
    if (QTabWidget* tabs = OwningTabWidget(aObject, tab)) {
        const QString caption = tabs->tabText(tab);
        if (!caption.isEmpty()) aElement.AddParam("Caption", caption.toStdString());
    }
}

bool IsEmptyElement(const TxmlTEG& aElement)
{
    return aElement.Params().Count() == 0 && aElement.SubTEGs().Count() == 0;
}

void RemoveElement(TxmlTEG& aElement)
{
    TxmlTEGList* list = aElement.ParentList();
    list->DeleteObject(list->IndexOf(&aElement));
}

void AddChildren(TxmlTEG& aElement, const QObject& aObject);

void AddObject(TxmlTEGList& aPlace, const QObject& aObject)
{
    const std::string name = aObject.objectName().toStdString();
    TxmlTEG* element = aPlace.SearchByName(name);
    if (!element) element = aPlace.AddTEG(name);
    WriteTexts(*element, aObject);
    AddChildren(*element, aObject);
    if (IsEmptyElement(*element)) RemoveElement(*element);
}

void AddChildren(TxmlTEG& aElement, const QObject& aObject)
{
    for (const QObject* child : aObject.children()) {
        if (IsSeparateWindow(*child)) continue;
        if (IsAddressable(*child))
            AddObject(aElement.SubTEGs(), *child);
        else
            AddChildren(aElement, *child);
    }
}

struct LanguageIdEntry {
    QLocale::Language Language;
    const char* EnglishName;  // as Windows names the language
    int PrimaryId;            // Windows primary language identifier
};

constexpr LanguageIdEntry kLanguageIds[] = {
    {QLocale::English, "English", 0x09},      {QLocale::Russian, "Russian", 0x19},
    {QLocale::Ukrainian, "Ukrainian", 0x22},  {QLocale::Belarusian, "Belarusian", 0x23},
    {QLocale::Armenian, "Armenian", 0x2B},    {QLocale::Georgian, "Georgian", 0x37},
    {QLocale::Kazakh, "Kazakh", 0x3F},        {QLocale::Kyrgyz, "Kyrgyz", 0x40},
    {QLocale::Uzbek, "Uzbek", 0x43},          {QLocale::German, "German", 0x07},
    {QLocale::French, "French", 0x0C},        {QLocale::Spanish, "Spanish", 0x0A},
    {QLocale::Italian, "Italian", 0x10},      {QLocale::Polish, "Polish", 0x15},
    {QLocale::Czech, "Czech", 0x05},          {QLocale::Slovak, "Slovak", 0x1B},
    {QLocale::Bulgarian, "Bulgarian", 0x02},  {QLocale::Romanian, "Romanian", 0x18},
    {QLocale::Hungarian, "Hungarian", 0x0E},  {QLocale::Latvian, "Latvian", 0x26},
    {QLocale::Lithuanian, "Lithuanian", 0x27}, {QLocale::Estonian, "Estonian", 0x25},
    {QLocale::Azerbaijani, "Azerbaijani", 0x2C}, {QLocale::Tajik, "Tajik", 0x28},
    {QLocale::Turkmen, "Turkmen", 0x42},      {QLocale::Turkish, "Turkish", 0x1F},
    {QLocale::Greek, "Greek", 0x08},          {QLocale::Finnish, "Finnish", 0x0B},
    {QLocale::Swedish, "Swedish", 0x1D},      {QLocale::Danish, "Danish", 0x06},
    {QLocale::NorwegianBokmal, "Norwegian", 0x14}, {QLocale::Dutch, "Dutch", 0x13},
    {QLocale::Portuguese, "Portuguese", 0x16}, {QLocale::Chinese, "Chinese", 0x04},
    {QLocale::Japanese, "Japanese", 0x11},    {QLocale::Korean, "Korean", 0x12},
    {QLocale::Hebrew, "Hebrew", 0x0D},        {QLocale::Arabic, "Arabic", 0x01},
    {QLocale::Serbian, "Serbian", 0x1A},      {QLocale::Croatian, "Croatian", 0x1A},
    {QLocale::Slovenian, "Slovenian", 0x24},
};

} // namespace

void Localization(TLocl& aLocl, QObject& aComponent)
{
    aLocl.SetIsModified(false);
    const TxmlTEG* element = aLocl.LangRoot()->SubTEGs().SearchByName(aComponent.objectName().toStdString());
    if (element && !aComponent.objectName().isEmpty()) ApplyElement(aComponent, *element);
}

void AddToTemplate(TLocl& aLocl, QObject& aComponent)
{
    if (!IsAddressable(aComponent)) return;
    AddObject(aLocl.LangRoot()->SubTEGs(), aComponent);
}

TSystemLanguage SystemLanguageOf(QLocale::Language aLanguage)
{
    if (aLanguage == QLocale::C || aLanguage == QLocale::AnyLanguage) return {"English", 0x09};
    for (const LanguageIdEntry& e : kLanguageIds)
        if (e.Language == aLanguage) return {e.EnglishName, e.PrimaryId};
    return {QLocale::languageToString(aLanguage).toStdString(), 0};
}

TSystemLanguage SystemUiLanguage()
{
    // The UI language (LANGUAGE, LC_MESSAGES ...) rather than the number
    // and date formats the system locale stands for.
    const QStringList ui = QLocale::system().uiLanguages();
    if (!ui.isEmpty()) return SystemLanguageOf(QLocale(ui.first()).language());
    return SystemLanguageOf(QLocale::system().language());
}

void SearchSystemLang(TLocl& aLocl)
{
    const TSystemLanguage lang = SystemUiLanguage();
    aLocl.SearchLang(lang.EnglishName, lang.PrimaryLanguageId);
}

} // namespace corvena
