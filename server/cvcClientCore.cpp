#include "server/cvcClientCore.h"

#include <filesystem>
#include <set>

#include "server/RecordAnalysis.h"
#include "server/ServerTexts.h"
#include "server/SavePacer.h"
#include "server/ServiceAddress.h"
#include "server/StoppedRunLeftovers.h"
#include "server/cvcVersion.h"
#include "util/cvError.h"

namespace corvena {

namespace fs = std::filesystem;

namespace {

// The service's script path; the host and port come from "ServiceUrl".
constexpr const char* kScriptPath = "cv?act=";

std::string Decimal(int32_t v) { return std::to_string(v); }

} // namespace

TDateTime ParseServerTime(const std::string& aText) {
    auto t = ParseDateTimeDMY(aText);
    if (!t) throw EcvError("'" + aText + "' is not a valid date and time");
    return *t;
}

std::vector<std::pair<std::string, std::string>> PatientParams(const TPatientFields& f) {
    std::vector<std::pair<std::string, std::string>> p;
    p.emplace_back("Firstname", f.Firstname);
    p.emplace_back("Lastname", f.Lastname);
    p.emplace_back("Middlename", f.Middlename);
    p.emplace_back("Sex", f.Sex == TSex::Female ? "1" : "0");
    p.emplace_back("Telephone", f.Telephone);
    p.emplace_back("Comment", f.Comment);
    if (f.BirthDate != 0) p.emplace_back("BirthDate", FormatDateDMY(f.BirthDate));
    if (f.Weight >= 0) p.emplace_back("Weight", Decimal(f.Weight));
    if (f.Height >= 0) p.emplace_back("Height", Decimal(f.Height));
    p.emplace_back("Email", f.Email);
    return p;
}

TcvcClientCore::TcvcClientCore(TDataPaths aPaths, TMessageSink& aSink)
    : fPaths(std::move(aPaths)), fSink(aSink), fConfig(std::make_unique<TcvcConfig>(fPaths)) {
    TServiceAddress address;
    try {
        address = ParseServiceUrl(ServiceUrl());
    } catch (const EcvError&) {
        address = ParseServiceUrl(std::string(TcvcConfig::kDefaultServiceUrl));
    }
    fServ = std::make_unique<TcvServ>(address.Host, address.Port, kScriptPath);
    fServ->SetUpdatePort(address.Port);
    if (fConfig->KnownVersion().empty()) fConfig->SetKnownVersion(fServ->ProgramVersion());
    fServ->SetAvaliableVersion(fConfig->KnownVersion());
    TConnectionSettings settings = fConfig->ConSettings();
    if (!settings.Server.empty()) fServ->SetProxyPar(settings);
    fcl = std::make_unique<TClientObject>(fConfig->LastcGUID());
    fConfig->LoadClient(*fcl);
}

TcvcClientCore::~TcvcClientCore() = default;

std::string TcvcClientCore::Text(int aConst) const {
    std::string t = fConstText ? fConstText(aConst) : std::string();
    return t.empty() ? DefaultServerText(aConst) : t;
}

std::string TcvcClientCore::ServiceUrl() const { return fConfig->ServiceUrl(); }

void TcvcClientCore::SetServiceUrl(const std::string& aUrl) {
    TServiceAddress address = ParseServiceUrl(aUrl);
    fConfig->SetServiceUrl(aUrl);
    // A new address means a new session; the proxy profile and the known version carry over.
    auto serv = std::make_unique<TcvServ>(address.Host, address.Port, kScriptPath);
    // Our service hands out the installer on its own address.
    serv->SetUpdatePort(address.Port);
    serv->SetAvaliableVersion(fServ->AvaliableVersion());
    serv->SetProgramVersion(fServ->ProgramVersion());
    serv->SetTimings(fServ->Timings());
    const auto& http = fServ->HttpSettings();
    serv->SetProxyServer(http.ProxyServer);
    serv->SetProxyPort(http.ProxyPort);
    serv->SetProxyUsername(http.ProxyUsername);
    serv->SetProxyPassword(http.ProxyPassword);
    serv->SetBasicAuthentication(http.BasicAuthentication);
    fServ = std::move(serv);
}

void TcvcClientCore::SwitchClient(const std::string& acGUID) {
    if (fcl && fcl->ID() == acGUID) return;
    // The clinic left behind keeps its data in the database.
    if (fcl && !fcl->ID().empty()) fConfig->SaveClient(*fcl);
    fcl = std::make_unique<TClientObject>(acGUID);
    fConfig->LoadClient(*fcl);
    if (fEvents.OnClientChanged) fEvents.OnClientChanged();
}

uint8_t TcvcClientCore::SignIn(const std::string& aLogin, const std::string& aPassword) {
    TServerResult r = srOk;
    std::string guid = fServ->Auth("g_auth", aLogin, aPassword, r);
    // A sign-in that also offers an update has signed in all the same: the
    // synchronisation that follows must run on this clinic's tree.
    if ((r == srAvailableNewVersion || r == srNeedToUpdate) && fServ->IsConnect()) SwitchClient(guid);
    if (r != srOk) return ShowServerResult(r);
    SwitchClient(guid);
    return 0;
}

uint8_t TcvcClientCore::AutoSignIn() {
    std::string login, password;
    fConfig->LastLoginVal(login, password);
    uint8_t r = SignIn(login, ReversePassword(password));
    if (r == 0 && fEvents.OnChangeConStatus) fEvents.OnChangeConStatus(fServ->IsConnect());
    return r;
}

TDownloadSummary TcvcClientCore::CompleteSignIn(const TSignInChoice& aChoice) {
    TDownloadSummary summary;
    fConfig->SaveClient(*fcl);
    fConfig->SetLastLogin(aChoice.Login);
    fConfig->SetAutoSynch(aChoice.AutoSynch);
    fConfig->SetSavePass(aChoice.SavePass);
    if (!fServ->PID().empty()) {
        fConfig->LoginVal(aChoice.Login, aChoice.Password, fcl->ID());
        if (aChoice.IsUpdateAll) {
            fcl->Clear();
            fcl->SetLastUpdate(0);
        }
        const bool synchronized = SynchronizeClient();
        if (!synchronized && aChoice.IsUpdateAll) {
            // No clinic came back: the tree the database holds (stored just
            // above) returns, rather than an empty clinic saved over it, and
            // no recording is fetched again from a service that failed.
            fcl->Clear();
            fConfig->LoadClient(*fcl);
        }
        summary = DownloadRecords(aChoice.IsUpdateAll && synchronized);
    }
    SaveConfigFile();
    return summary;
}

uint8_t TcvcClientCore::ShowServerResult(TServerResult r) {
    const std::string br = kTextLineBreak;
    switch (r) {
    case srOk: return 0;
    case srNoConnect: fSink.inform(FormatConstText(Text(ctNoConnect), {br})); return r;
    case srWrongPass: fSink.inform(FormatConstText(Text(ctWrongPass), {br})); return r;
    case srAccessDenied: fSink.inform(FormatConstText(Text(ctAccessDenied), {br})); return r;
    case srConnectError: fSink.inform(FormatConstText(Text(ctConnectError), {br})); return r;
    case srAvailableNewVersion: {
        uint8_t result = r;
        if (fSink.confirm(FormatConstText(Text(ctNewVersion), {fServ->AvaliableVersion(), br})))
            result = RunUpdate();
        fConfig->SetKnownVersion(fServ->AvaliableVersion());
        return result;
    }
    case srNeedToUpdate: {
        fSink.inform(FormatConstText(Text(ctNeedUpdate), {fServ->AvaliableVersion(), br}));
        uint8_t result = RunUpdate();
        fConfig->SetKnownVersion(fServ->AvaliableVersion());
        return result;
    }
    }
    return r;
}

uint8_t TcvcClientCore::RunUpdate() {
    std::string file;
    try {
        fs::create_directories(fPaths.UpdateDir());
        file = fServ->Update(fPaths.UpdateDir().string());
    } catch (const std::exception&) {
        file.clear();
    }
    if (!file.empty()) {
        // Downloaded code is not run: the user is shown where it is.
        if (fEvents.OnUpdateDownloaded) fEvents.OnUpdateDownloaded(file);
        return 0;
    }
    ShowServerResult(srConnectError);
    return srConnectError;
}

uint8_t TcvcClientCore::CheckUpdate() {
    fServ->SetAvaliableVersion(fServ->ProgramVersion());
    if (fServ->IsConnect()) return ShowServerResult(fServ->CheckUpdate());
    if (fEvents.OnNeedSignIn) fEvents.OnNeedSignIn();
    return srNoConnect;
}

bool TcvcClientCore::SynchronizeClient() {
    fServ->SetScript("gq_client");
    fServ->AddParam("LM", FormatDateTimeDMY(fcl->LastUpdate()));
    fServ->SetResultTeg("Client");
    std::string text;
    fServ->Get(text);
    bool merged = false;
    if (TxmlTEG* client = fServ->ResultXmlTeg()) {
        fcl->LoadFromXML(*client);
        merged = true;
        // Written at once: a crash must not lose what the service sent.
        SaveConfigFile();
    } else {
        fSink.inform(FormatConstText(Text(ctUpdateError), {kTextLineBreak}));
    }
    if (fEvents.OnChangeConStatus) fEvents.OnChangeConStatus(fServ->IsConnect());
    return merged;
}

TDownloadSummary TcvcClientCore::DownloadRecords(bool aDeleteExisting) {
    TDownloadSummary summary;
    auto& recs = fcl->Recs();
    summary.Records = recs.Count();
    bool failed = false;
    std::vector<std::string> notAnalysed;
    auto step = [&](const TRecObject& aRec, TRecordStep aStep) {
        if (fEvents.OnRecordStep) fEvents.OnRecordStep(aRec, aStep);
    };
    // What an earlier run killed in mid-write left: once per folder and run.
    RemoveStoppedRunLeftovers(fPaths.DataDir());
    RemoveStoppedRunLeftovers(fPaths.ConfigDir());
    std::set<fs::path> cleanFolders;
    // Records whose new values wait for the next database save.
    std::vector<TRecObject*> unsaved;
    std::string saveError;
    TSavePacer pacer(TSavePacer::Clock::now());
    auto saveValues = [&] {
        const auto start = TSavePacer::Clock::now();
        try {
            SaveConfigFile();
        } catch (const std::exception& e) {
            saveError = e.what(); // tried again with the next record
            return;
        }
        pacer.Saved(start, TSavePacer::Clock::now());
        for (TRecObject* r : unsaved) step(*r, TRecordStep::ValuesSaved);
        unsaved.clear();
    };
    for (int i = 0; i < recs.Count(); ++i) {
        if (!unsaved.empty() && pacer.Due(TSavePacer::Clock::now())) saveValues();
        if (fEvents.OnDownloadProgress) fEvents.OnDownloadProgress(i, recs.Count() - 1);
        TRecObject* rec = recs.Items(i);
        if (rec->Status() == kStatusDeleted) {
            ++summary.Skipped;
            continue;
        }
        TInvObject* inv = fcl->Invs().Find(rec->InvID());
        TRegObject* reg = inv ? fcl->Regs().Find(inv->rGUID()) : nullptr;
        if (!reg) {
            ++summary.Skipped;
            continue;
        }
        fs::path file, beats;
        try {
            // Names from the service that could leave Data/ throw here: the record is skipped.
            file = fPaths.RecordFile(reg->Model(), reg->RegNo(), rec->RecNo(), ".cvd");
            beats = fPaths.RecordFile(reg->Model(), reg->RegNo(), rec->RecNo(), ".HDP");
        } catch (const EcvError&) {
            ++summary.Skipped;
            continue;
        }
        // Each record goes through steps that leave the disk in a state the
        // next run completes: the recording arrives whole (renamed into
        // place), then its beat file is replaced whole, then the database
        // gets the summary values (before the next record, unless saving
        // has become dear: see TSavePacer). A recording without a beat file
        // is analysed again; one with a beat file but without values gets
        // them from that beat file.
        if (cleanFolders.insert(file.parent_path()).second) RemoveStoppedRunLeftovers(file.parent_path());
        try {
            bool fetched = false;
            if (aDeleteExisting || !fs::exists(file)) {
                fs::create_directories(file.parent_path());
                fServ->SetScript("gq_download");
                fServ->AddParam("[RecID]", rec->ID());
                // A download replaces the recording only once it arrived
                // whole: a reload that fails keeps the recording it had.
                if (!fServ->GetFile(file.string())) {
                    failed = true;
                    ++summary.Failed;
                    if (!fs::exists(file)) continue;
                } else {
                    ++summary.Downloaded;
                    fetched = true;
                    step(*rec, TRecordStep::RecordingStored);
                    // A beat file of the recording replaced is not this one's.
                    if (aDeleteExisting) fs::remove(beats);
                }
            }
            bool changed = false;
            if (fetched || !fs::exists(beats)) {
                AnalyseDownloadedRecording(file, beats, *rec);
                step(*rec, TRecordStep::BeatFileWritten);
                changed = true;
            } else if (rec->HasNoSummaryValues()) {
                // Most often a recording with too few narrow beats, whose
                // values stay unknown: then nothing is written.
                changed = RestoreSummaryValues(file, beats, *rec);
            } else {
                continue;
            }
            if (fetched)
                ++summary.Analysed;
            else if (changed)
                ++summary.Completed;
            if (changed) unsaved.push_back(rec);
        } catch (const std::exception& e) {
            // The recording stays on disk without a beat file: the next
            // synchronisation tries again.
            ++summary.NotAnalysed;
            notAnalysed.push_back(rec->RecNo() + ": " + e.what());
        }
    }
    if (!unsaved.empty()) saveValues();
    for (TRecObject* r : unsaved) {
        // Their beat files are on disk: the next run reads the values back.
        ++summary.NotAnalysed;
        notAnalysed.push_back(r->RecNo() + ": " + saveError);
    }
    if (fEvents.OnDownloadProgress && recs.Count() > 0) fEvents.OnDownloadProgress(-1, recs.Count() - 1);
    if (!notAnalysed.empty()) {
        std::string text = kNotAnalysedText;
        for (const auto& line : notAnalysed) {
            text += '\n';
            text += line;
        }
        fSink.inform(text);
        summary.ReportedError = true;
    }
    if (failed) {
        fSink.inform(Text(ctDownloadError));
        summary.ReportedError = true;
    }
    return summary;
}

TDownloadSummary TcvcClientCore::Reload() {
    SynchronizeClient();
    return DownloadRecords(false);
}

void TcvcClientCore::EnsureSignedIn() {
    if (!fServ->IsConnect() && fEvents.OnNeedSignIn) fEvents.OnNeedSignIn();
}

void TcvcClientCore::SendChange(const std::string& aScript,
                                const std::vector<std::pair<std::string, std::string>>& aParams) {
    fServ->SetScript(aScript);
    for (const auto& [name, value] : aParams) fServ->AddParam(name, value);
    fServ->SetResultTeg({});
    // The reply of a change is not examined: the follow-up query shows what changed.
    std::string text;
    fServ->Get(text);
}

template <class T>
bool TcvcClientCore::FollowUp(const std::string& aScript, const std::string& aTeg, TcvObjectList<T>& aList,
                              TMergeMode aMode) {
    fServ->SetScript(aScript);
    fServ->AddParam("LM", FormatDateTimeDMY(aList.LastUpdate()));
    fServ->SetResultTeg(aTeg);
    std::string text;
    fServ->Get(text);
    TxmlTEG* e = fServ->ResultXmlTeg();
    if (!e) return false;
    if (aMode == TMergeMode::AddPatient) {
        aList.LoadFromXML(*e);
        return true;
    }
    TXmlParam* last = e->Params().SearchByName("LastUpdate");
    // A list without a time starts again from 1 January 1990.
    aList.SetLastUpdate(last ? ParseServerTime(last->Value()) : EncodeDate(1990, 1, 1));
    aList.LoadFromXML(*e);
    SaveConfigFile();
    return true;
}

std::string TcvcClientCore::FirstStaffID() const {
    return fcl->Staff().Count() > 0 ? fcl->Staff().Items(0)->ID() : std::string();
}

bool TcvcClientCore::AddRecorder(const std::string& aModel, const std::string& aRegNo) {
    EnsureSignedIn();
    SendChange("gi_regown", {{"Model", aModel}, {"RegNo", aRegNo}});
    return FollowUp("gq_reg", "Regs", fcl->Regs());
}

bool TcvcClientCore::DeleteRecorder(const std::string& arGUID) {
    EnsureSignedIn();
    SendChange("gd_reg", {{"rGUID", arGUID}});
    return FollowUp("gq_reg", "Regs", fcl->Regs());
}

bool TcvcClientCore::AddPatient(const TPatientFields& aFields) {
    EnsureSignedIn();
    SendChange("gi_pat", PatientParams(aFields));
    return FollowUp("gq_pat", "Pats", fcl->Patients(), TMergeMode::AddPatient);
}

bool TcvcClientCore::EditPatient(const std::string& apGUID, const TPatientFields& aFields) {
    EnsureSignedIn();
    auto params = PatientParams(aFields);
    params.insert(params.begin(), {"pGUID", apGUID});
    SendChange("gu_pat", params);
    bool merged = FollowUp("gq_pat", "Pats", fcl->Patients());
    if (!merged) SaveConfigFile();
    return merged;
}

bool TcvcClientCore::DeletePatient(const std::string& apGUID) {
    EnsureSignedIn();
    SendChange("gd_pat", {{"pGUID", apGUID}});
    return SynchronizeClient();
}

bool TcvcClientCore::PutOnRecorder(const std::string& apGUID, const std::string& arGUID) {
    EnsureSignedIn();
    SendChange("gu_reg", {{"pGUID", apGUID}, {"rGUID", arGUID}, {"dGUID", FirstStaffID()}});
    return FollowUp("gq_inv", "Invs", fcl->Invs());
}

bool TcvcClientCore::PutOffRecorder(const std::string& apGUID) {
    EnsureSignedIn();
    SendChange("gu_dis", {{"dGUID", FirstStaffID()}, {"pGUID", apGUID}});
    return FollowUp("gq_inv", "Invs", fcl->Invs());
}

bool TcvcClientCore::DeleteRecords(const std::vector<std::string>& aRecIDs) {
    if (!fServ->IsConnect()) {
        if (fEvents.OnNeedSignIn) fEvents.OnNeedSignIn();
        return false;
    }
    for (const auto& id : aRecIDs) SendChange("gd_rec", {{"ID", id}});
    return FollowUp("gq_rec", "Recs", fcl->Recs());
}

void TcvcClientCore::SetDiagnosis(TRecObject& aRec, const std::string& aDiagnosis) {
    aRec.SetDiagnosis(aDiagnosis);
    SaveConfigFile();
}

void TcvcClientCore::MarkRead(TRecObject& aRec) {
    aRec.SetNew(0);
    SaveConfigFile();
}

void TcvcClientCore::SaveConfigFile() {
    // A tree that never signed in is no clinic of the database.
    if (!fcl->ID().empty()) fConfig->SaveClient(*fcl);
    fs::create_directories(fPaths.ConfigDir());
    fs::create_directories(fPaths.DataDir());
    fConfig->SaveToFile(fPaths.ConfigFile());
}

} // namespace corvena
