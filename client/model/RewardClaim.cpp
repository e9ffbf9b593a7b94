#include "RewardClaim.h"

#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Relation.h"
#include "model/Schema.h"
#include "model/UnsavedChanges.h"
#include "model/WriteBatch.h"

void RewardClaim::claim(const Record& membership, const Record& reward, const Record& student,
                        std::function<void(StoreError)> done)
{
    const qint64 price = reward.integer(Key::pointsRequired);
    Query stillWanted(Kind::ClassMember);
    stillWanted.whereEqual(Key::objectId, membership.objectId())
        .whereEqual(Key::desiredReward, reward);

    Record spender = membership;
    spender.incrementAtLeast(Key::pointsEarned, -price, 0);
    spender.setNull(Key::desiredReward);
    Record claimed = reward;
    claimed.relation(Key::usersWhoEarned).relationAdd(student);

    WriteBatch batch;
    batch.requireCount(stillWanted, 1);
    batch.save(spender);
    batch.save(claimed);
    ObjectStore::shared().saveAll(batch, [membership, reward, done](bool, StoreError error) {
        if (!error) {
            done(error);
            return;
        }
        UnsavedChanges::discard({membership, reward}, [done, error] { done(error); });
    });
}
