#pragma once

#include "model/Record.h"
#include "model/StoreError.h"

#include <functional>

// A student spends a membership's points on the reward it wants, once. The app sends only
// the claim (the student joins the reward's "usersWhoEarned"), checked at the store against
// the membership still wanting this reward; the store itself spends the price, clears the
// desired reward and keeps a ledger entry, all in the claim's write, and refuses with
// "conflict" a claim without enough points. A double press, a second phone or a choice
// changed since the screen loaded are refused the same way. Either way the membership and
// the reward are loaded again before done runs, so they show what the store holds, and a
// refused claim leaves nothing for a later save to send.
class RewardClaim
{
public:
    static void claim(const Record& membership, const Record& reward, const Record& student,
                      std::function<void(StoreError)> done);
};
