#include "client/ClientLinks.h"

#include <algorithm>

namespace corvena {

namespace {
template <class T>
bool Contains(const std::vector<T*>& v, const T* p) {
    return std::find(v.begin(), v.end(), p) != v.end();
}
template <class T>
void Erase(std::vector<T*>& v, const T* p) {
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}
} // namespace

void TClientLinks::LinkInv(TInvObject& aInv) {
    TClientObject* cl = aInv.Owner();
    if (!cl) return;
    TPatientObject* pat = cl->Patients().Find(aInv.fpGUID);
    if (!pat) return;
    if (aInv.FState != kInvStateNone) {
        if (!Contains(aInv.fInPatientLists, pat)) {
            pat->FInvList.Add(&aInv);
            aInv.fInPatientLists.push_back(pat);
        }
    } else if (Contains(aInv.fInPatientLists, pat)) {
        pat->FInvList.Remove(&aInv);
        Erase(aInv.fInPatientLists, pat);
    }
}

void TClientLinks::LinkRec(TRecObject& aRec) {
    TClientObject* cl = aRec.Owner();
    if (!cl || aRec.Status() == kStatusDeleted) return;
    TInvObject* inv = cl->Invs().Find(aRec.fParams.rInvID);
    if (!inv) return;
    if (!Contains(aRec.fInInvLists, inv)) {
        inv->FRecList.Add(&aRec);
        aRec.fInInvLists.push_back(inv);
    }
    TPatientObject* pat = cl->Patients().Find(inv->fpGUID);
    if (pat && inv->Status() != kStatusDeleted && !Contains(aRec.fInPatientLists, pat)) {
        pat->FRecList.Add(&aRec);
        aRec.fInPatientLists.push_back(pat);
    }
}

void TClientLinks::ForgetRec(TRecObject& aRec) {
    for (TInvObject* inv : aRec.fInInvLists) inv->FRecList.Remove(&aRec);
    for (TPatientObject* pat : aRec.fInPatientLists) pat->FRecList.Remove(&aRec);
    aRec.fInInvLists.clear();
    aRec.fInPatientLists.clear();
}

void TClientLinks::ForgetInv(TInvObject& aInv) {
    // Its records leave the investigation's patient's list as well. The
    // patient is found through the records' own links, never through the
    // clinic, which may be gone when an object taken out of it dies.
    for (TRecObject* rec : aInv.FRecList) {
        Erase(rec->fInInvLists, &aInv);
        auto& pats = rec->fInPatientLists;
        for (std::size_t k = 0; k < pats.size();) {
            if (pats[k]->ID() == aInv.fpGUID) {
                pats[k]->FRecList.Remove(rec);
                pats.erase(pats.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
    }
    aInv.FRecList.Clear();
    for (TPatientObject* p : aInv.fInPatientLists) p->FInvList.Remove(&aInv);
    aInv.fInPatientLists.clear();
}

void TClientLinks::ForgetPatient(TPatientObject& aPat) {
    for (TInvObject* inv : aPat.FInvList) Erase(inv->fInPatientLists, &aPat);
    for (TRecObject* rec : aPat.FRecList) Erase(rec->fInPatientLists, &aPat);
    aPat.FInvList.Clear();
    aPat.FRecList.Clear();
}

void TClientLinks::UnlinkAll(TClientObject& aClient) {
    // Each step drops the links of one list from both sides; what remains
    // for the next step are only links to objects outside the lists (taken
    // out with Delete), so no long list is searched.
    for (const auto& p : aClient.Patients()) ForgetPatient(*p);
    for (const auto& i : aClient.Invs()) {
        for (TRecObject* rec : i->FRecList) Erase(rec->fInInvLists, i.get());
        i->FRecList.Clear();
        for (TPatientObject* p : i->fInPatientLists) p->FInvList.Remove(i.get());
        i->fInPatientLists.clear();
    }
    for (const auto& r : aClient.Recs()) ForgetRec(*r);
}

} // namespace corvena
