#pragma once
// Case-insensitive hashing and comparison for the name table. Names are
// mostly ASCII; Cyrillic and Latin-1 capitals fold too, as Windows-1251
// names compare without regard to case.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvena {

struct TXmlNameFoldHash {
    std::size_t operator()(std::string_view aName) const noexcept;
};

struct TXmlNameFoldEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

} // namespace corvena
