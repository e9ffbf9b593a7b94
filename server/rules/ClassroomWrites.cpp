/*
 * Judges a batch of writes before the store runs it, and throws at the first one that is not
 * allowed. check() walks the batch in order and sends each write to the rules for its action,
 * which branch again on the record's kind. The rules read two sources: the batch itself, for what
 * the caller asks, and ties_, for who the caller is and what the store holds. A write may depend
 * on others in the same batch, as joins() and the task copy rule in checkDelete() do by scanning
 * all of it. Completion changes are collected in flips_ on the way, so flips() has meaning only
 * after check() has returned.
 */
#include "server/rules/ClassroomWrites.h"

#include "server/engine/ApiError.h"
#include "server/rules/ClassroomSchema.h"
#include "server/rules/RecordKeys.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

namespace quillora::server {

using storage::StoredRecord;

namespace {

// The changes add exactly `member` to the relation under `key`, and do nothing else.
bool onlyAdds(const RecordChanges& changes, const std::string& key, const wire::Reference& member)
{
    // The size test refuses a second relation key, and the comparison below refuses a second
    // member: {"students": [u1]} passes for u1, while {"students": [u1, u2]} or [u1, u1] does not.
    if (!changes.set.empty() || !changes.increment.empty() || changes.addRelation.size() != 1) {
        return false;
    }
    const auto it = changes.addRelation.find(key);
    return it != changes.addRelation.end() && it->second == std::vector{member};
}

// An empty set passes too, since all_of holds for no entries; a caller that needs a key to be
// present must look for it itself.
bool setsOnly(const RecordChanges& changes, std::initializer_list<const char*> keys)
{
    return changes.addRelation.empty() && changes.increment.empty() &&
           std::all_of(changes.set.begin(), changes.set.end(), [&](const auto& entry) {
               return std::find(keys.begin(), keys.end(), entry.first) != keys.end();
           });
}

// A missing key or a value of another type counts as false, so a flag never written and a flag
// stored as false are treated alike.
bool isTrue(const std::map<std::string, wire::Value>& data, const std::string& key)
{
    const auto it = data.find(key);
    return it != data.end() && it->second.is<bool>() && it->second.as<bool>();
}

ApiError refused(const std::string& message)
{
    return ApiError::forbidden(message);
}

} // namespace

// Both arguments are kept by reference, so they must outlive this object.
ClassroomWrites::ClassroomWrites(ClassroomTies& ties, const Batch& batch)
    : ties_(ties), batch_(batch)
{}

// flips_ is only ever appended to, so check() is to run once per object; a second run would note
// the same flips again.
void ClassroomWrites::check()
{
    std::set<std::pair<std::string, std::string>> written;
    for (std::size_t i = 0; i < batch_.writes.size(); ++i) {
        const Write& write = batch_.writes[i];
        if (!ClassroomSchema::isKind(write.kind)) {
            throw refused("the store keeps no records of kind " + write.kind);
        }
        // A create has no stored record to judge, so it skips both the duplicate test and the
        // lookup below.
        if (write.action == Write::Action::Create) {
            ClassroomSchema::checkClientWrite(write.kind, write.changes);
            checkCreate(write);
            continue;
        }
        // Each write of a batch is judged on the store before the batch: a second write to
        // the same record would be judged on a state it no longer has.
        if (!written.emplace(write.kind, write.id).second) {
            throw ApiError::badRequest("a batch writes " + write.kind + " " + write.id +
                                       " twice; make it one write");
        }
        // A record that is not there is reported as missing when the write runs.
        const auto stored = ties_.find(write.kind, write.id);
        if (!stored) {
            continue;
        }
        if (write.action == Write::Action::Update) {
            ClassroomSchema::checkClientWrite(write.kind, write.changes);
            checkUpdate(write, *stored);
            // Noted only after checkUpdate() has let the write through; i is the write's place in
            // the batch, by which the store finds it again.
            noteFlip(i, write, *stored);
        } else {
            checkDelete(*stored);
        }
    }
}

// Only a real change of the flag counts. With nothing stored under "isCompleted", writing true
// notes {index, true} and writing false notes nothing; with true stored, writing true again notes
// nothing, so repeating a mark moves no points a second time.
void ClassroomWrites::noteFlip(std::size_t index, const Write& write, const StoredRecord& stored)
{
    const auto flag = write.changes.set.find("isCompleted");
    if (write.kind == "TaskCompletion" && flag != write.changes.set.end() &&
        flag->second.is<bool>() && flag->second.as<bool>() != isTrue(stored.data, "isCompleted")) {
        flips_.push_back({index, flag->second.as<bool>()});
    }
}

void ClassroomWrites::checkCreate(const Write& write)
{
    const auto& set = write.changes.set;
    // Reads the new values of the write; checkUpdate() has a lambda of the same name that reads
    // the stored record instead.
    const auto ref = [&](const char* key, const char* kind) {
        return RecordKeys::refId(set, key, kind);
    };
    if (!write.changes.addRelation.empty()) {
        throw refused("a new " + write.kind + " starts with its relations empty");
    }
    if (write.kind == "Class") {
        if (!isSelf(ref("teacher", "User"))) {
            throw refused("a class is made by its teacher, naming themself as \"teacher\"");
        }
    } else if (write.kind == "Task") {
        requireTeacher(ref("myClass", "Class"), "set tasks");
        // Leaving "teacher" out is allowed; only naming somebody else is refused.
        if (set.count("teacher") && !isSelf(ref("teacher", "User"))) {
            throw refused("a task names the teacher who saves it");
        }
    } else if (write.kind == "Reward") {
        requireTeacher(ref("class", "Class"), "set rewards");
    } else if (write.kind == "TaskCompletion") {
        createCopy(write);
    } else if (write.kind == "ClassMember") {
        createMembership(write);
    } else if (write.kind == "Parenthood") {
        createLink(write);
    } else if (write.kind == "PointsEntry") {
        createAward(write);
    }
}

// Two callers may create a copy: the class's teacher, for anyone, or a student whose batch also
// joins the class. The class is found through the stored task, not taken from the write.
void ClassroomWrites::createCopy(const Write& write)
{
    const auto& set = write.changes.set;
    const auto task = RecordKeys::refId(set, "task", "Task");
    const auto classId = task ? ties_.classOfTask(*task) : std::nullopt;
    if (!classId) {
        // Most likely deleted since the writer read it.
        throw ApiError::conflict("the task of a new copy no longer exists");
    }
    // Comes before the teacher's early return, so it binds the teacher as well: a copy created as
    // completed would never pass through noteFlip(), which sees updates only.
    if (isTrue(set, "isCompleted")) {
        throw refused("a task copy starts not completed");
    }
    if (ties_.teaches(*classId)) {
        return; // the hand-out
    }
    const auto asignee = RecordKeys::refId(set, "asignee", "User");
    const auto student = RecordKeys::refId(set, "theStudent", "User");
    // The two shapes a join may create. The student's own copy has the caller as "asignee" and no
    // "theStudent" key at all; the parent's copy has a parent of the caller as "asignee" and the
    // caller as "theStudent".
    const bool own = isSelf(asignee) && !set.count("theStudent");
    const bool ownParents = asignee && ties_.isChildOf(*asignee) && isSelf(student);
    if (!joins(*classId) || !(own || ownParents)) {
        throw refused("task copies are made by the class's teacher, or at a join for the "
                      "joining student and the student's parent");
    }
}

// joins() ties the membership to the matching update of the class, so a membership sent without
// that update is refused.
void ClassroomWrites::createMembership(const Write& write)
{
    const auto& set = write.changes.set;
    const auto classId = RecordKeys::refId(set, "theClass", "Class");
    if (!isSelf(RecordKeys::refId(set, "theStudent", "User")) || !classId || !joins(*classId)) {
        throw refused("a membership is made by the joining student, with the join");
    }
    const auto points = set.find("pointsEarned");
    // Leaving the key out is fine; a value that is present must equal 0.
    if (points != set.end() && !(points->second == wire::Value(0))) {
        throw refused("a membership starts with 0 points");
    }
    const auto reward = set.find("desiredReward");
    if (reward != set.end() && !reward->second.isNull()) {
        throw refused("a membership starts without a chosen reward");
    }
    // Once the key is present it must refer to a parent of the caller; a null gives no id and is
    // refused too.
    if (set.count("theParent")) {
        const auto parent = RecordKeys::refId(set, "theParent", "User");
        if (!parent || !ties_.isChildOf(*parent)) {
            throw refused("\"theParent\" must be the student's own parent");
        }
    }
}

void ClassroomWrites::createLink(const Write& write)
{
    const auto& set = write.changes.set;
    const auto parent = RecordKeys::refId(set, "parent", "User");
    const auto child = RecordKeys::refId(set, "child", "User");
    // Testing parent first keeps two missing references from comparing equal and being reported as
    // this error.
    if (parent && parent == child) {
        throw refused("nobody is their own parent");
    }
    // Picks the side that is not the caller. When the caller is neither side this stays empty, and
    // the link is refused below.
    const auto other = isSelf(parent) ? child : isSelf(child) ? parent : std::nullopt;
    // Both sides agree: the caller is one side, and the other side named the caller.
    const auto otherUser = other ? ties_.find("User", *other) : std::nullopt;
    if (!otherUser || !ties_.isCallersAddress(RecordKeys::text(*otherUser, "parenthoodEmail"))) {
        throw refused("a parent and a child are linked by one of them once the other has "
                      "named them");
    }
}

void ClassroomWrites::createAward(const Write& write)
{
    const auto& set = write.changes.set;
    const auto memberId = RecordKeys::refId(set, "member", "ClassMember");
    const auto member = memberId ? ties_.find("ClassMember", *memberId) : std::nullopt;
    // The class comes from the stored membership, so an award cannot claim a class of its own. A
    // missing membership ends here as a refusal, before amount and title are looked at.
    requireTeacher(member ? RecordKeys::refId(*member, "theClass", "Class") : std::nullopt,
                   "give or take its students' points");
    const auto amount = set.find("amount");
    const auto title = set.find("title");
    if (amount == set.end() || !amount->second.is<std::int64_t>() ||
        amount->second.as<std::int64_t>() == 0 ||
        std::abs(amount->second.as<std::int64_t>()) > maxAward) {
        throw ApiError::invalidValue("an award's \"amount\" is a whole number from -" +
                                     std::to_string(maxAward) + " to " + std::to_string(maxAward) +
                                     ", not 0");
    }
    // The limit is on size(), which counts bytes: text with characters of several bytes reaches it
    // sooner than its length suggests.
    if (title == set.end() || !title->second.is<std::string>() ||
        title->second.as<std::string>().empty() ||
        title->second.as<std::string>().size() > maxAwardTitleBytes) {
        throw ApiError::invalidValue("an award needs a short reason under \"title\"");
    }
}

// Rights are judged on the stored record, not on the new values; otherwise a caller could name
// their own class in the write and gain rights over a record of another.
void ClassroomWrites::checkUpdate(const Write& write, const StoredRecord& stored)
{
    const auto& changes = write.changes;
    const auto ref = [&](const char* key, const char* kind) {
        return RecordKeys::refId(stored, key, kind);
    };
    if (write.kind == "User") {
        updateUser(write);
    } else if (write.kind == "Class") {
        if (!onlyAdds(changes, "students", {"User", ties_.userId()}) || !joins(stored.id)) {
            throw refused("a class changes only by a student joining it");
        }
    } else if (write.kind == "Task") {
        requireTeacher(ref("myClass", "Class"), "change its tasks");
        // A move needs the teacher of both classes: the line above checked the class the task is
        // in, this one checks the class it goes to.
        if (changes.set.count("myClass")) {
            requireTeacher(RecordKeys::refId(changes.set, "myClass", "Class"), "move tasks");
        }
        if (!changes.addRelation.empty() || !changes.increment.empty() ||
            (changes.set.count("teacher") &&
             !isSelf(RecordKeys::refId(changes.set, "teacher", "User")))) {
            throw refused("a task's teacher sets its keys");
        }
    } else if (write.kind == "Reward") {
        updateReward(write, stored);
    } else if (write.kind == "TaskCompletion") {
        const auto flag = changes.set.find("isCompleted");
        // setsOnly() accepts an empty set, so the flag's type is tested only when the flag is
        // there.
        if (!isSelf(ref("asignee", "User")) || !setsOnly(changes, {"isCompleted"}) ||
            (flag != changes.set.end() && !flag->second.is<bool>())) {
            throw refused("a task copy is marked only by its assignee");
        }
    } else if (write.kind == "ClassMember") {
        updateMembership(write, stored);
    } else {
        throw refused(write.kind + " records never change");
    }
}

// Besides plain keys, the one relation that may grow is "classes", and each class added needs its
// own join in the same batch.
void ClassroomWrites::updateUser(const Write& write)
{
    // Whose account it is, the store checks for every kind of rules.
    const auto& changes = write.changes;
    if (!changes.increment.empty() || changes.set.count("username") ||
        changes.set.count("points")) {
        throw refused("an account's e-mail and points do not change this way");
    }
    for (const auto& [key, members] : changes.addRelation) {
        const bool joining =
            key == "classes" && std::all_of(members.begin(), members.end(), [&](const auto& m) {
                return m.kind == "Class" && joins(m.id);
            });
        if (!joining) {
            throw refused("a student's classes grow only by joining them");
        }
    }
}

void ClassroomWrites::updateReward(const Write& write, const StoredRecord& reward)
{
    const auto& changes = write.changes;
    // A claim: the store spends the price when it settles the batch, or refuses it.
    const auto classId = RecordKeys::refId(reward, "class", "Class");
    // A claim adds the caller alone to "usersWhoEarned" and changes nothing else. joined() asks
    // about a class the caller is already in, unlike joins(), which looks for a join in this
    // batch. Whatever is not a claim falls through to the teacher's rules.
    if (onlyAdds(changes, "usersWhoEarned", {"User", ties_.userId()}) && classId &&
        ties_.joined(*classId)) {
        return;
    }
    requireTeacher(classId, "change its rewards");
    if (changes.set.count("class")) {
        requireTeacher(RecordKeys::refId(changes.set, "class", "Class"), "move rewards");
    }
    if (!changes.addRelation.empty() || !changes.increment.empty()) {
        throw refused("a reward's claimers grow only by their claims");
    }
}

void ClassroomWrites::updateMembership(const Write& write, const StoredRecord& membership)
{
    const auto& changes = write.changes;
    if (!changes.addRelation.empty()) {
        throw refused("a membership holds no relations");
    }
    const auto reward = changes.set.find("desiredReward");
    if (changes.set.size() != 1 || reward == changes.set.end()) {
        throw refused("a membership changes only its chosen reward; its points are the store's");
    }
    const bool student = isSelf(RecordKeys::refId(membership, "theStudent", "User"));
    const auto classId = RecordKeys::refId(membership, "theClass", "Class");
    // Clearing is open to the teacher as well, so it is settled before the rule below, which lets
    // only the student choose.
    if (reward->second.isNull()) {
        if (!student && !(classId && ties_.teaches(*classId))) {
            throw refused("a chosen reward is cleared by the student or the class's teacher");
        }
        return;
    }
    const auto rewardId = RecordKeys::refId(changes.set, "desiredReward", "Reward");
    const auto chosen = rewardId ? ties_.find("Reward", *rewardId) : std::nullopt;
    // The chosen reward must exist in the store before the batch and belong to the membership's
    // class; a reward created in this same batch does not count.
    if (!student || !chosen || RecordKeys::refId(*chosen, "class", "Class") != classId) {
        throw refused("a student chooses a reward of the same class for themself");
    }
}

void ClassroomWrites::checkDelete(const StoredRecord& stored)
{
    if (stored.kind == "Task") {
        requireTeacher(RecordKeys::refId(stored, "myClass", "Class"), "delete its tasks");
    } else if (stored.kind == "Reward") {
        requireTeacher(RecordKeys::refId(stored, "class", "Class"), "delete its rewards");
    } else if (stored.kind == "TaskCompletion") {
        const auto task = RecordKeys::refId(stored, "task", "Task");
        // An empty task makes requireTeacher() throw, so the scan below may dereference it.
        requireTeacher(task ? ties_.classOfTask(*task) : std::nullopt, "delete task copies");
        // A copy deleted alone could be handed out again and earn its points twice, and
        // would leave its student without the task meanwhile.
        const bool withTask =
            std::any_of(batch_.writes.begin(), batch_.writes.end(), [&](const Write& write) {
                return write.action == Write::Action::Delete && write.kind == "Task" &&
                       write.id == *task;
            });
        if (!withTask) {
            throw refused("a task copy is deleted only together with its task");
        }
    } else {
        throw refused(stored.kind + " records are never deleted");
    }
}

// Looks only at the batch, and the two halves may come in either order. Both must name the same
// class: a membership in class A with "students" added on class B gives membership without
// relation for A, and relation without membership for B, so neither is a join.
bool ClassroomWrites::joins(const std::string& classId) const
{
    const wire::Reference self{"User", ties_.userId()};
    // Whole references are compared, kind and id, so a record of another kind with the same id
    // does not match.
    const wire::Value theClass(wire::Reference{"Class", classId});
    bool membership = false;
    bool relation = false;
    for (const Write& write : batch_.writes) {
        const auto& set = write.changes.set;
        if (write.action == Write::Action::Create && write.kind == "ClassMember") {
            const auto student = set.find("theStudent");
            const auto joined = set.find("theClass");
            membership |= student != set.end() && student->second == wire::Value(self) &&
                          joined != set.end() && joined->second == theClass;
        }
        if (write.action == Write::Action::Update && write.kind == "Class" && write.id == classId) {
            relation |= onlyAdds(write.changes, "students", self);
        }
    }
    return membership && relation;
}

// An empty id is nobody, so a missing or wrongly typed reference never passes as the caller.
bool ClassroomWrites::isSelf(const std::optional<std::string>& userId) const
{
    return userId && *userId == ties_.userId();
}

// A missing class is refused with the same message as a class the caller does not teach, so
// callers can pass what refId() returned without testing it first.
void ClassroomWrites::requireTeacher(const std::optional<std::string>& classId, const char* what)
{
    if (!classId || !ties_.teaches(*classId)) {
        throw refused(std::string("only the class's teacher may ") + what);
    }
}

} // namespace quillora::server
