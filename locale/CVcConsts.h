#pragma once
#include <string>
#include <vector>

namespace corvena {

// The indexed texts the program puts on screen itself (messages, column
// captions, units, report labels). Filled with the English defaults at
// start-up, then overridden entry by entry by the chosen language file.
class TConstList {
public:
    using TDefaultProc = void (*)(TConstList& aList);

    void Clear() { fList.clear(); }
    // Clear, then let OnDefault fill the list.
    void Initialize();
    int Count() const { return static_cast<int>(fList.size()); }
    // Throws "List index out of bounds (i)" outside 0 … Count − 1.
    const std::string& Items(int i) const;
    // Grows the list with empty entries up to i; a negative i throws.
    void SetItem(int i, std::string aText);

    TDefaultProc OnDefault = nullptr;

private:
    std::vector<std::string> fList;
};

// Entries 0 … 302 after the defaults are in.
inline constexpr int kConstCount = 303;

void FillEnglishDefaults(TConstList& aList);

// The process-wide list, created with the English defaults on first use.
TConstList& ConstList();

// Entry n of the process-wide list, read at the moment it is shown.
inline const std::string& ConstText(int n) { return ConstList().Items(n); }

} // namespace corvena
