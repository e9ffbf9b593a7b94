#pragma once

#include <chrono>
#include <cstdint>

namespace quillora::server {

// At most `count` acts in any `window`, taken as a bucket that refills evenly: a burst
// of `count` at once, then one each window / count.
struct RateLimit
{
    std::int64_t count = 0;
    std::chrono::seconds window{0};
};

} // namespace quillora::server
