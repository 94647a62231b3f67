#pragma once
#include <cstdint>

#include "ecg/cvTypes.h"

namespace corvena {

class TcvBaseECGObject;

// Marks a parameter that could not be measured.
inline constexpr float cvParamUnknown = 65535.0f;

// The recording's interval statistics from its normal (code 2) beats: RR,
// QRS, PQ and QT in ms, the ST level and change in microvolts, the heart
// axis in degrees (recordings of more than 3 channels).
void GetParamECG(const TcvBaseECGObject& aECG, TParamECG& aParamECG);

// Clears the recording's channel records and fills one per lead 1 ... 12
// with the typical wave amplitudes and durations of the normal beats. For
// recordings of more than 3 stored channels, analysed as 12 leads.
void GetParamECG12(TcvBaseECGObject& aECG);

// The six summary values a record keeps: RR, QRS width, PQ and QT in ms
// (65535 when unknown), ST level and change in microvolts (-32768 when
// unknown), from channel 1 of the normal beats.
struct TECGSummaryValues {
    int32_t RR = 65535;
    int32_t QR = 65535;
    int32_t PQ = 65535;
    int32_t QT = 65535;
    int32_t LST = -32768;
    int32_t DST = -32768;
    bool operator==(const TECGSummaryValues&) const = default;
};
TECGSummaryValues CalcECGSummaryValues(const TcvBaseECGObject& aECG);

} // namespace corvena
