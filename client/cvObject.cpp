/*
 * Maps attribute names to field positions without comparing strings for each object. NamesIn adds
 * a class's names to a document's name table once. It caches their indexes and a reverse map from
 * table index to the name's position. VisitAttributes uses the reverse map to dispatch attributes,
 * and WriteIndexes hands the forward indexes to writers. Both store the element's document as
 * XML().
 */
#include "client/cvcClient.h"
#include "xml/XMMF.h"
#include "xml/XmlNameFold.h"

namespace corvena {

TcvObject::TcvObject(std::string aID, TClientObject* aOwner) : FID(std::move(aID)), FOwner(aOwner) {}

void TcvObject::UpdateItem(TListRow&) const {}

const TNameIndexCache& TcvObject::NamesIn(TXmlObject* aDoc, TcvObjectKind aKind,
                                          std::span<const std::string_view> aNames) {
    // With an owner, every object of one kind shares the clinic's cache, so names are added once
    // per document rather than once per object.
    TNameIndexCache& c = FOwner ? FOwner->NameCache(aKind) : fConstList;
    // The cache is keyed by the document's address; checking the spellings
    // too keeps a later document at the same address from using stale indexes.
    bool valid = c.Doc == aDoc && c.Index.size() == aNames.size();
    for (std::size_t i = 0; valid && i < aNames.size(); ++i)
        valid = TXmlNameFoldEqual{}(aDoc->GetConst(c.Index[i]), aNames[i]);
    if (!valid) {
        c.Doc = aDoc;
        c.Index.clear();
        uint16_t highest = 0;
        for (std::string_view n : aNames) {
            c.Index.push_back(aDoc->AddConst(n));
            highest = std::max(highest, c.Index.back());
        }
        // Sized to the highest index plus one for direct lookup. For example, indexes 3, 7 and 5
        // give eight slots, and slots 0–2, 4 and 6 stay -1.
        c.Field.assign(static_cast<std::size_t>(highest) + 1, -1);
        for (std::size_t i = 0; i < aNames.size(); ++i)
            if (c.Field[c.Index[i]] < 0) c.Field[c.Index[i]] = static_cast<int8_t>(i);
    }
    return c;
}

void TcvObject::VisitAttributes(const TxmlTEG& aTEG, TcvObjectKind aKind, std::span<const std::string_view> aNames,
                                const std::function<void(int, const TXmlParam&)>& aVisit) {
    TXmlObject* doc = aTEG.ParentXml();
    FParentXml = doc;
    if (doc) {
        const TNameIndexCache& c = NamesIn(doc, aKind, aNames);
        for (const auto& p : aTEG.Params()) {
            uint16_t idx = p->NameIndex();
            // An index beyond Field, or one mapped to -1, belongs to a name not in aNames, so that
            // attribute is skipped.
            if (idx < c.Field.size() && c.Field[idx] >= 0) aVisit(c.Field[idx], *p);
        }
        return;
    }
    // An element outside any document keeps its names as written.
    for (const auto& p : aTEG.Params())
        for (std::size_t i = 0; i < aNames.size(); ++i)
            if (TXmlNameFoldEqual{}(p->Name(), aNames[i])) {
                aVisit(static_cast<int>(i), *p);
                break;
            }
}

} // namespace corvena

namespace corvena {

const std::vector<uint16_t>* TcvObject::WriteIndexes(TxmlTEG& aTEG, TcvObjectKind aKind,
                                                     std::span<const std::string_view> aNames) {
    TXmlObject* doc = aTEG.ParentXml();
    FParentXml = doc;
    return doc ? &NamesIn(doc, aKind, aNames).Index : nullptr;
}

} // namespace corvena
