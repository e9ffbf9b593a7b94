#pragma once

#include "server/engine/RecordChanges.h"
#include "server/storage/StorageWriter.h"

#include <string>

namespace quillora::server {

// The three writes of one record inside a write's transaction, as a client's batch makes
// them and as the access rules make what follows from one (points, a ledger entry).
struct RecordWrites
{
    static storage::StoredRecord create(storage::StorageWriter& writer, const std::string& kind,
                                        const RecordChanges& changes);
    // not_found when the record is not there.
    static storage::StoredRecord update(storage::StorageWriter& writer, const std::string& kind,
                                        const std::string& id, const RecordChanges& changes);
    static void remove(storage::StorageWriter& writer, const std::string& kind,
                       const std::string& id);
};

} // namespace quillora::server
