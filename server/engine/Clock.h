#pragma once

#include <chrono>
#include <cstdint>

namespace quillora::server {

class Clock
{
public:
    // Milliseconds since 1970, UTC: the store's one time format.
    static std::int64_t nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

} // namespace quillora::server
