/*
 * Two list templates over std::vector with int indices. TszList holds raw pointers and never
 * deletes them. TObjectList holds unique_ptr and destroys an item when it is deleted, cleared or
 * the list dies. Neither checks indices, so callers must keep them within 0..Count()-1. Extract is
 * the only way to take an item out of a TObjectList without destroying it.
 */
#pragma once
#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace corvena {

// A list of references that does not own its items (cross links of the
// client tree, for instance).
template <class T>
class TszList {
public:
    int Count() const { return static_cast<int>(fList.size()); }
    T* operator[](int aIndex) const { return fList[static_cast<std::size_t>(aIndex)]; }
    void Add(T* aItem) { fList.push_back(aItem); }
    void Insert(int aIndex, T* aItem) { fList.insert(fList.begin() + aIndex, aItem); }
    void Delete(int aIndex) { fList.erase(fList.begin() + aIndex); }
    // Removes only the first occurrence of the pointer; false when it is absent.
    bool Remove(T* aItem) {
        auto it = std::find(fList.begin(), fList.end(), aItem);
        if (it == fList.end()) return false;
        fList.erase(it);
        return true;
    }
    // The first position when the pointer is listed more than once, -1 when not at all.
    int IndexOf(const T* aItem) const {
        auto it = std::find(fList.begin(), fList.end(), aItem);
        return it == fList.end() ? -1 : static_cast<int>(it - fList.begin());
    }
    void Exchange(int a, int b) { std::swap(fList[static_cast<std::size_t>(a)], fList[static_cast<std::size_t>(b)]); }
    void Clear() { fList.clear(); }
    auto begin() const { return fList.begin(); }
    auto end() const { return fList.end(); }

protected:
    std::vector<T*> fList;
};

// A list that owns its items: deleting an entry destroys it, and Clear
// destroys from the last item to the first.
template <class T>
class TObjectList {
public:
    TObjectList() = default;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    TObjectList(TObjectList&&) noexcept = default;
    // The list's own items are destroyed before it takes over the other list's, so none are lost
    // without destruction.
    TObjectList& operator=(TObjectList&& o) noexcept {
        if (this != &o) { Clear(); fList = std::move(o.fList); }
        return *this;
    }
    // Clear runs here so that items die from last to first.
    ~TObjectList() { Clear(); }

    int Count() const { return static_cast<int>(fList.size()); }
    T* operator[](int aIndex) const { return fList[static_cast<std::size_t>(aIndex)].get(); }
    // The returned pointer stays valid until the item is deleted, extracted or cleared.
    T* Add(std::unique_ptr<T> aItem) { fList.push_back(std::move(aItem)); return fList.back().get(); }
    T* Insert(int aIndex, std::unique_ptr<T> aItem) {
        // vector::insert returns an iterator to the inserted element, whose pointer is handed
        // back.
        return (*fList.insert(fList.begin() + aIndex, std::move(aItem))).get();
    }
    void DeleteObject(int aIndex) { fList.erase(fList.begin() + aIndex); }
    // Hands the item over to the caller without destroying it.
    std::unique_ptr<T> Extract(int aIndex) {
        // Ownership moves out before erase, so the erase destroys only an empty unique_ptr.
        auto p = std::move(fList[static_cast<std::size_t>(aIndex)]);
        fList.erase(fList.begin() + aIndex);
        return p;
    }
    int IndexOf(const T* aItem) const {
        for (std::size_t i = 0; i < fList.size(); ++i)
            if (fList[i].get() == aItem) return static_cast<int>(i);
        return -1;
    }
    void Exchange(int a, int b) { std::swap(fList[static_cast<std::size_t>(a)], fList[static_cast<std::size_t>(b)]); }
    // Popping one at a time fixes the order: the last item is destroyed first.
    void Clear() {
        while (!fList.empty()) fList.pop_back();
    }
    auto begin() const { return fList.begin(); }
    auto end() const { return fList.end(); }

private:
    std::vector<std::unique_ptr<T>> fList;
};

} // namespace corvena
