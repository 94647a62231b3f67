#pragma once
#include <filesystem>

namespace corvena {

class TRecObject;

// What a download does with a recording it fetched: load it (filtered),
// run the beat detector over the whole recording, write the beat table as
// the beat file aHdp (replaced atomically) and compute the record's summary
// values. Throws when the recording cannot be read or analysed.
void AnalyseDownloadedRecording(const std::filesystem::path& aCvd, const std::filesystem::path& aHdp,
                                TRecObject& aRec);

} // namespace corvena
