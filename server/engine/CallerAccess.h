#pragma once

#include "server/engine/Batch.h"
#include "server/storage/RecordQuery.h"
#include "server/storage/StorageWriter.h"
#include "server/storage/StoredChange.h"
#include "server/storage/StoredRecord.h"

#include <optional>
#include <string>
#include <vector>

namespace quillora::server {

// One caller's rights within one read or one write of the store. It may remember what it
// looked up, so it lives no longer than that read or write.
class CallerAccess
{
public:
    // How the results of an allowed query are shown: each only if the caller may read it;
    // every member of a relation the caller may read; every record found by an exact key
    // that is itself the permission.
    enum class Scope
    {
        EachRecord,
        Members,
        ExactKey
    };

    virtual ~CallerAccess() = default;

    // Throws forbidden (or not_found where "it exists" would leak) for a query the caller
    // may not make.
    virtual Scope checkQuery(const storage::RecordQuery& query) = 0;
    // The record as the caller may see it, perhaps with fewer keys, or nothing.
    virtual std::optional<storage::StoredRecord> visible(storage::StoredRecord record,
                                                         Scope scope) = 0;
    // Throws forbidden when the caller may not make one of the writes, judged on the store
    // as it is before any of them.
    virtual void checkWrites(const Batch& batch) = 0;
    // A query that a batch checks the count of, before its writes; by default as a query.
    virtual Scope checkBatchQuery(const storage::RecordQuery& query) { return checkQuery(query); }
    // After the batch's writes, in their transaction: makes what follows from them and
    // throws (undoing all) where the store they leave breaks the rules' invariants.
    // `results` are the written records, one per write, which it may bring up to date.
    virtual void settle(storage::StorageWriter& /*writer*/, const Batch& /*batch*/,
                        std::vector<std::optional<storage::StoredRecord>>& /*results*/)
    {}
    virtual bool mayReadFile(const std::string& id) = 0;
    // Whether these rights still hold once `change` is in the store, forgetting what it may
    // have made out of date; false: judge later reads with rights looked up anew. The change
    // stream keeps one access per subscriber over its reads while this says so.
    virtual bool keepsThrough(const storage::StoredChange& /*change*/) { return false; }
};

} // namespace quillora::server
