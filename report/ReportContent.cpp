/*
 * Gathers the texts of a printed ECG report into a TReportContent. It reads the clinic, patient,
 * examining staff member and recorder through the record's owning client, and the recording facts
 * and measured parameters from the ECG object. Any value that cannot be found becomes a run of
 * underscores, so a blank can be filled in by hand. The file also holds the formatting helpers
 * that turn parameters and per-lead values into cell texts.
 */
#include "report/ReportContent.h"

#include <cmath>
#include <cstdio>

#include "analysis/ECGParams.h"
#include "client/cvcClient.h"
#include "ecg/cvECGObject.h"
#include "locale/CVcConsts.h"
#include "util/DelphiMath.h"

namespace corvena {

namespace {

constexpr const char* kBlank = "___________________";

// Output longer than 63 characters is cut off by snprintf.
std::string Format1(const char* aFormat, double aValue) {
    char buf[64];
    std::snprintf(buf, sizeof buf, aFormat, aValue);
    return buf;
}

// Empty parts are skipped with no extra spaces. For example, ("", "Anna", "") gives "Anna", and
// ("Lee", "", "Ann") gives "Lee Ann".
std::string JoinNames(const std::string& a, const std::string& b, const std::string& c) {
    std::string s = a;
    for (const std::string* p : {&b, &c})
        if (!p->empty()) s += (s.empty() ? "" : " ") + *p;
    return s;
}

// "%s" placeholders filled in order.
std::string Fill(std::string aPattern, const std::vector<std::string>& aValues) {
    // from moves past each inserted value, so a value that itself contains "%s" is never filled
    // again. Extra values are ignored, and unfilled placeholders stay in the text.
    std::size_t from = 0;
    for (const auto& v : aValues) {
        const std::size_t at = aPattern.find("%s", from);
        if (at == std::string::npos) break;
        aPattern.replace(at, 2, v);
        from = at + v.size();
    }
    return aPattern;
}

// Counts the lead byte plus any following bytes of the form 10xxxxxx. A name starting with a
// two-byte UTF-8 letter therefore yields both bytes, not half a character.
std::string Initial(const std::string& aName) {
    if (aName.empty()) return {};
    // One UTF-8 character.
    std::size_t n = 1;
    while (n < aName.size() && (static_cast<unsigned char>(aName[n]) & 0xC0) == 0x80) ++n;
    return aName.substr(0, n);
}

} // namespace

// An unknown or non-positive RR gives cvParamUnknown; otherwise the RR is rounded to whole
// milliseconds and 60000 is divided by it. For example, 800 gives 75.
float HeartRateOf(float aRR) {
    const int32_t rr = aRR >= cvParamUnknown ? 0 : DelphiRound(aRR);
    return rr > 0 ? static_cast<float>(Div(60000, rr)) : cvParamUnknown;
}

// With aUnit "ms", the values 412.3, 380 and 440 give "412.3 ms (380-440)" with a range, or "412
// ms " without one. Each unknown value becomes "_____".
std::string ParamText(float aTypical, float aMin, float aMax, const std::string& aUnit, bool aWithRange) {
    auto value = [](float v, const char* fmt) { return v == cvParamUnknown ? std::string("_____") : Format1(fmt, v); };
    if (aWithRange)
        return value(aTypical, "%.1f") + " " + aUnit + " (" + value(aMin, "%.0f") + "-" + value(aMax, "%.0f") + ")";
    return value(aTypical, "%.0f") + " " + aUnit + " ";
}

// Columns 1 to 9 are the per-lead cells; any other column gives an empty string. Columns 1 and 5
// are blanked by a zero duration field (rPd, rQTd), not by their own amplitude value.
std::string LeadCellText(const TParamECG12& l, int aColumn) {
    const std::string mm = "мм";
    const std::string ms = ConstText(255);
    auto cell = [](bool aMissing, const char* fmt, float v, const std::string& unit) {
        return aMissing ? std::string("____") : Format1(fmt, v) + " " + unit + " ";
    };
    switch (aColumn) {
    case 1: return cell(l.rPd == 0, "%2.1f", l.rPa, mm);
    case 2: return cell(l.rQa == cvParamUnknown, "%3.1f", l.rQa, mm);
    case 3: return cell(l.rRa == cvParamUnknown, "%3.1f", l.rRa, mm);
    case 4: return cell(l.rSa == cvParamUnknown, "%3.1f", l.rSa, mm);
    case 5: return cell(l.rQTd == 0, "%2.1f", l.rTa, mm);
    case 6: return cell(l.rPd == 0, "%2.f", l.rPd, ms);
    case 7: return cell(l.rQRSd == cvParamUnknown, "%3.f", l.rQRSd, ms);
    case 8: return cell(l.rPQd == 0, "%3.f", l.rPQd, ms);
    case 9: return cell(l.rQTd == 0, "%3.f", l.rQTd, ms);
    default: return {};
    }
}

TReportContent MakeReportContent(TcvECGObject& aECG, const TRecObject* aRec, const std::string& aWebAddress,
                                 TDateTime aNow) {
    TReportContent c;
    // Without a record there is no client. In that case the clinic fields stay empty and the
    // patient and doctor fields are blanks.
    const TClientObject* client = aRec ? aRec->Owner() : nullptr;
    const TStaffObject* firstStaff = client && client->Staff().Count() > 0 ? client->Staff()[0] : nullptr;
    if (client) {
        c.ClinicTitle = client->Title();
        if (c.ClinicTitle.empty() && firstStaff)
            c.ClinicTitle = JoinNames(firstStaff->Lastname(), firstStaff->Firstname(), firstStaff->Middlename());
        // When the first staff member has a telephone number, it is appended after "City,
        // Country".
        c.ClinicPlace = client->City() + ", " + client->Country();
        if (firstStaff && !firstStaff->Telephone().empty()) c.ClinicPlace += " Tel: " + firstStaff->Telephone();
    }

    const TPatientObject* patient = nullptr;
    const TInvObject* inv = nullptr;
    // The patient is looked up only when the record carries a non-empty pGUID. The investigation
    // is looked up by InvID regardless.
    if (client && aRec) {
        const std::string pg = aRec->pGUID();
        if (!pg.empty()) patient = client->Patients().Find(pg);
        inv = client->Invs().Find(aRec->InvID());
    }
    c.HasPatient = patient != nullptr;
    if (patient) {
        c.PatientName = JoinNames(patient->Lastname(), patient->Firstname(), patient->Middlename());
        c.BirthDate = patient->BirthDate() != 0 ? FormatDateDMY(patient->BirthDate()) : kBlank;
        c.Height = patient->Height() > 0 ? std::to_string(patient->Height()) + " " + ConstText(258)
                                         : "_____" + ConstText(258);
        c.Weight = patient->Weight() > 0 ? std::to_string(patient->Weight()) + " " + ConstText(257)
                                         : "______" + ConstText(257);
        // Any sex other than Male gets text 132.
        c.Sex = ConstText(patient->Sex() != TSex::Male ? 132 : 131);
        c.Comment = patient->Comment();
        c.Telephone = patient->Telephone();
    } else {
        c.PatientName = c.BirthDate = c.Sex = c.Telephone = kBlank;
        c.Height = "_____" + ConstText(258);
        c.Weight = "______" + ConstText(257);
    }

    c.RecordDate = FormatDateDMY(aECG.StartDateTime());
    c.RecordTime = aECG.TimeStrByTimeCount(0, 5);
    // The duration is the time-count range divided by the sampling frequency. For example, 5000
    // counts at 500 gives "10". A non-positive frequency leaves the field empty.
    c.Duration = aECG.REG_MeasFreq() > 0
                     ? std::to_string(Div(aECG.RangeTimeCount(), aECG.REG_MeasFreq())) + " " + ConstText(253)
                     : std::string();
    c.EntryKind = ConstText(aECG.REG_Entry() == TEntry::Cable ? 128 : 129);
    if (const TRegObject* reg = aRec ? aRec->Reg() : nullptr) c.Recorder = Fill(ConstText(152), {reg->Model(), reg->RegNo()});
    c.StoredChannels = aECG.REG_ChannelCount();

    GetParamECG(aECG, c.Params);
    // Per-lead values are filled only for recordings with more than 3 channels. GetParamECG12 must
    // run before the channel data is read.
    if (c.StoredChannels > 3) {
        GetParamECG12(aECG);
        for (int i = 0; i < aECG.ChannelCount(); ++i) c.LeadParams.push_back(aECG.GetChannelData(i));
    }

    if (aRec) c.Diagnosis = aRec->Diagnosis();
    // The doctor is the staff member named by the investigation's dGUID. A line of underscores
    // stands in when no doctor is found.
    const TStaffObject* doctor = client && inv ? client->Staff().Find(inv->dGUID()) : nullptr;
    // Lastname "Lee", Firstname "Ann" and Middlename "Marie" give "Lee A.M.".
    std::string who = doctor ? doctor->Lastname() + " " + Initial(doctor->Firstname()) + "." +
                                   Initial(doctor->Middlename()) + "."
                             : std::string("____________");
    c.DoctorLine = ConstText(134) + "____________________/" + who + "/";

    c.WebAddress = aWebAddress;
    const DateTimeParts t = DecodeDateTime(aNow);
    char buf[32];
    // The print time is formatted as day.month.year hours:minutes, with two digits for each part
    // except the four-digit year.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", t.Day, t.Month, t.Year, t.Hour, t.Minute);
    c.PrintedAt = buf;
    return c;
}

} // namespace corvena
