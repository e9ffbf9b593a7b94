/*
 * Serves reads and writes over one database file. Reads each borrow a read-only connection, run
 * inside one transaction and hand the connection back for the next read. Writes go to a single
 * writer, whose connection is opened and migrated in the constructor. The mutex guards only the
 * idle list and the count of readers, so reads run side by side.
 */
#include "server/storage/sqlite/SqliteStorage.h"

#include "server/storage/sqlite/SqliteDatabase.h"
#include "server/storage/sqlite/SqliteSchema.h"
#include "server/storage/sqlite/SqliteTransaction.h"
#include "server/storage/sqlite/SqliteWriter.h"

namespace quillora::server::storage {

namespace {

std::unique_ptr<SqliteDatabase> openWriter(const std::filesystem::path& path,
                                           std::chrono::milliseconds deadline)
{
    auto db = std::make_unique<SqliteDatabase>(path, SqliteDatabase::Mode::ReadWrite, deadline);
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = FULL");
    db->exec("PRAGMA foreign_keys = ON");
    SqliteSchema::migrate(*db);
    return db;
}

} // namespace

// path_ and deadline_ are declared before writer_, so they are already set when openWriter reads
// them.
SqliteStorage::SqliteStorage(std::filesystem::path path, std::chrono::milliseconds deadline)
    : path_(std::move(path)), deadline_(deadline),
      writer_(std::make_unique<SqliteWriter>(openWriter(path_, deadline_)))
{}

SqliteStorage::~SqliteStorage() = default;

void SqliteStorage::read(const std::function<void(StorageReader&)>& work)
{
    auto db = takeReader();
    try {
        // One transaction gives every query in work the same WAL snapshot, even while writes
        // commit beside it.
        db->exec("BEGIN");
        SqliteTransaction transaction(*db);
        work(transaction);
        db->exec("COMMIT");
    } catch (...) {
        // A failing ROLLBACK is swallowed so that the caller gets the first exception, and the
        // connection still goes back.
        try {
            db->exec("ROLLBACK");
        } catch (...) {
        }
        giveBackReader(std::move(db));
        throw;
    }
    giveBackReader(std::move(db));
}

void SqliteStorage::submitWrite(Work work, Committed committed)
{
    writer_->submit(std::move(work), announcing(std::move(committed)));
}

void SqliteStorage::finishWrites()
{
    writer_->finishWrites();
}

StorageUsage SqliteStorage::usage()
{
    std::lock_guard lock(readersMutex_);
    return {readersInUse_, 0, writer_->pendingWrites(), false};
}

std::unique_ptr<SqliteDatabase> SqliteStorage::takeReader()
{
    {
        std::lock_guard lock(readersMutex_);
        // Counted before the connection exists and opened outside the lock, so a slow open holds
        // up no other read; the catch below undoes the count.
        ++readersInUse_;
        if (!idleReaders_.empty()) {
            auto db = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return db;
        }
    }
    try {
        auto db =
            std::make_unique<SqliteDatabase>(path_, SqliteDatabase::Mode::ReadOnly, deadline_);
        db->exec("PRAGMA query_only = ON");
        return db;
    } catch (...) {
        std::lock_guard lock(readersMutex_);
        --readersInUse_;
        throw;
    }
}

void SqliteStorage::giveBackReader(std::unique_ptr<SqliteDatabase> db)
{
    std::lock_guard lock(readersMutex_);
    --readersInUse_;
    idleReaders_.push_back(std::move(db));
}

} // namespace quillora::server::storage
