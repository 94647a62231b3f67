/*
 * Implements the clinic root object. The constructor makes this object the owner of all five
 * object lists. Clear drops every cross link before emptying the lists. LoadFromXML merges
 * attributes by their position in kNames, hands each known child element to the matching list, and
 * then prunes investigations. SaveToXML writes the attributes and then the lists in a fixed order,
 * which is the order in which a later load links them.
 */
#include "client/ClientLinks.h"
#include "client/ClientXml.h"
#include "client/cvcClient.h"
#include "xml/XmlNameFold.h"

namespace corvena {

using namespace clientxml;

namespace {
// The enumerators are positions in kNames and in the text pointer arrays below, so all three must
// keep the same order. fTitle through fCity must also stay contiguous, because SaveToXML loops
// over that range.
enum Field {
    fID, fTitle, fDescr, fAppt, fRegion, fCountry, fStreet, fDistrict, fHouse, fLangID, fZip, fTelephone, fEmail,
    fSite, fCity, fLastUpdate
};
constexpr std::string_view kNames[] = {"ID",       "Title", "Descr",  "Appt",      "Region", "Country",
                                       "Street",   "District", "House", "LangID", "Zip",    "Telephone",
                                       "Email",    "Site",  "City",   "LastUpdate"};
// The lists in the order they are written: each kind after the ones its
// links refer to.
constexpr std::string_view kRegs = "Regs", kStaff = "Staff", kPats = "Pats", kInvs = "Invs", kRecs = "Recs";
} // namespace

// Each list gets this object as its owner. ShouldSave, RegIndex and the record lookups reach the
// other lists through that owner.
TClientObject::TClientObject(std::string aID)
    : TcvObject(std::move(aID), nullptr), FPatients(this), FInvs(this), FRegs(this), FRecs(this), FStaff(this) {}

TClientObject::~TClientObject() { Clear(); }

void TClientObject::Clear() {
    // Links first, so that no object has to look for its partners while the
    // lists are being emptied.
    TClientLinks::UnlinkAll(*this);
    FRecs.Clear();
    FInvs.Clear();
    FPatients.Clear();
    FRegs.Clear();
    FStaff.Clear();
}

// Counts only records whose New flag is exactly 1 and that are not marked deleted.
int TClientObject::NewRecCount() const {
    int n = 0;
    for (const auto& r : FRecs)
        if (r->New() == 1 && r->Status() != kStatusDeleted) ++n;
    return n;
}

void TClientObject::LoadFromXML(const TxmlTEG& aTEG) {
    // Indexed by Field. Slot 0 is null because the ID is never overwritten from XML. fLastUpdate
    // lies past the end of the array and is handled separately in the callback.
    std::string* text[] = {nullptr, &FTitle, &FDescr,  &FAppt,      &FRegion, &FCountry, &FStreet, &FDistrict,
                           &FHouse, &FLangID, &FZip,   &FTelephone, &FEmail,  &FSite,    &FCity};
    VisitAttributes(aTEG, TcvObjectKind::Client, kNames, [&](int f, const TXmlParam& p) {
        if (f == fLastUpdate)
            FLastUpdate = Date(p);
        else if (f != fID)
            *text[f] = Text(p);
    });
    // Child elements whose names match none of the five list names are ignored. These names are
    // compared exactly, unlike the folded match used for LastUpdate.
    for (const auto& child : aTEG.SubTEGs()) {
        const TxmlTEG& e = *child;
        const std::string& name = e.Name();
        // Generic over the list type, so one lambda serves all five lists. Only the first matching
        // LastUpdate attribute is applied; a list element without one keeps the previous value.
        auto merge = [&](auto& list) {
            list.LoadFromXML(e);
            // The list's own LastUpdate, matched like every attribute name.
            for (const auto& p : e.Params())
                if (TXmlNameFoldEqual{}(p->Name(), "LastUpdate")) {
                    list.SetLastUpdate(Date(*p));
                    break;
                }
        };
        if (name == kRegs) merge(FRegs);
        else if (name == kStaff) merge(FStaff);
        else if (name == kPats) merge(FPatients);
        else if (name == kInvs) merge(FInvs);
        else if (name == kRecs) merge(FRecs);
    }
    // Closed investigations without records are of no further use.
    FInvs.RemoveIf([](const TInvObject& i) { return i.State() == kInvStateClosed && i.RecCount() == 0; });
}

void TClientObject::SaveToXML(TxmlTEG& aTEG) {
    const std::string* text[] = {nullptr, &FTitle, &FDescr,  &FAppt,      &FRegion, &FCountry, &FStreet, &FDistrict,
                                 &FHouse, &FLangID, &FZip,   &FTelephone, &FEmail,  &FSite,    &FCity};
    TAttrAppender add(aTEG, WriteIndexes(aTEG, TcvObjectKind::Client, kNames), kNames);
    PutText(add(fID), FID);
    // Attribute order follows the enum: ID, then the text fields, then LastUpdate.
    for (int f = fTitle; f <= fCity; ++f) PutText(add(f), *text[f]);
    PutDate(add(fLastUpdate), FLastUpdate);
    auto write = [&](std::string_view aName, const auto& list) {
        TxmlTEG* e = aTEG.SubTEGs().AddTEG(aName);
        e->Params().Add("LastUpdate")->SetAsDateTime(list.LastUpdate());
        list.SaveToXML(*e);
    };
    // LoadFromXML processes children in document order. Writing patients before investigations,
    // and investigations before records, means LinkInv and LinkRec find their partners already
    // loaded.
    write(kRegs, FRegs);
    write(kStaff, FStaff);
    write(kPats, FPatients);
    write(kInvs, FInvs);
    write(kRecs, FRecs);
}

} // namespace corvena
