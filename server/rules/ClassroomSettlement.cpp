/*
 * Carries out what a batch entails for points and task copies, then has the result checked.
 * settle() handles the flipped copies first, then goes through the writes in order for claims,
 * awards and new parent links, and runs the invariants last. All steps read and write through the
 * same writer, so each sees the balance the one before it left. flip and award also replace their
 * entry in the results, so that these show the record as finally stored.
 */
#include "server/rules/ClassroomSettlement.h"

#include "server/engine/ApiError.h"
#include "server/engine/RecordWrites.h"
#include "server/rules/ClassroomInvariants.h"
#include "server/rules/RecordKeys.h"
#include "wire/TaskPoints.h"

#include <algorithm>

namespace quillora::server {

using storage::StoredRecord;
using Action = Batch::Write::Action;

// The facts and the ledger both work on the batch's writer and so see its writes. The batch and
// the results are held by reference and must outlive this object.
ClassroomSettlement::ClassroomSettlement(storage::StorageWriter& writer, std::string userId,
                                         const Batch& batch, Results& results)
    : writer_(writer), userId_(std::move(userId)), batch_(batch), results_(results), facts_(writer),
      ledger_(writer)
{}

void ClassroomSettlement::settle(const std::vector<ClassroomWrites::Flip>& flips)
{
    // Flips come before claims, so points earned in a batch can be spent in it: a balance of 8 and
    // a task worth 5 pay for a reward of 10.
    for (const auto& [index, completed] : flips) {
        flip(*results_[index], completed);
    }
    for (std::size_t i = 0; i < batch_.writes.size(); ++i) {
        const Batch::Write& write = batch_.writes[i];
        if (claims(write)) {
            claim(*results_[i]);
        } else if (write.action == Action::Create && write.kind == "PointsEntry") {
            award(*results_[i]);
        } else if (write.action == Action::Create && write.kind == "Parenthood") {
            backFill(*results_[i]);
        }
    }
    // Runs after backFill so that the copies made there are counted too.
    ClassroomInvariants(facts_, userId_, batch_, results_).check();
}

// Marking gives what the task is worth less what the copy holds already; un-marking takes
// back what the copy holds, as far as the balance goes. What it could not take stays with
// the copy, so that marking again gives only what was taken: a copy never earns more than
// its task's points, however often it is marked.
void ClassroomSettlement::flip(StoredRecord& copy, bool completed)
{
    const auto taskId = RecordKeys::refId(copy, "task", "Task");
    const auto task = taskId ? facts_.find("Task", *taskId) : std::nullopt;
    const auto classId = task ? RecordKeys::refId(*task, "myClass", "Class") : std::nullopt;
    // A parent's copy earns for the child it names, not for the parent who is its assignee.
    const auto student = copy.data.count("theStudent")
                             ? RecordKeys::refId(copy, "theStudent", "User")
                             : RecordKeys::refId(copy, "asignee", "User");
    const auto membership =
        classId && student ? facts_.membership(*classId, *student) : std::nullopt;
    if (!membership) {
        return; // nobody's points to move
    }
    const std::int64_t held = ClassroomFacts::integer(copy, "pointsHeld");
    // Points that do not parse count as 0, so marking such a task gives nothing.
    const std::int64_t worth =
        wire::TaskPoints::parse(RecordKeys::text(*task, "points")).value_or(0);
    // For a task worth 10, marking gives 10. If 7 are then spent, un-marking takes min(10, 3) = 3
    // and leaves 7 held, and marking again gives 10 - 7 = 3. The 0 in the first case matters when
    // the task's points were lowered below what is held: marking then gives nothing instead of
    // taking points away.
    const std::int64_t amount = completed ? std::max<std::int64_t>(0, worth - held)
                                          : -std::min(held, PointsLedger::balance(*membership));
    if (amount == 0) {
        return;
    }
    ledger_.move(*membership, amount,
                 {completed ? "taskCompleted" : "taskUnmarked", RecordKeys::text(*task, "name"),
                  wire::Reference{"TaskCompletion", copy.id}, userId_});
    // What is held changes by exactly the amount moved, which the sum for the next flip relies on.
    RecordChanges nowHeld;
    nowHeld.set.emplace("pointsHeld", wire::Value(held + amount));
    copy = RecordWrites::update(writer_, "TaskCompletion", copy.id, nowHeld);
}

void ClassroomSettlement::claim(const StoredRecord& reward)
{
    const auto classId = RecordKeys::refId(reward, "class", "Class");
    const auto membership = classId ? facts_.membership(*classId, userId_) : std::nullopt;
    // A membership with no chosen reward compares unequal and is refused as well. As a claim
    // clears the choice, a second claim of the same reward in one batch also ends here.
    if (!membership || RecordKeys::refId(*membership, "desiredReward", "Reward") != reward.id) {
        throw ApiError::forbidden("a student claims the reward they chose in its class");
    }
    const std::int64_t price = ClassroomFacts::integer(reward, "pointsRequired");
    // A balance equal to the price is enough and leaves 0.
    if (PointsLedger::balance(*membership) < price) {
        throw ApiError::conflict("not enough points for this reward");
    }
    StoredRecord spent = ledger_.move(*membership, -price,
                                      {"rewardClaimed", RecordKeys::text(reward, "title"),
                                       wire::Reference{"Reward", reward.id}, userId_});
    RecordChanges cleared;
    cleared.set.emplace("desiredReward", wire::Value());
    RecordWrites::update(writer_, "ClassMember", spent.id, cleared);
}

// A deduction stops at 0, and the entry says what was really taken.
void ClassroomSettlement::award(StoredRecord& entry)
{
    // The client's create has already made the entry, so the balance is set directly here and the
    // ledger's facts are filled into that entry.
    const auto memberId = RecordKeys::refId(entry, "member", "ClassMember");
    const auto membership = memberId ? facts_.find("ClassMember", *memberId) : std::nullopt;
    if (!membership) {
        throw ApiError::conflict("the membership is gone");
    }
    const std::int64_t asked = ClassroomFacts::integer(entry, "amount");
    // With a balance of 3, a request for -5 becomes max(-5, -3) = -3, while a request for 5 stays
    // 5.
    const std::int64_t amount = std::max(asked, -PointsLedger::balance(*membership));
    RecordChanges points;
    points.set.emplace("pointsEarned", wire::Value(PointsLedger::balance(*membership) + amount));
    RecordWrites::update(writer_, "ClassMember", membership->id, points);
    RecordChanges facts;
    // The reason follows what was asked, not what was moved, so a deduction from an empty balance
    // is still recorded as one, with the amount 0.
    facts.set = PointsLedger::entryData(*membership, amount,
                                        {asked > 0 ? "award" : "deduction",
                                         RecordKeys::text(entry, "title"), std::nullopt, userId_});
    entry = RecordWrites::update(writer_, "PointsEntry", entry.id, facts);
}

// A parent linked as a child's first parent receives the tasks for parents of the child's
// classes, as a join would have given them.
void ClassroomSettlement::backFill(const StoredRecord& link)
{
    const auto child = RecordKeys::refId(link, "child", "User");
    const auto parent = RecordKeys::refId(link, "parent", "User");
    // The new link is in the store already, so it is compared with the first one by id; a parent
    // linked later gets no copies.
    if (!child || !parent || facts_.firstParentLink(*child) != link.id) {
        return;
    }
    for (const StoredRecord& membership : facts_.membershipsOfStudent(*child)) {
        const auto classId = RecordKeys::refId(membership, "theClass", "Class");
        for (const StoredRecord& task :
             classId ? facts_.tasksOfClass(*classId) : std::vector<StoredRecord>{}) {
            // Copies that exist already, perhaps from this very batch, are passed over, as a
            // second one would break the rule of one copy per task and assignee.
            if (!ClassroomFacts::flag(task, "forParents") ||
                facts_.copyCount(task.id, *parent, *child) > 0) {
                continue;
            }
            RecordChanges copy;
            // These copies are not among the batch's writes, so checkCopy never sees them and they
            // must be right as made here. "theStudent" is what marks them as a parent's.
            copy.set = {{"task", ClassroomFacts::ref("Task", task.id)},
                        {"asignee", ClassroomFacts::ref("User", *parent)},
                        {"theStudent", ClassroomFacts::ref("User", *child)},
                        {"isCompleted", wire::Value(false)}};
            RecordWrites::create(writer_, "TaskCompletion", copy);
        }
    }
}

bool ClassroomSettlement::claims(const Batch::Write& write) const
{
    if (write.action != Action::Update || write.kind != "Reward") {
        return false;
    }
    // A claim is an update that adds the caller to the reward's earners. A caller listed twice in
    // one write still makes one claim and pays once.
    const auto added = write.changes.addRelation.find("usersWhoEarned");
    return added != write.changes.addRelation.end() &&
           std::find(added->second.begin(), added->second.end(),
                     wire::Reference{"User", userId_}) != added->second.end();
}

} // namespace quillora::server
