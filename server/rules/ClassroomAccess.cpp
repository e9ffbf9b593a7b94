#include "server/rules/ClassroomAccess.h"

#include "server/engine/ApiError.h"
#include "server/rules/ClassroomWrites.h"
#include "server/rules/RecordKeys.h"

#include <algorithm>
#include <array>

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

bool ClassroomAccess::isClassroomKind(const std::string& kind)
{
    static const std::array<std::string, 7> kinds = {
        "User", "Class", "Task", "TaskCompletion", "Reward", "ClassMember", "Parenthood"};
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

CallerAccess::Scope ClassroomAccess::checkQuery(const RecordQuery& query)
{
    if (query.relatedTo) {
        return checkRelationQuery(query);
    }
    const std::string& kind = *query.kind;
    if (!isClassroomKind(kind)) {
        throw ApiError::forbidden("the store keeps no records of kind " + kind);
    }
    if (kind == "User") {
        if (hasEquality(query, "username")) {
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

std::optional<StoredRecord> ClassroomAccess::visible(StoredRecord record, Scope scope)
{
    if (record.kind == "User") {
        if (record.id == ties_.userId()) {
            return record;
        }
        const bool linked = ties_.isParentOf(record.id) || ties_.isChildOf(record.id);
        if (scope == Scope::EachRecord && !ties_.meets(record.id)) {
            return std::nullopt;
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
    if (record.kind == "ClassMember") {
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
    const std::string named = RecordKeys::text(user, "parenthoodEmail");
    const bool namesCaller = !named.empty() && named == ties_.username();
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

void ClassroomAccess::checkWrites(const Batch& batch)
{
    ClassroomWrites(ties_, batch).check();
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
