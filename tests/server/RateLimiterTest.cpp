// The bucket behind every limit: a burst of `count`, then one per window / count.
#include "server/engine/RateLimiter.h"

#include "ManualClock.h"

#include <gtest/gtest.h>

using quillora::server::RateLimiter;
using std::chrono::minutes;

namespace {

constexpr std::int64_t minuteMs = 60'000;

TEST(RateLimiterTest, ABurstThenOneEachRefill)
{
    ManualClock clock;
    RateLimiter limiter({4, std::chrono::hours(1)}, clock);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(limiter.take("a"), 0) << i;
    }
    EXPECT_EQ(limiter.take("a"), 15 * minuteMs);
    EXPECT_EQ(limiter.take("b"), 0); // keys are counted apart
    clock.advance(minutes(10));
    EXPECT_EQ(limiter.waitMs("a"), 5 * minuteMs);
    clock.advance(minutes(5));
    EXPECT_EQ(limiter.take("a"), 0);
    EXPECT_EQ(limiter.take("a"), 15 * minuteMs);
    // A whole window later the whole burst is back.
    clock.advance(minutes(60));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(limiter.take("a"), 0) << i;
    }
}

TEST(RateLimiterTest, CountingPastTheLimitWaitsNoLongerThanOneRefill)
{
    // Many failures that raced past the check at once must not lock an account for days.
    ManualClock clock;
    RateLimiter limiter({4, std::chrono::hours(1)}, clock);
    for (int i = 0; i < 100; ++i) {
        limiter.count("a");
    }
    EXPECT_EQ(limiter.waitMs("a"), 15 * minuteMs);
}

TEST(RateLimiterTest, ACountOfZeroLimitsNothing)
{
    ManualClock clock;
    RateLimiter limiter({0, std::chrono::hours(1)}, clock);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(limiter.take("a"), 0);
    }
}

TEST(RateLimiterTest, ManyKeysAreSweptOnceTheirBucketsRefill)
{
    // Guessing at many user names must not grow the limiter without end: keys whose
    // bucket is full again are dropped and start afresh.
    ManualClock clock;
    RateLimiter limiter({2, minutes(1)}, clock);
    for (int i = 0; i < 5000; ++i) {
        limiter.count("key" + std::to_string(i));
    }
    EXPECT_EQ(limiter.keyCount(), 5000u);
    clock.advance(minutes(1));
    for (int i = 0; i < 5000; ++i) {
        limiter.count("new" + std::to_string(i));
    }
    EXPECT_LE(limiter.keyCount(), 5000u);
    EXPECT_EQ(limiter.take("key0"), 0);
}

} // namespace
