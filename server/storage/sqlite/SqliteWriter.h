#pragma once

#include "server/storage/StorageWriter.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace quillora::server::storage {

class SqliteDatabase;

// The single writer: one thread owns the writing connection and commits every write
// that is waiting when it gets to them in one transaction (group commit), so that many
// concurrent writers share one disk sync. Each write runs inside its own savepoint, so a
// write that throws is undone alone while the others of its group still commit.
class SqliteWriter
{
public:
    explicit SqliteWriter(std::unique_ptr<SqliteDatabase> db);
    ~SqliteWriter(); // finishes the queued writes, then stops
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;

    // Blocks until `work` is committed (durable) or has failed; rethrows its failure.
    void write(const std::function<void(StorageWriter&)>& work);

private:
    struct Job
    {
        const std::function<void(StorageWriter&)>* work;
        std::promise<void> done;
    };

    void run();
    void commitGroup(std::deque<Job>& group);

    static constexpr std::size_t maxGroup = 512;

    std::unique_ptr<SqliteDatabase> db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quillora::server::storage
