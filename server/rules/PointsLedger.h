#pragma once

#include "server/storage/StorageWriter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quillora::server {

// A membership's points and their history: every change of "pointsEarned" is one
// PointsEntry written with it, so that the balance is always the sum of its entries.
class PointsLedger
{
public:
    struct Entry
    {
        std::string reason; // taskCompleted, taskUnmarked, rewardClaimed, award, deduction, opening
        std::string title;
        std::optional<wire::Reference> source;
        std::string by;
    };

    explicit PointsLedger(storage::StorageWriter& writer) : writer_(writer) {}

    // Moves the membership's points by `amount`, and records it; nothing when it is 0.
    // Returns the membership as stored after.
    storage::StoredRecord move(storage::StoredRecord membership, std::int64_t amount,
                               const Entry& entry);
    // The entry's facts as the store keeps them, with the amount really moved.
    static std::map<std::string, wire::Value> entryData(const storage::StoredRecord& membership,
                                                        std::int64_t amount, const Entry& entry);
    static std::int64_t balance(const storage::StoredRecord& membership);

private:
    storage::StorageWriter& writer_;
};

} // namespace quillora::server
