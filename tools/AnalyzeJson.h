#pragma once
#include <string>

namespace corvena {
class TcvECGObject;
}

namespace corvena::tool {

// The analysis results of `analyze --json` beyond the beat counts, as JSON
// members to append inside the top-level object (each preceded by a comma):
// "params" (every field of TParamECG), "params12" (the twelve per-lead
// records, only for recordings of more than 3 channels) and "summary" (the
// record summary values RR, QR, PQ, QT, LST, DST).
std::string AnalysisParamsJsonMembers(TcvECGObject& aECG);

} // namespace corvena::tool
