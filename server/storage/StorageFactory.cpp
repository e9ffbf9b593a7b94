/*
 * Chooses the backend by one test of the setting, PostgresStorage::isAddress(), which open() and
 * printable() share so that both take the same setting for the same kind.
 */
#include "server/storage/StorageFactory.h"

#include "server/storage/postgres/PostgresStorage.h"
#include "server/storage/sqlite/SqliteStorage.h"

namespace quillora::server::storage {

std::unique_ptr<Storage> StorageFactory::open(const std::string& database, std::size_t connections,
                                              std::chrono::milliseconds deadline)
{
    if (PostgresStorage::isAddress(database)) {
        return std::make_unique<PostgresStorage>(database, connections, deadline);
    }
    return std::make_unique<SqliteStorage>(database, deadline);
}

std::string StorageFactory::printable(const std::string& database)
{
    // A SQLite path comes back unchanged; only an address goes through the masking.
    return PostgresStorage::isAddress(database) ? PostgresStorage::printable(database) : database;
}

} // namespace quillora::server::storage
