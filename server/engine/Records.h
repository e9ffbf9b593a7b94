#pragma once

#include "server/engine/Batch.h"
#include "server/engine/Caller.h"
#include "server/engine/QueryResult.h"
#include "server/engine/RecordChanges.h"
#include "server/storage/Storage.h"

#include <optional>
#include <string>
#include <vector>

namespace quillora::server {

// Records of every kind: create, read with included references, change, delete, query.
// Any signed-in user may write records of any kind but User; a User record only by
// that user's own session.
class Records
{
public:
    explicit Records(storage::Storage& storage);

    storage::StoredRecord create(const Caller& caller, const std::string& kind,
                                 const RecordChanges& changes);
    QueryResult get(const Caller& caller, const std::string& kind, const std::string& id,
                    const std::vector<std::string>& include);
    storage::StoredRecord update(const Caller& caller, const std::string& kind,
                                 const std::string& id, const RecordChanges& changes);
    void remove(const Caller& caller, const std::string& kind, const std::string& id);
    QueryResult find(const Caller& caller, const storage::RecordQuery& query,
                     const std::vector<std::string>& include, bool countOnly);
    // Runs the checks, then the writes in order, in one transaction: all apply or none
    // does. A check that finds another count is a conflict. One result per write: the
    // record as stored, or nothing for a deletion.
    std::vector<std::optional<storage::StoredRecord>> applyBatch(const Caller& caller,
                                                                 const Batch& batch);

private:
    static std::optional<storage::StoredRecord> applyWrite(storage::StorageWriter& writer,
                                                           const Batch::Write& write);
    static storage::StoredRecord createIn(storage::StorageWriter& writer, const std::string& kind,
                                          const RecordChanges& changes);
    static storage::StoredRecord updateIn(storage::StorageWriter& writer, const std::string& kind,
                                          const std::string& id, const RecordChanges& changes);
    static void removeIn(storage::StorageWriter& writer, const std::string& kind,
                         const std::string& id);
    static void checkCreate(const std::string& kind, const RecordChanges& changes);
    static void checkUpdate(const Caller& caller, const std::string& kind, const std::string& id);
    static void checkRemove(const std::string& kind, const std::string& id);
    static void checkKind(const std::string& kind);
    static void checkId(const std::string& id);
    static void checkQuery(const storage::RecordQuery& query,
                           const std::vector<std::string>& include);
    static std::vector<storage::StoredRecord>
    included(storage::StorageReader& reader, const std::vector<storage::StoredRecord>& records,
             const std::vector<std::string>& keys);

    storage::Storage& storage_;
};

} // namespace quillora::server
