#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/DateTime.h"

namespace corvena::devserver {

// Status codes the client reads on every object.
constexpr int kStatusNormal = 0;
constexpr int kStatusDeleted = 1;
constexpr int kStatusPending = 2; // recorders: registration awaits the operator

// Investigation states.
constexpr int kInvOpen = 1;
constexpr int kInvClosed = 2;

// Electrode entry as the client's records carry it.
constexpr int kEntryCable = 0;
constexpr int kEntryFinger = 1;

struct ClinicRow {
    int64_t Id = 0;
    std::string Guid, Title, Descr, Appt, Region, Country, City, Street, District, House, LangID, Zip, Telephone,
        Email, Site;
};

struct StaffRow {
    std::string Guid, FirstName, LastName, MiddleName, Email, Telephone;
    TDateTime CreateDate = 0, BirthDate = 0;
    int Sex = 0, Status = kStatusNormal;
};

struct RegRow {
    std::string Guid, Model;
    int64_t RegNo = 0;
    int Status = kStatusNormal, State = 0;
    TDateTime CreateDate = 0;
};

struct PatRow {
    std::string Guid, FirstName, LastName, MiddleName, Email, Telephone, Comment;
    int Weight = 0, Height = 0, Sex = 0, Status = kStatusNormal;
    TDateTime BirthDate = 0, CreateDate = 0;
};

struct InvRow {
    int64_t Id = 0;
    std::string PatGuid, DocGuid, RegGuid;
    int State = kInvOpen, Status = kStatusNormal;
    TDateTime OpenDate = 0, CloseDate = 0;
};

struct RecRow {
    int64_t Id = 0, InvId = 0, RecNo = 0, RecSize = 0;
    int Status = kStatusNormal, Duration = 0, Entry = kEntryCable;
    TDateTime Reception = 0, RecDate = 0, Registration = 0;
};

template <typename Row> struct ChangedList {
    TDateTime LastUpdate = 0;
    std::vector<Row> Items;
};

// What one query returns: the rows changed at or after LM, deleted ones
// included only when the caller already had data (LM > 0).
struct ClinicChanges {
    ClinicRow Clinic;
    TDateTime LastUpdate = 0;
    ChangedList<RegRow> Regs;
    ChangedList<StaffRow> Staff;
    ChangedList<PatRow> Pats;
    ChangedList<InvRow> Invs;
    ChangedList<RecRow> Recs;
};

// Patient values of gi_pat / gu_pat; absent ones are left as they are.
struct PatientFields {
    std::optional<std::string> FirstName, LastName, MiddleName, Telephone, Comment, Email;
    std::optional<int> Sex, Weight, Height;
    std::optional<TDateTime> BirthDate;
    std::optional<TDateTime> CreateDate; // seeding only; requests never set it
};

// Where a record's recording comes from. Synthetic ones are made on first
// download from these options (deterministic by seed) and kept as a file.
struct SynthSpec {
    int Rate = 256;
    double Seconds = 60;
    int Channels = 1;
    double HeartRate = 70;
    int PvcEvery = 0;
    double NoiseMv = 0;
    uint64_t Seed = 1;
    int RegNum = 1;
    TDateTime Start = 0; // the record's RecDate, written into the header
};

struct RecordingSource {
    // File name below the recordings folder; made by the server, never from a request.
    std::string FileName;
    std::optional<SynthSpec> Synth;
};

// The file name a record's recording gets when its source names none.
inline std::string DefaultRecordingFileName(int64_t aRecordId) { return "rec-" + std::to_string(aRecordId) + ".cvd"; }

struct NewRecord {
    int64_t InvId = 0;
    int Duration = 0, Entry = kEntryCable;
    int64_t RecSize = 0;
    TDateTime RecDate = 0, Reception = 0, Registration = 0;
    RecordingSource Source;
};

} // namespace corvena::devserver
