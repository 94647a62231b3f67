#include "server/RecordAnalysis.h"

#include "analysis/HX2cDet.h"
#include "client/cvcClient.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"

namespace corvena {

// The detector a download runs: the full analysis class of the detector
// stack (beats, types, wave boundaries).
using TDownloadDetector = ThxMarkaBeatDetectorObject;

void AnalyseDownloadedRecording(const std::filesystem::path& aCvd, const std::filesystem::path& aHdp,
                                TRecObject& aRec) {
    TcvECGObject ecg;
    ecg.SetFilter(true);
    ecg.LoadFromFile(aCvd.string());
    {
        TDownloadDetector detector(ecg);
        detector.Execute(true);
    }
    SaveBeatFile(aHdp.string(), ecg.Beats());
    aRec.LoadECGParams(ecg);
}

} // namespace corvena
