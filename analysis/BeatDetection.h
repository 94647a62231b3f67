#pragma once
// Running the detector on a loaded recording and listing its beats: the
// one place that knows which detector class the system creates.
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/DetectorCore.h"

namespace corvena {

class TcvECGObject;

// The detector the system creates for a recording.
std::unique_ptr<ThxBeatDetectorObject> CreateBeatDetector(TcvECGObject& aECG);

// One beat of the table with its lead channel's measurements.
struct DetectedBeat {
    int32_t TimeCount = 0;
    uint8_t Code = 0;
    uint8_t LeadChannel = 0;
    uint8_t ChannelMap = 0;
    uint16_t q1R = 0;
    uint8_t qR = 0;
    uint16_t Rj = 0;
    uint16_t RT = 0;
    uint16_t RT2 = 0;
    int16_t PQ = 0;
    uint8_t P1 = 0;
    uint8_t P2 = 0;
};

// Every beat of the recording's beat table, in table order.
std::vector<DetectedBeat> ListDetectedBeats(const TcvECGObject& aECG);

} // namespace corvena
