#include "server/RecordAnalysis.h"

#include "analysis/BeatDetection.h"
#include "analysis/ECGParams.h"
#include "client/cvcClient.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"

namespace corvena {

namespace {

bool SameSummaryValues(const TcvRecordPropRec& a, const TcvRecordPropRec& b) {
    return a.rRR == b.rRR && a.rQR == b.rQR && a.rPQ == b.rPQ && a.rQT == b.rQT && a.rLST == b.rLST &&
           a.rDST == b.rDST;
}

} // namespace

void AnalyseDownloadedRecording(const std::filesystem::path& aCvd, const std::filesystem::path& aHdp,
                                TRecObject& aRec) {
    TcvECGObject ecg;
    ecg.SetFilter(true);
    ecg.LoadFromFile(aCvd.string());
    // The analysis library decides which detector class analyses a recording.
    CreateBeatDetector(ecg)->Execute(true);
    // Everything that can fail runs before the beat file is written: a beat
    // file on disk always comes with values that can be computed from it.
    const TECGSummaryValues values = CalcECGSummaryValues(ecg);
    SaveBeatFile(aHdp.string(), ecg.Beats());
    aRec.SetSummaryValues(values);
}

bool RestoreSummaryValues(const std::filesystem::path& aCvd, const std::filesystem::path& aHdp, TRecObject& aRec) {
    const TcvRecordPropRec before = aRec.Params();
    TcvECGObject ecg;
    ecg.SetFilter(true);
    ecg.LoadFromFile(aCvd.string());
    bool loaded = false;
    try {
        LoadBeatFile(aHdp.string(), ecg.Beats());
        loaded = true;
    } catch (const std::exception&) {
        // A beat file cut short by an earlier program: analysed anew below.
    }
    if (loaded)
        aRec.SetSummaryValues(CalcECGSummaryValues(ecg));
    else
        AnalyseDownloadedRecording(aCvd, aHdp, aRec);
    return !SameSummaryValues(before, aRec.Params());
}

} // namespace corvena
