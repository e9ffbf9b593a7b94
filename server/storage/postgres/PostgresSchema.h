#pragma once

namespace quillora::server::storage {

class PostgresConnection;

// The PostgreSQL schema as an ordered list of migrations. The table schema_version says
// how many have been applied; opening the store applies the missing ones in one
// transaction, under a lock, so that servers starting together migrate it once.
class PostgresSchema
{
public:
    static int currentVersion();
    // Brings the database up to currentVersion(); refuses a database made by a newer
    // server.
    static void migrate(PostgresConnection& db);
    // 0 for a database without the store's tables.
    static int version(PostgresConnection& db);
};

} // namespace quillora::server::storage
