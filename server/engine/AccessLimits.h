#pragma once

#include "server/engine/RateLimit.h"

#include <chrono>

namespace quillora::server {

// How much guessing and flooding the store takes before it answers 429, and when a
// session ends. The per-address limits must serve a whole school behind one address.
struct AccessLimits
{
    using hours = std::chrono::hours;

    RateLimit logInFailuresPerAccount{10, hours(1)};
    RateLimit logInFailuresPerAddress{300, hours(1)};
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
};

} // namespace quillora::server
