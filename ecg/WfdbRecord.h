#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/DateTime.h"

namespace corvena {

// One signal line of a PhysioNet WFDB header (".hea").
struct WfdbSignalInfo {
    std::string FileName;
    int Format = 0;            // 212 or 16 are decoded
    int64_t ByteOffset = 0;    // "+n" after the format: bytes before the first sample
    double Gain = 200;         // ADC units per physical unit (0 in the file means 200)
    int Baseline = 0;          // ADC value of physical zero (ADC zero when not given)
    std::string Units = "mV";
    int AdcResolution = 0;
    int AdcZero = 0;
    int InitialValue = 0;
    std::string Description;

    // Physical value (in Units) of an ADC sample.
    double ToPhysical(int32_t aAdc) const { return (aAdc - Baseline) / Gain; }
    // Factor from Units to millivolts (1 for "mV", 0.001 for "uV", 1000 for "V").
    double MillivoltsPerUnit() const;
};

struct WfdbHeader {
    std::string RecordName;
    int SignalCount = 0;
    double SamplingFrequency = 250; // frames per second per signal
    double CounterFrequency = 0;    // 0 when not given
    int64_t SampleCount = -1;       // frames; -1 when not given or 0 (taken from the file size)
    std::optional<DateTimeParts> BaseTime; // time of day of sample 0; the date too when BaseDateGiven
    bool BaseDateGiven = false;
    std::vector<WfdbSignalInfo> Signals;
    std::vector<std::string> Comments; // "#" lines without the "#"
};

// The ADC value WFDB writes where a sample is missing.
constexpr int32_t kWfdbInvalid212 = -2048;
constexpr int32_t kWfdbInvalid16 = -32768;

// Parses the text of a single-segment header. Throws EcvError naming what is
// wrong (multi-segment records, unknown formats, signal file names that are
// not plain names in the record's folder, malformed numbers).
WfdbHeader ParseWfdbHeader(std::string_view aText);

// Decodes frame-major ADC samples of aSignals signals interleaved in one
// file, at most aMaxFrames whole frames (all when negative). Format 212: two
// 12-bit two's complement samples per 3 bytes; format 16: 16-bit little-endian.
std::vector<int32_t> DecodeWfdbSamples(int aFormat, std::span<const uint8_t> aBytes, int aSignals,
                                       int64_t aMaxFrames = -1);

struct WfdbRecord {
    WfdbHeader Header;
    // Channel-major ADC samples: Samples[signal][frame], all of one length.
    std::vector<std::vector<int32_t>> Samples;

    int64_t FrameCount() const { return Samples.empty() ? 0 : static_cast<int64_t>(Samples[0].size()); }
    // Millivolts of one sample, or nullopt where WFDB marks it missing.
    std::optional<double> Millivolts(int aSignal, int64_t aFrame) const;
};

// Reads "<aRecordPath>.hea" and its signal files from the same folder
// (aRecordPath is the record's path without extension). A signal file
// shorter than the header's sample count gives the frames it holds.
WfdbRecord ReadWfdbRecord(const std::filesystem::path& aRecordPath);

} // namespace corvena
