#pragma once

#include "model/Record.h"
#include "model/StoreError.h"

#include <functional>

// A student spends a membership's points on the reward it wants, once. The store checks,
// in the same write, that the membership still wants this reward and still holds at least
// the price; it then subtracts the price, clears the desired reward and adds the student
// to the reward's "usersWhoEarned", all or nothing. A double press, a second phone or
// points that changed since the screen loaded are refused with "conflict", and the
// records are left as the store holds them.
class RewardClaim
{
public:
    static void claim(const Record& membership, const Record& reward, const Record& student,
                      std::function<void(StoreError)> done);
};
