/*
 * Fills a record's summary values from an ECG object and tests whether all six values still hold
 * the unknown markers.
 */
#include <algorithm>

#include "analysis/ECGParams.h"
#include "client/cvcClient.h"
#include "ecg/cvECGObject.h"

namespace corvena {

void TRecObject::LoadECGParams(TcvECGObject& aECG) { SetSummaryValues(CalcECGSummaryValues(aECG)); }

void TRecObject::SetSummaryValues(const TECGSummaryValues& v) {
    // Values are clamped rather than wrapped. An interval of 70000 is stored as 65535, and a level
    // of -40000 as -32768, the value that reads as unknown.
    auto u16 = [](int32_t x) { return static_cast<uint16_t>(std::clamp<int32_t>(x, 0, 65535)); };
    auto s16 = [](int32_t x) { return static_cast<int16_t>(std::clamp<int32_t>(x, -32768, 32767)); };
    SetRR(u16(v.RR));
    SetQR(u16(v.QR));
    SetPQ(u16(v.PQ));
    SetQT(u16(v.QT));
    SetLST(s16(v.LST));
    SetDST(s16(v.DST));
}

bool TRecObject::HasNoSummaryValues() const {
    return fParams.rRR == kUnknownInterval && fParams.rQR == kUnknownInterval && fParams.rPQ == kUnknownInterval &&
           fParams.rQT == kUnknownInterval && fParams.rLST == kUnknownSTLevel && fParams.rDST == kUnknownSTLevel;
}

} // namespace corvena
