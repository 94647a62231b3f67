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
    // Its records leave the investigation's patient's list as well.
    TPatientObject* pat = aInv.Owner() && aInv.FRecList.Count() ? aInv.Owner()->Patients().Find(aInv.fpGUID) : nullptr;
    for (TRecObject* rec : aInv.FRecList) {
        Erase(rec->fInInvLists, &aInv);
        if (pat && Contains(rec->fInPatientLists, pat)) {
            pat->FRecList.Remove(rec);
            Erase(rec->fInPatientLists, pat);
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
    for (const auto& p : aClient.Patients()) {
        p->FInvList.Clear();
        p->FRecList.Clear();
    }
    for (const auto& i : aClient.Invs()) {
        i->FRecList.Clear();
        i->fInPatientLists.clear();
    }
    for (const auto& r : aClient.Recs()) {
        r->fInInvLists.clear();
        r->fInPatientLists.clear();
    }
}

} // namespace corvena
