#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quillora::server::storage {

// Listens on a connection of its own for the notifications that each write that logged
// changes sends as it commits, from whichever server, and calls `changed` for them. A
// notification only wakes: the change log stays the truth, so one lost with a dropped
// connection costs nothing but time, and `changed` is called once more after each
// reconnection in case one was.
class PostgresChangeListener
{
public:
    PostgresChangeListener(std::string conninfo, std::function<void()> changed);
    ~PostgresChangeListener(); // stops within a fraction of a second
    PostgresChangeListener(const PostgresChangeListener&) = delete;
    PostgresChangeListener& operator=(const PostgresChangeListener&) = delete;

private:
    void run();
    // Listens on one connection until it fails or the listener stops.
    void listenOnce();

    const std::string conninfo_;
    const std::function<void()> changed_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace quillora::server::storage
