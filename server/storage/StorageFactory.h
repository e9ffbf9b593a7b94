#pragma once

#include "server/storage/Storage.h"

#include <chrono>
#include <memory>
#include <string>

namespace quillora::server::storage {

// Picks the backend that a --db setting names: a postgresql:// URI (or "postgresql:" for
// libpq's PG* environment variables) opens PostgreSQL, anything else is a SQLite file.
// PostgreSQL lives in a library of its own (quillora_postgres) that only the programs serving
// at scale link and add here, so that the app's embedded store, on SQLite alone, never loads
// the PostgreSQL client and what it brings (Kerberos, LDAP, TLS).
class StorageFactory
{
public:
    // PostgreSQL reads use at most `connections` connections, and as many writers one each;
    // SQLite has no such pool.
    // Every database call has `deadline` to run, waiting for locks included.
    // Throws StorageError for a PostgreSQL setting in a program without that backend.
    static std::unique_ptr<Storage> open(const std::string& database, std::size_t connections = 16,
                                         std::chrono::milliseconds deadline = defaultDeadline);
    static constexpr std::chrono::milliseconds defaultDeadline{5'000};
    // Whether a --db setting names a PostgreSQL database rather than a SQLite file.
    static bool isPostgresAddress(const std::string& database);
    // The setting as it may be logged: a password in it is masked.
    static std::string printable(const std::string& database);

    using Opener = std::unique_ptr<Storage> (*)(const std::string& address, std::size_t connections,
                                                std::chrono::milliseconds deadline);
    // How PostgreSQL settings are opened from now on; set once, before the first open.
    static void addPostgres(Opener opener);
};

} // namespace quillora::server::storage
