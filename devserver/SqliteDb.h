#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvena::devserver {

// Thin RAII layer over SQLite. Values only ever reach SQL through Bind, so
// no request text can change what a statement does.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* aDb, std::string_view aSql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    SqliteStatement& Bind(int aIndex, int64_t aValue);
    SqliteStatement& Bind(int aIndex, int aValue) { return Bind(aIndex, static_cast<int64_t>(aValue)); }
    SqliteStatement& Bind(int aIndex, double aValue);
    SqliteStatement& Bind(int aIndex, std::string_view aText);
    SqliteStatement& Bind(int aIndex, const char* aText) { return Bind(aIndex, std::string_view(aText)); }
    SqliteStatement& Bind(int aIndex, const std::string& aText) { return Bind(aIndex, std::string_view(aText)); }
    SqliteStatement& BindBlob(int aIndex, const std::vector<uint8_t>& aBytes);
    SqliteStatement& BindNull(int aIndex);

    // Binds every argument in order, starting at parameter 1.
    template <typename... Args> SqliteStatement& BindAll(const Args&... aArgs) {
        int i = 1;
        (Bind(i++, aArgs), ...);
        return *this;
    }

    // Advances to the next row; false when done.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();
    void Reset();

    int64_t Int(int aColumn) const;
    double Real(int aColumn) const;
    std::string Text(int aColumn) const;
    bool IsNull(int aColumn) const;

private:
    sqlite3* fDb;
    sqlite3_stmt* fStmt = nullptr;
};

class SqliteDb {
public:
    explicit SqliteDb(const std::string& aPath);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // For fixed statements without values (schema, pragmas, transactions).
    void Exec(const std::string& aSql);
    SqliteStatement Prepare(std::string_view aSql) { return SqliteStatement(fDb, aSql); }
    int64_t LastInsertId() const;
    int Changes() const;

private:
    friend class SqliteTransaction;
    sqlite3* fDb = nullptr;
    int fTransactionDepth = 0;
};

// Commits on Commit(), rolls back when left without it (an exception).
// Nested ones are savepoints, so a bulk load can wrap many single changes.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb& aDb);
    ~SqliteTransaction();
    void Commit();

private:
    SqliteDb& fDb;
    bool fDone = false;
    bool fNested = false;
};

} // namespace corvena::devserver
