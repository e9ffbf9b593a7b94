#include "server/rules/ClassroomTies.h"

#include "server/rules/RecordKeys.h"

#include <algorithm>

namespace quillora::server {

using storage::RecordQuery;
using storage::StoredRecord;

ClassroomTies::ClassroomTies(std::string userId, storage::StorageReader& reader)
    : userId_(std::move(userId)), reader_(reader)
{}

ClassroomTies::ClassroomTies(std::string userId, storage::StorageReader& reader,
                             ClassroomTiesCache& cache, std::uint64_t stamp)
    : userId_(std::move(userId)), reader_(reader), cache_(&cache), stamp_(stamp)
{
    if (const auto kept = cache.find(userId_, stamp)) {
        known_ = *kept;
    }
}

ClassroomTies::~ClassroomTies()
{
    if (!cache_ || !learned_) {
        return;
    }
    try {
        cache_->keep(userId_, stamp_, std::make_shared<const Known>(std::move(known_)));
    } catch (...) {
        // Out of memory: the next read looks the ties up again.
    }
}

template <class LookUp>
const ClassroomTies::Ids& ClassroomTies::tie(std::shared_ptr<const Ids> Known::*field,
                                             LookUp lookUp)
{
    auto& known = known_.*field;
    if (!known) {
        known = std::make_shared<const Ids>(lookUp());
        learned_ = true;
    }
    return *known;
}

const std::string& ClassroomTies::username()
{
    if (!username_) {
        const auto self = reader_.findRecord("User", userId_);
        username_ = self ? RecordKeys::text(*self, "username") : std::string();
    }
    return *username_;
}

bool ClassroomTies::isCallersAddress(const std::string& address)
{
    const std::string& own = username();
    const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return !own.empty() && address.size() == own.size() &&
           std::equal(address.begin(), address.end(), own.begin(),
                      [&](char a, char b) { return folded(a) == folded(b); });
}

bool ClassroomTies::teaches(const std::string& classId)
{
    if (cache_ || known_.taught) {
        return taught().count(classId) > 0; // one look-up serves every later read
    }
    // A class's teacher is set once, when the class is made, and a class is never deleted:
    // the class's own record answers as surely as a query for the classes taught, and a
    // write that reads only single records needs no serializable transaction.
    const auto known = teachesClass_.find(classId);
    if (known != teachesClass_.end()) {
        return known->second;
    }
    const auto theClass = reader_.findRecord("Class", classId);
    const bool teaches =
        theClass && RecordKeys::refId(*theClass, "teacher", "User") == std::optional(userId_);
    teachesClass_.emplace(classId, teaches);
    return teaches;
}

bool ClassroomTies::joined(const std::string& classId)
{
    return joinedClasses().count(classId) > 0;
}

bool ClassroomTies::isParentOf(const std::string& userId)
{
    return children().count(userId) > 0;
}

bool ClassroomTies::isChildOf(const std::string& userId)
{
    return parents().count(userId) > 0;
}

bool ClassroomTies::belongsTo(const std::string& classId)
{
    return teaches(classId) || joined(classId) || childrenClasses().count(classId) > 0;
}

bool ClassroomTies::teachesStudent(const std::string& userId)
{
    return std::any_of(taught().begin(), taught().end(), [&](const std::string& classId) {
        RecordQuery membership;
        membership.kind = "ClassMember";
        membership.equalities = {{"theClass", wire::Value(wire::Reference{"Class", classId})},
                                 {"theStudent", wire::Value(wire::Reference{"User", userId})}};
        RecordQuery student;
        student.kind = "User";
        student.objectId = userId;
        student.relatedTo = RecordQuery::RelationScope{"Class", classId, "students"};
        return reader_.countRecords(membership) > 0 || reader_.countRecords(student) > 0;
    });
}

bool ClassroomTies::meets(const std::string& userId)
{
    if (userId == userId_ || isParentOf(userId) || isChildOf(userId) || people().count(userId)) {
        return true;
    }
    const auto known = meets_.find(userId);
    if (known != meets_.end()) {
        return known->second;
    }
    // A parent is met through a child in one of the caller's classes.
    const Ids ofUser = referred("Parenthood", "parent", {"User", userId}, {"child", "User"});
    const bool met = std::any_of(ofUser.begin(), ofUser.end(),
                                 [&](const std::string& child) { return people().count(child); });
    meets_[userId] = met;
    return met;
}

std::optional<std::string> ClassroomTies::classOfTask(const std::string& taskId)
{
    const auto known = taskClasses_.find(taskId);
    if (known != taskClasses_.end()) {
        return known->second;
    }
    const auto task = reader_.findRecord("Task", taskId);
    auto classId = task ? RecordKeys::refId(*task, "myClass", "Class") : std::nullopt;
    taskClasses_[taskId] = classId;
    return classId;
}

std::optional<StoredRecord> ClassroomTies::find(const std::string& kind, const std::string& id)
{
    return reader_.findRecord(kind, id);
}

ClassroomTies::Ids ClassroomTies::referred(const std::string& kind, const std::string& where,
                                           const wire::Reference& to, const Target& target)
{
    RecordQuery query;
    query.kind = kind;
    query.equalities = {{where, wire::Value(to)}};
    Ids ids;
    for (const StoredRecord& record : reader_.findRecords(query)) {
        if (target.key.empty()) {
            ids.insert(record.id);
        } else if (const auto id = RecordKeys::refId(record, target.key, target.kind)) {
            ids.insert(*id);
        }
    }
    return ids;
}

ClassroomTies::Ids ClassroomTies::members(const std::string& ownerKind, const std::string& ownerId,
                                          const std::string& key, const std::string& kind)
{
    RecordQuery query;
    query.kind = kind;
    query.relatedTo = RecordQuery::RelationScope{ownerKind, ownerId, key};
    Ids ids;
    for (const StoredRecord& record : reader_.findRecords(query)) {
        ids.insert(record.id);
    }
    return ids;
}

ClassroomTies::Ids ClassroomTies::classesOfStudent(const std::string& userId)
{
    Ids classes = referred("ClassMember", "theStudent", {"User", userId}, {"theClass", "Class"});
    classes.merge(members("User", userId, "classes", "Class"));
    return classes;
}

const ClassroomTies::Ids& ClassroomTies::taught()
{
    return tie(&Known::taught, [&] { return referred("Class", "teacher", {"User", userId_}, {}); });
}

const ClassroomTies::Ids& ClassroomTies::joinedClasses()
{
    return tie(&Known::joined, [&] { return classesOfStudent(userId_); });
}

const ClassroomTies::Ids& ClassroomTies::children()
{
    return tie(&Known::children, [&] {
        return referred("Parenthood", "parent", {"User", userId_}, {"child", "User"});
    });
}

const ClassroomTies::Ids& ClassroomTies::parents()
{
    return tie(&Known::parents, [&] {
        return referred("Parenthood", "child", {"User", userId_}, {"parent", "User"});
    });
}

const ClassroomTies::Ids& ClassroomTies::childrenClasses()
{
    return tie(&Known::childrenClasses, [&] {
        Ids classes;
        for (const std::string& child : children()) {
            classes.merge(classesOfStudent(child));
        }
        return classes;
    });
}

const ClassroomTies::Ids& ClassroomTies::people()
{
    return tie(&Known::people, [&] {
        Ids people;
        Ids classes = taught();
        classes.insert(joinedClasses().begin(), joinedClasses().end());
        classes.insert(childrenClasses().begin(), childrenClasses().end());
        for (const std::string& classId : classes) {
            if (const auto theClass = reader_.findRecord("Class", classId)) {
                if (const auto teacher = RecordKeys::refId(*theClass, "teacher", "User")) {
                    people.insert(*teacher);
                }
            }
            people.merge(
                referred("ClassMember", "theClass", {"Class", classId}, {"theStudent", "User"}));
            people.merge(members("Class", classId, "students", "User"));
        }
        return people;
    });
}

} // namespace quillora::server
