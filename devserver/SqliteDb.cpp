/*
 * Wraps one SQLite connection and its prepared statements, turning every failing call into a
 * runtime_error that carries SQLite's message. SqliteTransaction counts depth on the SqliteDb, so
 * the outermost one begins and commits a real transaction and inner ones become savepoints.
 */
#include "devserver/SqliteDb.h"

#include <sqlite3.h>

#include <stdexcept>

namespace corvena::devserver {

namespace {
[[noreturn]] void Fail(sqlite3* aDb, const std::string& aWhat) {
    // With no handle there is no message to read, so the text falls back to out of memory.
    throw std::runtime_error("database: " + aWhat + ": " + (aDb ? sqlite3_errmsg(aDb) : "out of memory"));
}
} // namespace

SqliteStatement::SqliteStatement(sqlite3* aDb, std::string_view aSql) : fDb(aDb) {
    if (sqlite3_prepare_v2(fDb, aSql.data(), static_cast<int>(aSql.size()), &fStmt, nullptr) != SQLITE_OK)
        Fail(fDb, "prepare");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(fStmt); }

SqliteStatement& SqliteStatement::Bind(int aIndex, int64_t aValue) {
    if (sqlite3_bind_int64(fStmt, aIndex, aValue) != SQLITE_OK) Fail(fDb, "bind");
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int aIndex, double aValue) {
    if (sqlite3_bind_double(fStmt, aIndex, aValue) != SQLITE_OK) Fail(fDb, "bind");
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int aIndex, std::string_view aText) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away after Bind.
    if (sqlite3_bind_text64(fStmt, aIndex, aText.data(), aText.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        Fail(fDb, "bind");
    return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int aIndex, const std::vector<uint8_t>& aBytes) {
    if (sqlite3_bind_blob64(fStmt, aIndex, aBytes.data(), aBytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        Fail(fDb, "bind");
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int aIndex) {
    if (sqlite3_bind_null(fStmt, aIndex) != SQLITE_OK) Fail(fDb, "bind");
    return *this;
}

bool SqliteStatement::Step() {
    int rc = sqlite3_step(fStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other code, such as busy past the timeout or a broken constraint, throws.
    Fail(fDb, "step");
}

void SqliteStatement::Run() {
    while (Step()) {
    }
}

void SqliteStatement::Reset() {
    // Reset alone would keep the old values; clearing them makes every parameter NULL again before
    // reuse.
    sqlite3_reset(fStmt);
    sqlite3_clear_bindings(fStmt);
}

int64_t SqliteStatement::Int(int aColumn) const { return sqlite3_column_int64(fStmt, aColumn); }
double SqliteStatement::Real(int aColumn) const { return sqlite3_column_double(fStmt, aColumn); }
bool SqliteStatement::IsNull(int aColumn) const { return sqlite3_column_type(fStmt, aColumn) == SQLITE_NULL; }

std::string SqliteStatement::Text(int aColumn) const {
    const unsigned char* p = sqlite3_column_text(fStmt, aColumn);
    // A NULL column reads as empty text; IsNull tells the two apart.
    if (!p) return {};
    // The length comes from column_bytes after column_text, so text holding zero bytes is kept
    // whole.
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(fStmt, aColumn)));
}

SqliteDb::SqliteDb(const std::string& aPath) {
    int rc = sqlite3_open_v2(aPath.c_str(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = fDb ? sqlite3_errmsg(fDb) : "out of memory";
        // Open may hand back a handle even on failure, and that handle must still be closed.
        sqlite3_close(fDb);
        throw std::runtime_error("database: cannot open " + aPath + ": " + msg);
    }
    // Waits up to 5000 ms for another connection's lock before a call reports busy.
    sqlite3_busy_timeout(fDb, 5000);
    Exec("PRAGMA foreign_keys = ON");
    Exec("PRAGMA journal_mode = WAL");
    Exec("PRAGMA synchronous = NORMAL");
}

SqliteDb::~SqliteDb() { sqlite3_close(fDb); }

void SqliteDb::Exec(const std::string& aSql) {
    char* err = nullptr;
    if (sqlite3_exec(fDb, aSql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error("database: " + msg);
    }
}

int64_t SqliteDb::LastInsertId() const { return sqlite3_last_insert_rowid(fDb); }
int SqliteDb::Changes() const { return sqlite3_changes(fDb); }

SqliteTransaction::SqliteTransaction(SqliteDb& aDb) : fDb(aDb), fNested(aDb.fTransactionDepth > 0) {
    // IMMEDIATE takes the write lock at once, so a conflict shows here rather than midway. Every
    // savepoint shares the name nested; SQLite's ROLLBACK TO and RELEASE act on the most recent
    // one of that name.
    fDb.Exec(fNested ? "SAVEPOINT nested" : "BEGIN IMMEDIATE");
    ++fDb.fTransactionDepth;
}

SqliteTransaction::~SqliteTransaction() {
    if (!fDone) {
        // Depth falls before the rollback, so a rollback that throws and is swallowed still leaves
        // the count right.
        --fDb.fTransactionDepth;
        try {
            fDb.Exec(fNested ? "ROLLBACK TO nested; RELEASE nested" : "ROLLBACK");
        } catch (...) {
        }
    }
}

void SqliteTransaction::Commit() {
    // If COMMIT throws, depth and fDone stay unchanged and the destructor rolls back.
    fDb.Exec(fNested ? "RELEASE nested" : "COMMIT");
    --fDb.fTransactionDepth;
    fDone = true;
}

} // namespace corvena::devserver
