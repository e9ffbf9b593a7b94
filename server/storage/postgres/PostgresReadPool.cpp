/*
 * Lends connections to reads and takes them back, while a thread of its own ends transactions left
 * open too long. One mutex guards the idle list and the counters; `open_` counts idle and lent
 * connections together, and those still connecting. Connecting and ending a transaction may wait
 * for the database, so both happen with the mutex released, after the connection or its slot has
 * been claimed under it.
 */
#include "server/storage/postgres/PostgresReadPool.h"

#include "server/storage/StorageError.h"
#include "server/storage/postgres/PostgresConnection.h"

#include <algorithm>

namespace quillora::server::storage {

// A limit of 0 becomes 1, or no read could ever get a connection. `closer_` is declared last, so
// its thread starts when the other members exist.
PostgresReadPool::PostgresReadPool(std::string conninfo, std::size_t maxConnections,
                                   std::chrono::milliseconds deadline, PostgresStallWatch& watch)
    : conninfo_(std::move(conninfo)), deadline_(deadline), watch_(watch),
      maxConnections_(std::max<std::size_t>(1, maxConnections)), closer_([this] { endIdleReads(); })
{}

PostgresReadPool::~PostgresReadPool()
{
    {
        // Set under the mutex, so that the thread cannot miss it between testing the flag and
        // starting to wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    readLeftOpen_.notify_all();
    closer_.join();
    // Closing a connection rolls back what it left open, which only ever read.
}

std::unique_ptr<PostgresConnection> PostgresReadPool::take(Clock::time_point due)
{
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // The condition is tested once more at `due`, so a connection that is free by then is
        // still handed out.
        const bool free = released_.wait_until(
            lock, due, [this] { return !idle_.empty() || open_ < maxConnections_; });
        --waiting_;
        if (!free) {
            throw StorageError("every connection to the database is busy", true);
        }
        if (!idle_.empty()) {
            return popIdle();
        }
        // Claims the slot before unlocking: otherwise two reads could both see the last one free
        // and exceed the limit.
        ++open_;
    }
    try {
        return std::make_unique<PostgresConnection>(conninfo_, deadline_, &watch_, due);
    } catch (...) {
        // Gives the slot back and wakes a waiting read, which may now try to connect itself.
        std::lock_guard lock(mutex_);
        --open_;
        released_.notify_one();
        throw;
    }
}

std::unique_ptr<PostgresConnection> PostgresReadPool::takeIdle()
{
    std::lock_guard lock(mutex_);
    return idleWithoutQueue() ? popIdle() : nullptr;
}

bool PostgresReadPool::hasIdle()
{
    std::lock_guard lock(mutex_);
    return idleWithoutQueue();
}

bool PostgresReadPool::idleWithoutQueue() const
{
    return !idle_.empty() && waiting_ == 0;
}

std::unique_ptr<PostgresConnection> PostgresReadPool::popIdle()
{
    auto db = std::move(idle_.back());
    idle_.pop_back();
    return db;
}

StorageUsage PostgresReadPool::usage()
{
    std::lock_guard lock(mutex_);
    const bool wouldWait = waiting_ > 0 || (idle_.empty() && open_ >= maxConnections_);
    // With 5 open and 2 idle, 3 count as busy, including those the pool's thread is just ending.
    return {open_ - idle_.size(), waiting_, 0, wouldWait};
}

void PostgresReadPool::giveBack(std::unique_ptr<PostgresConnection> db)
{
    bool wakeCloser = false;
    {
        std::lock_guard lock(mutex_);
        if (db->isUsable()) {
            // Asked before the move empties `db`. A thread already waiting for an older read needs
            // no wake: it finds this one on its next round.
            wakeCloser = db->hasReadToEnd() && closerWaitsForever_;
            idle_.push_back(std::move(db));
        } else {
            --open_;
        }
    }
    // A lost connection wakes a waiter too, since its slot allows a new one to be opened.
    released_.notify_one();
    if (wakeCloser) {
        readLeftOpen_.notify_one();
    }
}

void PostgresReadPool::endIdleReads()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto oldest = oldestOpenRead();
        // Under load the reads themselves end the transactions: this thread wakes at most
        // once a delay, and not at all while no transaction is left open.
        closerWaitsForever_ = !oldest;
        if (!oldest) {
            readLeftOpen_.wait(lock);
            continue;
        }
        const auto due = *oldest + readEndDelay;
        // Reads left at 100 and 115 ms: the thread wakes at 120, ends the first, then sleeps until
        // 135. An early wake merely computes the time again.
        if (Clock::now() < due) {
            readLeftOpen_.wait_until(lock, due);
            continue;
        }
        // Out of the idle list, these cannot be taken by a read while the mutex is released.
        auto ended = takeReadsToEnd(Clock::now() - readEndDelay);
        lock.unlock();
        for (auto& db : ended) {
            db->endRead();
        }
        lock.lock();
        putBack(std::move(ended));
    }
}

std::optional<PostgresReadPool::Clock::time_point> PostgresReadPool::oldestOpenRead() const
{
    std::optional<Clock::time_point> oldest;
    for (const auto& db : idle_) {
        if (db->hasReadToEnd() && (!oldest || db->readLeftAt() < *oldest)) {
            oldest = db->readLeftAt();
        }
    }
    return oldest;
}

PostgresReadPool::Connections PostgresReadPool::takeReadsToEnd(Clock::time_point leftBefore)
{
    Connections taken;
    for (auto& db : idle_) {
        if (db->hasReadToEnd() && db->readLeftAt() <= leftBefore) {
            taken.push_back(std::move(db));
        }
    }
    // Moving left null pointers behind, which the other loops over the list would dereference.
    std::erase(idle_, nullptr);
    return taken;
}

void PostgresReadPool::putBack(Connections ended)
{
    // They are the least recently used: the reads take the others first.
    for (auto& db : ended) {
        // endRead() does not throw; its failure shows only here.
        if (db->isUsable()) {
            idle_.insert(idle_.begin(), std::move(db));
        } else {
            --open_;
        }
        released_.notify_one();
    }
}

} // namespace quillora::server::storage
