#pragma once

#include "server/storage/StoredRecord.h"

#include <cstdint>

namespace quillora::server::storage {

// One entry of the change log: a record created, changed or deleted by a committed write,
// with the record as that write left it (for a deletion, as it was last).
struct StoredChange
{
    enum class Operation
    {
        Created = 0,
        Updated = 1,
        Deleted = 2
    };

    std::int64_t seq = 0; // only grows; the event id the stream shows
    Operation operation = Operation::Created;
    StoredRecord record;
    std::int64_t at = 0; // ms since 1970, UTC
};

// What the change log holds: every change after `trimmedThrough` up to `head` (the newest
// sequence number given, or trimmedThrough when the log holds none).
struct ChangeLogSpan
{
    std::int64_t trimmedThrough = 0;
    std::int64_t head = 0;
};

} // namespace quillora::server::storage
