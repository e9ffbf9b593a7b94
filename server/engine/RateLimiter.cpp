/*
 * Limits acts per key by storing one time for each: when its bucket is full again. An act pushes
 * that time one interval further out and the clock catches up with it, so no timer is needed. The
 * methods ending in Locked expect mutex_ to be held. take() checks and counts under one lock,
 * whereas between waitMs() and count() other threads may act.
 */
#include "server/engine/RateLimiter.h"

#include <algorithm>

namespace quillora::server {

// The interval is at least 1 ms, so that an act always costs something even when count exceeds the
// window's milliseconds.
RateLimiter::RateLimiter(RateLimit limit, const Clock& clock)
    : clock_(clock),
      windowMs_(std::chrono::duration_cast<std::chrono::milliseconds>(limit.window).count()),
      intervalMs_(limit.count > 0 ? std::max<std::int64_t>(1, windowMs_ / limit.count) : 0),
      limits_(limit.count > 0 && windowMs_ > 0)
{}

std::int64_t RateLimiter::waitMs(const std::string& key) const
{
    if (!limits_) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    return waitLocked(key, clock_.now());
}

void RateLimiter::count(const std::string& key)
{
    if (!limits_) {
        return;
    }
    std::lock_guard lock(mutex_);
    countLocked(key, clock_.now());
}

std::int64_t RateLimiter::take(const std::string& key)
{
    if (!limits_) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_.now();
    const std::int64_t wait = waitLocked(key, now);
    if (wait == 0) {
        countLocked(key, now);
    }
    return wait;
}

std::size_t RateLimiter::keyCount() const
{
    std::lock_guard lock(mutex_);
    return fullAt_.size();
}

std::int64_t RateLimiter::waitLocked(const std::string& key, std::int64_t now) const
{
    const auto found = fullAt_.find(key);
    if (found == fullAt_.end()) {
        return 0;
    }
    // The bucket holds room for one more act while it is full again within the window
    // less one refill.
    return std::max<std::int64_t>(0, found->second - now - (windowMs_ - intervalMs_));
}

void RateLimiter::countLocked(const std::string& key, std::int64_t now)
{
    if (fullAt_.size() >= sweepAt_) {
        sweepLocked(now);
    }
    std::int64_t& fullAt = fullAt_.try_emplace(key, now).first->second;
    // The max keeps idle time from saving up more than a full bucket; the min keeps the wait
    // within one interval.
    fullAt = std::min(std::max(fullAt, now) + intervalMs_, now + windowMs_);
}

void RateLimiter::sweepLocked(std::int64_t now)
{
    std::erase_if(fullAt_, [now](const auto& entry) { return entry.second <= now; });
    // Doubling spaces the sweeps out as the map grows: with 3000 keys left, the next comes at
    // 6000.
    sweepAt_ = std::max<std::size_t>(1024, 2 * fullAt_.size());
}

} // namespace quillora::server
