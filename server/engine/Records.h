#pragma once

#include "server/engine/AccessRules.h"
#include "server/engine/Batch.h"
#include "server/engine/Caller.h"
#include "server/engine/Idempotency.h"
#include "server/engine/Outcome.h"
#include "server/engine/QueryResult.h"
#include "server/engine/RecordChanges.h"
#include "server/storage/Storage.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillora::server {

// Records of every kind: create, read with included references, change, delete, query.
// A User record is made by sign-up and changed only by that user's own session; every
// other right is the access rules' to give, and what a caller may not read is left out.
class Records
{
public:
    Records(const AccessRules& rules, Idempotency& idempotency);

    // One result per write of a batch: the record as stored, or nothing for a deletion.
    using BatchResults = std::vector<std::optional<storage::StoredRecord>>;

    // The writing calls refuse what the stored state does not matter to at once (they
    // throw), queue the rest and return; the reply learns the answer once the write is
    // durable (see Idempotency).
    void create(const Caller& caller, const std::string& kind, RecordChanges changes,
                WriteReply<storage::StoredRecord> reply);
    // Reads run within a read of the store that the call opens (see Accounts::readAs), so
    // that they share its snapshot with the call's session check.
    QueryResult get(storage::StorageReader& reader, const Caller& caller, const std::string& kind,
                    const std::string& id, const std::vector<std::string>& include) const;
    void update(const Caller& caller, const std::string& kind, const std::string& id,
                RecordChanges changes, WriteReply<storage::StoredRecord> reply);
    void remove(const Caller& caller, const std::string& kind, const std::string& id,
                WriteReply<Done> reply);
    // One page of the matches: `limit` records (defaultPageSize without one) from the
    // position of `after`, the "next" of the page before, and fewer when their data
    // would pass maxPageBytes; the result's `next` is set when more may follow.
    // A count counts every match.
    QueryResult find(storage::StorageReader& reader, const Caller& caller,
                     const storage::RecordQuery& query, const std::vector<std::string>& include,
                     bool countOnly, const std::string& after = {}) const;
    // Runs the checks, then the writes in order, in one transaction: all apply or none
    // does. A check that finds another count is a conflict.
    void applyBatch(const Caller& caller, Batch batch, WriteReply<BatchResults> reply);

    static constexpr std::int64_t defaultPageSize = 100;
    static constexpr std::int64_t maxPageSize = 1000;
    static constexpr std::size_t maxPageBytes = 2 * 1024 * 1024;
    // Each equality is a join or a subquery; the database's own limits on those end far
    // above what any screen asks for, and well within the cap.
    static constexpr std::size_t maxEqualities = 32;
    static constexpr std::size_t maxIncludeKeys = 16;

private:
    static void checkBatch(const Caller& caller, const Batch& batch);
    void writeBatch(storage::StorageWriter& writer, const Caller& caller, const Batch& batch,
                    BatchResults& results) const;
    static WriteReply<BatchResults> firstResult(WriteReply<storage::StoredRecord> reply);
    static std::optional<storage::StoredRecord> applyWrite(storage::StorageWriter& writer,
                                                           const Batch::Write& write);
    static void checkCreate(const std::string& kind, const RecordChanges& changes);
    static void checkUpdate(const Caller& caller, const std::string& kind, const std::string& id);
    static void checkRemove(const std::string& kind, const std::string& id);
    static void checkKind(const std::string& kind);
    static void checkId(const std::string& id);
    static storage::RecordQuery withStoredAddresses(storage::StorageReader& reader,
                                                    storage::RecordQuery query);
    static void checkQuery(const storage::RecordQuery& query,
                           const std::vector<std::string>& include);
    static std::vector<storage::StoredRecord>
    included(storage::StorageReader& reader, CallerAccess& access,
             const std::vector<storage::StoredRecord>& records,
             const std::vector<std::string>& keys);
    // The records that `record` refers to under `keys`, leaving out those in `seen`.
    static std::vector<storage::StoredRecord>
    includedBy(storage::StorageReader& reader, CallerAccess& access,
               const storage::StoredRecord& record, const std::vector<std::string>& keys,
               std::set<std::pair<std::string, std::string>>& seen);
    static void readPage(storage::StorageReader& reader, CallerAccess& access,
                         CallerAccess::Scope scope, const storage::RecordQuery& query,
                         const std::vector<std::string>& include, QueryResult& result);
    // The matches the caller may see.
    static std::int64_t countVisible(storage::StorageReader& reader, CallerAccess& access,
                                     const storage::RecordQuery& query, CallerAccess::Scope scope);

    const AccessRules& rules_;
    Idempotency& idempotency_;
};

} // namespace quillora::server
