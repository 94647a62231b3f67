#include "server/RecordAnalysis.h"

#include "analysis/BeatDetection.h"
#include "client/cvcClient.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"

namespace corvena {

void AnalyseDownloadedRecording(const std::filesystem::path& aCvd, const std::filesystem::path& aHdp,
                                TRecObject& aRec) {
    TcvECGObject ecg;
    ecg.SetFilter(true);
    ecg.LoadFromFile(aCvd.string());
    // The analysis library decides which detector class analyses a recording.
    CreateBeatDetector(ecg)->Execute(true);
    SaveBeatFile(aHdp.string(), ecg.Beats());
    aRec.LoadECGParams(ecg);
}

} // namespace corvena
