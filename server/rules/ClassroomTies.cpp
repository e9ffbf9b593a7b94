/*
 * Answers how one caller relates to classes, people and tasks by querying the store on first need
 * and keeping the resulting id sets in the object. Wider sets build on narrower ones: the
 * children's classes start from the children, and the people met start from the classes taught,
 * joined and attended by children. The public checks then mostly test membership in those sets. A
 * kept set is not looked up again, so a tie written later in the object's life does not show in
 * it; a task's class can be forgotten and asked anew.
 */
#include "server/rules/ClassroomTies.h"

#include "server/rules/RecordKeys.h"

#include <algorithm>

namespace quillora::server {

using storage::RecordQuery;
using storage::StoredRecord;

ClassroomTies::ClassroomTies(std::string userId, storage::StorageReader& reader)
    : userId_(std::move(userId)), reader_(reader)
{}

const std::string& ClassroomTies::username()
{
    // A missing account is kept as an empty string, so it is not looked up again.
    if (!username_) {
        const auto self = reader_.findRecord("User", userId_);
        username_ = self ? RecordKeys::text(*self, "username") : std::string();
    }
    return *username_;
}

bool ClassroomTies::isCallersAddress(const std::string& address)
{
    const std::string& own = username();
    // Folds A to Z only, so 'Q' equals 'q' while other bytes must match exactly.
    const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // Without the empty check, an empty address would match a caller whose account is gone. The
    // sizes must be compared before std::equal, which reads as many characters of the caller's own
    // address as the given one has.
    return !own.empty() && address.size() == own.size() &&
           std::equal(address.begin(), address.end(), own.begin(),
                      [&](char a, char b) { return folded(a) == folded(b); });
}

bool ClassroomTies::teaches(const std::string& classId)
{
    return taught().count(classId) > 0;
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
    // Ordered by cost: the children's classes, which take look-ups for each child, are gathered
    // only when the first two checks fail.
    return teaches(classId) || joined(classId) || childrenClasses().count(classId) > 0;
}

bool ClassroomTies::teachesStudent(const std::string& userId)
{
    // Asks the store on each call instead of keeping the answer. Either a ClassMember record or
    // the class's "students" relation is enough, and the relation is counted only when no such
    // record is found.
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
    // The caller counts as met. people() comes last because filling it takes several queries for
    // each class.
    if (userId == userId_ || isParentOf(userId) || isChildOf(userId) || people().count(userId)) {
        return true;
    }
    // Refusals are kept as well as grants, so asking again about a stranger costs no query.
    const auto known = meets_.find(userId);
    if (known != meets_.end()) {
        return known->second;
    }
    // A parent is met through a child in one of the caller's classes.
    const Ids ofUser = referred("Parenthood", "parent", {"User", userId}, {"child", "User"});
    // One child is enough: a parent of c1 and c2 is met when only c2 is among people().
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
    // A missing task, or one without a class, is kept as nullopt too. After a task is created or
    // moved to another class, forgetTask must run before the new class can show here.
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
        // With an empty key the matching records are themselves the answer, as when taught()
        // collects classes by teacher. Otherwise a record without a fitting reference is skipped,
        // and several records naming the same id yield it once.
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
    // The union of both sides of a join: memberships in {a, b} and a "classes" relation holding
    // {b, c} give {a, b, c}.
    Ids classes = referred("ClassMember", "theStudent", {"User", userId}, {"theClass", "Class"});
    classes.merge(members("User", userId, "classes", "Class"));
    return classes;
}

const ClassroomTies::Ids& ClassroomTies::taught()
{
    // The optional tells "not asked yet" from "none", so a caller who teaches nothing is looked up
    // once.
    if (!taught_) {
        taught_ = referred("Class", "teacher", {"User", userId_}, {});
    }
    return *taught_;
}

const ClassroomTies::Ids& ClassroomTies::joinedClasses()
{
    if (!joined_) {
        joined_ = classesOfStudent(userId_);
    }
    return *joined_;
}

const ClassroomTies::Ids& ClassroomTies::children()
{
    if (!children_) {
        children_ = referred("Parenthood", "parent", {"User", userId_}, {"child", "User"});
    }
    return *children_;
}

const ClassroomTies::Ids& ClassroomTies::parents()
{
    if (!parents_) {
        parents_ = referred("Parenthood", "child", {"User", userId_}, {"parent", "User"});
    }
    return *parents_;
}

const ClassroomTies::Ids& ClassroomTies::childrenClasses()
{
    if (!childrenClasses_) {
        // Set before the loop, so that a caller without children still ends with a known, empty
        // set.
        childrenClasses_.emplace();
        for (const std::string& child : children()) {
            childrenClasses_->merge(classesOfStudent(child));
        }
    }
    return *childrenClasses_;
}

const ClassroomTies::Ids& ClassroomTies::people()
{
    if (!people_) {
        people_.emplace();
        // A copy, since the inserts below would otherwise add joined classes to those taught. As a
        // set, it also has a class that is both taught and attended by a child visited once.
        Ids classes = taught();
        classes.insert(joinedClasses().begin(), joinedClasses().end());
        classes.insert(childrenClasses().begin(), childrenClasses().end());
        for (const std::string& classId : classes) {
            if (const auto theClass = reader_.findRecord("Class", classId)) {
                if (const auto teacher = RecordKeys::refId(*theClass, "teacher", "User")) {
                    people_->insert(*teacher);
                }
            }
            // Runs even if the class record is gone, so memberships that still name the class
            // count.
            people_->merge(
                referred("ClassMember", "theClass", {"Class", classId}, {"theStudent", "User"}));
            people_->merge(members("Class", classId, "students", "User"));
        }
    }
    return *people_;
}

} // namespace quillora::server
