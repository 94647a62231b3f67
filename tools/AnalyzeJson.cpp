/*
 * Builds the analysis part of the analyze --json output as comma-led JSON members: the record's
 * parameters, then per-channel parameters when more than three channels are recorded, then the
 * summary values. Each block first runs its analysis call on the ECG object, then writes what it
 * returned or stored there.
 */
#include "tools/AnalyzeJson.h"

#include <charconv>
#include <sstream>

#include "analysis/ECGParams.h"
#include "ecg/cvECGObject.h"

namespace corvena::tool {
namespace {

// Shortest text that reads back as the same float.
std::string Num(float v) {
    // to_chars without a format gives the shortest text that reads back as the same float, e.g.
    // 0.1f as 0.1; 32 characters is more than any float needs.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

} // namespace

std::string AnalysisParamsJsonMembers(TcvECGObject& aECG) {
    std::ostringstream s;
    // Value-initialised, so any field GetParamECG does not fill prints as 0.
    TParamECG p{};
    GetParamECG(aECG, p);
    s << ",\"params\":{";
    const std::pair<const char*, float> fields[] = {
        {"rRRa", p.rRRa},   {"rRRn", p.rRRn},   {"rRRx", p.rRRx},   {"rQRSa", p.rQRSa}, {"rQRSn", p.rQRSn},
        {"rQRSx", p.rQRSx}, {"rPQa", p.rPQa},   {"rPQn", p.rPQn},   {"rPQx", p.rPQx},   {"rQTa", p.rQTa},
        {"rQTn", p.rQTn},   {"rQTx", p.rQTx},   {"rLSTa", p.rLSTa}, {"rLSTn", p.rLSTn}, {"rLSTx", p.rLSTx},
        {"rDSTa", p.rDSTa}, {"rDSTn", p.rDSTn}, {"rDSTx", p.rDSTx}, {"rAlfa", p.rAlfa},
    };
    bool first = true;
    for (const auto& [name, value] : fields) {
        s << (first ? "" : ",") << '"' << name << "\":" << Num(value);
        first = false;
    }
    s << '}';
    // GetParamECG12 stores per-channel records in the ECG object, which GetChannelData then
    // returns by index.
    if (aECG.REG_ChannelCount() > 3) {
        GetParamECG12(aECG);
        s << ",\"params12\":[";
        for (int i = 0; i < aECG.ChannelCount(); ++i) {
            const TParamECG12& r = aECG.GetChannelData(i);
            s << (i ? "," : "") << "{\"rChannelNo\":" << r.rChannelNo << ",\"rPa\":" << Num(r.rPa) << ",\"rQa\":" << Num(r.rQa)
              << ",\"rRa\":" << Num(r.rRa) << ",\"rSa\":" << Num(r.rSa) << ",\"rTa\":" << Num(r.rTa) << ",\"rPd\":" << Num(r.rPd)
              << ",\"rQRSd\":" << Num(r.rQRSd) << ",\"rPQd\":" << Num(r.rPQd) << ",\"rQTd\":" << Num(r.rQTd) << '}';
        }
        s << ']';
    }
    const TECGSummaryValues v = CalcECGSummaryValues(aECG);
    // The summary values go through the stream's default formatting rather than Num.
    s << ",\"summary\":{\"RR\":" << v.RR << ",\"QR\":" << v.QR << ",\"PQ\":" << v.PQ << ",\"QT\":" << v.QT << ",\"LST\":" << v.LST
      << ",\"DST\":" << v.DST << '}';
    return s.str();
}

} // namespace corvena::tool
