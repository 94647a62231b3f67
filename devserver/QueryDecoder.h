#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvena::devserver {

// Limits on what one request may carry. The request line itself is capped
// by the HTTP layer (8 KiB); these bound what the handlers ever see.
struct QueryLimits {
    std::size_t MaxParams = 32;
    std::size_t MaxNameBytes = 32;
    std::size_t MaxValueBytes = 2048;
};

// The parameters of one request, in arrival order.
class QueryParams {
public:
    void Add(std::string aName, std::string aValue) { fItems.emplace_back(std::move(aName), std::move(aValue)); }
    // The first parameter of that exact name (names are case-sensitive).
    std::optional<std::string> Get(std::string_view aName) const;
    std::string GetOr(std::string_view aName, std::string_view aDefault) const;
    bool Has(std::string_view aName) const { return Get(aName).has_value(); }
    const std::vector<std::pair<std::string, std::string>>& Items() const { return fItems; }

private:
    std::vector<std::pair<std::string, std::string>> fItems;
};

struct QueryDecodeResult {
    QueryParams Params;
    std::string Error; // empty on success
};

// Decodes the query part of a request target ("/cv?act=...&PID=..."): splits
// at "&" and the first "=", then percent-decodes name and value. "+" stays a
// plus sign (telephone numbers travel in values). Values that are not valid
// UTF-8 are taken as Windows-1251, the client's own code page, and converted.
// Control characters become spaces: they would break the line-based replies.
QueryDecodeResult DecodeQuery(std::string_view aTarget, const QueryLimits& aLimits = {});

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view aText);

} // namespace corvena::devserver
