/*
 * Runs SQL over one SQLite connection and turns SQLite's error codes into StorageError, marking
 * those that come from another connection's lock. A call with parameters takes its statement from
 * prepared(), which reuses a cached one or compiles and caches a new one, then binds, steps and
 * leaves a StatementReset to make the statement ready for its next use. exec() and readBlob() go
 * round that cache. The cache is a list in order of use plus a map of iterators into it, so the
 * two must change together.
 */
#include "server/storage/sqlite/SqliteDatabase.h"

#include "server/storage/StorageError.h"

#include <algorithm>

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
        // The reset comes first because SQLite refuses new bindings on a statement that is still
        // running. Clearing then drops the pointers to the caller's text and blobs, which were
        // bound without a copy and dangle once the call is over.
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementReset(const StatementReset&) = delete;
    StatementReset& operator=(const StatementReset&) = delete;

private:
    sqlite3_stmt* statement_;
};

} // namespace

namespace {

// Another connection held its lock past the busy deadline.
bool isBusy(int code)
{
    // Extended codes keep the detail in the higher bits, so only the low byte is compared:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, which is SQLITE_BUSY.
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// SQLite counts the memory it holds under one lock for the whole process, taken on every
// allocation: with many readers at once, threads queued on it more than they read. The
// count is only for sqlite3_memory_used(), which nothing here asks.
void configureOnce()
{
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)configured; // SQLITE_MISUSE when SQLite was set going before: it keeps its count
}

} // namespace

SqliteDatabase::SqliteDatabase(const std::filesystem::path& path, Mode mode,
                               std::chrono::milliseconds busyDeadline)
{
    // This has to precede the first open, which initialises SQLite; after that sqlite3_config() is
    // refused.
    configureOnce();
    const int flags =
        mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // The text is copied before the close frees it, and the close happens here because a
        // constructor that throws gets no destructor call.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StorageError("cannot open database " + path.string() + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(busyDeadline.count()));
}

SqliteDatabase::~SqliteDatabase()
{
    // Statements go before the connection: sqlite3_close() refuses with SQLITE_BUSY while one is
    // left, and the connection would leak.
    for (const Cached& cached : statements_) {
        sqlite3_finalize(cached.statement);
    }
    sqlite3_close(db_);
}

void SqliteDatabase::exec(const std::string& sql)
{
    char* error = nullptr;
    if (const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error); rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw StorageError("database: " + message, isBusy(rc));
    }
}

int SqliteDatabase::execute(const std::string& sql, const std::vector<SqliteParam>& params)
{
    sqlite3_stmt* statement = prepared(sql);
    StatementReset reset(statement);
    bind(statement, params);
    const int rc = sqlite3_step(statement);
    // A row counts as success too, so a statement that returns something can be run here; its
    // result is dropped after the first step.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fail("step");
    }
    // SQLite keeps this count from the last INSERT, UPDATE or DELETE, so it says nothing about a
    // statement of another sort, such as BEGIN.
    return sqlite3_changes(db_);
}

void SqliteDatabase::query(const std::string& sql, const std::vector<SqliteParam>& params,
                           const std::function<void(const SqliteRow&)>& onRow)
{
    queryWhile(sql, params, [&](const SqliteRow& row) {
        onRow(row);
        return true;
    });
}

void SqliteDatabase::queryWhile(const std::string& sql, const std::vector<SqliteParam>& params,
                                const std::function<bool(const SqliteRow&)>& onRow)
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
        // Stopping in the middle of the result is allowed because the guard resets the statement
        // on the way out.
        if (!onRow(row)) {
            return;
        }
    }
}

void SqliteDatabase::executeWithBlob(const std::string& sql, const std::vector<SqliteParam>& params,
                                     const std::string& blob)
{
    sqlite3_stmt* statement = prepared(sql);
    StatementReset reset(statement);
    bind(statement, params);
    // Parameters count from 1, so the blob takes the place after the last of `params`: with three
    // of them it is the fourth.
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

std::string SqliteDatabase::readBlob(const char* table, const char* column, std::int64_t rowid,
                                     std::int64_t offset, std::size_t length)
{
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db_, "main", table, column, rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        fail("blob open");
    }
    const std::int64_t size = sqlite3_blob_bytes(blob);
    // The range is cut to the blob instead of failing. For a blob of 10 bytes, offset 8 and length
    // 5 give start 8 and 2 bytes, while offset 20 gives start 10 and an empty string.
    const std::int64_t start = std::clamp<std::int64_t>(offset, 0, size);
    std::string bytes(static_cast<std::size_t>(
                          std::min<std::int64_t>(size - start, static_cast<std::int64_t>(length))),
                      '\0');
    const int rc = sqlite3_blob_read(blob, bytes.data(), static_cast<int>(bytes.size()),
                                     static_cast<int>(start));
    sqlite3_blob_close(blob);
    if (rc != SQLITE_OK) {
        fail("blob read");
    }
    return bytes;
}

sqlite3_stmt* SqliteDatabase::prepared(const std::string& sql)
{
    const auto found = bySql_.find(sql);
    if (found != bySql_.end()) {
        // Splicing moves the node to the front without copying it, so the iterator held in the map
        // stays valid.
        statements_.splice(statements_.begin(), statements_, found->second);
        return found->second->statement;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        fail("prepare");
    }
    // Eviction waits until the new statement has compiled, so SQL that fails to prepare pushes
    // nothing out. It leaves at most 47 entries, and the new one makes 48, unless busy statements
    // had to stay.
    evictLeastRecentlyUsed();
    statements_.push_front(Cached{sql, statement});
    // The key is a view of the string inside the list node, not of the argument, which may die
    // after this call. List nodes don't move, so the view lasts as long as the entry.
    bySql_.emplace(statements_.front().sql, statements_.begin());
    return statement;
}

void SqliteDatabase::evictLeastRecentlyUsed()
{
    // A statement still stepping (a query whose row callback runs another query) is
    // passed over: finalizing it would pull it from under its caller.
    for (auto it = statements_.end();
         statements_.size() >= maxCachedStatements && it != statements_.begin();) {
        // The walk goes from the least recently used end to the front. erase() returns the entry
        // after the removed one, so the next decrement lands on the one before it.
        --it;
        if (sqlite3_stmt_busy(it->statement)) {
            continue;
        }
        sqlite3_finalize(it->statement);
        // The map entry goes first, since its key points into the node that the next line
        // destroys.
        bySql_.erase(it->sql);
        it = statements_.erase(it);
    }
}

void SqliteDatabase::bind(sqlite3_stmt* statement, const std::vector<SqliteParam>& params)
{
    // Values are bound by position, so `params` must be in the order in which the placeholders
    // stand in the SQL.
    int index = 1;
    for (const SqliteParam& param : params) {
        int rc = SQLITE_OK;
        if (const auto* integer = std::get_if<std::int64_t>(&param)) {
            rc = sqlite3_bind_int64(statement, index, *integer);
        } else if (const auto* real = std::get_if<double>(&param)) {
            rc = sqlite3_bind_double(statement, index, *real);
        } else {
            const auto& text = std::get<std::string>(param);
            // The parameters outlive the statement's use, which clears its bindings.
            rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC,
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
    // The message and code are those of the connection's latest failure. The busy mark lets a
    // caller tell a lock that was held too long from other errors.
    throw StorageError("database " + what + ": " + sqlite3_errmsg(db_),
                       isBusy(sqlite3_errcode(db_)));
}

} // namespace quillora::server::storage
