/*
 * Runs queued writes on one thread, a group per transaction. submit() only queues; run() takes up
 * to maxGroup jobs at a time and commitGroup() executes them, then hands each job back to the
 * queue with its error or null. An empty group ends the loop.
 */
#include "server/storage/sqlite/SqliteWriter.h"

#include "server/storage/sqlite/SqliteDatabase.h"
#include "server/storage/sqlite/SqliteTransaction.h"

#include <vector>

namespace quillora::server::storage {

// The thread uses db_ and queue_ at once, so thread_ must stay the last member declared.
SqliteWriter::SqliteWriter(std::unique_ptr<SqliteDatabase> db)
    : db_(std::move(db)), thread_([this] { run(); })
{}

SqliteWriter::~SqliteWriter()
{
    queue_.close();
    thread_.join();
}

void SqliteWriter::submit(Storage::Work work, Storage::Committed committed)
{
    queue_.push(std::move(work), std::move(committed));
}

void SqliteWriter::run()
{
    for (;;) {
        auto group = queue_.take(maxGroup);
        if (group.empty()) {
            return;
        }
        commitGroup(group);
    }
}

void SqliteWriter::commitGroup(std::deque<WriteQueue::Job>& group)
{
    std::vector<std::exception_ptr> failures(group.size());
    try {
        db_->execute("BEGIN IMMEDIATE", {});
        SqliteTransaction transaction(*db_);
        for (std::size_t i = 0; i < group.size(); ++i) {
            db_->execute("SAVEPOINT job", {});
            try {
                group[i].work(transaction);
                db_->execute("RELEASE job", {});
            } catch (...) {
                failures[i] = std::current_exception();
                // ROLLBACK TO undoes the job's changes but leaves the savepoint open; RELEASE then
                // removes it.
                db_->execute("ROLLBACK TO job", {});
                db_->execute("RELEASE job", {});
            }
        }
        db_->execute("COMMIT", {});
    } catch (...) {
        // The group as a whole did not commit: nothing of it was kept, so every write
        // of it fails, including those that had run without error.
        const auto failure = std::current_exception();
        try {
            // Fails when no transaction is open, for instance after a failed BEGIN; the first
            // error is the one reported.
            db_->execute("ROLLBACK", {});
        } catch (...) {
        }
        // If job 1 of three threw and COMMIT then failed, job 1 keeps its own error and jobs 0 and
        // 2 get COMMIT's.
        for (auto& f : failures) {
            if (!f) {
                f = failure;
            }
        }
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        queue_.end(std::move(group[i]), failures[i]);
    }
}

} // namespace quillora::server::storage
