#pragma once

#include "server/storage/sqlite/SqliteParam.h"
#include "server/storage/sqlite/SqliteRow.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillora::server::storage {

// One SQLite connection with its most recently used prepared statements cached by SQL
// text. The cache is bounded: queries come in many shapes, and a statement per shape
// kept forever in every connection would grow without end. Not shared between threads
// at the same time.
class SqliteDatabase
{
public:
    enum class Mode
    {
        ReadWrite,
        ReadOnly
    };

    // A statement that waits longer than `busyDeadline` for another connection's lock
    // fails as timed out.
    SqliteDatabase(const std::filesystem::path& path, Mode mode,
                   std::chrono::milliseconds busyDeadline = std::chrono::milliseconds(5'000));
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs statements without parameters or results (pragmas, DDL), prepared anew each time.
    void exec(const std::string& sql);
    // Runs one statement, prepared once and kept; returns the number of changed rows. What
    // every call repeats (BEGIN, COMMIT) goes this way: preparing it cost more than the read.
    int execute(const std::string& sql, const std::vector<SqliteParam>& params);
    // Runs one statement and calls `onRow` for each result row.
    void query(const std::string& sql, const std::vector<SqliteParam>& params,
               const std::function<void(const SqliteRow&)>& onRow);
    // As query(), but stops at the first row for which `onRow` returns false.
    void queryWhile(const std::string& sql, const std::vector<SqliteParam>& params,
                    const std::function<bool(const SqliteRow&)>& onRow);
    // Binds a blob as parameter 1 after `params` (file bytes).
    void executeWithBlob(const std::string& sql, const std::vector<SqliteParam>& params,
                         const std::string& blob);
    std::int64_t lastInsertRowId() const;
    // Up to `length` bytes from `offset` of a blob, reading only the pages that hold them.
    std::string readBlob(const char* table, const char* column, std::int64_t rowid,
                         std::int64_t offset, std::size_t length);

    static constexpr std::size_t maxCachedStatements = 48;

private:
    sqlite3_stmt* prepared(const std::string& sql);
    void evictLeastRecentlyUsed();
    void bind(sqlite3_stmt* statement, const std::vector<SqliteParam>& params);
    [[noreturn]] void fail(const std::string& what) const;

    struct Cached
    {
        std::string sql;
        sqlite3_stmt* statement;
    };

    sqlite3* db_ = nullptr;
    std::list<Cached> statements_; // most recently used first
    std::unordered_map<std::string_view, std::list<Cached>::iterator> bySql_;
};

} // namespace quillora::server::storage
