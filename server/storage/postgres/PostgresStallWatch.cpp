/*
 * Runs one thread that looks over the registered connections at intervals and abandons those whose
 * current wait began too long ago. The set is only touched under mutex_, which the thread holds
 * while it walks the set, so a forgotten connection is not reached again.
 */
#include "server/storage/postgres/PostgresStallWatch.h"

#include "server/storage/postgres/PostgresConnection.h"

#include <algorithm>

namespace quillora::server::storage {

// For a deadline of 5000 ms, patience_ is 5625 ms and interval_ 625 ms. thread_ is declared last,
// so the other members exist before run() uses them.
PostgresStallWatch::PostgresStallWatch(std::chrono::milliseconds deadline)
    : patience_(deadline + deadline / 8),
      interval_(std::max<Clock::duration>(deadline / 8, std::chrono::milliseconds(5))),
      thread_([this] { run(); })
{}

PostgresStallWatch::~PostgresStallWatch()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PostgresStallWatch::watch(PostgresConnection* db)
{
    {
        const std::lock_guard lock(mutex_);
        watched_.insert(db);
    }
    changed_.notify_all();
}

void PostgresStallWatch::forget(PostgresConnection* db)
{
    const std::lock_guard lock(mutex_);
    watched_.erase(db);
}

void PostgresStallWatch::giveUpAll()
{
    givingUpAll_ = true;
    const std::lock_guard lock(mutex_);
    // No wait can have begun after max(), so each one under way qualifies.
    giveUpWaitsSince(Clock::time_point::max());
}

void PostgresStallWatch::run()
{
    // A wait is given up between patience_ and patience_ + interval_ after it began: a
    // look now and then costs less than a timer per round trip.
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (watched_.empty()) {
            changed_.wait(lock);
            continue;
        }
        giveUpWaitsSince(givingUpAll_ ? Clock::time_point::max() : Clock::now() - patience_);
        changed_.wait_for(lock, interval_);
    }
}

void PostgresStallWatch::giveUpWaitsSince(Clock::time_point since)
{
    for (PostgresConnection* db : watched_) {
        if (const auto began = db->waitingSince(); began && *began <= since) {
            db->abandon();
        }
    }
}

} // namespace quillora::server::storage
