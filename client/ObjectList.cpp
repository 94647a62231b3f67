/*
 * Implements the owning list of client objects. fList holds the objects in order as unique
 * pointers. fByID maps each ID to its first object, and fPosByID maps IDs to positions, but only
 * while fPositionsValid holds. Appends update both maps incrementally. Deletion and compaction
 * make positions stale, and IndexOf rebuilds them lazily through EnsurePositions. LoadFromXML
 * merges child elements by ID, and SaveToXML writes the objects that ShouldSave accepts.
 */
#include <algorithm>

#include "client/ClientLinks.h"
#include "client/ClientXml.h"
#include "client/cvcClient.h"
#include "xml/XMMF.h"

namespace corvena {

template <class T>
void TcvObjectList<T>::IndexAppended(T* aObject, int aPosition) {
    // emplace keeps the first object for an ID. A later object with the same ID is still in the
    // list but never returned by Find, and fDuplicates records that so a deletion can promote it.
    // While positions are stale, none are added; the next rebuild covers them.
    if (!fByID.emplace(aObject->ID(), aObject).second)
        fDuplicates = true;
    else if (fPositionsValid)
        fPosByID.emplace(aObject->ID(), aPosition);
}

template <class T>
T* TcvObjectList<T>::Add(std::unique_ptr<T> aObject) {
    T* p = aObject.get();
    fList.push_back(std::move(aObject));
    // The new object was pushed at the end, so its position is Count() - 1.
    IndexAppended(p, Count() - 1);
    return p;
}

template <class T>
T* TcvObjectList<T>::Find(std::string_view aID) const {
    auto it = fByID.find(aID);
    return it == fByID.end() ? nullptr : it->second;
}

template <class T>
void TcvObjectList<T>::RebuildIndex() const {
    // The maps are caches changed from a const method. The rescan starts at the front so the first
    // object per ID wins, and it skips the empty slots left by LoadFromXML.
    fByID.clear();
    fPosByID.clear();
    fDuplicates = false;
    for (std::size_t i = 0; i < fList.size(); ++i) {
        T* p = fList[i].get();
        if (!p) continue;
        if (fByID.emplace(p->ID(), p).second)
            fPosByID.emplace(p->ID(), static_cast<int>(i));
        else
            fDuplicates = true;
    }
    fPositionsValid = true;
}

template <class T>
void TcvObjectList<T>::EnsurePositions() const {
    if (!fPositionsValid) RebuildIndex();
}

template <class T>
int TcvObjectList<T>::IndexOf(std::string_view aID) const {
    EnsurePositions();
    auto it = fPosByID.find(aID);
    return it == fPosByID.end() ? -1 : it->second;
}

template <class T>
int TcvObjectList<T>::IndexOf(const T* aObject) const {
    // Compares addresses rather than IDs, so it also finds a duplicate that Find would not return.
    for (std::size_t i = 0; i < fList.size(); ++i)
        if (fList[i].get() == aObject) return static_cast<int>(i);
    return -1;
}

template <class T>
std::unique_ptr<T> TcvObjectList<T>::Delete(int aIndex) {
    // aIndex is not checked and must be a valid position. Ownership passes to the caller, so the
    // object's destructor and its link cleanup run only when the caller drops the pointer.
    auto p = std::move(fList[static_cast<std::size_t>(aIndex)]);
    fList.erase(fList.begin() + aIndex);
    // Another object of the same ID may now be the first one.
    RebuildIndex();
    return p;
}

template <class T>
void TcvObjectList<T>::Clear() {
    // Last to first, the order the lists have always been emptied in.
    while (!fList.empty()) fList.pop_back();
    fByID.clear();
    fPosByID.clear();
    fPositionsValid = true;
    fDuplicates = false;
}

template <class T>
void TcvObjectList<T>::RemoveIf(const std::function<bool(const T&)>& aPred) {
    std::vector<std::unique_ptr<T>> doomed;
    std::vector<std::unique_ptr<T>> kept;
    kept.reserve(fList.size());
    // Kept objects stay in their relative order.
    for (auto& p : fList) (aPred(*p) ? doomed : kept).push_back(std::move(p));
    if (doomed.empty()) {
        fList = std::move(kept);
        return;
    }
    // fList is replaced and reindexed before the removed objects are destroyed. Their destructors
    // therefore run while the list no longer holds them.
    fList = std::move(kept);
    RebuildIndex();
    doomed.clear();
}

template <class T>
void TcvObjectList<T>::LoadFromXML(const TxmlTEG& aTEGList) {
    // Deleted objects leave an empty slot until the end, so that a reply
    // deleting many objects does not move the list once per deletion.
    bool holes = false;
    // Cleanup runs from a destructor, so the null slots are removed even if an object's
    // LoadFromXML throws partway. Positions are then marked stale for the next IndexOf.
    struct Compact {
        TcvObjectList& l;
        bool& holes;
        ~Compact() {
            if (!holes) return;
            std::erase_if(l.fList, [](const std::unique_ptr<T>& p) { return !p; });
            l.fPositionsValid = false;
        }
    } compact{*this, holes};

    for (const auto& child : aTEGList.SubTEGs()) {
        const TxmlTEG& e = *child;
        // Element names and "ID" are matched exactly. Only the list's own
        // class can be kept in it; any other element is skipped.
        if (e.Name() != T::kElementName) continue;
        const TXmlParam* idParam = e.Params().SearchByName("ID");
        if (!idParam) continue;
        // Hex gives the same text key whether the ID was stored as hex bytes or as text.
        std::string id = clientxml::Hex(*idParam);
        if (id.empty()) continue;

        std::unique_ptr<T> fresh;
        T* obj = Find(id);
        // An unknown ID creates an object that stays owned by fresh until it is known not to be
        // deleted.
        if (!obj) {
            fresh = std::make_unique<T>(id, FOwner);
            obj = fresh.get();
        }
        // For a new object, this runs before the object is in the list, so its linking code sees
        // the list without it.
        obj->LoadFromXML(e);
        // A record reads its own "ID"; should a second "ID" have renamed it,
        // the index follows (rare enough for a full rebuild).
        if (!fresh && obj->ID() != id) {
            RebuildIndex();
            id = obj->ID();
        }
        // A new object that arrives deleted is never added and is destroyed with fresh at the end
        // of the iteration.
        if (obj->Status() == kStatusDeleted) {
            if (!fresh) {
                if (auto m = fByID.find(id); m != fByID.end() && m->second == obj) fByID.erase(m);
                auto it = std::find_if(fList.begin(), fList.end(), [obj](const auto& p) { return p.get() == obj; });
                // Moving out leaves a null slot, so the list keeps its length. gone destroys the
                // object at the end of this block, which runs its link cleanup.
                std::unique_ptr<T> gone = std::move(*it);
                holes = true;
                fPositionsValid = false;
                // A duplicate of the ID further on becomes the one found.
                if (fDuplicates)
                    for (auto& p : fList)
                        if (p && p->ID() == id) {
                            // The scan runs from the front, so the earliest remaining duplicate
                            // becomes the one Find returns, the same choice RebuildIndex would
                            // make.
                            fByID.emplace(id, p.get());
                            break;
                        }
            }
        } else if (fresh) {
            Add(std::move(fresh));
        }
    }
}

template <class T>
bool TcvObjectList<T>::ShouldSave(const T& aObject) const {
    // An investigation in State none is never written. Others are written when the owner has their
    // patient or when they are still open.
    if constexpr (std::is_same_v<T, TInvObject>) {
        if (aObject.State() == kInvStateNone) return false;
        return (FOwner && FOwner->Patients().Find(aObject.pGUID())) || aObject.State() == kInvStateOpen;
    } else if constexpr (std::is_same_v<T, TRecObject>) {
        // A record is judged by its investigation's patient and State, not only by its own fields.
        // It is skipped when there is no owner or the investigation is not found.
        if (aObject.Status() == kStatusDeleted || !FOwner) return false;
        TInvObject* inv = FOwner->Invs().Find(aObject.InvID());
        if (!inv) return false;
        return FOwner->Patients().Find(inv->pGUID()) || inv->State() == kInvStateOpen;
    } else {
        // Staff and registrations are written unless marked deleted.
        return aObject.Status() != kStatusDeleted;
    }
}

template <class T>
void TcvObjectList<T>::SaveToXML(TxmlTEG& aTEGList) const {
    TXmlObject* doc = aTEGList.ParentXml();
    // Inside a document, the element name is registered once as a constant and each element is
    // added by that index. Without a document, elements are added by name.
    int elemIndex = doc ? doc->AddConst(T::kElementName) : -1;
    TxmlTEGList& out = aTEGList.SubTEGs();
    for (const auto& p : fList) {
        if (!ShouldSave(*p)) continue;
        TxmlTEG* e = doc ? out.AddTEG(static_cast<uint16_t>(elemIndex)) : out.AddTEG(T::kElementName);
        try {
            p->SaveToXML(*e);
        } catch (...) {
            // Removes the half-written element before rethrowing. A failure such as NumberOfText
            // rejecting a record's number therefore leaves only complete elements.
            out.DeleteObject(out.Count() - 1);
            throw;
        }
    }
}

// The member definitions live in this file, so every element type used with TcvObjectList must be
// instantiated here.
template class TcvObjectList<TStaffObject>;
template class TcvObjectList<TRegObject>;
template class TcvObjectList<TPatientObject>;
template class TcvObjectList<TInvObject>;
template class TcvObjectList<TRecObject>;

} // namespace corvena
