#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ecg/CvdWriter.h"
#include "ecg/WfdbAnnotations.h"
#include "ecg/WfdbRecord.h"

namespace corvena {

struct WfdbImportOptions {
    int Rate = 256;            // the recorder's MeasFreq to resample to
    bool CableEntry = true;
    // Also take each channel's median off, as a recorder's AC-coupled input
    // would: records whose header gives no usable physical zero (baseline 0
    // on a 1024-centred converter) would otherwise sit at the range's edge.
    bool RemoveMedian = true;
};

// A beat annotation moved to the recorder's time counts.
struct ImportedBeat {
    int32_t TimeCount = 0;
    std::string Symbol;
};

struct WfdbImportResult {
    CvdFileHeader Header;
    std::vector<int16_t> Frames;   // frame-major signed samples, as EncodeCvd takes them
    std::vector<double> MedianMv;  // per channel, the level taken off (0 without RemoveMedian)
    int64_t ClippedSamples = 0;    // samples beyond the converter's range, stored at its limit
    int64_t FrameCount() const { return Header.ChannelCount ? static_cast<int64_t>(Frames.size()) / Header.ChannelCount : 0; }
};

// Converts a record to a recording: physical zero removed (the header's
// baseline, then the median if asked), millivolts resampled to aOptions.Rate (libsamplerate, sinc
// medium quality, whole signal at once) and stored as a 12-bit converter's
// samples for the entry (clamped to its range), ending with the last whole
// group of four codes. Missing samples hold the last valid value. The start is the header's base date and time, else
// 1 January 2000, 00:00. Throws EcvError for records with no signal or more
// than 15, or too long for a recording.
WfdbImportResult ImportWfdbRecord(const WfdbRecord& aRecord, const WfdbImportOptions& aOptions);

// Beat annotations (IsBeatCode) at time counts of aRate: the sample scaled by
// aRate / aSamplingFrequency and rounded half to even.
std::vector<ImportedBeat> ConvertBeatAnnotations(const std::vector<WfdbAnnotation>& aAnnotations,
                                                 double aSamplingFrequency, int aRate);
// One "time_count,symbol" line per beat, no header line: other programs read it.
std::string FormatImportedBeatsCsv(const std::vector<ImportedBeat>& aBeats);

} // namespace corvena
