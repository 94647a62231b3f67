/*
 * Keeps the indexed constant texts in a vector: Items reads with a bounds check, SetItem grows the
 * vector as needed, and ConstList builds the shared list once, filled through Initialize by
 * FillEnglishDefaults.
 */
#include "locale/CVcConsts.h"

#include <utility>

#include "util/cvError.h"

namespace corvena {

void TConstList::Initialize()
{
    Clear();
    if (OnDefault) OnDefault(*this);
}

const std::string& TConstList::Items(int i) const
{
    if (i < 0 || i >= Count()) throw EcvError("List index out of bounds (" + std::to_string(i) + ")");
    return fList[static_cast<size_t>(i)];
}

void TConstList::SetItem(int i, std::string aText)
{
    if (i < 0) throw EcvError("List index out of bounds (" + std::to_string(i) + ")");
    // Setting index 5 on a 3-entry list adds entries 3 and 4 as empty strings.
    if (i >= Count()) fList.resize(static_cast<size_t>(i) + 1);
    fList[static_cast<size_t>(i)] = std::move(aText);
}

TConstList& ConstList()
{
    static TConstList list = [] {
        TConstList l;
        l.OnDefault = &FillEnglishDefaults;
        l.Initialize();
        return l;
    }();
    return list;
}

} // namespace corvena
