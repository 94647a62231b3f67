#pragma once
#include <string>
#include <utility>
#include <vector>

namespace corvena::devserver {

// A reply element before it becomes text: name, attributes in order (UTF-8),
// children in order.
struct ReplyNode {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Attrs;
    std::vector<ReplyNode> Children;

    explicit ReplyNode(std::string aName = {}) : Name(std::move(aName)) {}
    ReplyNode& Attr(std::string aName, std::string aValue) {
        Attrs.emplace_back(std::move(aName), std::move(aValue));
        return *this;
    }
    ReplyNode& Add(ReplyNode aChild) {
        Children.push_back(std::move(aChild));
        return Children.back();
    }
};

// The XML text the client reads: Windows-1251, CR LF line ends, the
// declaration first.
std::string RenderReply(const ReplyNode& aRoot);

} // namespace corvena::devserver
