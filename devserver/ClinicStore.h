#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "devserver/ClinicRows.h"
#include "devserver/SqliteDb.h"

namespace corvena::devserver {

// A change the service refuses; the text goes to the reply's "info".
class CommandRejected : public std::runtime_error {
public:
    explicit CommandRejected(const std::string& aInfo) : std::runtime_error(aInfo) {}
};

struct SignInResult {
    enum Outcome { Ok, WrongLoginOrPassword, AccessDenied } Result = WrongLoginOrPassword;
    int64_t AccountId = 0;
    int64_t ClinicId = 0;
    std::string ClinicGuid;
};

struct RecordingRef {
    int64_t RecordId = 0;
    RecordingSource Source;
};

// The clinics' data in SQLite. Every statement binds its values; callers on
// many threads share one connection behind a mutex (requests are short).
class ClinicStore {
public:
    explicit ClinicStore(const std::string& aDbPath, std::function<TDateTime()> aNow = {});

    // Accounts and clinics.
    bool HasClinics();
    int64_t CreateClinic(ClinicRow aClinic);
    void CreateAccount(const std::string& aLogin, const std::string& aPassword, int64_t aClinicId,
                       bool aAllowed = true);
    // The same with a hash made by HashPassword.
    void CreateAccountHashed(const std::string& aLogin, const std::string& aHash, int64_t aClinicId,
                             bool aAllowed = true);
    // Runs aWork as one transaction (seeding: one commit instead of many).
    void Bulk(const std::function<void()>& aWork);
    SignInResult SignIn(const std::string& aLogin, const std::string& aPassword);

    // Queries. aSince is the client's LM; 0 returns everything current.
    ClinicChanges Changes(int64_t aClinicId, TDateTime aSince);

    // Changes; each throws CommandRejected when the request cannot apply.
    std::string AddRecorder(int64_t aClinicId, const std::string& aModel, int64_t aRegNo, bool aConfirmed);
    void DeleteRecorder(int64_t aClinicId, const std::string& aRegGuid);
    std::string AddPatient(int64_t aClinicId, const PatientFields& aFields);
    void UpdatePatient(int64_t aClinicId, const std::string& aPatGuid, const PatientFields& aFields);
    void DeletePatient(int64_t aClinicId, const std::string& aPatGuid);
    int64_t OpenInvestigation(int64_t aClinicId, const std::string& aPatGuid, const std::string& aRegGuid,
                              const std::string& aDocGuid);
    void CloseInvestigation(int64_t aClinicId, const std::string& aDocGuid, const std::string& aPatGuid);
    void DeleteRecord(int64_t aClinicId, int64_t aRecordId);
    // The operator's confirmation of every pending recorder; returns how many.
    int ConfirmPendingRecorders();

    // Seeding and import.
    std::string AddStaff(int64_t aClinicId, const StaffRow& aStaff);
    // Backdated investigations for seeding; aCloseDate 0 leaves it open.
    int64_t AddInvestigation(int64_t aClinicId, const std::string& aPatGuid, const std::string& aRegGuid,
                             const std::string& aDocGuid, TDateTime aOpenDate, TDateTime aCloseDate);
    // Returns the record ID; the recording's file name is made from it when
    // the source gives none.
    int64_t AddRecord(int64_t aClinicId, const NewRecord& aRecord);
    std::optional<std::string> FindPatientByName(int64_t aClinicId, const std::string& aLastName,
                                                 const std::string& aFirstName);
    std::optional<std::string> FindRecorderGuid(int64_t aClinicId, const std::string& aModel, int64_t aRegNo);
    std::string FirstStaffGuid(int64_t aClinicId);
    std::string FirstClinicGuid();
    int64_t ClinicIdOf(const std::string& aClinicGuid);

    // Downloads. None when the record is unknown, of another clinic or deleted.
    std::optional<RecordingRef> FindRecording(int64_t aClinicId, int64_t aRecordId);
    void SetRecordSize(int64_t aRecordId, int64_t aSize);

    TDateTime Now();

private:
    void CreateSchema();
    int64_t IdOfGuid(const char* aTable, int64_t aClinicId, const std::string& aGuid, bool aLiveOnly);

    std::recursive_mutex fMutex; // recursive: Bulk holds it around the single changes
    SqliteDb fDb;
    std::function<TDateTime()> fNow;
    TDateTime fLastStamp = 0;
};

} // namespace corvena::devserver
