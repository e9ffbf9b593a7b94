/*
 * Runs one SQL query over its own read-only SQLite connection and returns a single integer for a
 * test to compare.
 */
#include "DatabaseProbe.h"

#include <sqlite3.h>

std::int64_t DatabaseProbe::number(const std::filesystem::path& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::int64_t result = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        result = sqlite3_column_int64(statement, 0);
    }
    // Both calls accept null, so a failed open needs no separate path.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}
