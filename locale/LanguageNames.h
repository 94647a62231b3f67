#pragma once
// Looking up the fixed names of a language document ("Lang",
// "ResourceString", "Value"). A document keeps the first spelling of each
// name whatever its letter case, so a component named "value" ahead of the
// constants spells every "Value" attribute "value": the exact name is
// tried first, then the same name in any case.
#include <string_view>

#include "util/TextCodec.h"
#include "xml/XMMF.h"

namespace corvena {

inline TxmlTEG* FindLanguageElement(const TxmlTEGList& aList, std::string_view aName)
{
    if (TxmlTEG* exact = aList.SearchByName(aName)) return exact;
    for (const auto& t : aList)
        if (EqualsIgnoreCaseAscii(t->Name(), aName)) return t.get();
    return nullptr;
}

inline const TXmlParam* FindLanguageParam(const TxmlTEG& aElement, std::string_view aName)
{
    if (const TXmlParam* exact = aElement.Params().SearchByName(aName)) return exact;
    for (const auto& p : aElement.Params())
        if (EqualsIgnoreCaseAscii(p->Name(), aName)) return p.get();
    return nullptr;
}

} // namespace corvena
