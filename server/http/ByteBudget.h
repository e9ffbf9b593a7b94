#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace quillora::server {

// Bytes that all connections together may hold at once (request bodies read whole, answers
// waiting for their clients to read them), so that many clients at once, or many that
// stall, cannot take the server's memory. Thread-safe.
class ByteBudget
{
public:
    explicit ByteBudget(std::size_t limit) : limit_(limit) {}

    // Takes `bytes` when they fit within the limit beside what is held.
    bool tryTake(std::size_t bytes)
    {
        std::size_t held = held_.load();
        do {
            if (bytes > limit_ - std::min(held, limit_)) {
                return false;
            }
        } while (!held_.compare_exchange_weak(held, held + bytes));
        return true;
    }
    // Takes `bytes` whatever the limit: memory spent already, counted so that what can wait
    // does.
    void take(std::size_t bytes) { held_.fetch_add(bytes); }
    void give(std::size_t bytes) { held_.fetch_sub(bytes); }

    bool hasRoomFor(std::size_t bytes) const
    {
        return bytes <= limit_ - std::min(held_.load(), limit_);
    }
    std::size_t held() const { return held_.load(); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_ = 0;
};

} // namespace quillora::server
