#pragma once
// The localisation manager: knows the language files of the language folder,
// loads the chosen one, pushes its constants into the constant list and
// hands its "Lang" element to whoever applies component texts (the Qt side
// in locale/widgets). Toolkit-free.
//
//   TLocl locl(paths.LanguageDir());          // scans "*.xmmf" at once
//   locl.SetConstList(&ConstList());
//   locl.SetLangInterface("Russian.xmmf");    // EcvError when the file is unreadable
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "locale/CVcConsts.h"
#include "xml/XMMF.h"

namespace corvena {

struct TLangInfo {
    std::string rDescription, rFileName, rCode;
};

// Constant indexes a language file may set. A file cannot make the list grow
// beyond this (a name like "RS2000000000" would otherwise ask for gigabytes).
inline constexpr int kMaxLanguageConstIndex = 65535;

class TLocl {
public:
    // The language folder; every "*.xmmf" file in it is read at once and
    // listed in file-name order. Unreadable files and files without a
    // "Lang" element are left out of the list.
    explicit TLocl(std::string aHomePath);
    ~TLocl();
    TLocl(const TLocl&) = delete;
    TLocl& operator=(const TLocl&) = delete;

    int LanguageCount() const { return static_cast<int>(fList.size()); }
    // 0-based in list order; throws the list's index error outside it.
    TLangInfo GetLangInfo(int aIndex) const;
    void AddLang(TLangInfo aInfo) { fList.push_back(std::move(aInfo)); }
    const std::string& HomePath() const { return fHomePath; }

    const std::string& LangInterface() const { return FLangInterface; }
    // Switches language: a fresh document, the file loaded when it exists,
    // its constants applied, OnTranslate called. The same name again does
    // nothing. A name with a folder part is refused like a missing file.
    // When the file exists but cannot be read, nothing changes at all (name,
    // document and texts stay) and EcvError says which file and why.
    void SetLangInterface(const std::string& aFileName);

    // Chooses the file whose Code matches the system's UI language; the caller
    // supplies the language's English name and its primary language id.
    void SearchLang(const std::string& aEnglishLanguageName, int aPrimaryLanguageId);

    TConstList* ConstList() const { return fConstList; }
    // Binds the list (not owned) and writes its non-empty entries under
    // "ResourceString" of the current document, ready for a template.
    void SetConstList(TConstList* aList);

    bool IsModified() const { return fIsModified; }
    void SetIsModified(bool aValue) { fIsModified = aValue; }

    std::function<void()> OnTranslate;

    // The "Lang" element of the current document; an empty document and an
    // English "Lang" are made on first need.
    TxmlTEG* LangRoot();
    // Writes the current document as text to <folder>/<language>.xml, the
    // folder created when missing. <language> is LangInterface without
    // folder and extension, or the document's Code when no language is
    // chosen yet.
    void SaveTemplate();
    // The path SaveTemplate writes.
    std::string TemplateFileName();

private:
    void ScanFolder();
    void ApplyConstants();
    TXmlObject& Document();

    std::unique_ptr<TXmlObject> fXML;
    std::string FLangInterface;
    std::string fHomePath;
    std::vector<TLangInfo> fList;
    TConstList* fConstList = nullptr;
    bool fIsModified = false;
};

// The constant index a "ResourceString" child names: its name from the third
// character on, read as an integer. False when that is no integer or lies
// outside 0 … kMaxLanguageConstIndex (such elements are skipped).
bool LanguageConstIndex(std::string_view aElementName, int& aIndex);

// The system languages whose users read Russian when no file of their own
// language exists (Windows primary language ids).
bool FallsBackToRussian(int aPrimaryLanguageId);

} // namespace corvena
