#pragma once
#include <filesystem>

namespace corvena {

class TRecObject;

// What a download does with a recording on disk: load it (filtered), run
// the beat detector over the whole recording, compute the record's summary
// values, write the beat table as the beat file aHdp (replaced atomically)
// and only then store the values in aRec. Throws when the recording cannot
// be read or analysed; nothing is written then and aRec keeps its values,
// so that the next synchronisation tries again.
void AnalyseDownloadedRecording(const std::filesystem::path& aCvd, const std::filesystem::path& aHdp,
                                TRecObject& aRec);

// For a recording whose beat file is on disk but whose record lost its
// summary values (a run stopped between the two): computes them from the
// recording and that beat file, without detecting the beats again. A beat
// file that cannot be read is replaced by a new analysis. True when aRec's
// values changed.
bool RestoreSummaryValues(const std::filesystem::path& aCvd, const std::filesystem::path& aHdp, TRecObject& aRec);

} // namespace corvena
