#pragma once
#include <string>
#include <vector>

#include "ecg/cvTypes.h"
#include "util/DateTime.h"

namespace corvena {

class TcvECGObject;
class TRecObject;

// Everything the report's page headers print, gathered once from the
// recording and its record (patient, clinic, recorder, physician through the
// record's links). Texts are final: labels come from the constant list of
// the moment the content is made.
struct TReportContent {
    // Clinic header.
    std::string ClinicTitle;
    std::string ClinicPlace; // city, country and telephone
    // Patient card; without a patient the value fields hold blanks to fill in.
    bool HasPatient = false;
    std::string PatientName, BirthDate, Height, Sex, Comment, Telephone, Weight;
    // Recording.
    std::string RecordDate, RecordTime, Duration, EntryKind, Recorder;
    int32_t StoredChannels = 0;
    // Measured parameters (65535: not measured).
    TParamECG Params;
    std::vector<TParamECG12> LeadParams; // recordings of more than 3 channels
    // Diagnosis and the physician's signature line.
    std::string Diagnosis, DoctorLine;
    // Footer.
    std::string WebAddress, PrintedAt;
};

// Analyses nothing: the recording's beats must be in place. Runs the
// parameter measurement (and the per-lead one for more than 3 channels).
// aRec may be null (a recording from disk): patient fields stay blank.
TReportContent MakeReportContent(TcvECGObject& aECG, const TRecObject* aRec, const std::string& aWebAddress,
                                 TDateTime aNow);

// The texts of the parameter block: "72.0 bpm (60-80)" for recordings of
// fewer than 4 channels, "72 bpm " otherwise; "_____" when not measured.
std::string ParamText(float aTypical, float aMin, float aMax, const std::string& aUnit, bool aWithRange);
// Heart rate from RR in ms (60000 div round(RR)); 65535 for an unknown RR.
float HeartRateOf(float aRR);
// One cell of the 12-lead table, "____" when the value is not measured.
std::string LeadCellText(const TParamECG12& aLead, int aColumn);

} // namespace corvena
