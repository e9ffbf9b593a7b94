#include "server/storage/StorageFactory.h"

#include "server/storage/StorageError.h"
#include "server/storage/sqlite/SqliteStorage.h"

#include <atomic>

namespace quillora::server::storage {

namespace {

std::atomic<StorageFactory::Opener> postgresOpener{nullptr};

} // namespace

std::unique_ptr<Storage> StorageFactory::open(const std::string& database, std::size_t connections,
                                              std::chrono::milliseconds deadline)
{
    if (isPostgresAddress(database)) {
        const Opener opener = postgresOpener.load();
        if (!opener) {
            // Never a SQLite file of that name: the setting meant a database server.
            throw StorageError("this program stores on SQLite only and cannot open " +
                               printable(database) + "; quillora-server serves PostgreSQL");
        }
        return opener(database, connections, deadline);
    }
    return std::make_unique<SqliteStorage>(database, deadline);
}

bool StorageFactory::isPostgresAddress(const std::string& database)
{
    return database.rfind("postgresql:", 0) == 0 || database.rfind("postgres:", 0) == 0;
}

std::string StorageFactory::printable(const std::string& database)
{
    if (!isPostgresAddress(database)) {
        return database;
    }
    // postgresql://user:password@host/db: the password sits between the user's ':' and '@'.
    const auto scheme = database.find("://");
    const auto at = database.find('@');
    if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
        const auto colon = database.find(':', scheme + 3);
        if (colon != std::string::npos && colon < at) {
            return database.substr(0, colon) + ":***" + database.substr(at);
        }
    }
    // A password among the query parameters.
    const auto password = database.find("password=");
    if (password != std::string::npos) {
        const auto end = database.find('&', password);
        return database.substr(0, password) + "password=***" +
               (end == std::string::npos ? "" : database.substr(end));
    }
    return database;
}

void StorageFactory::addPostgres(Opener opener)
{
    postgresOpener.store(opener);
}

} // namespace quillora::server::storage
