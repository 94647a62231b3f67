#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace corvena {

// Reads a whole file; throws EcvError with the system's reason on failure.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& aPath);

// Replaces a file safely: writes a temporary file in the same folder,
// flushes it to disk, then renames it over the target. A crash or a full
// disk leaves either the old file or the new one, never half of one.
// aMode applies to a newly created file (0600 for files holding secrets).
void WriteFileAtomic(const std::filesystem::path& aPath, std::span<const uint8_t> aBytes, unsigned aMode = 0644);
void WriteFileAtomic(const std::filesystem::path& aPath, const std::string& aText, unsigned aMode = 0644);

} // namespace corvena
