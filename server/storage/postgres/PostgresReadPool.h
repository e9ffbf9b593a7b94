#pragma once

#include "server/storage/StorageUsage.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillora::server::storage {

class PostgresConnection;
class PostgresStallWatch;

// The connections that reads take turns on, at most `maxConnections` of them, opened as
// they are first needed. A read hands its connection back with its transaction still to
// end (PostgresConnection::endReadLater): the next read on it ends it in the same round
// trip as its own first statement, so that a read wakes the database once instead of
// twice. A connection that no read takes within `readEndDelay` has its transaction ended
// by the pool's own thread: a snapshot held longer would keep vacuum from cleaning up and
// a schema change waiting.
class PostgresReadPool
{
public:
    PostgresReadPool(std::string conninfo, std::size_t maxConnections,
                     std::chrono::milliseconds deadline, PostgresStallWatch& watch);
    ~PostgresReadPool();
    PostgresReadPool(const PostgresReadPool&) = delete;
    PostgresReadPool& operator=(const PostgresReadPool&) = delete;

    // Waits while all connections are taken, and for a new one to connect, until `due`;
    // then throws StorageError as timed out.
    std::unique_ptr<PostgresConnection> take(std::chrono::steady_clock::time_point due);
    // An idle connection at once, or none; never waits nor opens one. None while others
    // wait in take(): the connection given back is theirs, in turn.
    std::unique_ptr<PostgresConnection> takeIdle();
    bool hasIdle();
    void giveBack(std::unique_ptr<PostgresConnection> db);
    // The reads part of the storage's usage.
    StorageUsage usage();

    static constexpr std::chrono::milliseconds readEndDelay{20};

private:
    using Clock = std::chrono::steady_clock;
    using Connections = std::vector<std::unique_ptr<PostgresConnection>>;

    // With mutex_ held: a connection is idle and no take() waits in line for it.
    bool idleWithoutQueue() const;
    // With mutex_ held and a connection idle: the most recently used.
    std::unique_ptr<PostgresConnection> popIdle();
    // The pool's thread: ends the transactions that idle connections were left with.
    void endIdleReads();
    // When the oldest transaction left open on an idle connection was left; none if none is.
    std::optional<Clock::time_point> oldestOpenRead() const;
    Connections takeReadsToEnd(Clock::time_point leftBefore);
    void putBack(Connections ended);

    std::string conninfo_;
    std::chrono::milliseconds deadline_;
    PostgresStallWatch& watch_;
    std::size_t maxConnections_;
    std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable readLeftOpen_;
    Connections idle_; // the most recently used last
    std::size_t open_ = 0;
    std::size_t waiting_ = 0; // in take()
    bool closerWaitsForever_ = false;
    bool stopping_ = false;
    std::thread closer_;
};

} // namespace quillora::server::storage
