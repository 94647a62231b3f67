#pragma once
#include <filesystem>

#include "devserver/ClinicStore.h"
#include "devserver/RecordingStore.h"

namespace corvena::devserver {

// Adds every WFDB record of a folder as a recording of one patient of the
// first clinic ("PhysioNet" "Records"), on an investigation of its own
// recorder. Returns the number of records added.
int ImportWfdbFolder(ClinicStore& aStore, RecordingStore& aRecordings, const std::filesystem::path& aFolder);

} // namespace corvena::devserver
