#pragma once

#include "server/storage/Storage.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace quillora::server::storage {

// The writes a backend has taken and not yet ended: queued for the backend's own threads,
// and counted until each has been told how it ended, so that a server shutting down can
// wait for every acknowledgement, and give none after the parts that deliver it are gone.
class WriteQueue
{
public:
    struct Job
    {
        Storage::Work work;
        Storage::Committed committed;
        std::chrono::steady_clock::time_point queuedAt = std::chrono::steady_clock::now();
    };

    // Queues a write; throws StorageError once the queue is closed.
    void push(Storage::Work work, Storage::Committed committed);
    // Waits for a queued write and takes up to `most` of them, the oldest first; takes none
    // once the queue is closed and empty.
    std::deque<Job> take(std::size_t most);
    // Tells `job` how its write ended, lets go of it, then counts it as ended: what its work
    // and continuation hold (a connection, say) is gone before a server that waits for its
    // writes goes on to take the rest down. What `committed` throws is logged and goes no
    // further: it must not stop a storage thread.
    void end(Job job, std::exception_ptr failure);
    // Takes no more writes; those already queued are still taken.
    void close();
    // Returns once every write pushed so far has ended.
    void waitUntilEnded();
    // Writes pushed and not yet ended.
    std::size_t pending();

private:
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable ended_;
    std::deque<Job> jobs_;
    std::size_t unended_ = 0;
    bool closed_ = false;
};

} // namespace quillora::server::storage
