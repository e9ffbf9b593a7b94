#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillora::server {

// A fixed set of threads for storage work, so that the HTTP threads never block on
// SQLite, Argon2id or a group commit. A job that throws is logged; its worker goes on.
class WorkerPool
{
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool(); // stop()
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);
    // Runs the jobs already queued, then joins the threads; idempotent.
    void stop();
    // Drops the jobs not yet begun, then joins the threads once the running ones end.
    void stopNow();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace quillora::server
