#pragma once

#include "server/engine/RecordChanges.h"
#include "server/storage/StorageWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace quillora::server {

// Checks a write against the store as it is inside the write's transaction and applies
// it to a record in memory. Everything is checked before the caller stores anything,
// so a refused write changes nothing.
class RecordEditor
{
public:
    struct Applied
    {
        std::vector<std::string> changedKeys;
        std::vector<std::pair<std::string, std::vector<std::int64_t>>> newMembers;
    };

    explicit RecordEditor(storage::StorageWriter& writer);

    Applied apply(storage::StoredRecord& record, const RecordChanges& changes);
    // Stores the relation members that apply() collected; after the record has its seq.
    void storeMembers(const storage::StoredRecord& record, const Applied& applied);

    // A key a client may write: a valid name that is not one of the store's own.
    static void checkWritableKey(const std::string& kind, const std::string& key);

    // A record's data, in its JSON form, may not grow past this: every read of a record
    // holds all of it, so its size bounds what a read costs.
    static constexpr std::size_t maxRecordBytes = 1024 * 1024;

private:
    void checkValue(const std::string& key, const wire::Value& value);
    void setKey(storage::StoredRecord& record, const std::string& key, const wire::Value& value);
    std::vector<std::int64_t> addMembers(storage::StoredRecord& record, const std::string& key,
                                         const std::vector<wire::Reference>& members);
    void increment(storage::StoredRecord& record, const std::string& key, const Increment& by);
    static void checkSize(const storage::StoredRecord& record);

    storage::StorageWriter& writer_;
};

} // namespace quillora::server
