#pragma once

#include "server/storage/Storage.h"

#include <cstdint>
#include <filesystem>

namespace quillora::server::storage {

// A whole store as one portable file, whichever backend holds it: records (with their
// times and natural order), relations, accounts with their password hashes, files and
// event counts; sessions are left out, so a restored store asks everyone to log in again,
// and so are the answers kept under idempotency keys, which live a day and whose writes are
// in the backup already.
// The file is JSON lines, ending in a line of counts that a restore checks, so that a cut
// file is refused instead of restored in part.
class StoreBackup
{
public:
    struct Counts
    {
        std::int64_t records = 0;
        std::int64_t relationMembers = 0;
        std::int64_t accounts = 0;
        std::int64_t files = 0;
        std::int64_t eventCounts = 0;

        bool operator==(const Counts&) const = default;
    };

    // Copies one consistent snapshot of `from` into `file`, which appears only once whole.
    static Counts save(Storage& from, const std::filesystem::path& file);
    // Loads `file` into `into`, which must hold nothing yet, in one write: all of it or
    // nothing. Throws StorageError on a file that is not a whole backup.
    static Counts load(Storage& into, const std::filesystem::path& file);
};

} // namespace quillora::server::storage
