/*
 * Keeps the development service's clinics in SQLite and answers the client's change queries. Every
 * public method takes fMutex around the one connection. Most writes run in a SqliteTransaction
 * that commits only at the end, so a CommandRejected thrown midway skips the commit. Each write
 * stamps the rows it touches with Now(), which never runs backwards, and Changes returns the rows
 * stamped at or after the caller's last stamp. Deleting sets status to 1 instead of removing rows,
 * so later queries can report the deletion.
 */
#include "devserver/ClinicStore.h"

#include <cmath>

#include "devserver/Secrets.h"

namespace corvena::devserver {

namespace {

// Every statement uses IF NOT EXISTS, so running the schema on an existing database leaves its
// data untouched. Each (clinic_id, modified) index serves the WHERE clause of one Changes query.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS clinic (
  id INTEGER PRIMARY KEY, guid TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL DEFAULT '', descr TEXT NOT NULL DEFAULT '', appt TEXT NOT NULL DEFAULT '',
  region TEXT NOT NULL DEFAULT '', country TEXT NOT NULL DEFAULT '', city TEXT NOT NULL DEFAULT '',
  street TEXT NOT NULL DEFAULT '', district TEXT NOT NULL DEFAULT '', house TEXT NOT NULL DEFAULT '',
  lang_id TEXT NOT NULL DEFAULT '', zip TEXT NOT NULL DEFAULT '', telephone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '', site TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS account (
  id INTEGER PRIMARY KEY, login TEXT NOT NULL UNIQUE, pwhash TEXT NOT NULL,
  clinic_id INTEGER NOT NULL REFERENCES clinic(id), allowed INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS staff (
  id INTEGER PRIMARY KEY, clinic_id INTEGER NOT NULL REFERENCES clinic(id), guid TEXT NOT NULL UNIQUE,
  first_name TEXT NOT NULL DEFAULT '', last_name TEXT NOT NULL DEFAULT '', middle_name TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '', telephone TEXT NOT NULL DEFAULT '', sex INTEGER NOT NULL DEFAULT 0,
  birth_date REAL NOT NULL DEFAULT 0, create_date REAL NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 0,
  modified REAL NOT NULL);
CREATE TABLE IF NOT EXISTS recorder (
  id INTEGER PRIMARY KEY, clinic_id INTEGER NOT NULL REFERENCES clinic(id), guid TEXT NOT NULL UNIQUE,
  model TEXT NOT NULL, reg_no INTEGER NOT NULL, status INTEGER NOT NULL DEFAULT 0,
  state INTEGER NOT NULL DEFAULT 0, create_date REAL NOT NULL DEFAULT 0, modified REAL NOT NULL);
CREATE TABLE IF NOT EXISTS patient (
  id INTEGER PRIMARY KEY, clinic_id INTEGER NOT NULL REFERENCES clinic(id), guid TEXT NOT NULL UNIQUE,
  first_name TEXT NOT NULL DEFAULT '', last_name TEXT NOT NULL DEFAULT '', middle_name TEXT NOT NULL DEFAULT '',
  weight INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0, email TEXT NOT NULL DEFAULT '',
  telephone TEXT NOT NULL DEFAULT '', comment TEXT NOT NULL DEFAULT '', sex INTEGER NOT NULL DEFAULT 0,
  birth_date REAL NOT NULL DEFAULT 0, create_date REAL NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 0,
  modified REAL NOT NULL);
CREATE TABLE IF NOT EXISTS investigation (
  id INTEGER PRIMARY KEY, clinic_id INTEGER NOT NULL REFERENCES clinic(id),
  patient_id INTEGER NOT NULL REFERENCES patient(id), staff_id INTEGER REFERENCES staff(id),
  recorder_id INTEGER NOT NULL REFERENCES recorder(id), state INTEGER NOT NULL,
  status INTEGER NOT NULL DEFAULT 0, open_date REAL NOT NULL, close_date REAL NOT NULL DEFAULT 0,
  modified REAL NOT NULL);
CREATE TABLE IF NOT EXISTS record (
  id INTEGER PRIMARY KEY, clinic_id INTEGER NOT NULL REFERENCES clinic(id),
  inv_id INTEGER NOT NULL REFERENCES investigation(id), rec_size INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0, duration INTEGER NOT NULL DEFAULT 0, entry INTEGER NOT NULL DEFAULT 0,
  rec_date REAL NOT NULL DEFAULT 0, reception REAL NOT NULL DEFAULT 0, registration REAL NOT NULL DEFAULT 0,
  modified REAL NOT NULL);
CREATE TABLE IF NOT EXISTS recording (
  record_id INTEGER PRIMARY KEY REFERENCES record(id), file_name TEXT NOT NULL,
  synth INTEGER NOT NULL DEFAULT 0, rate INTEGER NOT NULL DEFAULT 0, seconds REAL NOT NULL DEFAULT 0,
  channels INTEGER NOT NULL DEFAULT 0, heart_rate REAL NOT NULL DEFAULT 0, pvc_every INTEGER NOT NULL DEFAULT 0,
  noise_mv REAL NOT NULL DEFAULT 0, seed INTEGER NOT NULL DEFAULT 0, reg_num INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS staff_by_clinic ON staff(clinic_id, modified);
CREATE INDEX IF NOT EXISTS recorder_by_clinic ON recorder(clinic_id, modified);
CREATE INDEX IF NOT EXISTS patient_by_clinic ON patient(clinic_id, modified);
CREATE INDEX IF NOT EXISTS investigation_by_clinic ON investigation(clinic_id, modified);
CREATE INDEX IF NOT EXISTS record_by_clinic ON record(clinic_id, modified);
)sql";

// Half a millisecond: stamps are compared after a round trip through text
// with whole seconds, and doubles near 46000 days keep far finer steps.
constexpr double kStampEpsilon = 0.0005 / 86400.0;

// Converts days to whole seconds and back. The 1e-6 lifts a product such as 3888000000.9999999,
// which is a whole second lost to rounding, over the boundary before floor runs. It then becomes
// 3888000001 instead of dropping a second.
TDateTime FloorToSecond(TDateTime t) { return std::floor(t * 86400.0 + 1e-6) / 86400.0; }

} // namespace

ClinicStore::ClinicStore(const std::string& aDbPath, std::function<TDateTime()> aNow)
    : fDb(aDbPath), fNow(aNow ? std::move(aNow) : std::function<TDateTime()>(NowLocal)) {
    CreateSchema();
}

void ClinicStore::CreateSchema() { fDb.Exec(kSchema); }

TDateTime ClinicStore::Now() {
    std::lock_guard lock(fMutex);
    // Stamps never go backwards, even when the wall clock does.
    TDateTime t = fNow();
    // Example: with a last stamp of 100.5 and a clock that now reads 100.4 after a change of wall
    // time, 100.5 is returned again. A new row is then never older than one already sent.
    if (t < fLastStamp) t = fLastStamp;
    fLastStamp = t;
    return t;
}

bool ClinicStore::HasClinics() {
    std::lock_guard lock(fMutex);
    auto st = fDb.Prepare("SELECT COUNT(*) FROM clinic");
    // COUNT always yields one row, so zero clinics gives false.
    return st.Step() && st.Int(0) > 0;
}

int64_t ClinicStore::CreateClinic(ClinicRow c) {
    std::lock_guard lock(fMutex);
    // A GUID given by the caller is kept; only an empty one is generated.
    if (c.Guid.empty()) c.Guid = RandomHex(16);
    fDb.Prepare("INSERT INTO clinic(guid,title,descr,appt,region,country,city,street,district,house,lang_id,zip,"
                "telephone,email,site) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .BindAll(c.Guid, c.Title, c.Descr, c.Appt, c.Region, c.Country, c.City, c.Street, c.District, c.House,
                 c.LangID, c.Zip, c.Telephone, c.Email, c.Site)
        .Run();
    // The new clinic's rowid, which accounts and the rows of the other tables store as clinic_id.
    return fDb.LastInsertId();
}

void ClinicStore::CreateAccount(const std::string& aLogin, const std::string& aPassword, int64_t aClinicId,
                                bool aAllowed) {
    CreateAccountHashed(aLogin, HashPassword(aPassword), aClinicId, aAllowed); // slow on purpose: outside the lock
}

void ClinicStore::CreateAccountHashed(const std::string& aLogin, const std::string& aHash, int64_t aClinicId,
                                      bool aAllowed) {
    std::lock_guard lock(fMutex);
    // login is UNIQUE in the schema, so a second account with the same login breaks that
    // constraint.
    fDb.Prepare("INSERT INTO account(login,pwhash,clinic_id,allowed) VALUES(?,?,?,?)")
        .BindAll(aLogin, aHash, aClinicId, aAllowed ? 1 : 0)
        .Run();
}

void ClinicStore::Bulk(const std::function<void()>& aWork) {
    std::lock_guard lock(fMutex);
    // All of aWork runs under the lock in one transaction; if aWork throws, Commit is never
    // reached.
    SqliteTransaction tx(fDb);
    aWork();
    tx.Commit();
}

SignInResult ClinicStore::SignIn(const std::string& aLogin, const std::string& aPassword) {
    SignInResult r;
    std::string hash;
    bool allowed = false;
    {
        std::lock_guard lock(fMutex);
        // At most one row comes back, since login is UNIQUE. The JOIN also drops an account whose
        // clinic row is missing.
        auto st = fDb.Prepare("SELECT a.id, a.pwhash, a.allowed, c.id, c.guid FROM account a "
                              "JOIN clinic c ON c.id = a.clinic_id WHERE a.login = ?");
        st.Bind(1, aLogin);
        if (st.Step()) {
            r.AccountId = st.Int(0);
            hash = st.Text(1);
            allowed = st.Int(2) != 0;
            r.ClinicId = st.Int(3);
            r.ClinicGuid = st.Text(4);
        }
    }
    // For an unknown login the password still goes through BurnPasswordCheck before returning. The
    // empty result is the same one a wrong password gets, so the reply does not tell the two cases
    // apart.
    if (hash.empty()) {
        BurnPasswordCheck(aPassword);
        return SignInResult{};
    }
    if (!VerifyPassword(hash, aPassword)) return SignInResult{};
    // Result is set only after the password matches, so a disallowed account sees AccessDenied
    // only when it gives the right password.
    r.Result = allowed ? SignInResult::Ok : SignInResult::AccessDenied;
    return r;
}

ClinicChanges ClinicStore::Changes(int64_t aClinicId, TDateTime aSince) {
    std::lock_guard lock(fMutex);
    ClinicChanges ch;
    // The reply covers everything committed before this moment; a later
    // change gets a later stamp and comes with the next query.
    TDateTime stamp = FloorToSecond(Now());
    // Flooring means rows stamped between the floored stamp and now are sent again next time
    // rather than missed. With now at 12:00:00.7, a row stamped 12:00:00.4 is in this reply. The
    // next query asks from 12:00:00, so it returns that row again.
    ch.LastUpdate = stamp;
    // All six stamps are equal, so the client may keep any one of them as its next starting point.
    ch.Regs.LastUpdate = ch.Staff.LastUpdate = ch.Pats.LastUpdate = ch.Invs.LastUpdate = ch.Recs.LastUpdate = stamp;
    // since is widened by kStampEpsilon, so a stamp that comes back from text a fraction below the
    // stored value still matches modified >= since.
    const double since = aSince - kStampEpsilon;
    // A client with nothing yet needs no word about deleted objects.
    const int withDeleted = aSince > 0 ? 1 : 0;

    {
        auto st = fDb.Prepare("SELECT id,guid,title,descr,appt,region,country,city,street,district,house,lang_id,zip,"
                              "telephone,email,site FROM clinic WHERE id = ?");
        st.Bind(1, aClinicId);
        // An unknown clinic id leaves Clinic at its defaults, and the queries below, filtered by
        // the same id, find no rows.
        if (st.Step()) {
            ClinicRow& c = ch.Clinic;
            c.Id = st.Int(0);
            c.Guid = st.Text(1);
            c.Title = st.Text(2);
            c.Descr = st.Text(3);
            c.Appt = st.Text(4);
            c.Region = st.Text(5);
            c.Country = st.Text(6);
            c.City = st.Text(7);
            c.Street = st.Text(8);
            c.District = st.Text(9);
            c.House = st.Text(10);
            c.LangID = st.Text(11);
            c.Zip = st.Text(12);
            c.Telephone = st.Text(13);
            c.Email = st.Text(14);
            c.Site = st.Text(15);
        }
    }
    {
        // ?3 is withDeleted. With 0, deleted rows (status 1) are dropped; with 1, the OR lets any
        // status through. The same filter and ORDER BY id, which gives creation order, end each
        // query below.
        auto st = fDb.Prepare("SELECT guid,model,reg_no,status,state,create_date FROM recorder "
                              "WHERE clinic_id = ?1 AND modified >= ?2 AND (status <> 1 OR ?3) ORDER BY id");
        st.BindAll(aClinicId, since, withDeleted);
        while (st.Step())
            ch.Regs.Items.push_back(RegRow{st.Text(0), st.Text(1), st.Int(2), static_cast<int>(st.Int(3)),
                                           static_cast<int>(st.Int(4)), st.Real(5)});
    }
    {
        auto st = fDb.Prepare("SELECT guid,first_name,last_name,middle_name,email,telephone,create_date,birth_date,"
                              "sex,status FROM staff WHERE clinic_id = ?1 AND modified >= ?2 AND (status <> 1 OR ?3) "
                              "ORDER BY id");
        st.BindAll(aClinicId, since, withDeleted);
        while (st.Step())
            ch.Staff.Items.push_back(StaffRow{st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5),
                                              st.Real(6), st.Real(7), static_cast<int>(st.Int(8)),
                                              static_cast<int>(st.Int(9))});
    }
    {
        auto st = fDb.Prepare("SELECT guid,first_name,last_name,middle_name,email,telephone,comment,weight,height,sex,"
                              "status,birth_date,create_date FROM patient WHERE clinic_id = ?1 AND modified >= ?2 "
                              "AND (status <> 1 OR ?3) ORDER BY id");
        st.BindAll(aClinicId, since, withDeleted);
        while (st.Step())
            ch.Pats.Items.push_back(PatRow{st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5),
                                           st.Text(6), static_cast<int>(st.Int(7)), static_cast<int>(st.Int(8)),
                                           static_cast<int>(st.Int(9)), static_cast<int>(st.Int(10)), st.Real(11),
                                           st.Real(12)});
    }
    {
        // The LEFT JOIN keeps investigations without a staff member, and COALESCE sends their
        // DocGuid as an empty string. The inner joins require both the patient and the recorder
        // rows to exist.
        auto st = fDb.Prepare(
            "SELECT i.id, p.guid, COALESCE(s.guid,''), r.guid, i.state, i.status, i.open_date, i.close_date "
            "FROM investigation i JOIN patient p ON p.id = i.patient_id JOIN recorder r ON r.id = i.recorder_id "
            "LEFT JOIN staff s ON s.id = i.staff_id "
            "WHERE i.clinic_id = ?1 AND i.modified >= ?2 AND (i.status <> 1 OR ?3) ORDER BY i.id");
        st.BindAll(aClinicId, since, withDeleted);
        while (st.Step())
            ch.Invs.Items.push_back(InvRow{st.Int(0), st.Text(1), st.Text(2), st.Text(3), static_cast<int>(st.Int(4)),
                                           static_cast<int>(st.Int(5)), st.Real(6), st.Real(7)});
    }
    {
        auto st = fDb.Prepare("SELECT id,inv_id,rec_size,status,duration,entry,reception,rec_date,registration "
                              "FROM record WHERE clinic_id = ?1 AND modified >= ?2 AND (status <> 1 OR ?3) "
                              "ORDER BY id");
        st.BindAll(aClinicId, since, withDeleted);
        while (st.Step()) {
            RecRow r;
            r.Id = st.Int(0);
            r.InvId = st.Int(1);
            r.RecNo = r.Id; // record numbers name files: unique per service
            r.RecSize = st.Int(2);
            r.Status = static_cast<int>(st.Int(3));
            r.Duration = static_cast<int>(st.Int(4));
            r.Entry = static_cast<int>(st.Int(5));
            r.Reception = st.Real(6);
            r.RecDate = st.Real(7);
            r.Registration = st.Real(8);
            ch.Recs.Items.push_back(r);
        }
    }
    return ch;
}

// Returns 0 when no row matches. With aLiveOnly, deleted rows (status 1) count as missing.
int64_t ClinicStore::IdOfGuid(const char* aTable, int64_t aClinicId, const std::string& aGuid, bool aLiveOnly) {
    // aTable is always one of the literals below, never request text.
    std::string sql = std::string("SELECT id FROM ") + aTable + " WHERE clinic_id = ?1 AND guid = ?2" +
                      (aLiveOnly ? " AND status <> 1" : "");
    auto st = fDb.Prepare(sql);
    st.BindAll(aClinicId, aGuid);
    return st.Step() ? st.Int(0) : 0;
}

std::string ClinicStore::AddRecorder(int64_t aClinicId, const std::string& aModel, int64_t aRegNo, bool aConfirmed) {
    std::lock_guard lock(fMutex);
    SqliteTransaction tx(fDb);
    {
        // The check spans all clinics and ignores deleted recorders, so a model and number can be
        // registered again only after the old entry is deleted.
        auto st = fDb.Prepare("SELECT 1 FROM recorder WHERE model = ? AND reg_no = ? AND status <> 1");
        st.BindAll(aModel, aRegNo);
        if (st.Step()) throw CommandRejected("the recorder is already registered");
    }
    TDateTime now = Now();
    std::string guid = RandomHex(16);
    // An unconfirmed recorder starts as pending (status 2). State 0 is the free state that
    // CloseOpenInvestigations also sets.
    fDb.Prepare("INSERT INTO recorder(clinic_id,guid,model,reg_no,status,state,create_date,modified) "
                "VALUES(?,?,?,?,?,0,?,?)")
        .BindAll(aClinicId, guid, aModel, aRegNo, aConfirmed ? kStatusNormal : kStatusPending, now, now)
        .Run();
    tx.Commit();
    return guid;
}

namespace {
// Closes the open investigations matching one column and frees their recorders.
void CloseOpenInvestigations(SqliteDb& aDb, const char* aColumn, int64_t aId, TDateTime aNow) {
    // aColumn is only ever passed "recorder_id" or "patient_id" by the callers below.
    std::string where = std::string(" WHERE state = 1 AND ") + aColumn + " = ?";
    // Recorders are freed before the investigations are closed. The subquery finds them through
    // state = 1, which the second update clears.
    aDb.Prepare("UPDATE recorder SET state = 0, modified = ?1 WHERE id IN (SELECT recorder_id FROM investigation" +
                where + ")")
        .BindAll(aNow, aId)
        .Run();
    aDb.Prepare("UPDATE investigation SET state = 2, close_date = ?1, modified = ?1" + where).BindAll(aNow, aId).Run();
}
} // namespace

void ClinicStore::DeleteRecorder(int64_t aClinicId, const std::string& aRegGuid) {
    std::lock_guard lock(fMutex);
    SqliteTransaction tx(fDb);
    int64_t id = IdOfGuid("recorder", aClinicId, aRegGuid, true);
    if (!id) throw CommandRejected("no such recorder");
    TDateTime now = Now();
    // A recorder taken out of service is first taken off its patient.
    CloseOpenInvestigations(fDb, "recorder_id", id, now);
    // Soft delete: the row stays with status 1, so the next Changes call reports it to clients
    // that already hold data.
    fDb.Prepare("UPDATE recorder SET status = 1, state = 0, modified = ? WHERE id = ?").BindAll(now, id).Run();
    tx.Commit();
}

namespace {
// Sets every sent patient field of row aId and always stamps modified with aNow. Parameters are
// numbered: ?11 is the stamp, ?12 the row id and ?13 the creation date. The binds below therefore
// go by number, not by position.
void BindPatientUpdate(SqliteDb& aDb, int64_t aId, const PatientFields& f, TDateTime aNow) {
    // COALESCE keeps a column when its value was not sent (bound as NULL).
    auto st = aDb.Prepare(
        "UPDATE patient SET first_name = COALESCE(?1, first_name), last_name = COALESCE(?2, last_name), "
        "middle_name = COALESCE(?3, middle_name), telephone = COALESCE(?4, telephone), "
        "comment = COALESCE(?5, comment), email = COALESCE(?6, email), sex = COALESCE(?7, sex), "
        "weight = COALESCE(?8, weight), height = COALESCE(?9, height), birth_date = COALESCE(?10, birth_date), "
        "create_date = COALESCE(?13, create_date), modified = ?11 WHERE id = ?12");
    auto text = [&](int i, const std::optional<std::string>& v) {
        if (v) st.Bind(i, *v);
        else st.BindNull(i);
    };
    auto num = [&](int i, const std::optional<int>& v) {
        if (v) st.Bind(i, *v);
        else st.BindNull(i);
    };
    text(1, f.FirstName);
    text(2, f.LastName);
    text(3, f.MiddleName);
    text(4, f.Telephone);
    text(5, f.Comment);
    text(6, f.Email);
    num(7, f.Sex);
    num(8, f.Weight);
    num(9, f.Height);
    // BirthDate and CreateDate are TDateTime rather than text or int, so they are bound outside
    // the two helpers.
    if (f.BirthDate) st.Bind(10, *f.BirthDate);
    else st.BindNull(10);
    st.Bind(11, aNow);
    st.Bind(12, aId);
    if (f.CreateDate) st.Bind(13, *f.CreateDate);
    else st.BindNull(13);
    st.Run();
}
} // namespace

std::string ClinicStore::AddPatient(int64_t aClinicId, const PatientFields& aFields) {
    std::lock_guard lock(fMutex);
    SqliteTransaction tx(fDb);
    TDateTime now = Now();
    std::string guid = RandomHex(16);
    // The row is inserted with only its keys and stamps, then filled by the same update
    // UpdatePatient uses. create_date stays now unless aFields.CreateDate is set.
    fDb.Prepare("INSERT INTO patient(clinic_id,guid,create_date,modified) VALUES(?,?,?,?)")
        .BindAll(aClinicId, guid, now, now)
        .Run();
    // LastInsertId is read straight after the insert, before any other statement runs.
    BindPatientUpdate(fDb, fDb.LastInsertId(), aFields, now);
    tx.Commit();
    return guid;
}

void ClinicStore::UpdatePatient(int64_t aClinicId, const std::string& aPatGuid, const PatientFields& aFields) {
    std::lock_guard lock(fMutex);
    SqliteTransaction tx(fDb);
    int64_t id = IdOfGuid("patient", aClinicId, aPatGuid, true);
    if (!id) throw CommandRejected("no such patient");
    BindPatientUpdate(fDb, id, aFields, Now());
    tx.Commit();
}

void ClinicStore::DeletePatient(int64_t aClinicId, const std::string& aPatGuid) {
    std::lock_guard lock(fMutex);
    SqliteTransaction tx(fDb);
    int64_t id = IdOfGuid("patient", aClinicId, aPatGuid, true);
    if (!id) throw CommandRejected("no such patient");
    TDateTime now = Now();
    // The recorder the patient wore becomes free.
    CloseOpenInvestigations(fDb, "patient_id", id, now);
    fDb.Prepare("UPDATE patient SET status = 1, modified = ? WHERE id = ?").BindAll(now, id).Run();
    tx.Commit();
}

int64_t ClinicStore::OpenInvestigation(int64_t aClinicId, const std::string& aPatGuid, const std::string& aRegGuid,
                                       const std::string& aDocGuid) {
    std::lock_guard lock(fMutex);
    SqliteTransaction tx(fDb);
    int64_t pat = IdOfGuid("patient", aClinicId, aPatGuid, true);
    if (!pat) throw CommandRejected("no such patient");
    int64_t reg = 0;
    {
        // A pending recorder (status 2) exists but cannot be worn until it is confirmed.
        auto st = fDb.Prepare("SELECT id, status FROM recorder WHERE clinic_id = ? AND guid = ? AND status <> 1");
        st.BindAll(aClinicId, aRegGuid);
        if (!st.Step()) throw CommandRejected("no such recorder");
        if (st.Int(1) == kStatusPending) throw CommandRejected("the recorder awaits confirmation");
        reg = st.Int(0);
    }
    int64_t doc = 0;
    // The staff member is optional; an empty GUID leaves staff_id NULL.
    if (!aDocGuid.empty()) {
        doc = IdOfGuid("staff", aClinicId, aDocGuid, true);
        if (!doc) throw CommandRejected("no such staff member");
    }
    {
        // Not filtered by clinic: recorder and patient ids are unique within their tables, so one
        // open investigation on either blocks a new one.
        auto st = fDb.Prepare("SELECT 1 FROM investigation WHERE state = 1 AND (recorder_id = ? OR patient_id = ?)");
        st.BindAll(reg, pat);
        if (st.Step()) throw CommandRejected("the recorder or the patient is already in an open investigation");
    }
    TDateTime now = Now();
    auto ins = fDb.Prepare("INSERT INTO investigation(clinic_id,patient_id,staff_id,recorder_id,state,open_date,"
                           "modified) VALUES(?,?,?,?,1,?,?)");
    // BindAll fills ?1 and ?2. The rest are bound one by one because staff_id may be NULL.
    ins.BindAll(aClinicId, pat);
    if (doc) ins.Bind(3, doc);
    else ins.BindNull(3);
    ins.Bind(4, reg).Bind(5, now).Bind(6, now).Run();
    // Read before the recorder update, which does not insert, so it is the investigation's id.
    int64_t id = fDb.LastInsertId();
    // The recorder is marked worn (state 1) until CloseOpenInvestigations frees it.
    fDb.Prepare("UPDATE recorder SET state = 1, modified = ? WHERE id = ?").BindAll(now, reg).Run();
    tx.Commit();
    return id;
}

void ClinicStore::CloseInvestigation(int64_t aClinicId, const std::string& aDocGuid, const std::string& aPatGuid) {
    std::lock_guard lock(fMutex);
    SqliteTransaction tx(fDb);
    int64_t pat = IdOfGuid("patient", aClinicId, aPatGuid, true);
    if (!pat) throw CommandRejected("no such patient");
    // aDocGuid is only checked to exist; the close does not store it.
    if (!aDocGuid.empty() && !IdOfGuid("staff", aClinicId, aDocGuid, true))
        throw CommandRejected("no such staff member");
    {
        auto st = fDb.Prepare("SELECT 1 FROM investigation WHERE state = 1 AND patient_id = ?");
        st.Bind(1, pat);
        if (!st.Step()) throw CommandRejected("the patient wears no recorder");
    }
    // Closes each open investigation of the patient and frees its recorder.
    CloseOpenInvestigations(fDb, "patient_id", pat, Now());
    tx.Commit();
}

void ClinicStore::DeleteRecord(int64_t aClinicId, int64_t aRecordId) {
    std::lock_guard lock(fMutex);
    SqliteTransaction tx(fDb);
    fDb.Prepare("UPDATE record SET status = 1, modified = ? WHERE id = ? AND clinic_id = ? AND status <> 1")
        .BindAll(Now(), aRecordId, aClinicId)
        .Run();
    // No changed row means the record is missing, belongs to another clinic or was already
    // deleted.
    if (fDb.Changes() == 0) throw CommandRejected("no such record");
    tx.Commit();
}

int ClinicStore::ConfirmPendingRecorders() {
    std::lock_guard lock(fMutex);
    // Confirms the pending recorders of every clinic at once and returns how many rows changed.
    fDb.Prepare("UPDATE recorder SET status = 0, modified = ? WHERE status = 2").BindAll(Now()).Run();
    return fDb.Changes();
}

std::string ClinicStore::AddStaff(int64_t aClinicId, const StaffRow& s) {
    std::lock_guard lock(fMutex);
    // Seeding path: runs without a transaction, keeps a given GUID, and uses now as the creation
    // date only when CreateDate is 0.
    std::string guid = s.Guid.empty() ? RandomHex(16) : s.Guid;
    TDateTime now = Now();
    fDb.Prepare("INSERT INTO staff(clinic_id,guid,first_name,last_name,middle_name,email,telephone,sex,birth_date,"
                "create_date,status,modified) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)")
        .BindAll(aClinicId, guid, s.FirstName, s.LastName, s.MiddleName, s.Email, s.Telephone, s.Sex, s.BirthDate,
                 s.CreateDate ? s.CreateDate : now, s.Status, now)
        .Run();
    return guid;
}

int64_t ClinicStore::AddInvestigation(int64_t aClinicId, const std::string& aPatGuid, const std::string& aRegGuid,
                                      const std::string& aDocGuid, TDateTime aOpenDate, TDateTime aCloseDate) {
    std::lock_guard lock(fMutex);
    SqliteTransaction tx(fDb);
    // Lookups include deleted rows, so seeded history can refer to them. An empty or unknown staff
    // GUID yields 0 and a NULL staff_id.
    int64_t pat = IdOfGuid("patient", aClinicId, aPatGuid, false);
    int64_t reg = IdOfGuid("recorder", aClinicId, aRegGuid, false);
    int64_t doc = IdOfGuid("staff", aClinicId, aDocGuid, false);
    // A missing patient or recorder is thrown as runtime_error, not CommandRejected.
    if (!pat || !reg) throw std::runtime_error("investigation needs a known patient and recorder");
    TDateTime now = Now();
    // A close date of 0 means the investigation is still open, and only then is its recorder
    // marked worn.
    bool open = aCloseDate == 0;
    auto ins = fDb.Prepare("INSERT INTO investigation(clinic_id,patient_id,staff_id,recorder_id,state,open_date,"
                           "close_date,modified) VALUES(?,?,?,?,?,?,?,?)");
    ins.BindAll(aClinicId, pat);
    if (doc) ins.Bind(3, doc);
    else ins.BindNull(3);
    ins.Bind(4, reg).Bind(5, open ? kInvOpen : kInvClosed).Bind(6, aOpenDate).Bind(7, aCloseDate).Bind(8, now).Run();
    int64_t id = fDb.LastInsertId();
    if (open) fDb.Prepare("UPDATE recorder SET state = 1, modified = ? WHERE id = ?").BindAll(now, reg).Run();
    tx.Commit();
    return id;
}

int64_t ClinicStore::AddRecord(int64_t aClinicId, const NewRecord& r) {
    std::lock_guard lock(fMutex);
    SqliteTransaction tx(fDb);
    TDateTime now = Now();
    // A Reception or Registration of 0 takes the current stamp.
    fDb.Prepare("INSERT INTO record(clinic_id,inv_id,rec_size,duration,entry,rec_date,reception,registration,"
                "modified) VALUES(?,?,?,?,?,?,?,?,?)")
        .BindAll(aClinicId, r.InvId, r.RecSize, r.Duration, r.Entry, r.RecDate, r.Reception ? r.Reception : now,
                 r.Registration ? r.Registration : now, now)
        .Run();
    // Read before the recording insert, so it is the record's id.
    int64_t id = fDb.LastInsertId();
    // The default name needs the new rowid: record 42 gets "rec-42.cvd".
    std::string file = r.Source.FileName.empty() ? DefaultRecordingFileName(id) : r.Source.FileName;
    // A record without a synthetic source still stores the SynthSpec defaults, with synth 0
    // marking them unused. Start is not stored; FindRecording takes it from rec_date.
    SynthSpec s = r.Source.Synth.value_or(SynthSpec{});
    fDb.Prepare("INSERT INTO recording(record_id,file_name,synth,rate,seconds,channels,heart_rate,pvc_every,noise_mv,"
                "seed,reg_num) VALUES(?,?,?,?,?,?,?,?,?,?,?)")
        .BindAll(id, file, r.Source.Synth ? 1 : 0, s.Rate, s.Seconds, s.Channels, s.HeartRate, s.PvcEvery, s.NoiseMv,
                 static_cast<int64_t>(s.Seed), s.RegNum)
        .Run();
    tx.Commit();
    return id;
}

std::optional<std::string> ClinicStore::FindPatientByName(int64_t aClinicId, const std::string& aLastName,
                                                         const std::string& aFirstName) {
    std::lock_guard lock(fMutex);
    // Only live patients match, and of several with the same names the lowest id wins.
    auto st = fDb.Prepare("SELECT guid FROM patient WHERE clinic_id = ? AND last_name = ? AND first_name = ? "
                          "AND status <> 1 ORDER BY id LIMIT 1");
    st.BindAll(aClinicId, aLastName, aFirstName);
    if (st.Step()) return st.Text(0);
    return std::nullopt;
}

std::optional<std::string> ClinicStore::FindRecorderGuid(int64_t aClinicId, const std::string& aModel,
                                                        int64_t aRegNo) {
    std::lock_guard lock(fMutex);
    auto st = fDb.Prepare("SELECT guid FROM recorder WHERE clinic_id = ? AND model = ? AND reg_no = ? AND status <> 1");
    st.BindAll(aClinicId, aModel, aRegNo);
    if (st.Step()) return st.Text(0);
    return std::nullopt;
}

std::string ClinicStore::FirstStaffGuid(int64_t aClinicId) {
    std::lock_guard lock(fMutex);
    auto st = fDb.Prepare("SELECT guid FROM staff WHERE clinic_id = ? AND status <> 1 ORDER BY id LIMIT 1");
    st.Bind(1, aClinicId);
    // Returns an empty string when the clinic has no live staff member.
    return st.Step() ? st.Text(0) : std::string{};
}

std::string ClinicStore::FirstClinicGuid() {
    std::lock_guard lock(fMutex);
    auto st = fDb.Prepare("SELECT guid FROM clinic ORDER BY id LIMIT 1");
    // Returns the first clinic by id, or an empty string when there is none.
    return st.Step() ? st.Text(0) : std::string{};
}

int64_t ClinicStore::ClinicIdOf(const std::string& aClinicGuid) {
    std::lock_guard lock(fMutex);
    auto st = fDb.Prepare("SELECT id FROM clinic WHERE guid = ?");
    st.Bind(1, aClinicGuid);
    // Returns 0 when the GUID is unknown.
    return st.Step() ? st.Int(0) : 0;
}

std::optional<RecordingRef> ClinicStore::FindRecording(int64_t aClinicId, int64_t aRecordId) {
    std::lock_guard lock(fMutex);
    auto st = fDb.Prepare("SELECT g.file_name, g.synth, g.rate, g.seconds, g.channels, g.heart_rate, g.pvc_every, "
                          "g.noise_mv, g.seed, g.reg_num, r.rec_date FROM record r JOIN recording g ON g.record_id = r.id "
                          "WHERE r.id = ? AND r.clinic_id = ? AND r.status <> 1");
    st.BindAll(aRecordId, aClinicId);
    // Returns nullopt when the record is unknown, belongs to another clinic, is deleted, or has no
    // recording row.
    if (!st.Step()) return std::nullopt;
    RecordingRef ref;
    ref.RecordId = aRecordId;
    ref.Source.FileName = st.Text(0);
    // Only synthetic sources carry a spec, and their start time is the record's rec_date.
    if (st.Int(1)) {
        SynthSpec s;
        s.Rate = static_cast<int>(st.Int(2));
        s.Seconds = st.Real(3);
        s.Channels = static_cast<int>(st.Int(4));
        s.HeartRate = st.Real(5);
        s.PvcEvery = static_cast<int>(st.Int(6));
        s.NoiseMv = st.Real(7);
        s.Seed = static_cast<uint64_t>(st.Int(8));
        s.RegNum = static_cast<int>(st.Int(9));
        s.Start = st.Real(10);
        ref.Source.Synth = s;
    }
    return ref;
}

void ClinicStore::SetRecordSize(int64_t aRecordId, int64_t aSize) {
    std::lock_guard lock(fMutex);
    // The rec_size <> ?1 test leaves modified alone when the size is unchanged, so repeated calls
    // with the same size do not make Changes resend the record.
    fDb.Prepare("UPDATE record SET rec_size = ?1, modified = ?2 WHERE id = ?3 AND rec_size <> ?1")
        .BindAll(aSize, Now(), aRecordId)
        .Run();
}

} // namespace corvena::devserver
