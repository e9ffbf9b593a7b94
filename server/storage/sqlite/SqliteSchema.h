#pragma once

namespace quillora::server::storage {

class SqliteDatabase;

// The SQLite schema as an ordered list of migrations. The database's user_version says
// how many have been applied; opening a database applies the missing ones, each in its
// own transaction.
class SqliteSchema
{
public:
    static int currentVersion();
    // Brings the database up to currentVersion(); refuses a database made by a newer
    // server.
    static void migrate(SqliteDatabase& db);
    static int version(SqliteDatabase& db);
};

} // namespace quillora::server::storage
