#pragma once
#include <functional>
#include <string>
#include <vector>

namespace corvena {

class TcvObject;

// One row of a report-style list view, free of any toolkit: the GUI copies
// it into its own item. ImageIndex -1 means no icon.
struct TListRow {
    std::string Caption;
    int ImageIndex = -1;
    std::vector<std::string> SubItems;
    const TcvObject* Data = nullptr; // the object the row shows
};

// Looks up a user-visible text by its constant number in the current
// language; the GUI hands in the constant list.
using TConstTextFn = std::function<std::string(int aConstIndex)>;

// "Patient is not assigned".
inline constexpr int kConstPatientNotAssigned = 151;

} // namespace corvena
