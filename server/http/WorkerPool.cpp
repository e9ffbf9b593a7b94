/*
 * Jobs wait in one first-in, first-out queue behind a mutex, and a fixed set of threads takes them
 * off and runs them outside the lock, so a long job blocks neither post nor the other workers.
 * Stopping sets a flag under that mutex; from then on post silently drops what it is given.
 */
#include "server/http/WorkerPool.h"

#include "server/http/LogText.h"
#include "server/log/ServerLog.h"

#include <exception>

namespace quillora::server {

WorkerPool::WorkerPool(unsigned threads)
{
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { run(); });
    }
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        // A second stop, such as the destructor's after an explicit one, finds the threads already
        // joined and passes over them.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void WorkerPool::stopNow()
{
    {
        std::lock_guard lock(mutex_);
        jobs_.clear();
    }
    stop();
}

void WorkerPool::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // The queue decides, not stopping_: with three jobs left when stop comes, the workers
            // still run all three before they return.
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (const std::exception& error) {
            // A job answers its own failures; one that throws anyway must not take the
            // worker, or the process, with it.
            ServerLog::error("a worker's job failed: " + LogText::printable(error.what()));
        } catch (...) {
            ServerLog::error("a worker's job failed with an unknown exception");
        }
    }
}

} // namespace quillora::server
