#pragma once

#include "server/engine/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>

// A clock that stands still until a test moves it, so that a month of sessions and
// limits passes in no time.
class ManualClock : public quillora::server::Clock
{
public:
    std::int64_t now() const override { return ms_; }
    void advance(std::chrono::milliseconds by) { ms_ += by.count(); }

private:
    std::atomic<std::int64_t> ms_ = nowMs();
};
