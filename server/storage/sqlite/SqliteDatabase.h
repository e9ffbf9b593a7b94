#pragma once

#include "server/storage/sqlite/SqliteParam.h"
#include "server/storage/sqlite/SqliteRow.h"

#include <filesystem>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillora::server::storage {

// One SQLite connection with its prepared statements cached by SQL text. Not shared
// between threads at the same time.
class SqliteDatabase
{
public:
    enum class Mode
    {
        ReadWrite,
        ReadOnly
    };

    SqliteDatabase(const std::filesystem::path& path, Mode mode);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs statements without parameters or results (pragmas, DDL, transactions).
    void exec(const std::string& sql);
    // Runs one statement; returns the number of changed rows.
    int execute(const std::string& sql, const std::vector<SqliteParam>& params);
    // Runs one statement and calls `onRow` for each result row.
    void query(const std::string& sql, const std::vector<SqliteParam>& params,
               const std::function<void(const SqliteRow&)>& onRow);
    // Binds a blob as parameter 1 after `params` (file bytes).
    void executeWithBlob(const std::string& sql, const std::vector<SqliteParam>& params,
                         const std::string& blob);
    std::int64_t lastInsertRowId() const;

private:
    sqlite3_stmt* prepared(const std::string& sql);
    void bind(sqlite3_stmt* statement, const std::vector<SqliteParam>& params);
    [[noreturn]] void fail(const std::string& what) const;

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

} // namespace quillora::server::storage
