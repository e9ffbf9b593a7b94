#pragma once

#include "server/storage/Storage.h"
#include "server/storage/WriteQueue.h"

#include <deque>
#include <memory>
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
    void finishWrites() { queue_.waitUntilEnded(); }
    std::size_t pendingWrites() { return queue_.pending(); }

    // The most writes one transaction commits, so that a crowd of writers still gets
    // answers group by group.
    static constexpr std::size_t maxGroup = 512;

private:
    void run();
    void commitGroup(std::deque<WriteQueue::Job>& group);

    std::unique_ptr<SqliteDatabase> db_;
    WriteQueue queue_;
    std::thread thread_;
};

} // namespace quillora::server::storage
