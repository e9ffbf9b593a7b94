#include "server/storage/sqlite/SqliteDatabase.h"

#include "server/storage/StorageError.h"

namespace quillora::server::storage {

namespace {

// Resets a statement however the use of it ends, so that no statement keeps a
// snapshot open past its transaction.
class StatementReset
{
public:
    explicit StatementReset(sqlite3_stmt* statement) : statement_(statement) {}
    ~StatementReset()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementReset(const StatementReset&) = delete;
    StatementReset& operator=(const StatementReset&) = delete;

private:
    sqlite3_stmt* statement_;
};

} // namespace

SqliteDatabase::SqliteDatabase(const std::filesystem::path& path, Mode mode)
{
    const int flags =
        mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StorageError("cannot open database " + path.string() + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 10000);
}

SqliteDatabase::~SqliteDatabase()
{
    for (auto& [sql, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(db_);
}

void SqliteDatabase::exec(const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw StorageError("database: " + message);
    }
}

int SqliteDatabase::execute(const std::string& sql, const std::vector<SqliteParam>& params)
{
    sqlite3_stmt* statement = prepared(sql);
    StatementReset reset(statement);
    bind(statement, params);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fail("step");
    }
    return sqlite3_changes(db_);
}

void SqliteDatabase::query(const std::string& sql, const std::vector<SqliteParam>& params,
                           const std::function<void(const SqliteRow&)>& onRow)
{
    sqlite3_stmt* statement = prepared(sql);
    StatementReset reset(statement);
    bind(statement, params);
    const SqliteRow row(statement);
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) {
            return;
        }
        if (rc != SQLITE_ROW) {
            fail("query");
        }
        onRow(row);
    }
}

void SqliteDatabase::executeWithBlob(const std::string& sql, const std::vector<SqliteParam>& params,
                                     const std::string& blob)
{
    sqlite3_stmt* statement = prepared(sql);
    StatementReset reset(statement);
    bind(statement, params);
    const int index = static_cast<int>(params.size()) + 1;
    if (sqlite3_bind_blob64(statement, index, blob.data(), blob.size(), SQLITE_STATIC) !=
        SQLITE_OK) {
        fail("bind");
    }
    if (sqlite3_step(statement) != SQLITE_DONE) {
        fail("step");
    }
}

std::int64_t SqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(db_);
}

sqlite3_stmt* SqliteDatabase::prepared(const std::string& sql)
{
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        return it->second;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        fail("prepare");
    }
    statements_.emplace(sql, statement);
    return statement;
}

void SqliteDatabase::bind(sqlite3_stmt* statement, const std::vector<SqliteParam>& params)
{
    int index = 1;
    for (const SqliteParam& param : params) {
        int rc = SQLITE_OK;
        if (const auto* integer = std::get_if<std::int64_t>(&param)) {
            rc = sqlite3_bind_int64(statement, index, *integer);
        } else if (const auto* real = std::get_if<double>(&param)) {
            rc = sqlite3_bind_double(statement, index, *real);
        } else {
            const auto& text = std::get<std::string>(param);
            rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) {
            fail("bind");
        }
        ++index;
    }
}

void SqliteDatabase::fail(const std::string& what) const
{
    throw StorageError("database " + what + ": " + sqlite3_errmsg(db_));
}

} // namespace quillora::server::storage
