#include "server/storage/sqlite/SqliteWriter.h"

#include "server/storage/StorageError.h"
#include "server/storage/sqlite/SqliteDatabase.h"
#include "server/storage/sqlite/SqliteTransaction.h"

#include <vector>

namespace quillora::server::storage {

SqliteWriter::SqliteWriter(std::unique_ptr<SqliteDatabase> db)
    : db_(std::move(db)), thread_([this] { run(); })
{}

SqliteWriter::~SqliteWriter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SqliteWriter::submit(Storage::Work work, Storage::Committed committed)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            throw StorageError("the store is shutting down");
        }
        pending_.begin();
        queue_.push_back(Job{std::move(work), std::move(committed)});
    }
    wake_.notify_one();
}

void SqliteWriter::run()
{
    for (;;) {
        std::deque<Job> group;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            while (!queue_.empty() && group.size() < maxGroup) {
                group.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        commitGroup(group);
    }
}

void SqliteWriter::commitGroup(std::deque<Job>& group)
{
    std::vector<std::exception_ptr> failures(group.size());
    try {
        db_->exec("BEGIN IMMEDIATE");
        SqliteTransaction transaction(*db_);
        for (std::size_t i = 0; i < group.size(); ++i) {
            db_->exec("SAVEPOINT job");
            try {
                group[i].work(transaction);
                db_->exec("RELEASE job");
            } catch (...) {
                failures[i] = std::current_exception();
                db_->exec("ROLLBACK TO job");
                db_->exec("RELEASE job");
            }
        }
        db_->exec("COMMIT");
    } catch (...) {
        // The group as a whole did not commit: nothing of it was kept, so every write
        // of it fails, including those that had run without error.
        const auto failure = std::current_exception();
        try {
            db_->exec("ROLLBACK");
        } catch (...) {
        }
        for (auto& f : failures) {
            if (!f) {
                f = failure;
            }
        }
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        pending_.end(group[i].committed, failures[i]);
    }
}

} // namespace quillora::server::storage
