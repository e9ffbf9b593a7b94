/*
 * Audits the records of a store in one pass per kind and returns a sentence for each broken
 * invariant, changing nothing. The ledger is read first, because the later passes compare against
 * what it yields: the sum for each membership and the set of paid reward claims. Memberships, task
 * copies and reward claimers are then checked in turn. Records are paged, but the sums and the
 * keys used to spot duplicates stay in memory until the end.
 */
#include "server/rules/ClassroomCheck.h"

#include "server/rules/ClassroomFacts.h"
#include "server/rules/RecordKeys.h"

#include <map>
#include <set>
#include <tuple>

namespace quillora::server {

using storage::RecordQuery;
using storage::StoredRecord;

namespace {

constexpr std::int64_t pageSize = 1000;

// Every record of a kind, page by page, so that the check never holds a whole store.
template <class Visit>
void forEachRecord(storage::StorageReader& reader, const std::string& kind, Visit visit)
{
    RecordQuery page;
    page.kind = kind;
    page.limit = pageSize;
    while (true) {
        const auto records = reader.findRecords(page);
        for (const StoredRecord& record : records) {
            visit(record);
        }
        // A short page is the last one. With exactly 1000 records the first page is full, so a
        // second, empty one is read before the loop ends.
        if (records.size() < static_cast<std::size_t>(pageSize)) {
            return;
        }
        // The next page starts after the last record's seq, so this relies on pages coming in seq
        // order. A full page is never empty, which makes back() valid here.
        page.after = RecordQuery::Position{records.back().seq, wire::Value()};
    }
}

// A missing reference becomes the empty string, so such records share one key instead of stopping
// the check.
std::string id(const StoredRecord& record, const std::string& key, const std::string& kind)
{
    return RecordKeys::refId(record, key, kind).value_or("");
}

} // namespace

std::vector<std::string> ClassroomCheck::problems(storage::StorageReader& reader)
{
    std::vector<std::string> found;
    std::map<std::string, std::int64_t> ledgerSums;
    std::set<std::pair<std::string, std::string>> claims; // reward, student
    forEachRecord(reader, "PointsEntry", [&](const StoredRecord& entry) {
        ledgerSums[id(entry, "member", "ClassMember")] += ClassroomFacts::integer(entry, "amount");
        if (RecordKeys::text(entry, "reason") == "rewardClaimed") {
            claims.emplace(id(entry, "source", "Reward"), id(entry, "theStudent", "User"));
        }
    });

    std::map<std::pair<std::string, std::string>, int> memberships;
    forEachRecord(reader, "ClassMember", [&](const StoredRecord& membership) {
        const auto key =
            std::pair(id(membership, "theClass", "Class"), id(membership, "theStudent", "User"));
        // Comparing with 2 exactly reports a pair once, even when it has three or more
        // memberships.
        if (++memberships[key] == 2) {
            found.push_back("student " + key.second + " has two memberships of class " + key.first);
        }
        const std::int64_t balance = ClassroomFacts::integer(membership, "pointsEarned");
        // A membership without ledger entries gets a sum of 0 here, so a balance of 0 passes and
        // one of 5 is reported.
        const std::int64_t sum = ledgerSums[membership.id];
        if (balance != sum) {
            found.push_back("membership " + membership.id + " holds " + std::to_string(balance) +
                            " points but its ledger adds up to " + std::to_string(sum));
        }
    });

    std::map<std::tuple<std::string, std::string, std::string>, int> copies;
    forEachRecord(reader, "TaskCompletion", [&](const StoredRecord& copy) {
        const std::string task = id(copy, "task", "Task");
        // The student is part of the key because a parent of two children in the class is due a
        // copy for each: (T, P, A) and (T, P, B) are no duplicates.
        const auto key =
            std::tuple(task, id(copy, "asignee", "User"), id(copy, "theStudent", "User"));
        if (++copies[key] == 2) {
            found.push_back("task " + task + " was handed to " + std::get<1>(key) + " twice");
        }
        if (task.empty() || !reader.findRecord("Task", task)) {
            found.push_back("copy " + copy.id + " belongs to no task");
        }
    });

    // Claimers are gathered first and judged after the walk, so no record lookup runs inside the
    // relation callback.
    std::vector<std::pair<std::string, std::string>> claimers;
    reader.forEachRelationMember(
        [&](const std::string& owner, const std::string& key, const std::string& member) {
            if (key == "usersWhoEarned") {
                claimers.emplace_back(owner, member);
            }
        });
    for (const auto& [reward, student] : claimers) {
        // A claimer of a reward that no longer exists is passed over. The claim is tested first,
        // which spares a lookup for everyone who paid.
        if (!claims.count({reward, student}) && reader.findRecord("Reward", reward)) {
            found.push_back("user " + student + " claimed reward " + reward + " without paying");
        }
    }
    return found;
}

} // namespace quillora::server
