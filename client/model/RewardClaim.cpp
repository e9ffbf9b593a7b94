#include "RewardClaim.h"

#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "model/UnsavedChanges.h"
#include "model/WriteBatch.h"

#include <memory>

namespace {

// Reads the records afresh, then runs then once all have answered, whatever they say.
void reloadAll(const QList<Record>& records, std::function<void()> then)
{
    auto remaining = std::make_shared<qsizetype>(records.size());
    for (const Record& record : records) {
        ObjectStore::shared().reloadRecord(record, [remaining, then](Record, StoreError) {
            if (--*remaining == 0) {
                then();
            }
        });
    }
}

} // namespace

void RewardClaim::claim(const Record& membership, const Record& reward, const Record& student,
                        std::function<void(StoreError)> done)
{
    Query stillWanted(Kind::ClassMember);
    stillWanted.whereEqual(Key::objectId, membership.objectId())
        .whereEqual(Key::desiredReward, reward);
    Record claimed = reward;
    claimed.relation(Key::usersWhoEarned).relationAdd(student);

    WriteBatch batch;
    batch.requireCount(stillWanted, 1);
    batch.save(claimed);
    ObjectStore::shared().saveAll(batch, [membership, reward, done](bool, StoreError error) {
        if (!error) {
            // The answer holds the reward only; the points spent and the cleared choice are
            // on the membership, which the store changed on its own.
            reloadAll({membership, reward}, [done] { done(StoreError()); });
            return;
        }
        UnsavedChanges::discard({membership, reward}, [done, error] { done(error); });
    });
}
