#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace corvena {

class TcvObject;

// The five views of the left menu, numbered by their item.
enum TBrowserView : int32_t { bvRecorders = 0, bvPatients = 1, bvInvestigations = 2, bvRecords = 3, bvNew = 4 };
inline constexpr int kBrowserViewCount = 5;

// How a node's rows are sorted: Column -1 is the row caption, k >= 0 the
// row's sub-item k; SortOrde reverses the basic order.
struct TColumnSortOrder {
    int32_t Column = 0;
    bool SortOrde = false;
};

// One step of the navigation path.
struct TcvPath {
    int32_t Menu = bvPatients;
    std::string Name;
    TcvObject* cvObject = nullptr; // the clinic, or the patient / investigation opened
    int32_t SelectIndex = -1;      // row selected when the user went one level deeper
    TColumnSortOrder ColumnSortOrder;
    bool UserSorted = false; // a column was clicked: refills keep that order
};

// Where the user is: the clinic's view, then each patient or investigation
// opened from it.
class TcvPathObject {
public:
    void Clear() { fPath.clear(); }
    // Appends a node; the node that was last so far remembers aSelectIndex.
    void AddPath(int32_t aMenu, std::string aName, TcvObject* atcObject, int32_t aSelectIndex);
    int Count() const { return static_cast<int>(fPath.size()); }
    // Keeps the first n nodes.
    void SetCount(int n);
    TcvPath* Current() { return fPath.empty() ? nullptr : &fPath.back(); }
    const TcvPath* Current() const { return fPath.empty() ? nullptr : &fPath.back(); }
    TcvPath& Items(int i) { return fPath.at(static_cast<std::size_t>(i)); }
    const TcvPath& Items(int i) const { return fPath.at(static_cast<std::size_t>(i)); }

private:
    std::vector<TcvPath> fPath;
};

} // namespace corvena
