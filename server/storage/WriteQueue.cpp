#include "server/storage/WriteQueue.h"

#include "server/log/ServerLog.h"
#include "server/storage/StorageError.h"

namespace quillora::server::storage {

void WriteQueue::push(Storage::Work work, Storage::Committed committed)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            throw StorageError("the store is shutting down");
        }
        ++unended_;
        jobs_.push_back(Job{std::move(work), std::move(committed)});
    }
    queued_.notify_one();
}

std::deque<WriteQueue::Job> WriteQueue::take(std::size_t most)
{
    std::unique_lock lock(mutex_);
    // Closing does not drop queued jobs: they are still handed out, and with `most` above zero an
    // empty batch means closed and drained.
    queued_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
    std::deque<Job> taken;
    while (!jobs_.empty() && taken.size() < most) {
        taken.push_back(std::move(jobs_.front()));
        jobs_.pop_front();
    }
    return taken;
}

void WriteQueue::end(Job job, std::exception_ptr failure)
{
    try {
        job.committed(failure);
    } catch (...) {
        // Its message may quote a request's bytes, which have no place in the log.
        ServerLog::error("a write's continuation failed after the write had ended");
    }
    job = {};
    std::lock_guard lock(mutex_);
    if (--unended_ == 0) {
        ended_.notify_all();
    }
}

void WriteQueue::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    queued_.notify_all();
}

std::size_t WriteQueue::pending()
{
    std::lock_guard lock(mutex_);
    return unended_;
}

void WriteQueue::waitUntilEnded()
{
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return unended_ == 0; });
}

} // namespace quillora::server::storage
