/*
 * Keeps the navigation path as a list of nodes. AddPath appends a node and stores the opening row
 * on the previous last node, and SetCount cuts the path back.
 */
#include "app/ClientPath.h"

namespace corvena {

void TcvPathObject::AddPath(int32_t aMenu, std::string aName, TcvObject* atcObject, int32_t aSelectIndex) {
    if (!fPath.empty()) fPath.back().SelectIndex = aSelectIndex;
    TcvPath node;
    node.Menu = aMenu;
    node.Name = std::move(aName);
    node.cvObject = atcObject;
    node.SelectIndex = aSelectIndex;
    fPath.push_back(std::move(node));
}

void TcvPathObject::SetCount(int n) {
    if (n < 0) n = 0;
    // A negative count empties the path, and a count above the length leaves the path unchanged.
    if (n < Count()) fPath.resize(static_cast<std::size_t>(n));
}

} // namespace corvena
