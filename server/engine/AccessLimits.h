#pragma once

#include "server/engine/RateLimit.h"

#include <chrono>

namespace quillora::server {

// How much guessing and flooding the store takes before it answers 429, when a session
// ends, and how long the answer to a write with an idempotency key is kept. The
// per-address limits must serve a whole school behind one address.
struct AccessLimits
{
    using hours = std::chrono::hours;

    // Wrong passwords for one account from one address: past it, that address may not
    // try that account at all. Other addresses still may, so a guesser cannot lock out
    // the account's owner.
    RateLimit logInFailuresPerAccount{10, hours(1)};
    // Wrong passwords from one address over all accounts: past it, the address is slowed
    // to logInPaceWhenSlowed rather than refused, since a school behind one address
    // shares it and its right passwords must still get through.
    RateLimit logInFailuresPerAddress{300, hours(1)};
    RateLimit logInPaceWhenSlowed{1, std::chrono::seconds(2)};
    RateLimit signUpsPerAddress{1000, hours(1)};
    RateLimit appOpenedPerAddress{6000, hours(1)};
    // Queries for a class by its code that find none: a class code must not be walkable,
    // not even by many accounts made for it at one address.
    RateLimit classCodeMissesPerAccount{20, hours(1)};
    RateLimit classCodeMissesPerAddress{300, hours(1)};

    // A phone used daily stays logged in across launches; one left unused for the idle
    // limit, or any session older than its lifetime, must log in again.
    std::chrono::seconds sessionIdleLimit = hours(24 * 30);
    std::chrono::seconds sessionLifetime = hours(24 * 180);

    // A repeat of a write (the app trying again after a time-out) comes within seconds or
    // minutes; a day leaves room for a phone that was offline meanwhile.
    std::chrono::seconds idempotencyKeyLifetime = hours(24);
    // How long a request waits for another with its idempotency key that is still being
    // written on this server, before it answers in_progress; shorter than the app's wait
    // for an answer, so that the app hears and tries again.
    std::chrono::milliseconds inProgressWait{1000};
};

} // namespace quillora::server
