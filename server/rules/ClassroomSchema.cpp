/*
 * Holds the table of kinds and keys, and tests a client's changes against it before they count as
 * allowed. checkClientWrite looks up each named key, refuses it if it is unknown or kept by the
 * store, then tests set values with checkValue and added relation members against the key's
 * target. The first breach throws. The table is built once and stays unchanged, so the pointers
 * that find returns remain valid.
 */
#include "server/rules/ClassroomSchema.h"

#include "server/engine/ApiError.h"
#include "wire/TaskPoints.h"

#include <map>
#include <vector>

namespace quillora::server {

namespace {

using Type = ClassroomSchema::Type;
using Key = ClassroomSchema::Key;

// Built on the first call and shared by later ones. A client can write only keys listed here, so a
// new client field has to be added to this table first. The last two places of a key may be left
// out; a store-kept key that points nowhere still needs "" as its target to reach the last one.
const std::map<std::string, std::vector<Key>>& kinds()
{
    static const std::map<std::string, std::vector<Key>> schema = {
        {"User",
         {{"fullName", Type::Text},
          {"points", Type::Integer},
          {"role", Type::Text},
          {"parenthoodEmail", Type::Text},
          {"classes", Type::Relation, "Class"},
          {"profilePic", Type::File},
          {"desiredReward", Type::Reference, "Reward"}}},
        {"Class",
         {{"name", Type::Text},
          {"teacher", Type::Reference, "User"},
          {"classCode", Type::Text},
          {"classType", Type::Text},
          {"students", Type::Relation, "User"}}},
        {"Task",
         {{"name", Type::Text},
          {"description", Type::Text},
          {"dueDate", Type::Date},
          {"points", Type::Text},
          {"isCompleted", Type::Boolean},
          {"forStudents", Type::Boolean},
          {"forParents", Type::Boolean},
          {"teacher", Type::Reference, "User"},
          {"myClass", Type::Reference, "Class"}}},
        {"TaskCompletion",
         {{"task", Type::Reference, "Task"},
          {"asignee", Type::Reference, "User"},
          {"isCompleted", Type::Boolean},
          {"theStudent", Type::Reference, "User"},
          {"pointsHeld", Type::Integer, "", true}}},
        {"Reward",
         {{"title", Type::Text},
          {"description", Type::Text},
          {"pointsRequired", Type::Integer},
          {"class", Type::Reference, "Class"},
          {"usersWhoEarned", Type::Relation, "User"}}},
        {"ClassMember",
         {{"theClass", Type::Reference, "Class"},
          {"theStudent", Type::Reference, "User"},
          {"theParent", Type::Reference, "User"},
          // 0 at the join, which the join rule checks; every change is the store's.
          {"pointsEarned", Type::Integer},
          {"desiredReward", Type::Reference, "Reward"}}},
        {"Parenthood", {{"parent", Type::Reference, "User"}, {"child", Type::Reference, "User"}}},
        {"PointsEntry",
         {{"member", Type::Reference, "ClassMember"},
          {"amount", Type::Integer},
          {"title", Type::Text},
          {"theClass", Type::Reference, "Class", true},
          {"theStudent", Type::Reference, "User", true},
          {"reason", Type::Text, "", true},
          {"source", Type::Reference, "*", true},
          {"by", Type::Reference, "User", true}}},
    };
    return schema;
}

// The words complete the error message in checkValue, as in: "points" of a User is a whole number.
const char* typeName(Type type)
{
    switch (type) {
    case Type::Text:
        return "a text";
    case Type::Integer:
        return "a whole number";
    case Type::Boolean:
        return "true or false";
    case Type::Date:
        return "a date";
    case Type::File:
        return "a file";
    case Type::Reference:
        return "a reference";
    case Type::Relation:
        return "a relation";
    }
    return "";
}

// Tests the type as sent and converts nothing, so the text "5" is refused for an Integer key.
bool hasType(const Key& key, const wire::Value& value)
{
    switch (key.type) {
    case Type::Text:
        return value.is<std::string>();
    case Type::Integer:
        return value.is<std::int64_t>();
    case Type::Boolean:
        return value.is<bool>();
    case Type::Date:
        return value.is<wire::Date>();
    case Type::File:
        return value.is<wire::FileReference>();
    case Type::Reference:
        // The kind is read only once the value is known to be a reference. A "*" target still
        // demands a kind from the table, so the source of a points entry cannot point to an
        // invented kind.
        return value.is<wire::Reference>() &&
               (std::string(key.target) == "*"
                    ? ClassroomSchema::isKind(value.as<wire::Reference>().kind)
                    : value.as<wire::Reference>().kind == key.target);
    case Type::Relation:
        return false; // grows only by addRelation
    }
    return false;
}

} // namespace

bool ClassroomSchema::isKind(const std::string& kind)
{
    return kinds().count(kind) > 0;
}

void ClassroomSchema::checkClientWrite(const std::string& kind, const RecordChanges& changes)
{
    // Shared by both loops below. It runs before the value is looked at, so a store-kept key
    // cannot be cleared with null either.
    const auto known = [&](const std::string& name) -> const Key& {
        const Key* key = find(kind, name);
        if (!key) {
            throw ApiError::forbidden("a " + kind + " holds no \"" + name + "\"");
        }
        if (key->storeKept) {
            throw ApiError::forbidden("\"" + name + "\" of a " + kind + " is kept by the store");
        }
        return *key;
    };
    for (const auto& [name, value] : changes.set) {
        checkValue(kind, known(name), value);
    }
    // Each member must be of the relation's own kind: a Reward added to the "students" of a Class
    // is refused, because that key's target is "User". A key that is no relation is refused at its
    // first member.
    for (const auto& [name, members] : changes.addRelation) {
        const Key& key = known(name);
        for (const wire::Reference& member : members) {
            if (key.type != Type::Relation || member.kind != key.target) {
                throw ApiError::forbidden("\"" + name + "\" of a " + kind +
                                          " is not a relation to " + member.kind + " records");
            }
        }
    }
    // Refused whatever the key, since an increment would change a balance without the ledger's
    // entry for it.
    if (!changes.increment.empty()) {
        throw ApiError::forbidden("points move only with markings, claims and the teacher's "
                                  "awards, which the store counts itself");
    }
}

// Gives null both for an unknown kind and for an unknown key, so the caller reports the two alike.
const ClassroomSchema::Key* ClassroomSchema::find(const std::string& kind, const std::string& key)
{
    const auto found = kinds().find(kind);
    if (found == kinds().end()) {
        return nullptr;
    }
    for (const Key& candidate : found->second) {
        if (key == candidate.name) {
            return &candidate;
        }
    }
    return nullptr;
}

void ClassroomSchema::checkValue(const std::string& kind, const Key& key, const wire::Value& value)
{
    // Must come before the type test, because null has none of the types and would be refused
    // there.
    if (value.isNull()) {
        return; // clears the key
    }
    if (!hasType(key, value)) {
        throw ApiError::forbidden("\"" + std::string(key.name) + "\" of a " + kind + " is " +
                                  typeName(key.type));
    }
    // A task's points are kept as text, so the type test alone would let any words through. It has
    // to come first all the same, as the value is read as a string here.
    if (kind == "Task" && std::string(key.name) == "points" &&
        !wire::TaskPoints::parse(value.as<std::string>())) {
        throw ApiError::invalidValue("a task's \"points\" are decimal digits only, at most " +
                                     std::to_string(wire::TaskPoints::maxDigits));
    }
    // A claim moves the price out of the balance with a minus sign, so a price of -5 would add 5
    // points to the student. A price of 0 is a free reward and passes.
    if (kind == "Reward" && std::string(key.name) == "pointsRequired" &&
        value.as<std::int64_t>() < 0) {
        throw ApiError::invalidValue("a reward's \"pointsRequired\" is 0 or more");
    }
}

} // namespace quillora::server
