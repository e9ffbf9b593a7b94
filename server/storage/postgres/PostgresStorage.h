#pragma once

#include "server/storage/Storage.h"
#include "server/storage/WriteQueue.h"
#include "server/storage/postgres/PostgresReadPool.h"
#include "server/storage/postgres/PostgresStallWatch.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillora::server::storage {

class PostgresChangeListener;
class PostgresConnection;

// The PostgreSQL backend, which several server processes may share one database through.
// A read is one REPEATABLE READ snapshot, on a connection of a bounded pool
// (PostgresReadPool). A write is one transaction that is serializable (see
// PostgresTransaction::Isolation), run again when it loses a race with a concurrent one
// (from this process or another), and acknowledged once committed with synchronous_commit
// on. Writes run on the storage's own
// writer threads, each with a connection of its own, so that a caller queues a write and
// goes on while it commits.
class PostgresStorage : public Storage
{
public:
    // Connects, and creates or brings the schema up to date; throws StorageError when it
    // cannot. `address` is a postgresql:// URI, or "postgresql:" for libpq's PG*
    // environment variables alone. Reads use up to `maxConnections` connections, and as
    // many writers one each.
    // Every statement has `deadline` to run, locks included, and so has a call to get a
    // connection (a write: from when it was queued).
    explicit PostgresStorage(const std::string& address, std::size_t maxConnections = 16,
                             std::chrono::milliseconds deadline = defaultDeadline);
    ~PostgresStorage() override; // finishes the queued writes, then stops

    void read(const std::function<void(StorageReader&)>& work) override;
    bool canReadWithoutThreadNow() override { return reads_.hasIdle(); }
    void submitWrite(Work work, Committed committed) override;
    void finishWrites() override;
    void cancelCalls() override;
    // Also listens for the changes other servers over the database commit.
    void setChangeListener(std::function<void()> changed) override;
    StorageUsage usage() override;

    // Lets StorageFactory open PostgreSQL settings: for the programs that link this backend.
    static void addToStorageFactory();

    // How often a write that keeps losing races is tried before it fails.
    static constexpr int maxAttempts = 40;
    static constexpr std::chrono::milliseconds defaultDeadline{5'000};

private:
    // An idle connection, without waiting where the thread has a ReadWait; otherwise one
    // of the pool's, waiting for it if need be.
    std::unique_ptr<PostgresConnection> takeReadConnection();
    void refuseWhenStopping() const;
    void runWrites();
    // Runs `work` in a transaction on `db` until it commits, fails other than by losing a
    // race, or runs out of tries.
    void writeNow(PostgresConnection& db, const Work& work);

    std::string conninfo_;
    std::atomic<bool> stopping_ = false;
    std::chrono::milliseconds deadline_;
    std::size_t maxConnections_;
    PostgresStallWatch watch_; // of every connection below
    PostgresReadPool reads_;

    WriteQueue queue_;
    std::vector<std::thread> writers_;
    std::mutex listeningMutex_;
    std::unique_ptr<PostgresChangeListener> listener_;
};

} // namespace quillora::server::storage
