#pragma once
// Entity decoding into the UTF-16LE bytes an attribute buffer holds.
#include <string>
#include <string_view>

namespace corvena {

// Appends the decoded value of aText (UTF-8 with entities) as UTF-16LE.
// Throws EcvError on an empty or non-hexadecimal "&#x" run.
void AppendDecodedEntitiesUtf16Le(std::string& aBytes, std::string_view aText);

} // namespace corvena
