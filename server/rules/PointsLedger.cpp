/*
 * Changes a balance by two writes through one writer: the new total on the membership, then an
 * entry with the difference. entryData only builds an entry's values and writes nothing, so it
 * also serves callers that must leave the balance alone.
 */
#include "server/rules/PointsLedger.h"

#include "server/engine/RecordWrites.h"
#include "server/rules/ClassroomFacts.h"
#include "server/rules/RecordKeys.h"

namespace quillora::server {

using storage::StoredRecord;

StoredRecord PointsLedger::move(StoredRecord membership, std::int64_t amount, const Entry& entry)
{
    if (amount == 0) {
        return membership;
    }
    RecordChanges points;
    // The total is worked out from the membership passed in, not read afresh. For two moves in a
    // row, pass on the returned record: from 10, +5 stores 15, but +3 on the old copy would then
    // store 13, not 18.
    points.set.emplace("pointsEarned", wire::Value(balance(membership) + amount));
    StoredRecord moved = RecordWrites::update(writer_, "ClassMember", membership.id, points);
    RecordChanges record;
    record.set = entryData(membership, amount, entry);
    RecordWrites::create(writer_, "PointsEntry", record);
    return moved;
}

std::map<std::string, wire::Value> PointsLedger::entryData(const StoredRecord& membership,
                                                           std::int64_t amount, const Entry& entry)
{
    std::map<std::string, wire::Value> data = {
        {"member", ClassroomFacts::ref("ClassMember", membership.id)},
        {"amount", wire::Value(amount)},
        {"reason", wire::Value(entry.reason)},
        {"title", wire::Value(entry.title)},
    };
    // A membership from an older store may name no student to carry its opening entry.
    if (!entry.by.empty()) {
        data.emplace("by", ClassroomFacts::ref("User", entry.by));
    }
    // Copied as they stand; a key the membership lacks is left out.
    for (const char* key : {"theClass", "theStudent"}) {
        const auto it = membership.data.find(key);
        if (it != membership.data.end()) {
            data.emplace(key, it->second);
        }
    }
    if (entry.source) {
        data.emplace("source", wire::Value(*entry.source));
    }
    return data;
}

std::int64_t PointsLedger::balance(const StoredRecord& membership)
{
    return ClassroomFacts::integer(membership, "pointsEarned");
}

} // namespace quillora::server
