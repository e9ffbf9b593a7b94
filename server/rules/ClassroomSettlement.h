#pragma once

#include "server/engine/Batch.h"
#include "server/rules/ClassroomFacts.h"
#include "server/rules/ClassroomWrites.h"
#include "server/rules/PointsLedger.h"

#include <optional>
#include <string>
#include <vector>

namespace quillora::server {

// What follows from a batch of a school's store, made by the store inside the batch's
// transaction after the client's writes: the points of each flipped copy, the price of
// each claim, the teacher's awards, and the copies a newly linked parent is due. Then it
// checks the invariants on the store the batch leaves (ClassroomInvariants).
class ClassroomSettlement
{
public:
    using Results = std::vector<std::optional<storage::StoredRecord>>;

    ClassroomSettlement(storage::StorageWriter& writer, std::string userId, const Batch& batch,
                        Results& results);

    void settle(const std::vector<ClassroomWrites::Flip>& flips);

private:
    void flip(storage::StoredRecord& copy, bool completed);
    void claim(const storage::StoredRecord& reward);
    void award(storage::StoredRecord& entry);
    void backFill(const storage::StoredRecord& link);
    bool claims(const Batch::Write& write) const;

    storage::StorageWriter& writer_;
    std::string userId_;
    const Batch& batch_;
    Results& results_;
    ClassroomFacts facts_;
    PointsLedger ledger_;
};

} // namespace quillora::server
