#include "server/storage/postgres/PostgresStorage.h"

#include "server/storage/ReadWait.h"
#include "server/storage/StorageError.h"
#include "server/storage/StorageFactory.h"
#include "server/storage/postgres/PostgresChangeListener.h"
#include "server/storage/postgres/PostgresConnection.h"
#include "server/storage/postgres/PostgresError.h"
#include "server/storage/postgres/PostgresSchema.h"
#include "server/storage/postgres/PostgresTransaction.h"

#include <chrono>
#include <exception>
#include <random>
#include <thread>

namespace quillora::server::storage {

namespace {

// libpq takes "postgresql://..." as a URI; a bare "postgresql:" means "everything from
// the environment", which libpq spells as an empty URI.
std::string conninfoOf(const std::string& address)
{
    if (address == "postgresql:" || address == "postgres:") {
        return "postgresql://";
    }
    return address;
}

void rollBack(PostgresConnection& db)
{
    try {
        db.rollback();
    } catch (...) {
        // A lost connection rolls back on its own; it is not given back to the pool.
    }
}

// Waits a random while that grows with the attempts, so that transactions that collided
// do not collide again in step.
void backOff(int attempt)
{
    thread_local std::minstd_rand random{std::random_device{}()};
    const int ceilingUs = 200 << std::min(attempt, 6);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % ceilingUs));
}

} // namespace

PostgresStorage::PostgresStorage(const std::string& address, std::size_t maxConnections,
                                 std::chrono::milliseconds deadline)
    : conninfo_(conninfoOf(address)), deadline_(deadline),
      maxConnections_(std::max<std::size_t>(1, maxConnections)), watch_(deadline_),
      reads_(conninfo_, maxConnections_, deadline_, watch_)
{
    {
        PostgresConnection db(conninfo_);
        PostgresSchema::migrate(db);
    }
    // Concurrent commits share PostgreSQL's WAL flushes, so writes go as fast as there
    // are writers; each has a connection of its own, so that writes waiting for a lock or
    // a commit never keep a read from a connection.
    for (std::size_t i = 0; i < maxConnections_; ++i) {
        writers_.emplace_back([this] { runWrites(); });
    }
}

PostgresStorage::~PostgresStorage()
{
    listener_.reset();
    queue_.close();
    for (auto& writer : writers_) {
        writer.join();
    }
}

void PostgresStorage::read(const std::function<void(StorageReader&)>& work)
{
    refuseWhenStopping();
    auto db = takeReadConnection();
    std::exception_ptr failure;
    try {
        refuseWhenStopping(); // it may have waited for the connection
        db->begin("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
        PostgresTransaction transaction(*db, PostgresTransaction::Isolation::Snapshot);
        work(transaction);
        db->endReadLater();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Outside the handler: the rollback may wait, and a read's fiber may go on on
        // another thread, where a bare rethrow would find no exception and end the process.
        rollBack(*db);
        reads_.giveBack(std::move(db));
        std::rethrow_exception(failure);
    }
    reads_.giveBack(std::move(db));
}

StorageUsage PostgresStorage::usage()
{
    StorageUsage usage = reads_.usage();
    usage.writesPending = queue_.pending();
    return usage;
}

void PostgresStorage::cancelCalls()
{
    stopping_ = true;
    // Not PostgreSQL's cancel request: a database that stopped answering would hold it too.
    watch_.giveUpAll();
}

void PostgresStorage::setChangeListener(std::function<void()> changed)
{
    const bool listens = static_cast<bool>(changed);
    Storage::setChangeListener(std::move(changed));
    const std::lock_guard lock(listeningMutex_);
    if (!listens) {
        listener_.reset();
    } else if (!listener_) {
        listener_ = std::make_unique<PostgresChangeListener>(conninfo_, [this] { tellChanged(); });
    }
}

void PostgresStorage::refuseWhenStopping() const
{
    if (stopping_) {
        throw StorageError("the server is stopping", true);
    }
}

std::unique_ptr<PostgresConnection> PostgresStorage::takeReadConnection()
{
    const auto due = std::chrono::steady_clock::now() + deadline_;
    if (ReadWait* wait = ReadWait::current()) {
        if (auto db = reads_.takeIdle()) {
            return db;
        }
        // Opening a connection, or waiting for one to be given back, would hold a thread
        // that serves others.
        wait->moveToBlockingThread();
    }
    return reads_.take(due);
}

void PostgresStorage::submitWrite(Work work, Committed committed)
{
    queue_.push(std::move(work), announcing(std::move(committed)));
}

void PostgresStorage::finishWrites()
{
    queue_.waitUntilEnded();
}

void PostgresStorage::runWrites()
{
    std::unique_ptr<PostgresConnection> db; // this writer's own, opened for its first write
    for (;;) {
        auto taken = queue_.take(1);
        if (taken.empty()) {
            return;
        }
        WriteQueue::Job& job = taken.front();
        std::exception_ptr failure;
        try {
            refuseWhenStopping();
            // A write that waited its deadline out behind others (a database that stopped
            // answering holds them all) fails untried rather than later still.
            const auto due = job.queuedAt + deadline_;
            if (std::chrono::steady_clock::now() >= due) {
                throw StorageError("a write waited for the database past its deadline", true);
            }
            if (!db || !db->isUsable()) {
                db.reset();
                db = std::make_unique<PostgresConnection>(conninfo_, deadline_, &watch_, due);
            }
            writeNow(*db, job.work);
        } catch (...) {
            failure = std::current_exception();
        }
        queue_.end(std::move(job), failure);
    }
}

void PostgresStorage::writeNow(PostgresConnection& db, const Work& work)
{
    using Isolation = PostgresTransaction::Isolation;
    Isolation isolation = Isolation::PointWrite;
    for (int attempt = 1;; ++attempt) {
        db.forgetConflict();
        PostgresTransaction transaction(db, isolation);
        try {
            db.begin(isolation == Isolation::Serializable
                         ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                         : "BEGIN ISOLATION LEVEL REPEATABLE READ");
            work(transaction);
            if (!transaction.needsSerializable()) {
                transaction.logChanges();
                db.commit();
                return;
            }
            // Its code caught the refusal of its query read: it runs again below.
        } catch (...) {
            const bool again = transaction.needsSerializable() || db.hadConflict();
            if (!again || attempt == maxAttempts) {
                rollBack(db);
                throw;
            }
        }
        rollBack(db);
        if (transaction.needsSerializable()) {
            isolation = Isolation::Serializable; // at once: it lost no race
        } else {
            backOff(attempt);
        }
        if (attempt == maxAttempts) {
            throw StorageError("a write kept losing races with concurrent writes");
        }
    }
}

void PostgresStorage::addToStorageFactory()
{
    StorageFactory::addPostgres([](const std::string& address, std::size_t connections,
                                   std::chrono::milliseconds deadline) -> std::unique_ptr<Storage> {
        return std::make_unique<PostgresStorage>(address, connections, deadline);
    });
}

} // namespace quillora::server::storage
