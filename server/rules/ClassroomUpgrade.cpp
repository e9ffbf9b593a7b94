/*
 * Gives existing memberships, copies and claims their ledger data in three passes, behind one
 * stored event that run tests first and records last. The passes share only the writer. Entries
 * are created straight from PointsLedger::entryData, not through PointsLedger::move, because no
 * balance may change here.
 */
#include "server/rules/ClassroomUpgrade.h"

#include "server/engine/Clock.h"
#include "server/engine/RecordWrites.h"
#include "server/rules/ClassroomFacts.h"
#include "server/rules/PointsLedger.h"
#include "server/rules/RecordKeys.h"
#include "wire/TaskPoints.h"

#include <set>
#include <vector>

namespace quillora::server {

using storage::RecordQuery;
using storage::StoredRecord;

namespace {

std::vector<StoredRecord> all(storage::StorageWriter& writer, const std::string& kind)
{
    RecordQuery query;
    query.kind = kind;
    return writer.findRecords(query);
}

void openLedgers(storage::StorageWriter& writer)
{
    for (const StoredRecord& membership : all(writer, "ClassMember")) {
        const std::int64_t balance = PointsLedger::balance(membership);
        // With no entries the sum is 0 already, so a zero balance needs none.
        if (balance == 0) {
            continue;
        }
        RecordChanges entry;
        // A balance of 30 gets an entry of 30 and stays 30; PointsLedger::move would make it 60.
        entry.set = PointsLedger::entryData(
            membership, balance,
            {"opening", "Points carried over", std::nullopt,
             RecordKeys::refId(membership, "theStudent", "User").value_or("")});
        RecordWrites::create(writer, "PointsEntry", entry);
    }
}

void holdCompletedPoints(storage::StorageWriter& writer)
{
    for (const StoredRecord& copy : all(writer, "TaskCompletion")) {
        if (!ClassroomFacts::flag(copy, "isCompleted") || copy.data.count("pointsHeld")) {
            continue;
        }
        const auto taskId = RecordKeys::refId(copy, "task", "Task");
        const auto task = taskId ? writer.findRecord("Task", *taskId) : std::nullopt;
        // A copy whose task is gone, or whose task's points do not parse, holds 0.
        const std::int64_t worth =
            task ? wire::TaskPoints::parse(RecordKeys::text(*task, "points")).value_or(0) : 0;
        RecordChanges held;
        held.set.emplace("pointsHeld", wire::Value(worth));
        RecordWrites::update(writer, "TaskCompletion", copy.id, held);
    }
}

void recordPastClaims(storage::StorageWriter& writer)
{
    std::vector<std::pair<std::string, std::string>> claimers;
    // Claims are gathered first and their entries written after, so that the store is not changed
    // in the middle of this walk.
    writer.forEachRelationMember(
        [&](const std::string& owner, const std::string& key, const std::string& member) {
            if (key == "usersWhoEarned") {
                claimers.emplace_back(owner, member);
            }
        });
    ClassroomFacts facts(writer);
    for (const auto& [rewardId, student] : claimers) {
        const auto reward = writer.findRecord("Reward", rewardId);
        const auto classId = reward ? RecordKeys::refId(*reward, "class", "Class") : std::nullopt;
        const auto membership = classId ? facts.membership(*classId, student) : std::nullopt;
        // A claim is left out when its reward, the reward's class or the student's membership
        // there is not found.
        if (!membership) {
            continue;
        }
        RecordChanges entry;
        entry.set = PointsLedger::entryData(*membership, 0,
                                            {"rewardClaimed", RecordKeys::text(*reward, "title"),
                                             wire::Reference{"Reward", rewardId}, student});
        RecordWrites::create(writer, "PointsEntry", entry);
    }
}

} // namespace

void ClassroomUpgrade::run(storage::StorageWriter& writer)
{
    // openLedgers has no test of its own for a second run, which would add each opening entry
    // again; this event prevents that.
    if (writer.countEvents(ledgerKept) > 0) {
        return;
    }
    openLedgers(writer);
    holdCompletedPoints(writer);
    recordPastClaims(writer);
    writer.recordEvent(ledgerKept, Clock::nowMs());
}

} // namespace quillora::server
