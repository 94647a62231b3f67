#pragma once
#include <filesystem>
#include <string_view>

namespace corvena {

// A run killed in the middle of replacing a file leaves its temporary
// behind: ".<name>.XXXXXX" beside the file (an atomic write) or
// "<name>.part" (a download). Nothing reads them again, so the next run
// removes them. True when aFileName is such a temporary of a recording, a
// beat file, the database or the configuration.
bool IsStoppedRunLeftover(std::string_view aFileName);

// Removes the leftovers directly inside aDir; a missing folder or a file
// that cannot be removed is passed over.
void RemoveStoppedRunLeftovers(const std::filesystem::path& aDir);

} // namespace corvena
