// Elements, attribute and element lists, and the document's name table.
#include "xml/XMMF.h"

namespace corvena {

namespace {
// Returned by reference for missing names, so Name() and GetConst need no null checks.
const std::string kEmptyText;

} // namespace

void ThrowXmlListIndex(int aIndex) { throw EcvError("List index out of bounds (" + std::to_string(aIndex) + ")"); }

// ---- TXmlParamList

TXmlParam* TXmlParamList::Add(std::string_view aParName) {
    // With a parent document the name goes through the shared table, and the attribute then points
    // at the table spelling.
    if (FParentXml) return Add(FParentXml->AddConst(aParName));
    fList.push_back(std::make_unique<TXmlParam>(aParName));
    return fList.back().get();
}

TXmlParam* TXmlParamList::Add(uint16_t aNameIndex) {
    // An index outside the table gives a null name, which Name() reads as empty.
    const std::string* name = FParentXml ? FParentXml->ConstRef(aNameIndex) : nullptr;
    fList.push_back(std::make_unique<TXmlParam>(name, aNameIndex));
    return fList.back().get();
}

TXmlParam* TXmlParamList::Add(std::string_view aParName, std::string_view aParVal) {
    TXmlParam* p = Add(aParName);
    p->SetValue(aParVal);
    return p;
}

// A linear scan by spelling that returns the first match; SearchByNameIndex compares indices the
// same way.
TXmlParam* TXmlParamList::SearchByName(std::string_view aParName) const {
    for (const auto& p : fList)
        if (p->Name() == aParName) return p.get();
    return nullptr;
}

TXmlParam* TXmlParamList::SearchByNameIndex(uint16_t aNameIndex) const {
    for (const auto& p : fList)
        if (p->NameIndex() == aNameIndex) return p.get();
    return nullptr;
}

// ---- TxmlTEG

TxmlTEG::TxmlTEG(TxmlTEGList* aParent, std::string_view aName)
    : fOwnName(std::make_unique<std::string>(aName)),
      fParent(aParent),
      fSubTEGs(this, aParent ? aParent->ParentXml() : nullptr),
      fParams(aParent ? aParent->ParentXml() : nullptr),
      FParentXml(aParent ? aParent->ParentXml() : nullptr) {
    // This element owns its name. The other constructor points into the document's table instead,
    // or at nothing.
    fName = fOwnName.get();
}

TxmlTEG::TxmlTEG(TxmlTEGList* aParent, const std::string* aTableName, uint16_t aNameIndex)
    : fName(aTableName),
      fParent(aParent),
      fSubTEGs(this, aParent ? aParent->ParentXml() : nullptr),
      fParams(aParent ? aParent->ParentXml() : nullptr),
      FParentXml(aParent ? aParent->ParentXml() : nullptr),
      FNameIndex(aNameIndex) {}

const std::string& TxmlTEG::Name() const { return fName ? *fName : kEmptyText; }

TXmlParam* TxmlTEG::AddParam(std::string_view aParName, std::string_view aParVal) {
    TXmlParam* p = nullptr;
    // fHasFoldDuplicates is set when a binary stream brought two equal table entries. One spelling
    // may then have several indices, so pointer identity cannot be trusted and the name search
    // below is used.
    if (FParentXml && !FParentXml->fHasFoldDuplicates && !aParName.empty()) {
        // Each spelling has one index, so an exact name match is an index
        // match whose table spelling is the text itself.
        uint16_t idx = FParentXml->AddConst(aParName);
        const std::string* spelling = FParentXml->ConstRef(idx);
        // If the table spelling differs from aParName, no match is tried and a new attribute with
        // that index is appended.
        if (*spelling == aParName)
            for (const auto& q : fParams)
                if (q->fName == spelling) {
                    p = q.get();
                    break;
                }
        if (!p) p = fParams.Add(idx);
    } else {
        p = fParams.SearchByName(aParName);
        if (!p) p = fParams.Add(aParName);
    }
    // An existing attribute gets its value replaced, so names stay unique on this path.
    p->SetValue(aParVal);
    return p;
}

TXmlParam* TxmlTEG::AddParam(uint16_t aConstIndex) { return fParams.Add(aConstIndex); }

std::string TxmlTEG::ParamByNameEx(std::string_view aParName, std::string_view aDefValue) const {
    const TXmlParam* p = fParams.SearchByName(aParName);
    return p ? p->Value() : std::string(aDefValue);
}

int32_t TxmlTEG::IntParamByNameEx(std::string_view aParName, int32_t aDefValue) const {
    const TXmlParam* p = fParams.SearchByName(aParName);
    if (!p) return aDefValue;
    std::string text = p->Value();
    int32_t v = 0;
    // A missing attribute gives the default, but a present non-integer one throws.
    if (!TryParseXmlInteger(text, v)) throw EcvError("'" + text + "' is not a valid integer value");
    return v;
}

// ---- TxmlTEGList

TxmlTEG* TxmlTEGList::AddTEG(std::string_view aName) {
    // Same path as TXmlParamList::Add: the shared table when there is a document, an owned name
    // otherwise.
    if (FParentXml) return AddTEG(FParentXml->AddConst(aName));
    fList.push_back(std::make_unique<TxmlTEG>(this, aName));
    return fList.back().get();
}

TxmlTEG* TxmlTEGList::AddTEG(uint16_t aConstIndex) {
    const std::string* name = FParentXml ? FParentXml->ConstRef(aConstIndex) : nullptr;
    fList.push_back(std::make_unique<TxmlTEG>(this, name, aConstIndex));
    return fList.back().get();
}

TxmlTEG* TxmlTEGList::SearchByName(std::string_view aName) const {
    for (const auto& t : fList)
        if (t->Name() == aName) return t.get();
    return nullptr;
}

TxmlTEG* TxmlTEGList::SearchByNameIndex(uint16_t aNameIndex) const {
    for (const auto& t : fList)
        if (t->NameIndex() == aNameIndex) return t.get();
    return nullptr;
}

int TxmlTEGList::IndexOf(const TxmlTEG* aTeg) const {
    for (std::size_t i = 0; i < fList.size(); ++i)
        if (fList[i].get() == aTeg) return static_cast<int>(i);
    return -1;
}

bool TxmlTEGList::Swap(int ind1, int ind2) {
    // Both indices are checked before anything moves, so a throw leaves the order unchanged.
    if (ind1 < 0 || ind1 >= Count()) ThrowXmlListIndex(ind1);
    if (ind2 < 0 || ind2 >= Count()) ThrowXmlListIndex(ind2);
    std::swap(fList[static_cast<std::size_t>(ind1)], fList[static_cast<std::size_t>(ind2)]);
    return true;
}

void TxmlTEGList::DeleteObject(int aIndex) {
    if (aIndex < 0 || aIndex >= Count()) ThrowXmlListIndex(aIndex);
    std::unique_ptr<TxmlTEG> doomed = std::move(fList[static_cast<std::size_t>(aIndex)]);
    fList.erase(fList.begin() + aIndex);
    // doomed's destructor clears its children without recursion.
}

// A stable compaction: kept elements keep their order. For [a,b,c] picking b, the list becomes
// [a,c] and 1 is returned.
int TxmlTEGList::DeleteIf(const std::function<bool(const TxmlTEG&)>& aPick) {
    TxmlTEGList doomed(nullptr, nullptr);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < fList.size(); ++i) {
        if (aPick(*fList[i])) doomed.fList.push_back(std::move(fList[i]));
        else fList[kept++] = std::move(fList[i]);
    }
    fList.resize(kept);
    return doomed.Count(); // doomed's destructor takes them apart
}

void TxmlTEGList::Clear() {
    // Destroying element by element would recurse once per level; a tree
    // read from outside can be arbitrarily deep, so flatten it instead.
    std::vector<std::unique_ptr<TxmlTEG>> work;
    // Swapping first leaves fList empty before any element is destroyed.
    work.swap(fList);
    while (!work.empty()) {
        std::unique_ptr<TxmlTEG> t = std::move(work.back());
        work.pop_back();
        auto& kids = t->fSubTEGs.fList;
        // Children are moved into work, so each node is freed with an empty child list and
        // destruction never nests.
        for (auto& k : kids) work.push_back(std::move(k));
        kids.clear();
    }
}

// ---- TXmlObject

TXmlObject::TXmlObject() : fTEGs(nullptr, this) {}

TXmlObject::~TXmlObject() { fTEGs.Clear(); }

void TXmlObject::Clear() {
    // The name table is kept, so indices already handed out stay valid.
    fTEGs.Clear();
    fCurrentTEG = nullptr;
    fModified = false;
}

// Equal spellings share one index: "a" gives 0, "b" gives 1, then "a" gives 0 again.
uint16_t TXmlObject::AddConst(std::string_view aConst) {
    auto it = fConstIndex.find(aConst);
    if (it != fConstIndex.end()) return it->second;
    if (fConsts.size() >= kMaxXmlNames) throw EcvError("Too many names in one XML document (more than 65535)");
    auto idx = static_cast<uint16_t>(fConsts.size());
    fConsts.emplace_back(aConst);
    fConstIndex.emplace(std::string_view(fConsts.back()), idx);
    return idx;
}

int TXmlObject::GetIndexOfConst(std::string_view aConst) const {
    auto it = fConstIndex.find(aConst);
    return it == fConstIndex.end() ? -1 : it->second;
}

const std::string& TXmlObject::GetConst(int aIndex) const {
    // Out-of-range indices give the empty text rather than throwing; ConstRef gives null instead.
    return aIndex >= 0 && static_cast<std::size_t>(aIndex) < fConsts.size() ? fConsts[static_cast<std::size_t>(aIndex)]
                                                                            : kEmptyText;
}

const std::string* TXmlObject::ConstRef(int aIndex) const {
    return aIndex >= 0 && static_cast<std::size_t>(aIndex) < fConsts.size() ? &fConsts[static_cast<std::size_t>(aIndex)]
                                                                            : nullptr;
}

TxmlTEG* TXmlObject::RootTEG() const {
    // Skips the declaration and processing instructions; returns null when only those exist.
    for (const auto& t : fTEGs)
        if (t->Name().find('?') == std::string::npos) return t.get();
    return nullptr;
}

} // namespace corvena
