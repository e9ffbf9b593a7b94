#include "server/rules/ClassroomAccess.h"

#include "server/engine/ApiError.h"
#include "server/rules/ClassroomSchema.h"
#include "server/rules/ClassroomSettlement.h"
#include "server/rules/RecordKeys.h"

#include <algorithm>

namespace quillora::server {

using storage::RecordQuery;
using storage::StoredRecord;

namespace {

bool hasEquality(const RecordQuery& query, const std::string& key)
{
    return std::any_of(query.equalities.begin(), query.equalities.end(),
                       [&](const auto& equality) { return equality.first == key; });
}

bool comparesTo(const RecordQuery& query, const std::string& key, const wire::Value& value)
{
    return std::any_of(query.equalities.begin(), query.equalities.end(), [&](const auto& equality) {
        return equality.first == key && equality.second == value;
    });
}

} // namespace

ClassroomAccess::ClassroomAccess(const Caller& caller, storage::StorageReader& reader)
    : ties_(caller.userId, reader)
{}

ClassroomAccess::ClassroomAccess(const Caller& caller, storage::StorageReader& reader,
                                 ClassroomTiesCache& cache, std::uint64_t stamp)
    : ties_(caller.userId, reader, cache, stamp)
{}

bool ClassroomAccess::isClassroomKind(const std::string& kind)
{
    return ClassroomSchema::isKind(kind);
}

CallerAccess::Scope ClassroomAccess::checkQuery(const RecordQuery& query)
{
    if (query.relatedTo) {
        return query.oneOf.empty() ? checkRelationQuery(query) : checkListQuery(query);
    }
    const std::string& kind = *query.kind;
    if (!isClassroomKind(kind)) {
        throw ApiError::forbidden("the store keeps no records of kind " + kind);
    }
    if (!query.oneOf.empty()) {
        return checkListQuery(query);
    }
    if (kind == "User") {
        if (hasEquality(query, "username")) {
            // Another key beside the e-mail would tell whether a hidden value matches.
            if (query.equalities.size() != 1 || query.objectId) {
                throw ApiError::forbidden("a user is found by the exact e-mail alone");
            }
            return Scope::ExactKey;
        }
        if (!query.objectId) {
            throw ApiError::forbidden("users are found by their exact e-mail, not listed");
        }
    }
    // A class's id is as good as its code: a student joining by the code reads its tasks to
    // receive them.
    if (kind == "Task" && hasEquality(query, "myClass")) {
        return Scope::ExactKey;
    }
    if (kind == "Class") {
        if (hasEquality(query, "classCode")) {
            return Scope::ExactKey;
        }
        const wire::Value self(wire::Reference{"User", ties_.userId()});
        if (!query.objectId && !comparesTo(query, "teacher", self)) {
            throw ApiError::forbidden("classes are found by their code, not listed");
        }
    }
    return Scope::EachRecord;
}

CallerAccess::Scope ClassroomAccess::checkListQuery(const RecordQuery& query)
{
    // A list of values is never a key typed: each record is judged on its own, and users and
    // classes, found only by what was typed, are not looked up by lists.
    if (query.relatedTo || query.kind == "User" || query.kind == "Class") {
        throw ApiError::forbidden("users, classes and a relation's members are not found by a "
                                  "list of values");
    }
    return Scope::EachRecord;
}

CallerAccess::Scope ClassroomAccess::checkRelationQuery(const RecordQuery& query)
{
    const auto& scope = *query.relatedTo;
    // Whether one is among a class's students, one may always ask, as a join does.
    if (scope.key == "students" && query.objectId == ties_.userId()) {
        return Scope::EachRecord;
    }
    const auto owner = ties_.find(scope.ownerKind, scope.ownerId);
    if (!owner || !mayRead(*owner)) {
        throw ApiError::notFound(scope.ownerKind + " " + scope.ownerId + " does not exist");
    }
    // A class's students and a reward's claimers are people of the class.
    const bool ofClass = (scope.ownerKind == "Class" && scope.key == "students") ||
                         (scope.ownerKind == "Reward" && scope.key == "usersWhoEarned");
    return ofClass ? Scope::Members : Scope::EachRecord;
}

CallerAccess::Scope ClassroomAccess::checkBatchQuery(const RecordQuery& query)
{
    // A check answers only "as expected" or not, but that is enough to test codes and
    // e-mails without the limit on their misses.
    if (query.kind == "Class" && hasEquality(query, "classCode")) {
        throw ApiError::forbidden("a batch cannot check for a class by its code");
    }
    if (query.kind == "User" && hasEquality(query, "username")) {
        throw ApiError::forbidden("a batch cannot check for a user by e-mail");
    }
    return checkQuery(query);
}

std::optional<StoredRecord> ClassroomAccess::visible(StoredRecord record, Scope scope)
{
    if (record.kind == "User") {
        if (record.id == ties_.userId()) {
            return record;
        }
        const bool linked = ties_.isParentOf(record.id) || ties_.isChildOf(record.id);
        const bool met = ties_.meets(record.id);
        if (scope == Scope::EachRecord && !met) {
            return std::nullopt;
        }
        if (!met) {
            return strangerUser(std::move(record));
        }
        return shownUser(std::move(record), linked || scope == Scope::ExactKey);
    }
    if (scope == Scope::ExactKey) {
        return record; // the code typed is the permission; its misses are limited
    }
    if (!mayRead(record)) {
        return std::nullopt;
    }
    return record;
}

bool ClassroomAccess::mayRead(const StoredRecord& record)
{
    const std::string& self = ties_.userId();
    const auto ref = [&](const std::string& key, const std::string& kind) {
        return RecordKeys::refId(record, key, kind).value_or("");
    };
    if (record.kind == "User") {
        return record.id == self || ties_.meets(record.id);
    }
    if (record.kind == "Class") {
        return ties_.belongsTo(record.id);
    }
    if (record.kind == "Task") {
        return ties_.belongsTo(ref("myClass", "Class"));
    }
    if (record.kind == "Reward") {
        return ties_.belongsTo(ref("class", "Class"));
    }
    if (record.kind == "TaskCompletion") {
        return mayReadCopy(record);
    }
    if (record.kind == "ClassMember" || record.kind == "PointsEntry") {
        // A ledger entry is read by whoever may read its membership, whose facts it carries.
        const std::string student = ref("theStudent", "User");
        return student == self || ties_.isParentOf(student) ||
               ties_.teaches(ref("theClass", "Class"));
    }
    if (record.kind == "Parenthood") {
        const std::string child = ref("child", "User");
        // A teacher finds the parent of a student when handing out tasks for parents.
        return ref("parent", "User") == self || child == self || ties_.teachesStudent(child);
    }
    return false;
}

bool ClassroomAccess::mayReadCopy(const StoredRecord& copy)
{
    const std::string& self = ties_.userId();
    for (const char* key : {"asignee", "theStudent"}) {
        const auto user = RecordKeys::refId(copy, key, "User");
        if (user && (*user == self || ties_.isParentOf(*user))) {
            return true;
        }
    }
    const auto task = RecordKeys::refId(copy, "task", "Task");
    const auto classId = task ? ties_.classOfTask(*task) : std::nullopt;
    return classId && ties_.teaches(*classId);
}

StoredRecord ClassroomAccess::shownUser(StoredRecord user, bool withUsername)
{
    const bool namesCaller = ties_.isCallersAddress(RecordKeys::text(user, "parenthoodEmail"));
    for (auto it = user.data.begin(); it != user.data.end();) {
        const std::string& key = it->first;
        const bool shown = key == "fullName" || key == "role" || key == "profilePic" ||
                           it->second.is<wire::RelationMarker>() ||
                           (key == "username" && withUsername) ||
                           (key == "parenthoodEmail" && namesCaller);
        it = shown ? std::next(it) : user.data.erase(it);
    }
    return user;
}

// What someone who typed an e-mail learns of an account they do not meet: that it exists,
// and what it named if it named them, which is all that linking a parent and a child
// needs. Name, role and picture wait until they meet.
StoredRecord ClassroomAccess::strangerUser(StoredRecord user)
{
    const bool namesCaller = ties_.isCallersAddress(RecordKeys::text(user, "parenthoodEmail"));
    for (auto it = user.data.begin(); it != user.data.end();) {
        const bool shown =
            it->first == "username" || (it->first == "parenthoodEmail" && namesCaller);
        it = shown ? std::next(it) : user.data.erase(it);
    }
    return user;
}

void ClassroomAccess::checkWrites(const Batch& batch)
{
    ClassroomWrites writes(ties_, batch);
    writes.check();
    flips_ = writes.flips();
}

void ClassroomAccess::settle(storage::StorageWriter& writer, const Batch& batch,
                             std::vector<std::optional<StoredRecord>>& results)
{
    ClassroomSettlement(writer, ties_.userId(), batch, results).settle(flips_);
}

// The ties are the classes (their teacher and students), the memberships, the parents' links
// and the accounts' sides of joins. A membership's own changes after it is made are its chosen
// reward and its points; a task ties its copies to its class, which its teacher may move.
bool ClassroomAccess::keepsThrough(const storage::StoredChange& change)
{
    const std::string& kind = change.record.kind;
    if (kind == "Task") {
        ties_.forgetTask(change.record.id);
        return true;
    }
    if (kind == "ClassMember") {
        return change.operation == storage::StoredChange::Operation::Updated;
    }
    return kind != "Class" && kind != "Parenthood" && kind != "User";
}

bool ClassroomAccess::mayReadFile(const std::string& id)
{
    // A file is read through the account whose picture it is.
    RecordQuery owners;
    owners.kind = "User";
    owners.equalities = {{"profilePic", wire::Value(wire::FileReference{"", id})}};
    const auto users = ties_.reader().findRecords(owners);
    return std::any_of(users.begin(), users.end(), [&](const StoredRecord& user) {
        return user.id == ties_.userId() || ties_.meets(user.id);
    });
}

} // namespace quillora::server
