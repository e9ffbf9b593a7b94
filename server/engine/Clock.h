#pragma once

#include <chrono>
#include <cstdint>

namespace quillora::server {

// The time that sessions and limits are measured by. The server runs on the system's
// clock; a test hands it one that it moves by hand, so that a month passes at once.
class Clock
{
public:
    virtual ~Clock() = default;

    // Milliseconds since 1970, UTC.
    virtual std::int64_t now() const { return nowMs(); }

    static const Clock& system()
    {
        static const Clock clock;
        return clock;
    }

    // Milliseconds since 1970, UTC: the store's one time format.
    static std::int64_t nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

} // namespace quillora::server
