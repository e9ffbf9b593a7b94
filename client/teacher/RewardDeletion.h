#pragma once

#include "model/Record.h"
#include "model/StoreError.h"

#include <functional>

// Deleting a reward leaves no membership wanting it: the memberships that want it are
// cleared and the reward deleted in one store batch, which applies only while exactly
// those memberships want it. A student who chooses the reward in between makes the batch
// stale; it is then built afresh, a few times at most.
class RewardDeletion
{
public:
    static constexpr int attempts = 3;

    // done(error): no error once the reward is gone and nothing points at it.
    static void deleteReward(const Record& reward, const Record& myClass,
                             std::function<void(StoreError)> done);

private:
    static void attempt(const Record& reward, const Record& myClass, int left,
                        std::function<void(StoreError)> done);
};
