#pragma once
// Component texts of a language document applied to Qt objects, and written
// back as a template. A component's name is its objectName; its texts are
// its writable QString properties, named as Qt names them ("text", "title",
// "windowTitle", "toolTip", "placeholderText", ...). Two names of the
// recorder software's files are understood as well: "Caption" is the
// object's visible caption ("title" of a group box or menu, "text" of a
// button, label or action, else "windowTitle"; the tab label of a tab
// page) and "Hint" its "toolTip".
#include <string>

#include <QLocale>
#include <QObject>

#include "locale/yLocl.h"

namespace corvena {

// Applies the element of LangRoot named after aComponent's objectName to it
// and, by their names, to the objects it holds (searched among its children
// first, then deeper, never inside another window). Clears IsModified.
void Localization(TLocl& aLocl, QObject& aComponent);

// Adds aComponent and the named objects it holds to LangRoot with their
// non-empty texts; an object without texts leaves no element.
void AddToTemplate(TLocl& aLocl, QObject& aComponent);

// The system's UI language as the language files name it.
struct TSystemLanguage {
    std::string EnglishName;  // "Russian", "Ukrainian", "English" ...
    int PrimaryLanguageId = 0;  // Windows primary language id; 0 when not in the table
};
TSystemLanguage SystemLanguageOf(QLocale::Language aLanguage);
// The first of QLocale::system().uiLanguages(), else QLocale::system().
TSystemLanguage SystemUiLanguage();

// SearchLang with the system's UI language.
void SearchSystemLang(TLocl& aLocl);

} // namespace corvena
