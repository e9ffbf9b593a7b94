/*
 * Reads typed column values of whichever row the statement currently stands on. It holds just the
 * borrowed statement pointer, so an instance is of use only while that statement is alive and on a
 * row.
 */
#pragma once

#include <cstdint>
#include <sqlite3.h>
#include <string>

namespace quillora::server::storage {

// Read access to the current row of a stepping statement.
class SqliteRow
{
public:
    explicit SqliteRow(sqlite3_stmt* statement) : statement_(statement) {}

    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    double real(int column) const { return sqlite3_column_double(statement_, column); }
    std::string text(int column) const
    {
        // The blob pointer is fetched before the byte count, the order SQLite asks for. NULL and a
        // zero-length blob both give a null pointer and so an empty string; isNull tells them
        // apart.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        const int size = sqlite3_column_bytes(statement_, column);
        return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
    }
    bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

private:
    sqlite3_stmt* statement_;
};

} // namespace quillora::server::storage
