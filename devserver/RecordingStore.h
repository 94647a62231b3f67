#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "devserver/ClinicStore.h"

namespace corvena::devserver {

// The recordings' files, all in one folder, named by the server. Synthetic
// recordings are made on their first download (the same bytes every time,
// by seed) and then kept, so the demo clinic starts at once.
class RecordingStore {
public:
    explicit RecordingStore(std::filesystem::path aFolder);

    const std::filesystem::path& Folder() const { return fFolder; }

    // The file of a recording, made first when it is synthetic and missing;
    // empty when the file is gone. Updates the record's size when the made
    // file differs from the size announced.
    std::filesystem::path Ensure(const RecordingRef& aRef, ClinicStore& aStore);

    // Stores bytes under a server-made name (imports).
    void Put(const std::string& aFileName, const std::vector<uint8_t>& aBytes);

    // The bytes of a synthetic recording, and their size without making them.
    static std::vector<uint8_t> Synthesize(const SynthSpec& aSpec);
    static int64_t SynthesizedSize(const SynthSpec& aSpec);

    // Names the server makes are plain file names; anything else is refused
    // before it can reach the file system.
    static bool IsPlainFileName(const std::string& aName);

private:
    std::filesystem::path fFolder;
    std::mutex fMakeMutex;
};

} // namespace corvena::devserver
