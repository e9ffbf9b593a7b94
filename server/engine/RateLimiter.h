#pragma once

#include "server/engine/Clock.h"
#include "server/engine/RateLimit.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quillora::server {

// Counts acts per key (an account, an address) against one RateLimit, in memory. Each
// key keeps only the time its bucket is full again, and keys whose bucket is full are
// swept away, so that many keys cost little and idle ones nothing. Thread-safe.
class RateLimiter
{
public:
    // A limit with a count of 0 limits nothing.
    RateLimiter(RateLimit limit, const Clock& clock);

    // Milliseconds until `key` may act again; 0 when it may act now.
    std::int64_t waitMs(const std::string& key) const;
    // Counts one act of `key`, even past the limit: the wait it causes stays within one
    // refill, however many acts raced past the check.
    void count(const std::string& key);
    // Counts one act when `key` may act now and returns 0; otherwise counts nothing and
    // returns the wait.
    std::int64_t take(const std::string& key);
    // Keys held, for a look at memory use.
    std::size_t keyCount() const;

private:
    std::int64_t waitLocked(const std::string& key, std::int64_t now) const;
    void countLocked(const std::string& key, std::int64_t now);
    void sweepLocked(std::int64_t now);

    const Clock& clock_;
    std::int64_t windowMs_;
    std::int64_t intervalMs_; // the refill time of one act
    bool limits_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::int64_t> fullAt_;
    std::size_t sweepAt_ = 1024;
};

} // namespace quillora::server
