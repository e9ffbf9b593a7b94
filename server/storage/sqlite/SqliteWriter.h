#pragma once

#include "server/storage/PendingWrites.h"
#include "server/storage/Storage.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace quillora::server::storage {

class SqliteDatabase;

// The single writer: one thread owns the writing connection and commits every write
// that is waiting when it gets to them in one transaction (group commit), so that many
// concurrent writers share one disk sync. Each write runs inside its own savepoint, so a
// write that throws is undone alone while the others of its group still commit. Writers
// queue and go on; the writer thread tells each how its write ended.
class SqliteWriter
{
public:
    explicit SqliteWriter(std::unique_ptr<SqliteDatabase> db);
    ~SqliteWriter(); // finishes the queued writes, then stops
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    // Queues `work`; `committed` is called on the writer thread once it is durable or
    // has failed.
    void submit(Storage::Work work, Storage::Committed committed);
    void finishWrites() { pending_.waitUntilNone(); }

    // The most writes one transaction commits, so that a crowd of writers still gets
    // answers group by group.
    static constexpr std::size_t maxGroup = 512;

private:
    struct Job
    {
        Storage::Work work;
        Storage::Committed committed;
    };

    void run();
    void commitGroup(std::deque<Job>& group);

    std::unique_ptr<SqliteDatabase> db_;
    PendingWrites pending_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quillora::server::storage
