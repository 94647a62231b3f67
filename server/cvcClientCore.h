#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/cvcClient.h"
#include "config/DataRoot.h"
#include "config/cvcConfig.h"
#include "server/cvcServ.h"
#include "server/cvcTypes.h"
#include "util/MessageSink.h"

namespace corvena {

// What the patient dialog hands back. Weight and Height are -1 when the
// field was left empty; a BirthDate of 0 is left out of the request.
struct TPatientFields {
    std::string Firstname, Lastname, Middlename;
    TSex Sex = TSex::Male;
    std::string Telephone, Comment;
    TDateTime BirthDate = 0;
    int32_t Weight = -1;
    int32_t Height = -1;
    std::string Email;
};

// The choices of the sign-in dialog that matter after a successful sign-in.
struct TSignInChoice {
    std::string Login;
    std::string Password; // as typed, not reversed
    bool AutoSynch = false;
    bool SavePass = false;
    bool IsUpdateAll = false; // "Reload the entire database"
};

// What a download run did.
struct TDownloadSummary {
    int Records = 0;    // records in the clinic
    int Downloaded = 0; // recordings fetched
    int Analysed = 0;   // of those, analysed with beat file and summary values
    int Failed = 0;     // downloads that failed after their retries
    int Skipped = 0;    // deleted, without investigation or recorder, or with unsafe folder names
    // Recordings already on disk that a stopped run left without their beat
    // file or their summary values, completed in this run.
    int Completed = 0;
    // Recordings that could not be read or analysed (or whose values could
    // not be stored): left as they are for the next synchronisation.
    int NotAnalysed = 0;
    bool ReportedError = false;
};

// The moments at which a download run has made a record's state on disk
// more complete; a run stopped right after any of them is completed by the
// next one.
enum class TRecordStep {
    RecordingStored, // the .cvd arrived whole
    BeatFileWritten, // the .HDP replaced, its values computed in memory
    ValuesSaved,     // the summary values are in the database
};

// The window-free half of the client manager: the session, the
// configuration, the signed-in clinic's tree and the data root, with
// sign-in, synchronisation, record download, the change exchanges and
// saving. The GUI's manager and the command line both drive one of these;
// messages go to the sink, the rest through the events below.
class TcvcClientCore {
public:
    struct TEvents {
        // The session's signed-in flag after sign-in or synchronisation.
        std::function<void(bool aStatus)> OnChangeConStatus;
        // The clinic tree was replaced by another clinic's: the path restarts.
        std::function<void()> OnClientChanged;
        // A change needs a session: the GUI shows its sign-in dialog.
        std::function<void()> OnNeedSignIn;
        // Download run progress: record aPosition of 0..aMax; aPosition -1 ends the run.
        std::function<void(int aPosition, int aMax)> OnDownloadProgress;
        // A record of the download run reached a step (after it is on disk).
        std::function<void(const TRecObject& aRec, TRecordStep aStep)> OnRecordStep;
        // A program update was downloaded (never run from here): its path.
        std::function<void(const std::string& aFile)> OnUpdateDownloaded;
    };

    // Reads the configuration and the database below the data root and
    // makes the session for the configured service address.
    TcvcClientCore(TDataPaths aPaths, TMessageSink& aSink);
    ~TcvcClientCore();
    TcvcClientCore(const TcvcClientCore&) = delete;
    TcvcClientCore& operator=(const TcvcClientCore&) = delete;

    TcvServ& Serv() { return *fServ; }
    TcvcConfig& Config() { return *fConfig; }
    TClientObject& Client() { return *fcl; }
    const TDataPaths& Paths() const { return fPaths; }
    TEvents& Events() { return fEvents; }
    // The constant list's texts; without one the English defaults are used.
    void SetConstText(std::function<std::string(int)> aFn) { fConstText = std::move(aFn); }

    // The service address ("http://host:port"), kept in the configuration.
    std::string ServiceUrl() const;
    void SetServiceUrl(const std::string& aUrl);

    // Signs in (aPassword already reversed) and shows the outcome; switches
    // the clinic tree when another clinic signed in. 0 on success.
    uint8_t SignIn(const std::string& aLogin, const std::string& aPassword);
    // "Synchronize at start": signs in with the last login and its saved
    // password. The result of SignIn; on 0 the connection status is raised.
    uint8_t AutoSignIn();
    // What the sign-in dialog does once it closed with OK: stores the
    // login, synchronises, downloads and saves.
    TDownloadSummary CompleteSignIn(const TSignInChoice& aChoice);
    // Shows the message of a result; runs the update download when asked.
    uint8_t ShowServerResult(TServerResult r);
    // Downloads the installer into Update/. 0 when it arrived, else 4.
    uint8_t RunUpdate();
    // "Check Update": offers any version newer than this program's.
    uint8_t CheckUpdate();

    // One incremental "gq_client"; false when the reply lacked "Client".
    bool SynchronizeClient();
    // Fetches every recording not on disk (all with aDeleteExisting),
    // analyses it and computes its record's summary values, saving the
    // database after each record. A recording on disk without its beat
    // file, or whose record has no summary values, is completed too.
    TDownloadSummary DownloadRecords(bool aDeleteExisting);
    // The "Update" command.
    TDownloadSummary Reload();

    // The change exchanges; each returns whether its follow-up reply was merged.
    bool AddRecorder(const std::string& aModel, const std::string& aRegNo);
    bool DeleteRecorder(const std::string& arGUID);
    bool AddPatient(const TPatientFields& aFields);
    bool EditPatient(const std::string& apGUID, const TPatientFields& aFields);
    bool DeletePatient(const std::string& apGUID);
    bool PutOnRecorder(const std::string& apGUID, const std::string& arGUID);
    bool PutOffRecorder(const std::string& apGUID);
    bool DeleteRecords(const std::vector<std::string>& aRecIDs);

    // Local-only changes, written to disk at once.
    void SetDiagnosis(TRecObject& aRec, const std::string& aDiagnosis);
    void MarkRead(TRecObject& aRec);

    // Stores the clinic and writes the configuration and the database.
    void SaveConfigFile();

private:
    std::string Text(int aConst) const;
    void SwitchClient(const std::string& acGUID);
    void EnsureSignedIn();
    void SendChange(const std::string& aScript, const std::vector<std::pair<std::string, std::string>>& aParams);
    enum class TMergeMode { Full, AddPatient };
    template <class T>
    bool FollowUp(const std::string& aScript, const std::string& aTeg, TcvObjectList<T>& aList,
                  TMergeMode aMode = TMergeMode::Full);
    std::string FirstStaffID() const;

    TDataPaths fPaths;
    TMessageSink& fSink;
    std::function<std::string(int)> fConstText;
    TEvents fEvents;
    std::unique_ptr<TcvcConfig> fConfig;
    std::unique_ptr<TcvServ> fServ;
    std::unique_ptr<TClientObject> fcl;
};

// The patient parameters of "gi_pat" and "gu_pat", in request order.
std::vector<std::pair<std::string, std::string>> PatientParams(const TPatientFields& aFields);

// A list element's "LastUpdate": the service's "dd.mm.yyyy hh:mm:ss".
// Throws EcvError when the text is no such time.
TDateTime ParseServerTime(const std::string& aText);

} // namespace corvena
