#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace quillora::server::storage {

class PostgresConnection;

// Gives up on the connections that wait for their database past a deadline. PostgreSQL
// ends a statement or a lock wait that runs too long itself, but a database that stopped
// answering altogether (a paused or overloaded host, a network gone quiet) cannot: its
// connections would wait for ever. This drops such a connection from our side (see
// PostgresConnection::abandon), which wakes whoever waits on it, blocked or on an event
// loop, with its call failed as timed out. The connection is then thrown away and the next
// call opens a new one.
class PostgresStallWatch
{
public:
    explicit PostgresStallWatch(std::chrono::milliseconds deadline);
    ~PostgresStallWatch();
    PostgresStallWatch(const PostgresStallWatch&) = delete;
    PostgresStallWatch& operator=(const PostgresStallWatch&) = delete;

    // A connection registers for its whole life; forget() must come before it closes.
    void watch(PostgresConnection* db);
    void forget(PostgresConnection* db);
    // The server is stopping: gives up every wait now, and each that begins later.
    void giveUpAll();
    bool givesUpAll() const { return givingUpAll_; }

private:
    using Clock = std::chrono::steady_clock;

    void run();
    // With mutex_ held.
    void giveUpWaitsSince(Clock::time_point since);

    // The database's own time-out comes first: a connection it answered stays usable.
    const Clock::duration patience_;
    const Clock::duration interval_;
    std::atomic<bool> givingUpAll_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<PostgresConnection*> watched_;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace quillora::server::storage
