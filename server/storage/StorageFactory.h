#pragma once

#include "server/storage/Storage.h"

#include <chrono>
#include <memory>
#include <string>

namespace quillora::server::storage {

// Picks the backend that a --db setting names: a postgresql:// URI (or "postgresql:" for
// libpq's PG* environment variables) opens PostgreSQL, anything else is a SQLite file.
class StorageFactory
{
public:
    // PostgreSQL reads use at most `connections` connections, and as many writers one each;
    // SQLite has no such pool.
    // Every database call has `deadline` to run, waiting for locks included.
    static std::unique_ptr<Storage> open(const std::string& database, std::size_t connections = 16,
                                         std::chrono::milliseconds deadline = defaultDeadline);
    static constexpr std::chrono::milliseconds defaultDeadline{5'000};
    // The setting as it may be logged: a password in it is masked.
    static std::string printable(const std::string& database);
};

} // namespace quillora::server::storage
