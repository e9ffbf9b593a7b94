#include "RewardDeletion.h"

#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "model/UnsavedChanges.h"
#include "model/WriteBatch.h"

namespace {

Query membershipsWanting(const Record& reward, const Record& myClass)
{
    Query wanting(Kind::ClassMember);
    wanting.whereEqual(Key::theClass, myClass).whereEqual(Key::desiredReward, reward);
    return wanting;
}

} // namespace

void RewardDeletion::deleteReward(const Record& reward, const Record& myClass,
                                  std::function<void(StoreError)> done)
{
    attempt(reward, myClass, attempts, std::move(done));
}

void RewardDeletion::attempt(const Record& reward, const Record& myClass, int left,
                             std::function<void(StoreError)> done)
{
    const Query wanting = membershipsWanting(reward, myClass);
    ObjectStore::shared().findAll(
        wanting, [reward, myClass, left, wanting, done](QList<Record> found, StoreError error) {
            if (error) {
                done(error); // without the list, deleting would leave memberships behind
                return;
            }
            WriteBatch batch;
            batch.requireCount(wanting, static_cast<int>(found.size()));
            for (Record membership : found) {
                membership.setNull(Key::desiredReward);
                batch.save(membership);
            }
            batch.remove(reward);
            ObjectStore::shared().saveAll(
                batch, [reward, myClass, left, found, done](bool, StoreError saveError) {
                    // Gone already with nobody wanting it, as asked: the deletion was stored
                    // although its answer was lost, or another phone made it.
                    if (!saveError ||
                        (saveError.code() == QStringLiteral("not_found") && found.isEmpty())) {
                        done(StoreError());
                        return;
                    }
                    // Nothing was stored: the memberships drop the clearing, so no later
                    // save sends it, and the next attempt starts from the store's state.
                    UnsavedChanges::discard(found, [reward, myClass, left, done, saveError] {
                        if (saveError.code() == QStringLiteral("conflict") && left > 1) {
                            attempt(reward, myClass, left - 1, done);
                        } else {
                            done(saveError);
                        }
                    });
                });
        });
}
