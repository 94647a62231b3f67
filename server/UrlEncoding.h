#pragma once
#include <string>
#include <string_view>

namespace corvena {

// Percent-encodes a query parameter name or value (RFC 3986): every byte
// outside the unreserved set becomes %XX, so UTF-8 text travels as its
// bytes and a value holding '&', '=' or '#' cannot add or change a parameter.
std::string PercentEncode(std::string_view aText);

} // namespace corvena
