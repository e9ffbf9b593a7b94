#pragma once

#include "server/engine/Caller.h"
#include "server/engine/CallerAccess.h"
#include "server/rules/ClassroomTies.h"
#include "server/rules/ClassroomWrites.h"

namespace quillora::server {

// What one caller may read in a class's store: the records of the classes the caller
// teaches, joined, or has a child in; one's own tasks, memberships and links, and a
// child's; of other people only what the screens show, and only of people the caller
// meets. Writes are judged by ClassroomWrites.
class ClassroomAccess : public CallerAccess
{
public:
    ClassroomAccess(const Caller& caller, storage::StorageReader& reader);
    // For a read, which starts from the ties `cache` kept as of `stamp`.
    ClassroomAccess(const Caller& caller, storage::StorageReader& reader, ClassroomTiesCache& cache,
                    std::uint64_t stamp);

    Scope checkQuery(const storage::RecordQuery& query) override;
    std::optional<storage::StoredRecord> visible(storage::StoredRecord record,
                                                 Scope scope) override;
    void checkWrites(const Batch& batch) override;
    Scope checkBatchQuery(const storage::RecordQuery& query) override;
    void settle(storage::StorageWriter& writer, const Batch& batch,
                std::vector<std::optional<storage::StoredRecord>>& results) override;
    bool mayReadFile(const std::string& id) override;
    bool keepsThrough(const storage::StoredChange& change) override;

    static bool isClassroomKind(const std::string& kind);

private:
    Scope checkRelationQuery(const storage::RecordQuery& query);
    // A query with "$in" lists.
    Scope checkListQuery(const storage::RecordQuery& query);
    bool mayRead(const storage::StoredRecord& record);
    bool mayReadCopy(const storage::StoredRecord& copy);
    // Another user as the screens show them: name, role, picture; the e-mail only to a
    // linked parent or child or to whoever typed it; the e-mail they named only to its owner.
    storage::StoredRecord shownUser(storage::StoredRecord user, bool withUsername);
    storage::StoredRecord strangerUser(storage::StoredRecord user);

    ClassroomTies ties_;
    // The copies whose flags the batch flips, found on the store before its writes.
    std::vector<ClassroomWrites::Flip> flips_;
};

} // namespace quillora::server
